// The kel executable's operator new: the C library's malloc, as the C++
// library's own, with the refusal seam's C++ count in front of it
// (runtime/core/refusal-seam.h). The nothrow and array forms of the C++
// library call this one. Under the sanitizers their runtime keeps its own.
#include <cstdlib>
#include <new>

#include "runtime/core/refusal-seam.h"

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define KEL_SANITIZED_NEW 1
#endif
#endif
#else
#define KEL_SANITIZED_NEW 1
#endif

#ifndef KEL_SANITIZED_NEW
void* operator new(std::size_t size) {
    using kel::refusal_seam::Allocator;
    if (kel::refusal_seam::refuse(Allocator::CXX)) [[unlikely]]
        throw std::bad_alloc();
    if (size == 0) size = 1;
    for (;;) {
        if (void* p = std::malloc(size)) [[likely]]
            return p;
        std::new_handler handler = std::get_new_handler();
        if (!handler) throw std::bad_alloc();
        handler();
    }
}

void* operator new[](std::size_t size) { return ::operator new(size); }
#endif
