// symbol!: interning through the symbol table, spellings, canonical ids and
// the compare action.
#include "runtime/datatypes/symbol.h"
#include "runtime/datatypes/symbol-spelling.h"

#include <cstring>
#include <vector>

#include "runtime/datatypes/actions.h"
#include "runtime/datatypes/datatype.h"
#include "runtime/datatypes/string.h"
#include "runtime/hashing/symbol-table.h"
#include "runtime/memory/memory.h"
#include "runtime/text/case-folding.h"
#include "runtime/text/unicode.h"

namespace kel::symbol {

namespace {

// The symbol cell of an id, or null for an id that names no symbol.
Cell* cell_of(int32_t id) {
    NodeId block = symbol_table::block();
    if (!block || id < 1) return nullptr;
    SeriesBuffer* b = memory::buffer_of(block);
    // Ids count from 1, so id 3 is the cell at index 2; an id above the block's cell count names
    // no symbol and gives null.
    if (uint64_t(id) > b->cell_count()) return nullptr;
    return b->cells() + (id - 1);
}

}  // namespace

// The symbol table is initialised before every lookup, so an intern that comes before any other
// symbol call still has a table to search.
int32_t make_with_length(const uint8_t* spelling, uint32_t n, bool in_series) {
    symbol_table::init();
    return hashtable::find_or_add_symbol(symbol_table::table(), spelling, n, false, in_series);
}

bool readable_spelling(const uint8_t* spelling, size_t n) {
    // The length must fit an int32_t because the decoder below takes the bytes left as an int32_t;
    // an empty spelling is rejected outright.
    if (n == 0 || n > size_t(INT32_MAX)) return false;
    const uint8_t* p = spelling;
    while (p < spelling + n && *p != 0 && *p < 0x80) ++p;  // ASCII, the common case
    // After the ASCII run, each step decodes one UTF-8 sequence and moves past its len bytes; a
    // NUL or a negative decoder status rejects the whole spelling.
    while (p < spelling + n) {
        int32_t len = 0;
        if (*p == 0 || unicode::decode_utf8_status(p, int32_t(spelling + n - p), len) < 0) return false;
        p += len;
    }
    return true;
}

int32_t make(const char* spelling) {
    return make_with_length(reinterpret_cast<const uint8_t*>(spelling), uint32_t(std::strlen(spelling)), false);
}

int32_t make_any_case(const char* spelling) {
    symbol_table::init();
    return hashtable::find_or_add_symbol(symbol_table::table(), reinterpret_cast<const uint8_t*>(spelling),
                                         uint32_t(std::strlen(spelling)), true);
}

int32_t make_from_string(const Cell& str, int32_t limit) {
    SeriesBuffer* b = memory::buffer_of(cell_node(str));
    uint32_t shift = unicode::unit_shift(b->unit());
    // The head is read as a signed 32-bit value from word 1; a negative head counts from the
    // series start.
    int64_t head = int32_t(str.data1);
    if (head < 0) head = 0;
    uint64_t start = b->offset + (uint64_t(head) << shift);
    // A head at or past the tail gives 0 units, and so an empty spelling.
    int64_t units = start < b->tail ? int64_t((b->tail - start) >> shift) : 0;
    if (limit >= 0 && limit < units) units = limit;
    // Each unit becomes at most four UTF-8 bytes, so the cap keeps units * 4 + 1 within int32_t;
    // for example, 10 units reserve 41 bytes.
    if (units > INT32_MAX / 4) units = INT32_MAX / 4;
    // UTF-8 into a heap buffer: nothing below may move it.
    std::vector<uint8_t> text(size_t(units) * 4 + 1);
    // n is the number of UTF-8 bytes written, which becomes the spelling length.
    int64_t n = unicode::to_utf8_buffer(str, text.data(), int32_t(units), false);
    return make_with_length(text.data(), uint32_t(n), false);
}

Cell peek(int32_t id) {
    const Cell* c = cell_of(id);
    // An id that names no symbol gives a none! cell rather than null.
    return c ? *c : Cell{TYPE_NONE, 0, 0, 0};
}

void cache_string(int32_t id) {
    Cell* c = cell_of(id);
    // Nothing is built for an unknown id or when word 2 is already set.
    if (!c || c->data2) return;
    SeriesBuffer* name = memory::buffer_of(c->data3);
    NodeId text = unicode::load_utf8(c->data3, name->offset, int32_t(name->used()), 0, nullptr, false);
    cell_of(id)->data2 = text;  // re-read: loading may have moved the block
}

NodeId string_of(const Cell& sym) {
    // Otherwise the id is found from the exact spelling and the string is cached in the table's
    // own cell, because sym may be a copy whose word 2 stays 0.
    if (sym.data2) return sym.data2;
    // Its id: the exact spelling is interned already, so this only finds it.
    uint32_t n = uint32_t(memory::buffer_of(sym.data3)->used());
    int32_t id = make_with_length(memory::buffer_of(sym.data3)->head_ptr(), n);
    cache_string(id);
    return cell_of(id)->data2;
}

Cell* get(int32_t id) {
    cache_string(id);
    return cell_of(id);
}

int32_t alias_of(int32_t id) {
    const Cell* c = cell_of(id);
    // An unknown id answers -1, which resolve would never give for a real symbol.
    return c ? int32_t(c->data1) : -1;
}

int32_t count() {
    NodeId block = symbol_table::block();
    // This answers 0 while the symbol table has no block yet.
    return block ? int32_t(memory::buffer_of(block)->cell_count()) : 0;
}

const uint8_t* spelling(int32_t id, uint32_t* length) {
    const Cell* c = cell_of(id);
    // An unknown id gives length 0 and a static empty text, which no allocation can move.
    if (!c) {
        *length = 0;
        return reinterpret_cast<const uint8_t*>("");
    }
    SeriesBuffer* b = memory::buffer_of(c->data3);
    *length = uint32_t(b->used());
    return b->head_ptr();
}

// The spellings compared as text by the one comparison of text.
int32_t compare(const Cell& a, const Cell& b, int op) {
    // A non-symbol b is answered at once, before any spelling is read.
    if (type_of(b) != TYPE_SYMBOL) return COMP_NOT_COMPARABLE;
    return string::compare_strings(a, b, op, false);
}

void init() { datatype::register_type(datatype::Record(TYPE_SYMBOL, 0, "symbol!").own<ACTION_COMPARE>(compare)); }

}  // namespace kel::symbol
