// The profiler's events done in C++. `profile` runs its code under the
// tracer system/tools/profiler, a function written in Kel whose body runs at
// every call, return, prolog and epilog: some ten thousand instructions an
// event, a hundred times the work. While that very function value is the
// tracer, each event it asks for is done here instead, with exactly the
// effects its body has: the same call entries in system/tools/fun-stk, the
// same triples (name, count, duration) in system/tools/profiling, the same
// reading of `now/precise` at the same step.
//
// Only the shapes the profiler itself makes are handled here: blocks at
// their heads that no owner watches, entries of four cells, counts below the
// integer limit, dates where the body subtracts them, a call named by a word
// or a path. Any other event (an anonymous call, which numbers itself with
// the counter kept in the body; state a user changed by hand) is left to the
// Kel body, before anything is written, and the body then does it as it
// always did, errors included. A user's own tracer, or a copy of the
// profiler, always runs as Kel.
#pragma once
#include <cstdint>

#include "runtime/core/cell.h"

namespace kel::interpreter::trace::profiler {

// system/tools when the tracer is the value of its profiler field, else
// none: what a trace run keeps for handle (interpreter-state.h).
Cell tools_of(const Cell& tracer);

// Does one event (trace.h's bit) as the profiler's body would, on the
// state.profiler_tools object, with the
// event's reference and value (either may be null) and the x of its frame
// pair; false when the event is left to the body (nothing was changed).
// from_code: the event comes from a call site of the walker's, which runs
// the callee right after a call event.
bool handle(uint32_t bit, const Cell* reference, const Cell* value, int64_t frame_x, bool from_code);

// The call and the return of an operator computed inline (a native's or
// action's callee, whose entry gets its start at the call), the return
// following with nothing in between with the frame return_x: done as
// handle does the two when both would be done here (the call's entry the
// one the return closes, its triple's duration a sum the body adds to),
// without writing the entry the return clears; false, nothing changed,
// otherwise.
bool call_with_return(const Cell* reference, const Cell* value, int64_t frame_x, int64_t return_x);

}  // namespace kel::interpreter::trace::profiler
