// libFuzzer target: programs spelled by the input's bytes that call the
// natives, actions and library functions with arguments of every datatype,
// in the environment a script finds (fuzz/eval-drive.h).
#include <cstdio>
#include <cstdlib>

#include "fuzz/eval-drive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kel::fuzz::start_program_target();
    if (!kel::fuzz::drive_eval(data, size)) {
        std::fprintf(stderr, "something other than a language error left the program\n");
        std::abort();
    }
    return 0;
}
