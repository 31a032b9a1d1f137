// The pieces both readers share.
#include <cstring>

#include "runtime/core/fire.h"
#include "runtime/core/type-classes.h"
#include "runtime/datatypes/binary.h"
#include "runtime/datatypes/block.h"
#include "runtime/datatypes/datatype.h"
#include "runtime/datatypes/image.h"
#include "runtime/datatypes/string.h"
#include "runtime/datatypes/vector.h"
#include "runtime/io/kelbin/callables.h"
#include "runtime/io/kelbin/reader.h"
#include "runtime/io/kelbin/references.h"
#include "runtime/memory/roots.h"

namespace kel::kelbin {

// Reports the 1-based byte position where reading stopped, counted from base_: stopping on the
// first byte reports 1.
void RecordCursor::bad() const { fire(ErrorId::script_kb_invalid_record, {make_integer(int32_t(p_ - base_ + 1))}); }

// The check comes before the subtraction, so cells_left_ never wraps below zero; asking for more
// cells than remain raises script/too-long.
void RecordCursor::make_cells(uint64_t n) {
    if (n > cells_left_) fire(ErrorId::script_too_long);
    cells_left_ -= n;
}

// The record must add exactly one cell to holder: a record that adds none or several is malformed.
// The answer is that cell, read after the read, since reading may grow the buffer.
Cell RecordCursor::read_one(const Cell& holder) {
    uint64_t n = block::buffer(holder)->cell_count();
    read_value(holder);
    SeriesBuffer* b = block::buffer(holder);
    if (b->cell_count() != n + 1) bad();
    return b->cells()[n];
}

void RecordCursor::symbol_table(uint32_t n, uint32_t size) {
    // n * 4 is computed in 64 bits so a huge count cannot wrap past the check; size stays below
    // 2^31.
    if (size >= 0x80000000u || uint64_t(n) * 4 + size > left()) bad();
    const uint8_t* offsets = take(size_t(n) * 4);
    const uint8_t* strings = take(size);
    // A final NUL is what lets SymbolTable::get scan an ASCII name without a length bound; an
    // empty area passes.
    if (size > 0 && strings[size - 1] != 0) bad();
    symbols_.set(offsets, n, strings, size);
}

// root_base_ is the parent's cell count before decoding, so paths count only the cells this decode
// appends.
void RecordCursor::begin_records(const Cell& parent, uint32_t payload) {
    if (payload > left()) bad();
    end_ = p_ + payload;
    root_ = parent;
    root_base_ = uint32_t(block::buffer(parent)->cell_count());
}

// The first path step is shifted by root_base_: with root_base_ 3, the path [0, 2] names parent
// cell 3, then position 2 inside it.
void RecordCursor::resolve(Cell& out) {
    if (uint64_t(path_[0]) + root_base_ > 0xFFFFFFFFu) bad();
    path_[0] += root_base_;
    if (!resolve_path(root_, path_, out)) bad();
}

// A collection reference keeps the referenced cell's header and takes only the new-line bit from
// the record; any other reference takes the record's header, and clears data3 when its type holds
// cells. The head replaces data1 in both cases.
void RecordCursor::append_reference(const Cell& parent, uint32_t header, uint32_t head, Cell c) const {
    uint32_t t = header & CELL_TYPE_MASK;
    // A block record may name the spec of a callable by the callable's path.
    uint32_t rt = type_of(c);
    if (t == TYPE_BLOCK && (rt == TYPE_NATIVE || rt == TYPE_ACTION || rt == TYPE_OP || rt == TYPE_FUNCTION))
        c = spec_block_of(c);
    if (!series_reference_fits(t, c, head)) bad();
    if (own_type_reference(t)) {
        // The referenced value's header (its flags) is kept.
        c.header = (c.header & ~CELL_NEW_LINE) | (header & CELL_NEW_LINE);
    } else {
        c.header = header;
        if (type_classes::holds_cells(t)) c.data3 = 0;
    }
    c.data1 = head;
    block::append_cell(parent, c);
}

void RecordCursor::referenced_series(const Cell& parent, uint32_t header, uint32_t head) {
    Cell c;
    read_reference(c);
    append_reference(parent, header, head, c);
}

Cell append_block(const Cell& parent, uint32_t header, uint32_t head, uint32_t n) {
    // Nothing allocates between the new series and its cell in the parent
    // (put_cell roots the cell before the parent grows).
    Cell made{header, head, memory::alloc_cells(n < 1 ? 1 : n), 0};
    put_cell(parent, made);
    return made;
}

void append_binary(const Cell& parent, uint32_t new_line, uint32_t head, const uint8_t* data, uint32_t n) {
    // load_in puts the cell into parent; only its type, new-line bit and head are set here.
    Cell* made = binary::load_in(data, n, &parent);
    made->header = TYPE_BINARY | new_line;
    made->data1 = head;
}

// Only these five types raise access/no-codec; any other type returns without effect.
void refuse_unrecorded(uint32_t type) {
    switch (type) {
    case TYPE_ROUTINE:
    case TYPE_HANDLE:
    case TYPE_PORT:
    case TYPE_EVENT:
    case TYPE_TRIPLE:
        fire(ErrorId::access_no_codec, {datatype::make(type)});
    default:
        break;
    }
}

bool own_type_reference(uint32_t t) { return collection_record(t); }

// A collection record needs a value of its own type, with a head bounded by its cells (hash!),
// elements (vector!) or pixels (image!), and a head of 0 for the rest. Other records need the same
// series kind, and a bytes record only a binary!. For example, 10 used bytes of 2-byte units allow
// heads 0 to 5.
bool series_reference_fits(uint32_t t, const Cell& c, uint32_t head) {
    using type_classes::Series;
    uint32_t rt = type_of(c);
    if (own_type_reference(t)) {
        if (rt != t) return false;
        switch (t) {
        case TYPE_HASH:
            return head <= memory::buffer_of(cell_node(c))->cell_count();
        case TYPE_VECTOR:
            return head <= vector::buffer(c)->used() / vector::width(c);
        case TYPE_IMAGE:
            return head <= uint64_t(image::pixel_count(c));
        default:
            return head == 0;
        }
    }
    Series kind = type_classes::of(t).series;
    bool fits = kind == Series::bytes ? rt == TYPE_BINARY : type_classes::of(rt).series == kind;
    if (!fits) return false;
    SeriesBuffer* b = memory::buffer_of(cell_node(c));
    uint32_t unit = kind == Series::cells ? sizeof(Cell) : b->unit();
    return head <= b->used() / unit;
}

// Only 4-byte units are checked, each at most 0x10FFFF; 1- and 2-byte units always pass.
bool units_ok(const uint8_t* data, uint32_t n, uint32_t unit) {
    if (unit != 4) return true;
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t cp;
        std::memcpy(&cp, data + 4 * size_t(i), 4);
        if (cp > 0x10FFFF) return false;
    }
    return true;
}

void append_string(const Cell& parent, uint32_t header, uint32_t head, const uint8_t* data, uint32_t n, uint32_t unit) {
    // As append_block: nothing allocates between the new series and its
    // cell in the parent.
    NodeId node = memory::alloc_codepoints(n, unit);
    SeriesBuffer* b = memory::buffer_of(node);
    std::memcpy(b->head_ptr(), data, size_t(n) * unit);
    // The tail is set so the used length equals the n * unit bytes just copied.
    b->tail = b->offset + uint64_t(n) * unit;
    put_cell(parent, Cell{header, head, node, 0});
}

}  // namespace kel::kelbin
