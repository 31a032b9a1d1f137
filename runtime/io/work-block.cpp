/*
 * Collects a decoder's pending values at the scratch block's tail with append; push_taken then
 * copies those from a start index into a new block of exactly their count and cuts the scratch
 * block back.
 */
#include "runtime/io/work-block.h"

#include <cstring>

#include "runtime/datatypes/block.h"
#include "runtime/memory/memory.h"
#include "runtime/memory/stack.h"

namespace kel::work_block {

bool append(const Cell& work, const Cell& value) {
    SeriesBuffer* b = block::buffer(work);
    // Fast path: there is room for one more cell, so nothing allocates, and the false answer tells
    // the caller no buffer moved.
    if (b->tail + sizeof(Cell) <= b->size) [[likely]] {
        *reinterpret_cast<Cell*>(b->tail_ptr()) = value;
        b->tail += sizeof(Cell);
        return false;
    }
    block::append_cell(work, value);
    return true;
}

Cell* push_taken(const Cell& work, int32_t start) {
    Cell* made = stack::push(make_unset());
    int64_t n = int64_t(block::buffer(work)->cell_count()) - start;
    NodeId node = memory::alloc_cells(n > 0 ? uint64_t(n) : 0);  // an empty value takes no room
    // Both buffers are looked up only after alloc_cells, which may move them.
    SeriesBuffer* from = block::buffer(work);
    SeriesBuffer* to = memory::buffer_of(node);
    uint64_t bytes = n > 0 ? uint64_t(n) * sizeof(Cell) : 0;
    if (bytes) std::memcpy(to->cells(), from->cells() + start, bytes);
    to->tail = to->offset + bytes;
    from->tail = from->offset + uint64_t(start) * sizeof(Cell);
    *made = Cell{TYPE_BLOCK, 0, node, 0};
    return made;
}

}  // namespace kel::work_block
