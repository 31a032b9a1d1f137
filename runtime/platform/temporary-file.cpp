#include "runtime/platform/temporary-file.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>

namespace kel::temporary_file {

namespace {

char name[PATH_MAX];
// Set only once `name` holds a whole name; a handler reads nothing else.
volatile sig_atomic_t noted = 0;

}  // namespace

void note(const std::string& path) {
    noted = 0;
    if (path.size() >= sizeof name) return;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    std::memcpy(name, path.c_str(), path.size() + 1);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    noted = 1;
}

void forget() { noted = 0; }

void remove_noted() {
    if (!noted) return;
    noted = 0;
    int saved = errno;
    ::unlink(name);
    errno = saved;
}

}  // namespace kel::temporary_file
