// Trace events: what the interpreter reports to a tracer function while a
// traced evaluation runs. Every event site tests `state.tracing` first, so
// with tracing off an event costs one predictable branch.
#pragma once
#include <cstdint>

#include "runtime/core/cell.h"
#include "runtime/evaluator/interpreter-state.h"

namespace kel::interpreter::trace {

enum Event : uint32_t {
    INIT = 1,
    END = 2,
    PROLOG = 4,
    EPILOG = 8,
    ENTER = 16,
    EXIT = 32,
    OPEN = 64,
    RETURN = 128,
    FETCH = 256,
    PUSH = 512,
    SET = 1024,
    CALL = 2048,
    ERROR = 4096,
    THROW = 8192,
    CATCH = 16384,
    EXPR = 32768,
};
inline constexpr uint32_t ALL_EVENTS = 0x1FFFF;

// The events a tracer wants: the words of the block that opens its body,
// or every event when its body opens with anything else.
uint32_t mask_of(const Cell& tracer);
// Starts a traced evaluation with the tracer (a function! or routine!) and
// sends init; does nothing while one is under way.
void install(const Cell& tracer);
// Sends end and stops tracing.
void finish();

// Sends one event to the tracer when its mask holds it. code is the code
// block (null: none), index the position in it (-1: none), reference and
// value may be null. The mask is tested inline: the traced evaluation has
// an event site at every step, and most tracers (the profiler) want few.
void send(uint32_t bit, const Cell* code, int32_t index, const Cell* reference, const Cell* value);
inline void event(uint32_t bit, const Cell* code, int32_t index, const Cell* reference, const Cell* value) {
    if (state.trace_mask & bit) send(bit, code, index, reference, value);
}

// The events system/tools/profiler asks for. While it is the tracer and its
// mask holds no other (profiler_alone), the walker may compute an operator
// on numbers inline, sending the op's call and return as its call would.
inline constexpr uint32_t PROFILER_EVENTS = INIT | CALL | RETURN | PROLOG | EPILOG;
inline bool profiler_alone() {
    return type_of(state.profiler_tools) == TYPE_OBJECT && !(state.trace_mask & ~PROFILER_EVENTS);
}
// The call event of a callee whose frame would have the argument frame at
// frame_x (an operator's: its left operand), done by the profiler in C++;
// false when it is left to the Kel body (nothing was done): the caller then
// makes the call as the walker does.
bool call_by_profiler(const Cell* reference, const Cell* value, int64_t frame_x);
// The call and return of an operator a plan computes inline (the return's
// frame return_x), done by the profiler in C++ when it does both
// (profiler::call_with_return): false (nothing sent) leaves both to the
// walker.
bool op_events_by_profiler(const Cell* reference, const Cell* value, int64_t frame_x, int64_t return_x);

// A call or return event of a plan's call out while the profiler alone
// traces (no code position: the profiler reads none), with the x of the
// frame pair the walker's event would have (call: the callee's argument
// frame; return: the caller's); from_code as profiler::handle takes it.
// Done by the profiler in C++, else sent to its body with that frame.
void event_at(uint32_t bit, const Cell* reference, const Cell* value, int64_t frame_x, bool from_code);

// True when an event that carries no reference or value (prolog, epilog) is
// settled without the tracer's call: not wanted, not tracing, or done by the
// profiler in C++. A caller tests it before it forms the event's arguments.
bool settled(uint32_t bit);

}  // namespace kel::interpreter::trace
