#include "runtime/platform/shared-library.h"

#include <dlfcn.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstring>

namespace kel::platform {

namespace {

std::atomic<bool> refused{false};

// The loader's error (after the soname it names) says why: a mapping it
// could not make ("failed to map segment from shared object", "cannot map
// zero-fill pages": the address space is full), a block refused ("cannot
// allocate ...", "out of memory", a named ENOMEM, and the loader's "cannot
// create ..." of its own records: a shared object descriptor, a search or
// scope list, which it says only when its allocation fails) are a shortage
// of memory;
// a file not found, not a library, or lacking a symbol is missing for
// good. (The loader leaves errno as it found it.)
bool loader_short_of_memory(const char* soname, const char* message) {
    if (!message) return false;
    size_t named = std::strlen(soname);
    if (std::strncmp(message, soname, named) == 0) message += named;
    for (const char* sign : {"map", "allocat", "memory", "cannot create"})
        if (std::strstr(message, sign)) return true;
    return std::strstr(message, std::strerror(ENOMEM)) != nullptr;
}

}  // namespace

SharedLibrary::SharedLibrary(const char* soname) {
    handle_ = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    complete_ = handle_ != nullptr;
    if (!handle_) short_of_memory_ = loader_short_of_memory(soname, dlerror());
}

void* SharedLibrary::symbol(const char* name) { return handle_ ? dlsym(handle_, name) : nullptr; }

RefusedLoading::RefusedLoading() : before_(refused.exchange(true)) {}
RefusedLoading::~RefusedLoading() { refused.store(before_); }
bool loading_refused() { return refused.load(std::memory_order_relaxed); }

}  // namespace kel::platform
