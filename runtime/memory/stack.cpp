/*
 * Sets up the argument stack in a fixed block recorded in the root block, so it never moves and
 * stays reachable, and routes overflow to the installed handler.
 */
#include "runtime/memory/stack.h"

#include "runtime/core/system.h"
#include "runtime/memory/memory.h"
#include "runtime/memory/roots.h"

namespace kel::stack {

State state;

namespace {
OverflowHandler overflow_handler = nullptr;
}  // namespace

void init() {
    if (state.block) return;
    roots::init_root_block();
    state.block = memory::alloc_fixed_series(ARGUMENT_CELLS, sizeof(Cell), 0);
    roots::append(Cell{TYPE_BLOCK, 0, state.block, 0});
    SeriesBuffer* b = memory::buffer_of(state.block);
    state.bottom = state.arguments = state.top = reinterpret_cast<Cell*>(b->data());
    state.end = state.bottom + ARGUMENT_CELLS;
    // Pushes stop 400 cells short of the 20000-cell end, at cell 19600, leaving room for the
    // overflow error's own path.
    state.limit = state.end - CELL_RESERVE;
}

void set_overflow_handler(OverflowHandler handler) { overflow_handler = handler; }

void overflow() {
    if (overflow_handler) overflow_handler();
    // Reached when no handler is set or the handler returns.
    internal_fault();
}

}  // namespace kel::stack
