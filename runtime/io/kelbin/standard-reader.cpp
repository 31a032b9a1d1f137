// The standard reader: word-sized records, with every check of the compact
// reader (bounds before allocation, reference classes, depth, scalars).
#include <algorithm>
#include <cstring>

#include "runtime/core/fire.h"
#include "runtime/core/nesting.h"
#include "runtime/datatypes/block.h"
#include "runtime/datatypes/context.h"
#include "runtime/datatypes/money.h"
#include "runtime/datatypes/tuple.h"
#include "runtime/datatypes/word.h"
#include "runtime/io/kelbin/callables.h"
#include "runtime/io/kelbin/kelbin.h"
#include "runtime/io/kelbin/reader.h"
#include "runtime/io/kelbin/scalars.h"
#include "runtime/io/kelbin/writer-rules.h"
#include "runtime/memory/roots.h"

namespace kel::kelbin {
namespace {

// Header bits above the type byte and bits 8-15: 19 marks a reference, 23 a complemented bitset,
// 24 an object with change handlers, 25 a global word, and 31 the new-line marker.
constexpr uint32_t REFERENCE_BIT = 0x80000;
constexpr uint32_t COMPLEMENTED_BIT = 0x800000;
constexpr uint32_t EVENTS_BIT = 0x1000000;
constexpr uint32_t GLOBAL_BIT = 0x2000000;
constexpr uint32_t NEW_LINE_BIT = 0x80000000;

class StandardReader : RecordCursor {
public:
    using RecordCursor::RecordCursor;
    void file(uint8_t flags, const Cell& parent);

private:
    uint32_t word() { return u32(); }
    // Refused from 2^31 up, or when n units of unit bytes exceed the bytes left, e.g. with unit 4
    // and 12 bytes left, n = 3 passes and n = 4 fails.
    uint32_t count(uint64_t unit) {
        uint32_t n = word();
        if (n >= 0x80000000u || uint64_t(n) * unit > left()) bad();
        return n;
    }
    // The marker word 255, then a step count from 1 to MAX_PATH backed by 4 bytes a step, then the
    // steps that resolve() follows.
    void reference(Cell& out) {
        if (word() != 255) bad();
        uint32_t n = word();
        if (n == 0 || n > MAX_PATH || uint64_t(n) * 4 > left()) bad();
        path_.resize(n);
        for (uint32_t i = 0; i < n; ++i) path_[i] = word();
        resolve(out);
    }
    void value(const Cell& parent);
    void series(uint32_t header, const Cell& parent);
    void word_record(uint32_t header, const Cell& parent);
    void collection(uint32_t header, const Cell& parent);
    int32_t symbol() {
        int32_t id = symbols_.get(word());
        if (id < 0) bad();
        return id;
    }

    uint32_t read_count(uint64_t unit) override { return count(unit); }
    int32_t read_signed() override { return int32_t(word()); }
    int32_t read_symbol() override { return symbol(); }
    void read_value(const Cell& parent) override { value(parent); }
    void read_reference(Cell& out) override { reference(out); }
    // A context record: its header word (bits 26-27 kind, 28 self, 29 values
    // on the stack, 30 values follow), then the word count.
    uint32_t read_context_head(uint32_t& flags) override {
        uint32_t h = word();
        if ((h & 0xFF) != TYPE_CONTEXT) bad();
        // Header bits 26-27 kind, 28 self, 29 values on the stack, 30 values.
        flags = (h >> 26 & CONTEXT_KIND) | (h >> 29 & 1 ? CONTEXT_ON_STACK : 0) | (h >> 28 & 1 ? CONTEXT_SELF : 0) |
            (h >> 30 & 1 ? CONTEXT_VALUES : 0);
        // Each word of the context is one 4-byte symbol entry, so the count is bounded at 4 bytes
        // a word.
        return count(4);
    }
    uint32_t read_owner_head(bool& events) override {
        uint32_t h = word();
        events = (h & EVENTS_BIT) != 0;
        // Answers 0 in place of the type when the header has the reference or the new-line bit;
        // bound_word_owner accepts only object! and function!.
        return (h & (REFERENCE_BIT | NEW_LINE_BIT)) ? 0 : h & 0xFF;
    }
    void callable(uint32_t header, uint32_t new_line, const Cell& parent);
};

// Global words bind by name in the global context (their recorded index is
// not used); a bound word carries its context's owner or refers to a value
// sharing that context.
void StandardReader::word_record(uint32_t header, const Cell& parent) {
    uint32_t t = header & 0xFF;
    uint32_t new_line = (header & NEW_LINE_BIT) ? CELL_NEW_LINE : 0;
    uint32_t entry = word();
    int32_t id = symbols_.get(entry);
    if (id < 0) bad();
    int32_t index = int32_t(word());
    // Symbol and index are read for every kind, so the position moves past them; a global word
    // takes its cell from the entry's global word and keeps only this record's type and new-line
    // marker.
    if (header & GLOBAL_BIT) {
        Cell w;
        (void)symbols_.global_word(entry, &w);
        w.header = t | new_line;
        block::append_cell(parent, w);
    } else if (header & REFERENCE_BIT) {
        bound_word_reference(t | new_line, id, index, parent);
    } else {
        bound_word_owner(t | new_line, id, index, parent);
    }
}

// map! and bitset! have no head; hash!, vector! and image! have one.
void StandardReader::collection(uint32_t header, const Cell& parent) {
    uint32_t t = header & 0xFF;
    uint32_t new_line = (header & NEW_LINE_BIT) ? CELL_NEW_LINE : 0;
    uint32_t head = 0;
    if (t != TYPE_MAP && t != TYPE_BITSET) {
        head = word();
        if (head >= 0x80000000u) bad();
    }
    if (shared_collection(t, head, (header & REFERENCE_BIT) != 0, new_line, parent)) return;
    switch (t) {
    case TYPE_VECTOR: {
        // The width is in header bits 8-15, and the bytes are padded to 4, e.g. n = 3 at width 2
        // gives 6 bytes plus 2 of padding.
        uint32_t width = (header >> 8) & 0xFF;
        if (width != 1 && width != 2 && width != 4 && width != 8) bad();
        uint32_t n = count(width);
        uint32_t type = word();
        const uint8_t* data = take(size_t(n) * width);
        take((4 - (size_t(n) * width) % 4) % 4);
        return append_vector(parent, new_line, head, type, width, data, n);
    }
    case TYPE_BITSET: {
        uint32_t n = count(1);
        const uint8_t* data = take(n);
        take((4 - n % 4) % 4);
        return append_bitset(parent, new_line, (header & COMPLEMENTED_BIT) != 0, data, n);
    }
    default: {  // image!
        // The width is in the low 16 bits and the height in the high 16, at 4 bytes a pixel with
        // no padding; the size is multiplied in 64 bits, so 3 x 2 needs 24 bytes.
        uint32_t size = word();
        uint32_t width = size & 0xFFFF;
        uint32_t height = size >> 16;
        if (uint64_t(width) * height * 4 > left()) bad();
        return append_image(parent, new_line, head, width, height, take(size_t(width) * height * 4));
    }
    }
}

// native!, action! and op! (callables.h). An op's header holds its wrapped
// type in bits 16-23 (bit 19 is no reference bit here); the record that
// follows must be of that type.
void StandardReader::callable(uint32_t header, uint32_t new_line, const Cell& parent) {
    uint32_t t = header & 0xFF;
    uint32_t at = count_of(parent);
    if (t == TYPE_OP) {
        // Bits 8-15 and 24-30 must be clear. The wrapped callable is read as a whole record into
        // parent, and it must have landed at position at with the type given in bits 16-23.
        if (header & 0x7F00FF00u) bad();
        value(parent);
        if (count_of(parent) <= at) bad();
        if (type_of(block::buffer(parent)->cells()[at]) != ((header >> 16) & 0xFF)) bad();
        return finish_op(new_line, parent, at);
    }
    // A native! or action! header holds only its type and its new-line bit. The placeholder
    // position from begin_callable replaces at before the spec record is read.
    if (header & 0x7FFFFF00u) bad();
    uint32_t index = word();
    at = begin_callable(t, index, parent);
    value(parent);
    finish_callable(t, index, new_line, parent, at);
}

void StandardReader::series(uint32_t header, const Cell& parent) {
    uint32_t t = header & 0xFF;
    uint32_t new_line = (header & NEW_LINE_BIT) ? CELL_NEW_LINE : 0;
    uint32_t head = word();
    if (head >= 0x80000000u) bad();
    if (header & REFERENCE_BIT) {
        return referenced_series(parent, t | new_line, head);
    }
    if (type_classes::holds_cells(t)) {
        // Each cell's record takes at least one 4-byte word, hence count(4). An empty block still
        // counts one cell against the budget.
        uint32_t n = count(4);
        if (head > n) bad();
        make_cells(std::max(n, 1u));
        Cell child = append_block(parent, t | new_line, head, n);
        for (uint32_t i = 0; i < n; ++i) value(child);
        return;
    }
    // The unit is in bits 8-15: 1 for binary!, 1, 2 or 4 for strings. units_ok reads the data in
    // place, since count() has already bounded n * unit by the bytes left.
    uint32_t unit = (header >> 8) & 0xFF;
    bool bytes = t == TYPE_BINARY;
    if (bytes ? unit != 1 : (unit != 1 && unit != 2 && unit != 4)) bad();
    uint32_t n = count(unit);
    if (head > n) bad();
    const uint8_t* data = p_;
    if (!bytes && !units_ok(data, n, unit)) bad();
    take(size_t(n) * unit);
    take((4 - (size_t(n) * unit) % 4) % 4);
    if (bytes)
        append_binary(parent, new_line, head, data, n);
    else
        append_string(parent, t | new_line, head, data, n, unit);
}

void StandardReader::value(const Cell& parent) {
    // The level spans this record and everything nested in it, so depth_ counts the open records.
    DepthLevel level(depth_);
    if (depth_ > MAX_NESTING) bad();
    // Zero words are filler, which the writer puts before a record that it
    // aligns; a record must follow (filler ending the records is the file's
    // loop's, never a record's).
    uint32_t header;
    do header = word();
    while (header == 0);
    uint32_t t = header & 0xFF;
    uint32_t new_line = (header & NEW_LINE_BIT) ? CELL_NEW_LINE : 0;
    // Type 255 is a reference: the header word is given back so that reference() reads the marker
    // itself, and the resolved cell takes this record's new-line marker.
    if (t == 255) {
        p_ -= 4;
        Cell c;
        reference(c);
        c.header = (c.header & ~CELL_NEW_LINE) | new_line;
        block::append_cell(parent, c);
        return;
    }
    // Callables are dispatched before refuse_unrecorded. Only scalars reach the switch, where a
    // reference bit is refused.
    if (t == TYPE_OP || callable_record(t)) return callable(header, new_line, parent);
    refuse_unrecorded(t);
    if (kelbin::word_record(t)) return word_record(header, parent);
    if (series_record(t)) return series(header, parent);
    bool ref = (header & REFERENCE_BIT) != 0;
    if (owner_record(t, header & EVENTS_BIT, ref, new_line, parent)) return;
    if (collection_record(t)) return collection(header, parent);
    if (ref) bad();
    Cell c{t | new_line, 0, 0, 0};
    switch (t) {
    case TYPE_UNSET:
    case TYPE_NONE:
        break;
    case TYPE_LOGIC:
        c.data1 = word() ? 1 : 0;
        break;
    case TYPE_DATATYPE:
        c.data1 = word();
        break;
    case TYPE_CHAR:
    case TYPE_INTEGER:
        c.data2 = word();
        break;
    case TYPE_PAIR:
        c.data2 = word();
        c.data3 = word();
        break;
    case TYPE_POINT2D:
        c.data1 = word();
        c.data2 = word();
        break;
    case TYPE_POINT3D:
    case TYPE_TYPESET:
        c.data1 = word();
        c.data2 = word();
        c.data3 = word();
        break;
    // The first word goes to data3 and the second to data2; date! fills data1, data3 and data2 in
    // that order.
    case TYPE_FLOAT:
    case TYPE_PERCENT:
    case TYPE_TIME:
        c.data3 = word();
        c.data2 = word();
        break;
    case TYPE_DATE:
        c.data1 = word();
        c.data3 = word();
        c.data2 = word();
        break;
    case TYPE_TUPLE: {
        // The byte count, 1 to tuple::MAX_BYTES, is in bits 8-15; the cell's count is raised to at
        // least tuple::MIN_BYTES.
        uint32_t n = (header >> 8) & 0xFF;
        if (n < 1 || n > tuple::MAX_BYTES) bad();
        c.header |= std::max(n, tuple::MIN_BYTES) << tuple::COUNT_SHIFT;
        c.data1 = word();
        c.data2 = word();
        c.data3 = word();
        break;
    }
    case TYPE_MONEY:
        if (header & 0x400000u) c.header |= money::SIGN;
        c.data1 = word();
        c.data2 = word();
        c.data3 = word();
        break;
    case TYPE_ISSUE: {
        // An issue! is one symbol entry, made as a word of that symbol and then retyped.
        c = word::make(symbol());
        c.header = TYPE_ISSUE | new_line;
        break;
    }
    default:
        bad();
    }
    // Each scalar is refused here if scalar_ok rejects the filled cell.
    if (!scalar_ok(c)) bad();
    block::append_cell(parent, c);
}

void StandardReader::file(uint8_t flags, const Cell& parent) {
    // The first word is dropped. The payload size is checked below 2^31 only after the symbol
    // table is taken.
    word();
    uint32_t payload = word();
    if (flags & FLAG_SYMBOLS) {
        uint32_t n = count(4);
        // Names are padded with zero bytes: the area ends with a NUL.
        symbol_table(n, word());
    }
    if (payload >= 0x80000000u) bad();
    begin_records(parent, payload);
    // Each top-level record costs one cell before it is read. Fewer than 4 trailing bytes that are
    // not filler reach value(), whose word() refuses them.
    while (p_ < end_) {
        // Filler may end the records.
        if (left() >= 4 && std::memcmp(p_, "\0\0\0\0", 4) == 0) {
            p_ += 4;
            continue;
        }
        make_cells(1);
        value(parent);
    }
}

}  // namespace

void decode_standard(const uint8_t* base, const uint8_t* start, const uint8_t* end, uint8_t flags, const Cell& parent,
                     uint64_t cells) {
    StandardReader reader(base, start, end, false, cells);
    reader.file(flags, parent);
}

}  // namespace kel::kelbin
