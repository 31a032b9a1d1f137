// Instructions per `select` of a map! with 100,000 text keys of one-byte
// units (`"k1"` to `"k100000"`), against the same loop over integer keys
// (1 to 100,000) in a map of the same size, counted by callgrind: a turn of
// `foreach k keys [t: t + select m k]`, loop and sum included, run once
// uncounted to warm up (the plans compiled) and once counted. A text key is
// hashed and compared in place where the map probes (hashtable-values.cpp);
// a call left in that road shows here at once (it did: 577 instructions a
// select with the byte compares inline, 646 with a helper of theirs called
// out of line). Without valgrind on the machine there is no row.
#include <cstring>
#include <string>

#include "bench/instruction-count.h"
#include "bench/kel-run.h"
#include "tests/boot-library.h"

namespace {

using namespace kel;

constexpr int KEYS = 100000;

// Both maps filled with their keys, and a function per row that selects
// every key once.
const char* const SETUP = R"(
text-keys: make block! 100000
repeat i 100000 [append text-keys rejoin ["k" i]]
text-map: make map! []
foreach k text-keys [put text-map k 1]
integer-keys: make block! 100000
repeat i 100000 [append integer-keys i]
integer-map: make map! []
foreach k integer-keys [put integer-map k 1]
count-text: does [t: 0 foreach k text-keys [t: t + select text-map k] t]
count-integer: does [t: 0 foreach k integer-keys [t: t + select integer-map k] t]
)";

// In the process valgrind runs: the row's function once uncounted, then
// once counted; either answers the number of keys.
int count_mode(const std::string& what) {
    test::boot_library();
    bench::run_value(SETUP);
    std::string run = "count-" + what;
    if (bench::run_integer(run) != KEYS) return 1;
    int64_t found = 0;
    bench::counted([&] { found = bench::run_integer(run); });
    return found == KEYS ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 2 && std::strcmp(argv[1], "--count") == 0) return count_mode(argv[2]);
    if (!bench::valgrind_present()) {
        std::printf("valgrind is not installed: no instruction counts\n");
        return 0;
    }
    double text = bench::count_instructions(argv[0], "text") / KEYS;
    double integer = bench::count_instructions(argv[0], "integer") / KEYS;
    bench::report_instructions("select of a text key (100,000 keys)", text, "of an integer key", integer, "select");
    return 0;
}
