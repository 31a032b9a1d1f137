// The selfmod fuzz target's committed corpus, replayed in every test run
// (release, sanitizers, collection at every allocation): programs that write
// into their own running code give the same values and errors with compiled
// block plans as without.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fuzz/corpus.h"
#include "fuzz/selfmod-drive.h"
#include "tests/boot/silenced.h"
#include "tests/support.h"
#include "tests/test-paths.h"

namespace kel::test {
namespace {

TEST(SelfmodCorpus, RunsAlikeWithAndWithoutPlans) {
    boot();
    bool was = plans::enabled;
    plans::Counts before = plans::counts();
    auto replay = [](const std::string& path, const std::vector<uint8_t>& bytes) {
        bool clean;
        {
            Silenced quiet;
            // A reproducer may be program text; the other inputs are bytes
            // that spell a program.
            if (path.ends_with(".kel"))
                clean = fuzz::drive_selfmod_text(std::string(bytes.begin(), bytes.end()));
            else
                clean = fuzz::drive_selfmod(bytes.data(), bytes.size());
        }
        EXPECT_TRUE(clean) << path;
    };
    EXPECT_GT(fuzz::for_each_corpus_input(SOURCE_DIR, "selfmod", replay), 0);
    EXPECT_EQ(plans::enabled, was);
    // The corpus reaches what it is for: writes during a call out of a
    // plan, which hand the rest of its block to the walker.
    EXPECT_GT(plans::counts().handed_over, before.handed_over);
}

}  // namespace
}  // namespace kel::test
