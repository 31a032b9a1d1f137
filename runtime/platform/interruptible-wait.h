// Blocking waits that Control-C ends (runtime/core/interrupt.h).
//
// Every native that may block for long (`wait`, `call/wait`, an HTTP
// transfer, a read of standard input, a clipboard tool, the view's event
// loop) waits through these: they poll the caller's descriptors together
// with the wake pipe and answer `interrupted` as soon as a request that halts
// the running evaluation is pending (`interrupt::halting()`). A request
// that halts nothing (no command armed) is dropped and the wait goes on.
//
// They never raise anything themselves: the wait gives up, the platform code
// undoes what it started (a child is signalled and reaped, a transfer
// aborted), and the native that called it raises the halt with
// `interpreter::poll_interrupt()` (runtime/evaluator/interrupt-check.h),
// which finds the request still pending.
//
// Code that cannot hand its descriptors over (a library running its own
// loop) checks `interrupt::halting()` in a callback, or waits in slices of
// at most `SLICE_MS`.
#pragma once
#include <poll.h>

#include <cstdint>

namespace kel::platform {

enum class Woken {
    ready,  // a descriptor has an event (its revents are set)
    timeout,  // the time ran out
    interrupted,  // a halt is pending
    failed,  // poll failed (not EINTR)
};

// The longest a wait that cannot see the wake pipe may go without looking
// at the request.
inline constexpr int32_t SLICE_MS = 50;

// Whether a halt is pending. Empties the wake pipe first, and drops a
// request that halts nothing, so a loop that polls the pipe itself (libcurl's)
// never finds it readable for nothing.
bool halt_pending();

// Waits for an event on `fds` (n may be 0) for at most `ms` milliseconds
// (-1: no limit). Entries with a negative fd are ignored, as poll does.
Woken wait_for(pollfd* fds, nfds_t n, int64_t ms);

// Waits for `events` on one descriptor.
Woken wait_for(int fd, short events, int64_t ms);

// Sleeps `ms` milliseconds; answers false when a halt ended the sleep early.
bool sleep_ms(int64_t ms);

// Milliseconds on a monotonic clock.
int64_t monotonic_ms();

}  // namespace kel::platform
