// Script-sized data in C++ buffers: a refused C++ block raises
// internal/no-memory, catchable by `try`, as a refused series does
// (memory::raise_no_memory: the address space held back given back, the
// error made ahead raised), instead of ending the process with status 94.
//
// `raising_refusals(body)` runs body; a std::bad_alloc out of it raises
// internal/no-memory once the handler has ended. The evaluator runs the C++
// of every native, action, routine and intrinsic through it at the call
// itself (runtime/evaluator/call.cpp `run` and the plain calls,
// natives::call, the operators' actions, intrinsics::run, the plan
// executor's loop), with the callee's frame still open, so the error's
// where and stack name the callee; the buffers the body made are released
// by the unwind before the error is raised. The evaluator's own copies
// outside a callee (an arity cache read from its spec) run through it too.
//
// That is sound because the runtime's own state stays whole when the C++
// library refuses a block: a standard container keeps its contents when an
// insertion is refused, and an update of the runtime's own tables that
// would be left half made by a refusal is made whole ahead (room reserved
// before the first change) or ends the process explicitly with status 94
// (`refusal_ends_process`). The C++ library's refusals anywhere else (no
// callee under way, start-up) still reach the root catcher: status 94
// (process.md).
#pragma once
#include <new>

#include "runtime/core/system.h"
#include "runtime/memory/memory.h"

namespace kel::memory {

template <class Body>
[[gnu::always_inline]] inline decltype(auto) raising_refusals(Body&& body) {
    try {
        return body();
    } catch (const std::bad_alloc&) {}
    // (Raised once the handler has ended: the refused block's exception
    // is gone by then.)
    raise_no_memory();
}

// For an update of the runtime's own tables that a refused block would
// leave half made and that cannot reserve its room ahead: the refusal ends
// the process with status 94, as the root catcher ends it, never reaching
// a `try`.
template <class Body>
decltype(auto) refusal_ends_process(Body&& body) {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        system_quit(exit_status::OUT_OF_MEMORY, caller_location());
    }
}

}  // namespace kel::memory
