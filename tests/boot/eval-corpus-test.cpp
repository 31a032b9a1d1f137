// The eval fuzz target's committed corpus, replayed in every test run
// (release, sanitizers, collection at every allocation) in the environment a
// script finds: every program that ever broke a native or an action stays a
// test.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "fuzz/corpus.h"
#include "fuzz/eval-drive.h"
#include "tests/boot/silenced.h"
#include "tests/support.h"
#include "tests/test-paths.h"

namespace kel::test {
namespace {

TEST(EvalCorpus, RunsClean) {
    boot();
    auto replay = [](const std::string& path, const std::vector<uint8_t>& bytes) {
        bool clean;
        {
            Silenced quiet;
            // Reproducers are program text; the other inputs are bytes
            // that spell a program.
            if (path.ends_with(".kel"))
                clean = fuzz::drive_eval_text(std::string(bytes.begin(), bytes.end()));
            else
                clean = fuzz::drive_eval(bytes.data(), bytes.size());
        }
        EXPECT_TRUE(clean) << path;
    };
    EXPECT_GT(fuzz::for_each_corpus_input(SOURCE_DIR, "eval", replay), 0);
}

// recycle is callable; an input that turns the collector off must not leave
// it off for the inputs after it.
TEST(EvalCorpus, AnInputLeavesTheCollectorAsItFoundIt) {
    boot();
    bool was = memory::collector_enabled();
    memory::set_collector_enabled(true);
    {
        Silenced quiet;
        EXPECT_TRUE(fuzz::drive_eval_text("v0: try [recycle/off]\nv1: try [recycle]\n"));
    }
    EXPECT_TRUE(memory::collector_enabled());
    memory::set_collector_enabled(was);
}

// The memory a run finds depends on the garbage the runs before it left, so
// a run that met internal/no-memory is not compared. It meets it wherever
// it is raised: here `attempt` turns it into none, which the run's values
// alone would not tell from a none the code gave.
TEST(EvalCorpus, AnOutOfMemoryCaughtInsideTheRunIsMet) {
    boot();
    fuzz::Outcome runs[1];
    bool clean = fuzz::on_kel_stack([&] {
        return fuzz::run_text("v0: try [attempt [make block! 500000000]]\n", 1, runs,
                              [](const Cell& code, int) { return fuzz::run_block(code, int32_t(code.data1), false); });
    });
    EXPECT_TRUE(clean);
    ASSERT_EQ(runs[0].notes.size(), 1u);
    EXPECT_EQ(runs[0].notes[0], "#(none)");
    EXPECT_TRUE(runs[0].exhausted);
}

}  // namespace
}  // namespace kel::test
