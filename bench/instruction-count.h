// Instructions counted by callgrind, for a benchmark row whose figure is a
// count rather than a time: the benchmark runs itself under valgrind with
// `--count ROW` (count_instructions), and that process counts only the code
// it runs inside `counted` (valgrind starts with instrumentation and
// collection off). Counts do not move with the load on the machine; a row
// is left out where valgrind is not installed (valgrind_present).
#pragma once
#include <valgrind/callgrind.h>

#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace kel::bench {

inline bool valgrind_present() { return std::system("valgrind --version >/dev/null 2>&1") == 0; }

// Runs fn with callgrind counting (outside valgrind, just runs it).
template <class Fn>
void counted(Fn&& fn) {
    CALLGRIND_START_INSTRUMENTATION;
    CALLGRIND_TOGGLE_COLLECT;
    fn();
    CALLGRIND_TOGGLE_COLLECT;
    CALLGRIND_STOP_INSTRUMENTATION;
}

// The instructions `self --count what` counted, from callgrind's "totals:"
// line; 0 when valgrind could not run.
inline double count_instructions(const char* self, const std::string& what) {
    std::string out =
        (std::filesystem::temp_directory_path() / ("kel-bench-count-" + std::to_string(getpid()) + ".cg")).string();
    std::string command =
        "valgrind --tool=callgrind --instr-atstart=no --collect-atstart=no --callgrind-out-file=" + out + " " + self +
        " --count " + what + " >/dev/null 2>&1";
    double total = 0;
    if (std::system(command.c_str()) == 0) {
        std::ifstream in(out);
        for (std::string line; std::getline(in, line);)
            if (line.rfind("totals:", 0) == 0) total = std::strtod(line.c_str() + 7, nullptr);
    }
    std::filesystem::remove(out);
    return total;
}

// A counted row: instructions per `unit` (face, select ...) of the measured
// code and of its reference, and their ratio.
inline void report_instructions(const std::string& what, double ours, const char* reference_name, double reference,
                                const char* unit) {
    std::string per = std::string("instr/") + unit;
    std::printf("%-44s %10.0f %s   %-22s %10.0f %s   ratio %.2f\n", what.c_str(), ours, per.c_str(), reference_name,
                reference, per.c_str(), reference > 0 ? ours / reference : 0.0);
}

}  // namespace kel::bench
