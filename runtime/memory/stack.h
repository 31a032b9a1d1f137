// The argument stack: the value runtime's one block of cells in which every
// call passes its arguments and result, and in which runtime code keeps the
// temporaries a collection must see. `arguments()` is the first cell of the
// current frame (its result slot); `top()` is the next free cell. Every cell
// from the bottom up to the top is live: the collector marks them all, and a
// cell at or above the top holds nothing anyone may read after the next push.
//
// A push never moves the block (it is a fixed series of the root block), so a
// cell pointer into it stays valid while its cell is below the top. A push
// that would reach the limit (the end minus a reserve kept for the overflow
// error's own path) raises through the handler the call stack installs
// (`set_overflow_handler`). `Mark` puts the top back where it stood on every
// exit from a scope.
//
// The evaluator keeps the frames, calls and exits on top of this
// (runtime/evaluator/call-stack.h); only it moves `state.arguments`.
#pragma once
#include <cstdint>

#include "runtime/core/cell.h"

namespace kel::stack {

inline constexpr uint32_t ARGUMENT_CELLS = 20000;
// The cells above the limit that only the overflow error's path may use.
inline constexpr uint32_t CELL_RESERVE = 400;

// The stack's own pointers: its fixed block, its bottom, the current frame's
// first cell, the next free cell, the block's end and the limit a push may
// not reach. Word access reads them inline (a function's values live on the
// stack); only this module and the call stack's frame operations write them.
struct State {
    NodeId block = 0;
    Cell* bottom = nullptr;
    Cell* arguments = nullptr;
    Cell* top = nullptr;
    Cell* end = nullptr;
    Cell* limit = nullptr;
};
extern State state;

// Makes the fixed argument-stack block (cell of the root block) and points
// the stack at it.
void init();

// What a push at the limit calls; it raises and does not return. Until one
// is set, an overflow is an internal fault.
using OverflowHandler = void (*)();
void set_overflow_handler(OverflowHandler handler);
[[noreturn]] void overflow();

// The first cell of the current frame (its result slot), and the next free
// cell.
inline Cell* arguments() { return state.arguments; }
inline Cell* top() { return state.top; }

// The cell at top, unfilled; top advances.
inline Cell* reserve_cell() {
    // Compared before advancing: a pointer past the block's end is never formed.
    if (state.top >= state.limit) [[unlikely]]
        overflow();
    return state.top++;
}
inline Cell* push(const Cell& value) {
    Cell* c = reserve_cell();
    *c = value;
    return c;
}
// Drops n cells, never below the bottom.
inline void pop(uint32_t n) { state.top = (state.top - state.bottom) < int64_t(n) ? state.bottom : state.top - n; }
// The last pushed cell (the bottom cell when the stack is empty).
inline Cell* top_value() { return state.top == state.bottom ? state.bottom : state.top - 1; }
inline uint32_t top_type() { return type_of(*top_value()); }
// The current frame: emptied, cut to its result, its result set.
inline void reset() { state.top = state.arguments; }
inline void keep_result() { state.top = state.arguments + 1; }
inline void set_last(const Cell& value) { *state.arguments = value; }
inline void set_result(const Cell& value) {
    *state.arguments = value;
    state.top = state.arguments + 1;
}

// Remembers the top and puts it back when the scope ends, by a return or an
// exception alike: the cells a scope pushed to keep its temporaries alive
// are dropped on every exit. Marks nest like the scopes that hold them.
class Mark {
public:
    Mark() : saved_(state.top) {}
    // Never raises the top: cells a frame's close already dropped below the
    // mark hold nothing the collector may mark again.
    ~Mark() {
        if (state.top > saved_) state.top = saved_;
    }
    Mark(const Mark&) = delete;
    Mark& operator=(const Mark&) = delete;

    // The top when the mark was made: the first cell pushed under it.
    Cell* base() const { return saved_; }

private:
    Cell* saved_;
};

}  // namespace kel::stack
