#include "runtime/core/refusal-seam.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kel::refusal_seam {

Allocator chosen = Allocator::NONE;

namespace {

const char* name = "";
uint64_t refuse_at = 0;  // 1-based index among the requests counted
uint64_t refuse_count = 1;  // how many from there on (0: all)
uint64_t counted = 0;
bool armed = false;
// The requests refused: the first one's number and how many. The sweep
// asks for this sign, so a seam that counts but never refuses fails it.
uint64_t refused_first = 0;
uint64_t refused = 0;

// The counts of the armed stretches; fixed room, so that counting never
// allocates (it runs inside the allocators).
constexpr int MAX_STRETCHES = 256;
uint64_t stretch_counts[MAX_STRETCHES];
int stretches = 0;

bool contains(const uint8_t* data, size_t size, const char* marker) {
    size_t n = std::strlen(marker);
    return size >= n && memmem(data, size, marker, n) != nullptr;
}

}  // namespace

void init() {
    const char* v = std::getenv("KEL_REFUSE");
    if (!v || !*v) return;
    const char* colon = std::strchr(v, ':');
    size_t len = colon ? size_t(colon - v) : std::strlen(v);
    struct Named {
        const char* word;
        Allocator allocator;
    };
    static constexpr Named NAMES[] = {
        {"series", Allocator::SERIES}, {"nodes", Allocator::NODES}, {"cxx", Allocator::CXX}, {"c", Allocator::OTHER}};
    for (const Named& n : NAMES)
        if (std::strlen(n.word) == len && std::strncmp(v, n.word, len) == 0) {
            chosen = n.allocator;
            name = n.word;
        }
    if (chosen == Allocator::NONE) {
        std::fprintf(stderr, "KEL_REFUSE: no allocator %.*s (series, nodes, cxx, c)\n", int(len), v);
        std::exit(2);
    }
    char* end = nullptr;
    refuse_at = colon ? std::strtoull(colon + 1, &end, 10) : 0;
    if (end && *end == ':') refuse_count = std::strtoull(end + 1, nullptr, 10);
}

bool refuse_slow(Allocator) {
    if (!armed) return false;
    ++counted;
    if (stretches > 0) ++stretch_counts[stretches - 1];
    if (refuse_at == 0 || counted < refuse_at || (refuse_count != 0 && counted - refuse_at >= refuse_count))
        return false;
    if (refused++ == 0) refused_first = counted;
    return true;
}

void watch_output(const uint8_t* data, size_t size) {
    if (chosen == Allocator::NONE) return;
    if (contains(data, size, "@@ARM@@")) {
        if (!armed && stretches < MAX_STRETCHES) stretch_counts[stretches++] = 0;
        armed = true;
    } else if (contains(data, size, "@@DISARM@@")) {
        armed = false;
    }
}

void report() {
    if (chosen == Allocator::NONE || chosen == Allocator::OTHER) return;
    char line[96 + MAX_STRETCHES * 21];
    int at = std::snprintf(line, sizeof line, "@@COUNTED %s", name);
    for (int i = 0; i < stretches; ++i)
        at += std::snprintf(line + at, sizeof line - size_t(at), " %llu", (unsigned long long)stretch_counts[i]);
    at += std::snprintf(line + at, sizeof line - size_t(at), "@@\n");
    if (refused)
        at += std::snprintf(line + at, sizeof line - size_t(at), "@@REFUSED %s %llu %llu@@\n", name,
                            (unsigned long long)refused_first, (unsigned long long)refused);
    (void)!::write(STDERR_FILENO, line, size_t(at));
}

}  // namespace kel::refusal_seam
