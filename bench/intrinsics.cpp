// The library's everyday words that run C++ bodies (rejoin, split, collect
// and keep) and the call of a one-expression function, each row timed
// inside the interpreter with `dt` (median of several runs), against its
// reference in the same run:
// - rejoin ["k" i] 1,000,000 times and split of a 10 MB text at a space:
//   the C++ body against the Kel body (intrinsics off) and against python3;
// - collect [repeat i n [keep i]] against repeat i n [append b i] (target:
//   at most 1.2x), and against python3's list append;
// - a loop calling f: func [x] [x + 1] against python3 calling the same
//   function.
#include <cstdio>
#include <string>

#include "bench/bench.h"
#include "bench/kel-run.h"
#include "bench/python.h"
#include "environment/boot/boot.h"
#include "environment/boot/start.h"
#include "runtime/evaluator/intrinsics.h"

using namespace kel;

namespace {

constexpr int ROUNDS = 5;

double median_of(const std::string& code) { return bench::median_of(code, ROUNDS); }

}  // namespace

int main() {
    start_runtime();
    boot::build();
    if (!intrinsics::live[intrinsics::REJOIN] || !intrinsics::live[intrinsics::SPLIT] ||
        !intrinsics::live[intrinsics::COLLECT]) {
        std::printf("the intrinsics are not installed\n");
        return 1;
    }
    bench::run_seconds(
        "text: make string! 10000000 loop 1000000 [append text {abcdefghi }] "
        "f: func [x] [x + 1] 0.0");
    const char* rejoin = "to float! dt [repeat i 1000000 [rejoin [\"k\" i]]]";
    const char* split = "to float! dt [split text #\" \"]";
    double rejoin_c = median_of(rejoin);
    double split_c = median_of(split);
    double keep = median_of("to float! dt [collect [repeat i 1000000 [keep i]]]");
    double append = median_of("to float! dt [b: make block! 16 repeat i 1000000 [append b i]]");
    double call = median_of("to float! dt [repeat i 1000000 [f i]]");
    intrinsics::enabled = false;
    double rejoin_kel = median_of(rejoin);
    double split_kel = median_of(split);
    intrinsics::enabled = true;

    auto python = bench::python_timings(bench::python_median_of(ROUNDS) +
                                        "text = 'abcdefghi ' * 1000000\n"
                                        "def f(x):\n    return x + 1\n"
                                        "def rejoin():\n    for i in range(1, 1000001): 'k' + str(i)\n"
                                        "def keep():\n    b = []\n    for i in range(1, 1000001): b.append(i)\n"
                                        "def call():\n    for i in range(1, 1000001): f(i)\n"
                                        "print('rejoin', median(rejoin))\n"
                                        "print('split', median(lambda: text.split(' ')))\n"
                                        "print('keep', median(keep))\n"
                                        "print('call', median(call))\n");
    auto against_python = [&](const char* name, const char* what, double ours) {
        auto p = python.find(name);
        if (p == python.end())
            std::printf("%-44s %10.3f ms   python3: missing\n", what, ours * 1e3);
        else
            bench::report(what, ours, p->second, "python3");
    };

    std::printf("median of %d runs\n", ROUNDS);
    bench::report("rejoin [\"k\" i] x 1M: C++ body", rejoin_c, rejoin_kel, "Kel body");
    against_python("rejoin", "rejoin [\"k\" i] x 1M", rejoin_c);
    bench::report("split 10 MB at a space: C++ body", split_c, split_kel, "Kel body");
    against_python("split", "split 10 MB at a space", split_c);
    bench::report("collect/keep 1M (target <= 1.20)", keep, append, "append");
    against_python("keep", "collect/keep 1M", keep);
    against_python("call", "call of func [x] [x + 1] x 1M", call);
    return 0;
}
