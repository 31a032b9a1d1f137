/*
 * Keeps a series' units, and for a hash! its table, in step while the actions cut units out, open
 * gaps or rewrite cells in place. cut and open_gap move raw bytes by the unit's shift and have the
 * table shift its stored positions. When open_gap reports that the table gave up shifting, enter
 * rebuilds the table instead of putting each new cell. make_room and make_room_for reserve table
 * room before any cell changes. Rewrite saves cells before an in-place rewrite and puts them back
 * when the rebuild, or anything before it, throws.
 */
#include "runtime/datatypes/series-edit.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "runtime/core/fire.h"
#include "runtime/core/system.h"
#include "runtime/datatypes/series-units.h"
#include "runtime/hashing/hashtable.h"
#include "runtime/memory/roots.h"

namespace kel::series::edit {

namespace {

SeriesBuffer* buffer(const Cell& s) { return memory::buffer_of(cell_node(s)); }

// Counts the cells of the table's own block, which the rebuilds size the table from.
uint32_t cells_in_block(NodeId table) {
    return uint32_t(memory::buffer_of(hashtable::record(table)->block)->cell_count());
}

}  // namespace

void make_room(const Cell& s, int64_t count) {
    NodeId table = table_of(s);
    // The table takes a 32-bit count, so the request is clamped to INT32_MAX; a zero or negative
    // count reserves nothing.
    if (table && count > 0) hashtable::reserve_values(table, uint32_t(std::min<int64_t>(count, INT32_MAX)));
}

void make_room_for(const Cell& s, const Cell& value) {
    NodeId table = table_of(s);
    if (!table) return;
    Cell v = value;
    // The local copy is rooted because both reservations may allocate, and reserve_chain still
    // reads it afterwards.
    Rooted keep(v);
    hashtable::reserve_values(table, 1);
    hashtable::reserve_chain(table, v);
}

void cut(const Cell& s, int64_t at, int64_t count) {
    if (count <= 0) return;
    NodeId table = table_of(s);
    int64_t total = total_units(buffer(s));
    // Units behind the cut: with total 10, at 2 and count 3, after is 5, and positions 5..9 move
    // down by 3.
    int64_t after = total - at - count;
    // The shift's room first, then the entries (the table clamps positions
    // to the block's length): a refusal leaves the hash! as it was.
    if (table && after > 0) hashtable::prepare_shift(table, int32_t(-count), int32_t(at + count), int32_t(after));
    if (table) hashtable::delete_range(table, int32_t(at), int32_t(count));
    SeriesBuffer* b = buffer(s);
    uint32_t shift = shift_of(b->unit());
    // With 2-byte units (shift 1), unit 2 lies 4 bytes past the head.
    uint8_t* p = b->head_ptr() + (uint64_t(at) << shift);
    if (after > 0) std::memmove(p, p + (uint64_t(count) << shift), uint64_t(after) << shift);
    b->tail -= uint64_t(count) << shift;
    // A nonzero answer means the table gave up shifting; it is rebuilt from the block, which by
    // now holds the moved cells.
    if (table && after > 0 &&
        hashtable::shift_positions(table, int32_t(-count), int32_t(at + count), int32_t(after), true) != 0)
        hashtable::rebuild(table, cells_in_block(table));
}

bool open_gap(const Cell& s, int64_t at, int64_t count, bool twice) {
    if (count <= 0) return false;
    NodeId node = cell_node(s);
    Rooted keep(node);
    SeriesBuffer* b = memory::buffer_of(node);
    uint32_t shift = shift_of(b->unit());
    uint64_t bytes = uint64_t(count) << shift;
    // Units from at to the tail: all of them move up when the gap opens in place.
    int64_t moved = total_units(b) - at;
    // Fewer units move when those before the gap move down into the room in
    // front of the head (a big block that grew for an insert at its head
    // has such room) than when those after it move up.
    bool front = at < moved;
    // Growth is weighed when moving up, or when moving down finds less than the gap's bytes in
    // front of the head.
    if (!front || b->offset < bytes) {
        uint64_t need = b->tail + bytes;
        // A need that wraps past 2^64 comes out below tail and raises no-memory.
        if (need < b->tail) fire(ErrorId::internal_no_memory);
        // With tail 100 and a 20-byte gap, need is 120, and twice asks for 240.
        uint64_t wanted = twice ? 2 * need : need;
        if (need > b->size)
            b = front ? memory::expand_series_front(b, wanted, bytes) : memory::expand_series(b, wanted);
    }
    bool rebuild = false;
    NodeId table = table_of(s);
    // A gap at the tail (moved 0) changes no stored position.
    if (table && moved > 0)
        rebuild = hashtable::shift_positions(table, int32_t(count), int32_t(at), int32_t(moved), true) != 0;
    b = memory::buffer_of(node);  // the table's arrays may have grown
    // Moving down, the units after at keep their addresses while offset drops, so their positions
    // grow by count, as the shift just told the table.
    if (front && b->offset >= bytes) {
        uint8_t* head = b->head_ptr();
        if (at > 0) std::memmove(head - bytes, head, uint64_t(at) << shift);
        b->offset -= bytes;
        return rebuild;
    }
    uint8_t* p = b->head_ptr() + (uint64_t(at) << shift);
    if (moved > 0) std::memmove(p + bytes, p, uint64_t(moved) << shift);
    b->tail += bytes;
    return rebuild;
}

void enter(const Cell& s, int64_t from, int64_t count, bool rebuild) {
    NodeId table = table_of(s);
    if (!table) return;
    // A rebuild covers the whole block, so from and count go unused.
    if (rebuild) {
        hashtable::rebuild(table, cells_in_block(table));
        return;
    }
    // p counts from unit 0 of the table's block, the same positions the table stores.
    for (int64_t p = from; p < from + count; ++p) {
        Cell* cell = memory::buffer_of(hashtable::record(table)->block)->cells() + p;
        hashtable::put(table, cell);
    }
}

void rebuild(const Cell& s) {
    NodeId table = table_of(s);
    if (table) hashtable::rebuild(table, cells_in_block(table));
}

// The exception count taken here lets the destructor restore only for an exception raised after
// construction.
Rewrite::Rewrite(const Cell& s, bool keep) : series_(s), unwinding_(std::uncaught_exceptions()) {
    if (!keep || !table_of(s)) return;
    length_ = int64_t(buffer(s)->cell_count());
    // A whole copy leaves at_ 0, so restore treats all length_ cells as removed.
    saved_ = memory::clone_series(buffer(s));
    armed_ = true;
}

Rewrite::Rewrite(const Cell& s, int64_t at, int64_t removed)
    : series_(s), at_(at), unwinding_(std::uncaught_exceptions()) {
    if (!table_of(s)) return;
    length_ = int64_t(buffer(s)->cell_count());
    if (at < 0 || removed < 0 || at + removed > length_) internal_fault();
    if (removed > 0) {
        NodeId saved = memory::alloc_cells(uint64_t(removed));
        SeriesBuffer* copy = memory::buffer_of(saved);
        std::memcpy(copy->cells(), buffer(s)->cells() + at, uint64_t(removed) * sizeof(Cell));
        copy->tail = copy->offset + uint64_t(removed) * sizeof(Cell);
        saved_ = saved;
    }
    armed_ = true;
}

Rewrite::~Rewrite() {
    // Restores only when armed, not already restored or rebuilt, and a newer exception is
    // unwinding.
    if (!done_ && armed_ && std::uncaught_exceptions() > unwinding_) restore();
}

void Rewrite::restore() {
    done_ = true;
    SeriesBuffer* b = buffer(series_);
    int64_t removed = saved_ ? int64_t(memory::buffer_of(saved_)->cell_count()) : 0;
    int64_t now = int64_t(b->cell_count());
    // The cells written in place of the removed ones: as many more or fewer
    // as the block has now.
    int64_t written = removed + now - length_;
    // The block only grew since the copy (change) or kept its room.
    if (written < 0 || b->offset + uint64_t(length_) * sizeof(Cell) > b->size) internal_fault();
    Cell* at = b->cells() + at_;
    // With length_ 10, at_ 2, removed 3 and a block now of 12, written is 5 and after is 5: cells
    // 7..11 move back to 5..9, and the saved three go to 2..4.
    int64_t after = length_ - at_ - removed;
    if (after > 0 && written != removed) std::memmove(at + removed, at + written, uint64_t(after) * sizeof(Cell));
    if (removed > 0) std::memcpy(at, memory::buffer_of(saved_)->cells(), uint64_t(removed) * sizeof(Cell));
    // Whatever the action left, the block ends with its old length.
    b->tail = b->offset + uint64_t(length_) * sizeof(Cell);
}

void Rewrite::rebuild() {
    NodeId table = table_of(series_);
    if (!table) return;
    try {
        hashtable::rebuild(table, cells_in_block(table));
    } catch (...) {
        // restore marks done_, so the destructor does not put the block back a second time.
        restore();
        throw;
    }
    done_ = true;
}

}  // namespace kel::series::edit
