// The invariants KEL_ASSERT checks (runtime/core/debug-assert.h), each
// broken on purpose in a child process (a death test) to see its assertion
// fire; the breaking happens inside the death statement, so the test
// program's own heap stays sound for the tests after it. Assertions are on in the Sanitize configuration and the fuzz build;
// in Release each test says it is skipped.
#include <gtest/gtest.h>

#include "runtime/core/debug-assert.h"
#include "runtime/datatypes/context.h"
#include "runtime/evaluator/plan-code.h"
#include "runtime/hashing/symbol-table.h"
#include "runtime/memory/collector.h"
#include "runtime/memory/memory.h"
#include "tests/evaluator/evaluator-fixture.h"

namespace kel::test {
namespace {

struct InvariantChecks : Evaluator {
    void SetUp() override {
        Evaluator::SetUp();
        if (!debug::assertions_on) GTEST_SKIP() << "assertions are off in this build (Release)";
        GTEST_FLAG_SET(death_test_style, "threadsafe");
    }
    // Two objects holding one word table: `b` made from the prototype `a`.
    // Answers their context nodes.
    std::pair<NodeId, NodeId> sharing_pair() {
        Cell a = run("shared-a: make object! [x: 1 y: 2]");
        Cell b = run("shared-b: make shared-a []");
        EXPECT_TRUE(context::shares_words(a.data1));
        EXPECT_TRUE(context::shares_words(b.data1));
        EXPECT_EQ(context::cell_of(a.data1)->data1, context::cell_of(b.data1)->data1);
        return {a.data1, b.data1};
    }
};

// The message the failure prints: the file and line, then the condition.
constexpr const char* FIRED = "assertion failed: .*";

TEST_F(InvariantChecks, TheSharingIsWellFormedAfterACollection) {
    // The heap check runs at every collection: a sound heap passes it.
    sharing_pair();
    collector::do_cycle();
    run("loop 3 [o: make shared-a [z: 3]] o/x");
}

TEST_F(InvariantChecks, ASharedTableWithABoundWordFires) {
    auto [a, b] = sharing_pair();
    // Broken in the child alone: the process goes on with a sound heap.
    auto bind_first_word = [a] { hashtable::ctx_words_to_write(*context::cell_of(a))->cells()[0].data1 = a; };
    // Read through the context, and found by the heap check.
    EXPECT_DEATH(
        {
            bind_first_word();
            context::word_at(b, 0);
        },
        std::string(FIRED) + "shares_words");
    EXPECT_DEATH(
        {
            bind_first_word();
            collector::do_cycle();
        },
        std::string(FIRED) + "broken_table_sharing");
}

TEST_F(InvariantChecks, ATableHeldByTwoWithoutTheMarkOnBothFires) {
    auto [a, b] = sharing_pair();
    (void)b;
    EXPECT_DEATH(
        {
            context::cell_of(a)->header &= ~context::SHARED_WORDS;
            collector::do_cycle();
        },
        std::string(FIRED) + "broken_table_sharing");
}

TEST_F(InvariantChecks, AWriteToASharedTableFires) {
    auto [a, b] = sharing_pair();
    (void)b;
    // A field's changed flag from 32 on lives in the table: never a shared one.
    EXPECT_DEATH(context::mark_changed(a, context::MAX_SHARED_WORDS + 1), std::string(FIRED) + "shares_words");
}

TEST_F(InvariantChecks, ABufferPointerHeldAcrossAnAllocationFires) {
    memory::Held held;
    KEL_ASSERT(held.unchanged());  // nothing allocated yet: silent
    EXPECT_DEATH(
        {
            (void)memory::alloc_cells(4);
            KEL_ASSERT(held.unchanged());
        },
        std::string(FIRED) + "held.unchanged");
}

// The executor asserts these at every sync of its registers and at each
// call out; here each is broken by a site or a callee made to break it.
TEST_F(InvariantChecks, APlanSiteOutsideItsActivationFires) {
    Cell* base = stack::state.top;
    plans::Site sound{};
    sound.top = 2;
    sound.arguments = 1;
    KEL_ASSERT(plans::site_depth_ok(base, sound));
    plans::Site below{};
    below.top = -1;
    plans::Site past_limit{};
    past_limit.top = int32_t(stack::state.limit - base) + 1;
    plans::Site frame_above_top{};
    frame_above_top.top = 1;
    frame_above_top.arguments = 2;
    for (const plans::Site& s : {below, past_limit, frame_above_top})
        EXPECT_DEATH(KEL_ASSERT(plans::site_depth_ok(base, s)), std::string(FIRED) + "site_depth_ok");
}

TEST_F(InvariantChecks, ACallOutWithItsCalleeAtOrAboveTheTopFires) {
    // The registers not written from the call's site: the callee's cell is
    // not below the top the callee and the collector see.
    Restore<Cell*> top(stack::state.top);
    stack::push(make_unset());
    KEL_ASSERT(plans::callee_below_top(stack::state.top - 1));
    EXPECT_DEATH(KEL_ASSERT(plans::callee_below_top(stack::state.top)), std::string(FIRED) + "callee_below_top");
}

}  // namespace
}  // namespace kel::test
