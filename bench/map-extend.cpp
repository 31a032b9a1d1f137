// `extend` of a map! one pair at a time, at two sizes: a map built by
// `repeat i N [extend m reduce [i i]]` for N = 4,000 and for 8N = 32,000
// pairs, the time at 8N against the time at N (a call that costs what it
// adds makes it about 8; a call that copied the map's block to undo itself
// made it about 64), and each against the same map built by `put m i i`
// (the extend's `reduce` of its pair block included). Then 2,000 extends
// of one pair whose key the map holds (its value overwritten) into a map of
// N pairs and of 8N: the time of a call that changes one value must not
// follow the map's length (about 1).
//
// Each time is the best of seven runs, measured with `dt` in the same
// process. Run by hand after a Release build (build/Release/bench-map-extend),
// never by a test.
#include <cstdio>
#include <string>

#include "bench/kel-run.h"
#include "tests/boot-library.h"

namespace {

using namespace kel;

constexpr int N = 4000;
constexpr int ROUNDS = 7;

// The best of ROUNDS runs of the code (a `dt` answering seconds).
double best(const std::string& code) {
    double t = 1e300;
    for (int r = 0; r < ROUNDS; ++r) {
        double s = bench::run_seconds(code);
        if (s < t) t = s;
    }
    return t;
}

double built_by_extend(int n) {
    return best("m: make map! [] dt [repeat i " + std::to_string(n) + " [extend m reduce [i i]]]");
}

double built_by_put(int n) { return best("m: make map! [] dt [repeat i " + std::to_string(n) + " [put m i i]]"); }

// 2,000 one-pair extends of a key the map holds, into a map of n pairs.
double overwrite_one(int n) {
    bench::run_value("m: make map! [] repeat i " + std::to_string(n) + " [put m i i] one: [7 70]");
    return best("dt [loop 2000 [extend m one]]");
}

void row(const char* what, double a, const char* against, double b) {
    std::printf("%-40s %10.3f ms   %-26s %10.3f ms   ratio %6.2f\n", what, a * 1e3, against, b * 1e3, a / b);
}

}  // namespace

int main() {
    test::boot_library();
    char what[80], against[80];
    double extend_n = built_by_extend(N), extend_8n = built_by_extend(8 * N);
    double put_n = built_by_put(N), put_8n = built_by_put(8 * N);
    std::snprintf(what, sizeof what, "one-pair extends, %d pairs", 8 * N);
    std::snprintf(against, sizeof against, "the same, %d pairs", N);
    row(what, extend_8n, against, extend_n);
    std::snprintf(what, sizeof what, "one-pair puts, %d pairs", 8 * N);
    row(what, put_8n, against, put_n);
    std::snprintf(what, sizeof what, "one-pair extends, %d pairs", N);
    std::snprintf(against, sizeof against, "puts, %d pairs", N);
    row(what, extend_n, against, put_n);
    std::snprintf(what, sizeof what, "one-pair extends, %d pairs", 8 * N);
    std::snprintf(against, sizeof against, "puts, %d pairs", 8 * N);
    row(what, extend_8n, against, put_8n);
    double over_n = overwrite_one(N), over_8n = overwrite_one(8 * N);
    std::snprintf(what, sizeof what, "2,000 overwriting extends, %d pairs", 8 * N);
    std::snprintf(against, sizeof against, "the same, %d pairs", N);
    row(what, over_8n, against, over_n);
    return 0;
}
