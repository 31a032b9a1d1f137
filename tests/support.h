// Shared by the test programs: a started runtime, whether every allocation
// collects (KEL_GC_STRESS) so that the heaviest cases can use smaller data
// sizes under stress, language errors caught as ids, an argument frame, the
// process's mapped bytes (for address-space caps), and the guards that keep one test's changes to process-wide state from reaching
// the next: every test program passes in any order and when repeated.
#pragma once
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <type_traits>

#include <sys/resource.h>
#include <unistd.h>

#include "environment/boot/start.h"
#include "runtime/core/fire.h"
#include "runtime/core/system.h"
#include "runtime/memory/frames.h"
#include "runtime/memory/memory.h"
#include "runtime/memory/stack.h"

namespace kel::test {

inline void boot() { start_runtime(); }

inline bool gc_stress() { return memory::stress(); }

// `full` normally, `reduced` when every allocation collects.
inline size_t scaled(size_t full, size_t reduced) { return gc_stress() ? reduced : full; }

// Runs body under an error catcher. Answers the id of the language error it
// raised, or -1 when it returned; a throw of another kind fails the test.
// A body that answers a status (the evaluator, a native, a stack form)
// raised its error when it answers thrown::ERROR: an error travels as a
// status where its caller takes statuses (runtime/core/fire.h).
// With `arg`, the error's first argument is copied there.
// The argument stack comes back to where it stood, as a catcher's does.
template <class Body>
int error_of(Body&& body, Cell* arg = nullptr) {
    Cell* top = stack::state.top;
    uint32_t status = 0;
    uint32_t code = protect(catch_level::ERRORS, [&] {
        if constexpr (std::is_void_v<std::invoke_result_t<Body&>>)
            body();
        else
            status = uint32_t(body());
    });
    if (code == 0 && status == thrown::ERROR) code = status;
    stack::state.top = top;
    handled();
    if (code == 0) return -1;
    EXPECT_EQ(code, thrown::ERROR) << "a throw that is no language error";
    if (code != thrown::ERROR) return -1;
    if (arg && error_in_flight().argc > 0) *arg = error_in_flight().args[0];
    return int(error_in_flight().id);
}
inline int id(ErrorId e) { return int(e); }

// A status of runtime code that answers statuses (the evaluator, a native)
// on its way into a test, C++ that knows none: an error is thrown as fire
// throws it (the error is in flight already); any other status is answered.
inline uint32_t raising(uint32_t status) {
    if (status == thrown::ERROR) system_throw(status);
    return status;
}

// Opens an argument frame at the stack top holding the given cells and
// closes it again when it goes out of scope.
class Frame {
public:
    explicit Frame(std::initializer_list<Cell> cells) : arguments_(stack::state.arguments), top_(stack::state.top) {
        stack::state.arguments = stack::state.top;
        for (const Cell& c : cells) stack::push(c);
    }
    ~Frame() {
        stack::state.arguments = arguments_;
        stack::state.top = top_;
    }
    Frame(const Frame&) = delete;
    Frame& operator=(const Frame&) = delete;
    Cell& operator[](int i) { return stack::state.arguments[i]; }

private:
    Cell* arguments_;
    Cell* top_;
};

// Gives a variable back the value it had when the guard was made.
template <class T>
class Restore {
public:
    explicit Restore(T& place) : place_(place), saved_(place) {}
    ~Restore() { place_ = saved_; }
    Restore(const Restore&) = delete;
    Restore& operator=(const Restore&) = delete;

private:
    T& place_;
    T saved_;
};

// Installs a hook through a function that answers the hook it replaces, and
// puts that one back when it goes out of scope.
template <class Hook>
class Installed {
public:
    Installed(Hook (*install)(Hook), std::type_identity_t<Hook> hook) : install_(install), previous_(install(hook)) {}
    ~Installed() { install_(previous_); }
    Installed(const Installed&) = delete;
    Installed& operator=(const Installed&) = delete;

private:
    Hook (*install_)(Hook);
    Hook previous_;
};

// A stand-in for the collector, run by allocation while the guard lives
// (with `stress`, before every allocation). The collector that was installed,
// whether it was enabled and the stress switch come back afterwards.
class StandInCollector {
public:
    StandInCollector(memory::CollectFn collect, bool stress)
        : collector_(memory::install_collector, collect),
          enabled_(memory::collector_enabled()),
          stress_(memory::state.stress) {
        memory::set_collector_enabled(true);
        memory::state.stress = stress;
    }
    ~StandInCollector() { memory::set_collector_enabled(enabled_); }

private:
    Installed<memory::CollectFn> collector_;
    bool enabled_;
    Restore<bool> stress_;
};

// Runs body in a child process and expects the child to pass its checks,
// for a case that uses up a process-wide capacity or changes something once
// per process. The child's failed checks are printed by the child.
// The bytes of address space the process has mapped (/proc/self/statm),
// from which a test sets an RLIMIT_AS cap a little above; 0 when unread.
inline uint64_t mapped_bytes() {
    long pages = 0;
    FILE* statm = std::fopen("/proc/self/statm", "r");
    if (!statm) return 0;
    if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
    std::fclose(statm);
    return uint64_t(pages) * uint64_t(sysconf(_SC_PAGESIZE));
}

template <class Body>
void in_child_process(Body&& body) {
    EXPECT_EXIT(
        {
            body();
            std::fflush(nullptr);
            std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

// In a child process (in_child_process): caps the address space `more`
// bytes above what the process maps now, so that the C library refuses a
// larger block. (A sanitizer build cannot run under such a cap.)
inline void cap_address_space_above_use(size_t more) {
    long pages = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
        std::fclose(f);
    }
    ASSERT_GT(pages, 0);
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_AS, &limit), 0);
    limit.rlim_cur = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + more;
    ASSERT_EQ(setrlimit(RLIMIT_AS, &limit), 0);
}

}  // namespace kel::test
