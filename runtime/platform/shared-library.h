// Shared libraries opened on first use instead of linked: a library the
// executable links is mapped and relocated by the dynamic loader at every
// start, with its whole dependency tree, whether a run uses it or not.
//
// A library is described by an api struct of typed function pointers, one
// per function used, each declared as `decltype(&::name)` so that the
// compiler checks every call against the library's own header. The struct
// names its soname (`SONAME`, the one the build found) and resolves its
// entries in `bool bind(SharedLibrary&)`, which may also run the library's
// one-time set-up and answers whether all went well. `load_api<Api>()`
// opens the library and binds the struct once for the process (thread-safe)
// and answers the table, or null when the library, one of its symbols or
// its set-up failed: that failure is kept, and every later call answers
// null again without trying. Callers turn null into the error their
// operation gives for a failure of the library.
//
// A library the loader could not map or record for lack of memory (an
// address space too full for its segments, a refused heap block: the
// loader's error says which) is not missing: nothing is kept, `load_api`
// throws std::bad_alloc (the native's call turns it into internal/no-memory,
// memory/cxx-buffers.h), and the next call tries again. Callers call it
// outside the library's own frames.
//
// `opened_api<Api>()` is the table a load gave, without loading and
// without the test-only refusal below: for a library's own callbacks,
// which run only inside calls made through a table `load_api` gave.
//
// An opened library is never closed: its functions may be called at any
// time until exit, and LeakSanitizer resolves the frames of their
// allocations through the still-mapped library.
#pragma once
#include <atomic>
#include <mutex>
#include <new>

namespace kel::platform {

class SharedLibrary {
public:
    // Opens `soname` (RTLD_NOW | RTLD_LOCAL); a failure is kept.
    explicit SharedLibrary(const char* soname);
    // The open failed for lack of memory, not for a missing or broken file.
    bool short_of_memory() const { return short_of_memory_; }
    // Resolves `name` into `entry`; a missing symbol makes the library
    // incomplete and leaves `entry` null.
    template <class Function>
    void resolve(Function*& entry, const char* name) {
        entry = reinterpret_cast<Function*>(symbol(name));
        if (!entry) complete_ = false;
    }
    // Opened, and every symbol asked for so far was found.
    bool complete() const { return complete_; }

private:
    void* symbol(const char* name);
    void* handle_ = nullptr;
    bool complete_ = false;
    bool short_of_memory_ = false;
};

// For tests only: while one of these lives, `load_api` answers null for
// every library, whether it was opened before or not (nothing is remembered
// as failed); the setting before it comes back when it ends.
class RefusedLoading {
public:
    RefusedLoading();
    ~RefusedLoading();
    RefusedLoading(const RefusedLoading&) = delete;
    RefusedLoading& operator=(const RefusedLoading&) = delete;

private:
    bool before_;
};
bool loading_refused();

namespace detail {
// One api's table and what its loads came to: `loaded` once it is bound,
// `missing` once a load failed for good.
template <class Api>
struct ApiSlot {
    static inline Api table{};
    static inline std::atomic<const Api*> loaded{nullptr};
    static inline std::atomic<bool> missing{false};
    static inline std::mutex lock;
};
}  // namespace detail

template <class Api>
const Api* opened_api() {
    return detail::ApiSlot<Api>::loaded.load(std::memory_order_acquire);
}

template <class Api>
const Api* load_api() {
    using Slot = detail::ApiSlot<Api>;
    if (loading_refused()) return nullptr;
    if (const Api* table = opened_api<Api>()) return table;
    if (Slot::missing.load(std::memory_order_acquire)) return nullptr;
    {
        std::lock_guard<std::mutex> guard(Slot::lock);
        if (const Api* table = opened_api<Api>()) return table;
        if (Slot::missing.load(std::memory_order_relaxed)) return nullptr;
        SharedLibrary library(Api::SONAME);
        if (!library.short_of_memory()) {
            if (Slot::table.bind(library) && library.complete()) {
                Slot::loaded.store(&Slot::table, std::memory_order_release);
                return &Slot::table;
            }
            Slot::missing.store(true, std::memory_order_release);
            return nullptr;
        }
    }
    // (Thrown once the lock is given back.)
    throw std::bad_alloc();
}

}  // namespace kel::platform
