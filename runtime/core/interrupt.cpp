#include "runtime/core/interrupt.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace kel::interrupt {

volatile sig_atomic_t requested = 0;
volatile sig_atomic_t from_terminal = 0;
volatile sig_atomic_t session_kept = 0;
int32_t armed = 0;

namespace {

int wake_ends[2] = {-1, -1};

void wake() {
    if (wake_ends[1] < 0) return;
    char byte = 1;
    // A full pipe already wakes every waiter: a failed write loses nothing.
    (void)!write(wake_ends[1], &byte, 1);
}

}  // namespace

void keep_session() {
    if (wake_ends[0] < 0 && pipe2(wake_ends, O_NONBLOCK | O_CLOEXEC) != 0) wake_ends[0] = wake_ends[1] = -1;
    session_kept = 1;
}

bool on_signal(bool terminal) {
    if (!session_kept) return false;
    from_terminal = terminal ? 1 : 0;
    requested = 1;
    int saved = errno;  // the interrupted code may be about to read it
    wake();
    errno = saved;
    return true;
}

void request() { on_signal(false); }

int wake_fd() { return wake_ends[0]; }

void drain() {
    if (wake_ends[0] < 0) return;
    char bytes[64];
    while (read(wake_ends[0], bytes, sizeof bytes) > 0) {}
}

void drop() {
    requested = 0;
    drain();
}

}  // namespace kel::interrupt
