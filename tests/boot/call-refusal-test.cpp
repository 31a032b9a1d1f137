// `call` without /wait under a preload library that refuses the C heap
// requests made right after a child starts (tests/probes/preload/
// refuse-after-spawn.c): every call either answers, its command run, or
// raises internal/no-memory with nothing started. No refusal may fall
// between the start of the child and the call's answer.
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "tests/boot/run-kel.h"

namespace kel::test {
namespace {

// Reaps every process orphaned below this one (this process is their
// subreaper) until none is left.
void reap_orphans() {
    for (;;) {
        if (waitpid(-1, nullptr, 0) > 0 || errno == EINTR) continue;
        break;
    }
}

size_t count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

// Three calls, each appending a line to a file; the list of children not
// waited for grows at the first and the second. A command started before
// the list's growth was refused ran, and its call raised no-memory.
TEST(CallRefusal, ACallAnswersForTheChildItStartedOrStartsNone) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's runtime must be the first library loaded";
#endif
    TempDir dir;
    dir.write("t.kel",
              "Kel []\n"
              "loop 3 [e: try [call/shell \"echo ran >> started.txt\" true]\n"
              "    print either error? e [e/id] [\"answered\"]]\n");
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    for (const char* refused : {"1", "2", "4"}) {
        std::remove((dir.path + "/started.txt").c_str());
        ProcessResult run =
            run_kel({"t.kel"}, "",
                    {{"LD_PRELOAD", program_path("refuse-after-spawn.so")}, {"REFUSE_AFTER_SPAWN", refused}}, dir.path);
        // The commands started have all ended once their orphans are reaped.
        reap_orphans();
        std::string what = std::string("refusing ") + refused + ": " + run.out;
        EXPECT_EQ(run.status, 0) << what;
        EXPECT_EQ(count(run.out, "answered") + count(run.out, "no-memory"), 3u) << what;
        std::string ran = dir.read("started.txt");
        EXPECT_EQ(count(ran, "ran"), count(run.out, "answered")) << what;
    }
    prctl(PR_SET_CHILD_SUBREAPER, 0);
}

}  // namespace
}  // namespace kel::test
