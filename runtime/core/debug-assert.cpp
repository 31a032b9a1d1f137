// The failure of a KEL_ASSERT (debug-assert.h).
#include "runtime/core/debug-assert.h"

#include <cstdio>
#include <cstdlib>

namespace kel::debug {

void assertion_failed(const char* file, int line, const char* text) {
    std::fprintf(stderr, "assertion failed: %s:%d: %s\n", file, line, text);
    std::fflush(stderr);
    std::abort();
}

}  // namespace kel::debug
