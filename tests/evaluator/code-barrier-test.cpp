// The code write barrier and its verifier: every writer into a block that
// was run clears the block's flag and counts an invalidation; the
// verifier ends the process when a block it snapshotted changed behind the
// barrier's back.
#include <unistd.h>

#include "runtime/core/exit-status.h"
#include "runtime/evaluator/code-verifier.h"
#include "runtime/memory/code-barrier.h"
#include "runtime/memory/collector.h"
#include "tests/evaluator/evaluator-fixture.h"

namespace kel::test {
namespace {

struct CodeBarrier : Evaluator {
    bool was_active = false;
    void SetUp() override {
        Evaluator::SetUp();
        was_active = code_verifier::set_active(true);
    }
    void TearDown() override {
        code_verifier::set_active(was_active);
        Evaluator::TearDown();
    }
};

// Each writer changes the block `code` after it ran (so it carries the flag).
TEST_F(CodeBarrier, EveryWriterClearsTheFlag) {
    const char* writers[] = {
        "append code 4",
        "append/only code [4]",
        "insert code 0",
        "change code 9",
        "poke code 2 9",
        "remove code",
        "clear next code",
        "take/last code",
        "sort/reverse code",
        "sort/compare code func [a b] [do code a > b]",
        "reverse code",
        "swap code next code",
        "random/seed 1 random code",
        "code/2: 7",
        "set 'code/1 5",
        "parse code [skip change integer! 8 to end]",
        "parse code [skip insert 8 to end]",
        "transcode/into {7} code",
        "move code next code",
        "trim code",
        "new-line next code true",
        "reduce/into [1 + 1] tail code",
        "compose/into [(1 + 1)] tail code",
        "set-slot-quiet next code 9",
    };
    for (const char* writer : writers) {
        run("code: [1 2 3] do code");
        Cell code = run("code");
        NodeId node = cell_node(code);
        EXPECT_TRUE(code::decoded(node)) << writer;
        uint64_t before = code::invalidations;
        run(writer);
        EXPECT_FALSE(code::decoded(node)) << writer;
        EXPECT_GT(code::invalidations, before) << writer;
        run("do code");  // snapshotted again, with no miss
        EXPECT_TRUE(code::decoded(node)) << writer;
    }
}

// A binding writes the block when it binds a word anew; one that changes
// no cell writes nothing; one that moves words from an object to another
// of the same word table keeps the flag (the plans follow the move) and the
// verifier's snapshot is taken again, so running the block after it is no
// miss.
TEST_F(CodeBarrier, ABindingWritesWhatItChanges) {
    struct Case {
        const char* setup;  // makes `code` and runs it
        const char* binding;
        bool written;
    };
    const Case cases[] = {
        {"x: 0 code: [x 2 3] do code", "bind code context [x: 1]", true},
        {"code: [1 2 3] do code", "bind code context [x: 1]", false},
        {"proto: make object! [a: 1 b: 2] o1: make proto [] o2: make proto [] code: bind [a + b] o1 do code",
         "bind code o2", false},
        {"proto: make object! [a: 1 b: 2] o1: make proto [] code: bind [a + b] o1 do code",
         "bind code context [a: 1 b: 2]", true},
        {"proto: make object! [a: 1 b: 2] o1: make proto [] o2: make proto [] code: bind [a + b] o1 "
         "bind next code context [b: 0] do code",
         "bind code o2", true},
    };
    for (const Case& c : cases) {
        run(c.setup);
        NodeId node = cell_node(run("code"));
        ASSERT_TRUE(code::decoded(node)) << c.setup;
        uint64_t before = code::invalidations;
        run(c.binding);
        EXPECT_EQ(code::decoded(node), !c.written) << c.setup << " / " << c.binding;
        EXPECT_EQ(code::invalidations > before, c.written) << c.setup << " / " << c.binding;
        run("do code");  // no miss: snapshotted again, or unchanged
        EXPECT_TRUE(code::decoded(node)) << c.setup;
    }
}

// Reading code, and copying it, leave the flag; a copy never has it.
TEST_F(CodeBarrier, ReadersAndCopiesLeaveTheFlag) {
    run("code: [1 + 2] do code");
    NodeId node = cell_node(run("code"));
    uint64_t before = code::generation;
    run("c: copy code d: copy/deep reduce [code] find code 2 pick code 1 mold code");
    EXPECT_TRUE(code::decoded(node));
    EXPECT_EQ(code::generation, before);
    EXPECT_FALSE(code::decoded(cell_node(run("c"))));
    EXPECT_FALSE(code::decoded(cell_node(run("first d"))));
}

// Snapshots of blocks the collector frees are dropped.
TEST_F(CodeBarrier, SnapshotsOfDeadBlocksAreDropped) {
    collector::do_cycle();
    uint64_t before = code_verifier::snapshot_count();
    run("kept: copy [] loop 50 [b: copy [1 + 2] append/only kept b do b]");
    EXPECT_GE(code_verifier::snapshot_count(), before + 50);
    run("kept: b: none");
    collector::do_cycle();
    EXPECT_LT(code_verifier::snapshot_count(), before + 50);
}

// A writer that skips the barrier (switched off here) is caught the next
// time the block runs: the process ends with the block's mold.
TEST_F(CodeBarrier, AWriteBehindTheBarrierEndsTheProcess) {
    run("code: [1 + 2] do code");
    EXPECT_EXIT(
        {
            code::set_barrier_enabled(false);
            run("poke code 3 40");
            code::set_barrier_enabled(true);
            run("do code");
        },
        ::testing::ExitedWithCode(exit_status::ASSERTION_FAILED),
        "code verifier: a block was written without the code barrier .*\n\\[1 \\+ 40\\]");
    // The same write through the barrier is fine.
    run("poke code 3 40");
    EXPECT_EQ(integer_of(run("do code")), 41);
}

}  // namespace
}  // namespace kel::test
