/*
 * Polls the caller's descriptors plus the interrupt wake pipe in one loop that checks for a
 * pending halt before each poll and recomputes the time left from a monotonic deadline. A
 * wake-pipe event alone just loops back to halt_pending, which empties the pipe.
 */
#include "runtime/platform/interruptible-wait.h"

#include <time.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "runtime/core/interrupt.h"

namespace kel::platform {

bool halt_pending() {
    interrupt::drain();
    if (!interrupt::requested) return false;
    if (interrupt::armed > 0) return true;
    interrupt::drop();
    return false;
}

int64_t monotonic_ms() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

Woken wait_for(pollfd* fds, nfds_t n, int64_t ms) {
    int64_t deadline = ms < 0 ? -1 : monotonic_ms() + ms;
    int wake = interrupt::wake_fd();
    std::vector<pollfd> polled(fds, fds + n);
    polled.push_back({wake, POLLIN, 0});
    for (;;) {
        if (halt_pending()) return Woken::interrupted;
        int timeout = -1;
        if (deadline >= 0) {
            int64_t left = deadline - monotonic_ms();
            if (left <= 0) return Woken::timeout;
            // Clamped so the value fits poll's int; a longer wait simply polls again. Example: ms
            // 5000 with 1200 elapsed gives 3800.
            timeout = int(std::min<int64_t>(left, 1 << 30));
        }
        for (pollfd& p : polled) p.revents = 0;
        int r = ::poll(polled.data(), polled.size(), timeout);
        if (r < 0) {
            // The loop top rechecks halt and deadline.
            if (errno == EINTR) continue;
            return Woken::failed;
        }
        bool any = false;
        // Only the caller's n entries are copied back and counted; the wake entry sits last.
        for (nfds_t k = 0; k < n; ++k) {
            fds[k].revents = polled[k].revents;
            any = any || polled[k].revents;
        }
        if (any) return Woken::ready;
    }
}

Woken wait_for(int fd, short events, int64_t ms) {
    pollfd p{fd, events, 0};
    return wait_for(&p, 1, ms);
}

bool sleep_ms(int64_t ms) { return wait_for(nullptr, 0, ms) != Woken::interrupted; }

}  // namespace kel::platform
