// The `transcode` native's front end: its refinements mapped onto the scan
// entry points, and its results.
#include "runtime/core/fire.h"
#include "runtime/core/type-families.h"
#include "runtime/datatypes/block.h"
#include "runtime/datatypes/datatype.h"
#include "runtime/datatypes/string.h"
#include "runtime/io/lexer.h"
#include "runtime/memory/roots.h"

namespace kel::lexer {

namespace {

// Units from the source's index to its tail.
int64_t units_left(const Cell& source) {
    // The total in units is used bytes over unit size: 10 bytes of 2-byte units give 5. The index
    // is clamped at 0, so an index of 3 leaves 2, and an index past the tail leaves 0.
    SeriesBuffer* b = memory::buffer_of(cell_node(source));
    int64_t total = int64_t(b->used() / b->unit());
    int64_t head = int32_t(source.data1);
    if (head < 0) head = 0;
    return head > total ? 0 : total - head;
}

}  // namespace

void transcode(Cell* out, const Cell& source_in, const TranscodeOptions& o) {
    // A rooted copy lets the index move past a byte order mark without changing the caller's cell.
    Cell source = source_in;
    Rooted keep_source(source);
    uint32_t st = type_of(source);
    if (!type_families::is_any_string(st) && st != TYPE_BINARY) fire(ErrorId::script_invalid_arg, {source});
    if (st == TYPE_BINARY && units_left(source) >= 3) {
        SeriesBuffer* b = memory::buffer_of(cell_node(source));
        const uint8_t* p = b->head_ptr() + int32_t(source.data1);
        if (p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) source.data1 += 3;
    }
    int64_t length = units_left(source);
    if (o.part) {
        int64_t n;
        if (type_of(*o.part) == TYPE_INTEGER) {
            n = int32_t(o.part->data2);
        } else if (type_of(*o.part) == st && cell_node(*o.part) == cell_node(source)) {
            n = int64_t(int32_t(o.part->data1)) - int64_t(int32_t(source.data1));
        } else {
            fire(ErrorId::script_not_same_type);
        }
        if (n < 0) n = 0;
        if (n < length) length = n;
    }
    Options options;
    // /next, /one and /scan each stop after the first value or token.
    options.one = o.next || o.one || o.scan;
    options.prescan = o.prescan;
    options.scan = o.scan;
    options.callback = o.trace;
    options.into = o.into;
    Cell value = make_none();
    Rooted keep_value(value);
    Result r = type_families::is_any_string(st) ? scan_string(&value, source, int32_t(length), options)
                                                : scan_binary(&value, source, length, options);
    if (o.scan || o.prescan) {
        // A negative answer type, such as a structural token's pair number, is reported as error!.
        if (length == 0 || r.type == 0)
            value = make_none();
        else
            value = datatype::make(uint32_t(r.type < 0 ? int32_t(TYPE_ERROR) : r.type));
    } else if ((o.one || o.next) && r.values == 0) {
        block::make_at(value, 1);  // nothing left to read
    }
    // /one without /scan answers the value alone even with /next. Otherwise the rest's index moves
    // forward by `consumed`, which counts characters for a string! and bytes for a binary!.
    if (o.next && !(o.one && !o.scan)) {
        Cell rest = source;
        rest.data1 = uint32_t(int32_t(source.data1) + int32_t(r.consumed));
        Cell pair{};
        block::make_at(pair, 2);
        block::append_cell(pair, value);
        block::append_cell(pair, rest);
        *out = pair;
        return;
    }
    *out = value;
}

}  // namespace kel::lexer
