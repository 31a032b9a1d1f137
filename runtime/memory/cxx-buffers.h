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
// That is sound because the runtime's own state stays whole when a block
// is refused: a standard container keeps its contents when an insertion is
// refused, and every update of the runtime's tables and of a value that
// keeps an index beside its series (a map!'s slots, a hash!'s index, the
// node frame lists, the binder's map ...) takes its room before its first
// change or takes the change back (collector.md "Out of memory"). Heap
// blocks sized by a script's data throw std::bad_alloc too
// (`heap::allocate_data`), and the libraries' refusals (a digest, an image
// codec, a library load) are told from their other failures and raised as
// internal/no-memory. A refusal with no callee under way (start-up) still
// reaches the root catcher: status 94 (process.md), as does a refused heap
// block of the runtime's own fixed-size state.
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

}  // namespace kel::memory
