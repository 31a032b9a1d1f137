// Script-sized data in C++ buffers: a native that copies a value's bytes
// into a std::string, a std::vector or a heap block (a compressor's output,
// the bytes piped to or from a child process) runs that step through
// `with_cxx_buffers`, so a block the C++ library refuses raises
// internal/no-memory, catchable by `try`, as a refused series does
// (memory::raise_no_memory), instead of ending the process with status 94.
//
// Only the step's own std::bad_alloc is turned: one thrown anywhere else
// still reaches the root catcher (status 94, process.md). The buffers the
// step made are released as the throw leaves it, before the error is
// raised; a step keeps no raw buffer pointer across a call that allocates
// series memory, as everywhere (collector.md).
#pragma once
#include <new>

#include "runtime/memory/memory.h"

namespace kel::memory {

template <class Step>
decltype(auto) with_cxx_buffers(Step&& step) {
    try {
        return step();
    } catch (const std::bad_alloc&) {}
    // (Raised once the handler has ended: the refused block's exception
    // is gone by then.)
    raise_no_memory();
}

}  // namespace kel::memory
