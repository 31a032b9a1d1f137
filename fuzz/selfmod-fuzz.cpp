// libFuzzer target: programs whose functions and loops write into their own
// running code (fuzz/selfmod-drive.h), run with compiled block plans and
// without; the two runs must agree. KEL_FUZZ_SHOW=1 prints each program as a
// script kel can run, with the plan counts of its run.
#include <cstdio>
#include <cstdlib>

#include "fuzz/selfmod-drive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kel::fuzz::start_program_target();
    if (!kel::fuzz::drive_selfmod(data, size)) {
        std::fprintf(
            stderr,
            "the runs with and without plans differ, or something other than a language error left the program\n");
        std::abort();
    }
    return 0;
}
