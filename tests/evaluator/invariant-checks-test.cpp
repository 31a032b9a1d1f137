// The invariants KEL_ASSERT checks (runtime/core/debug-assert.h), each
// broken on purpose in a child process (a death test) to see its assertion
// fire; the breaking happens inside the death statement, so the test
// program's own heap stays sound for the tests after it. Assertions are on in the Sanitize configuration and the fuzz build;
// in Release each test says it is skipped.
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "runtime/core/debug-assert.h"
#include "runtime/core/fire.h"
#include "runtime/datatypes/actions.h"
#include "runtime/datatypes/context.h"
#include "runtime/evaluator/arity-cache.h"
#include "runtime/evaluator/dispatch.h"
#include "runtime/evaluator/plan-code.h"
#include "runtime/evaluator/plan-executor.h"
#include "runtime/hashing/symbol-table.h"
#include "runtime/memory/collector.h"
#include "runtime/memory/memory.h"
#include "runtime/platform/page-supply.h"
#include "runtime/platform/process.h"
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

TEST_F(InvariantChecks, APageSupplierCalledFromAnotherThreadFires) {
    // Only the thread that runs Kel code calls the page supplier: this one
    // here (it booted the runtime), so a call from any other fires, at
    // each way in.
    struct Entry {
        const char* name;
        void (*call)();
    } entries[] = {
        {"ahead", [] { (void)page_supply::ahead(nullptr, 0); }},
        {"settle", [] { page_supply::settle(nullptr, 0); }},
        {"keep_ready", [] { (void)page_supply::keep_ready(0, 0); }},
        {"take_ready", [] { (void)page_supply::take_ready(); }},
        {"release_ready", [] { page_supply::release_ready(); }},
        {"drain", [] { (void)page_supply::drain(); }},
        {"hold", [] { page_supply::hold(false); }},
    };
    page_supply::settle(nullptr, 0);  // silent on this thread
    for (const Entry& e : entries) {
        SCOPED_TRACE(e.name);
        EXPECT_DEATH(
            {
                std::thread other(e.call);
                other.join();
            },
            std::string(FIRED) + "on_calling_thread");
    }
    // A thread run_on_stack makes for Kel code calls in while this one
    // waits, and this one after it.
    platform::run_on_stack([](void*) { page_supply::settle(nullptr, 0); }, nullptr, size_t(1) << 20);
    page_supply::settle(nullptr, 0);
}

// The pending-error rule (runtime/core/fire.h): an error pending where none
// may be fires at each place that checks, reached as code reaches it: where
// an error is raised, before every slot, and after a slot whose caller does
// not take a pending error (a find slot planted to leave its error pending,
// named by its action). The pending status is set by hand after the code is
// loaded, so that the check reached first is the one the row names.
void left_pending_by_find(Cell*, Cell* series, Cell*, const FindOptions&) {
    raise_pending(ErrorId::script_invalid_arg, {*series});
}

// The text loaded, then evaluated with an error pending.
void evaluated(const char* text) {
    Cell* code = load(text);
    set_pending(thrown::ERROR);
    (void)interpreter::eval(*code, false);
}

TEST_F(InvariantChecks, AnErrorPendingWhereNoneMayBeFires) {
    run("pending-b: [1 2] pending-p: 3x4");
    auto stack_form = [](int action, std::initializer_list<Cell> cells) {
        Frame frame(cells);
        interpreter::Refinements refinements;
        set_pending(thrown::ERROR);
        (void)actions::stack_form(action)(refinements);
    };
    struct Row {
        const char* place;
        std::function<void()> reach;
    } rows[] = {
        {"where an error is raised", [&] { evaluated("no-such-word-for-pending"); }},
        {"before a make slot", [&] { evaluated("make integer! 1"); }},
        {"before a to slot", [&] { evaluated("to integer! 1"); }},
        {"before a read slot", [&] { evaluated("read %/dev/null"); }},
        {"before a plain slot", [&] { evaluated("absolute -1"); }},
        {"before the stack form's slot of copy", [&] { evaluated("copy [1 2]"); }},
        {"after the stack form's slot of find",
         [&] {
             datatype::action_table[TYPE_BLOCK][ACTION_FIND] = reinterpret_cast<datatype::Action>(left_pending_by_find);
             (void)interpreter::eval(*load("find pending-b 1"), false);
         }},
        {"before an eval-path slot of the path walk", [&] { evaluated("pending-b/1"); }},
        {"before pair!'s eval-path slot of a field read", [&] { evaluated("pending-p/x"); }},
        {"before an eval-path slot's stack form",
         [&] {
             stack_form(ACTION_EVAL_PATH, {*load("[1 2]"), make_integer(1)});
         }},
        {"before an eval-path slot's typed form",
         [&] {
             Frame frame{*load("[1 2]"), make_integer(1), make_none()};
             PathStep step;
             set_pending(thrown::ERROR);
             actions::eval_path(&frame[2], &frame[0], &frame[1], nullptr, step);
         }},
        {"before the slot of find",
         [&] {
             Frame frame{*load("[1 2]"), make_integer(1), make_none()};
             set_pending(thrown::ERROR);
             actions::find(&frame[2], &frame[0], &frame[1], FindOptions{});
         }},
        {"before another type's slot of to",  // hash!'s to hands its work to block!'s
         [&] {
             auto hash_to = reinterpret_cast<ActionSlot<ACTION_TO>::type>(datatype::slot(TYPE_HASH, ACTION_TO));
             Frame frame{datatype::make(TYPE_HASH), *load("[1 2]"), make_none()};
             set_pending(thrown::ERROR);
             hash_to(&frame[2], &frame[0], &frame[1], TYPE_HASH);
         }},
        {"after the slot of find",
         [&] {
             datatype::action_table[TYPE_BLOCK][ACTION_FIND] = reinterpret_cast<datatype::Action>(left_pending_by_find);
             Frame frame{*load("[1 2]"), make_integer(1), make_none()};
             actions::find(&frame[2], &frame[0], &frame[1], FindOptions{});
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.place);
        EXPECT_DEATH(row.reach(), std::string(FIRED) + "an error pending " + row.place);
    }
}

// A slot that hands its work to another type's slot, or to its parent
// type's, and the evaluator's fast comparison of numbers call that slot by
// its function, not through the action table: each call is still checked.
// Each row calls the first slot (or evaluates the code) with an error
// pending, so the check reached first is the one at the call handed on.
template <int A, class... Args>
void slot_called(uint32_t type, Args... args) {
    auto fn = reinterpret_cast<typename ActionSlot<A>::type>(datatype::slot(type, A));
    set_pending(thrown::ERROR);
    fn(args...);
}
// The slot of action A of `type` on the value of `text` (evaluated), with
// default options.
template <int A, class Options>
std::function<void()> on_value(uint32_t type, const char* text) {
    return [=] {
        Frame f{run(text), make_none()};
        slot_called<A>(type, &f[1], &f[0], Options{});
    };
}
// The compare slot of `type` on the values of two texts.
std::function<void()> compared(uint32_t type, const char* a, const char* b, int32_t op) {
    return [=] {
        Frame f{run(a), run(b)};
        slot_called<ACTION_COMPARE>(type, f[0], f[1], op);
    };
}

TEST_F(InvariantChecks, ASlotCalledByItsFunctionIsCheckedToo) {
    run("handed-b: [1 2 3] handed-h: make hash! [1 2]");
    struct Row {
        const char* what;
        const char* action;
        std::function<void()> reach;
    } rows[] = {
        {"the fast comparison of an integer and a float", "compare", [&] { evaluated("1 < 2.5"); }},
        {"pair!'s round through integer!'s", "round", on_value<ACTION_ROUND, RoundOptions>(TYPE_PAIR, "3x4")},
        {"point2D!'s round through float!'s", "round",
         on_value<ACTION_ROUND, RoundOptions>(TYPE_POINT2D, "make point2D! [1.5 2.5]")},
        {"time!'s round through float!'s", "round", on_value<ACTION_ROUND, RoundOptions>(TYPE_TIME, "1:30:15.5")},
        {"integer!'s round to a float scale through float!'s", "round",
         [&] {
             Frame f{make_integer(7), run("0.5"), make_none()};
             RoundOptions o;
             o.scale = &f[1];
             slot_called<ACTION_ROUND>(TYPE_INTEGER, &f[2], &f[0], o);
         }},
        {"pair!'s compare with a point2D! through point2D!'s", "compare",
         compared(TYPE_PAIR, "1x2", "make point2D! [1 2]", COMP_EQUAL)},
        {"word!'s ordering through symbol!'s", "compare", compared(TYPE_WORD, "'a", "'b", COMP_LESSER)},
        {"block!'s path pick through series!'s", "pick",
         [&] {
             Frame f{run("handed-b"), make_integer(1), make_none()};
             slot_called<ACTION_EVAL_PATH>(TYPE_BLOCK, &f[2], &f[0], &f[1], static_cast<Cell*>(nullptr), PathStep{});
         }},
        {"block!'s path poke through series!'s", "poke",
         [&] {
             Frame f{run("handed-b"), make_integer(1), make_integer(9), make_none()};
             slot_called<ACTION_EVAL_PATH>(TYPE_BLOCK, &f[3], &f[0], &f[1], &f[2], PathStep{});
         }},
        {"block!'s copy through series!'s", "copy", on_value<ACTION_COPY, CopyOptions>(TYPE_BLOCK, "handed-b")},
        {"block!'s take through series!'s", "take", on_value<ACTION_TAKE, TakeOptions>(TYPE_BLOCK, "handed-b")},
        {"hash!'s copy through series!'s", "copy", on_value<ACTION_COPY, CopyOptions>(TYPE_HASH, "handed-h")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_DEATH(row.reach(), std::string(FIRED) + "an error pending before the slot of " + row.action);
    }
}

// The plan executor asserts these where it writes the walker's registers
// from a site (each sync) and at each call out. A function's body is run
// twice so that it has a plan; the plan is then broken in the child (its
// sites, or the callee plan it keeps) and the function run again.
struct BrokenPlans : InvariantChecks {
    Restore<bool> plans_on{plans::enabled};
    void SetUp() override {
        InvariantChecks::SetUp();
        plans::enabled = true;
    }
    // The plan of the body of the function held by the global `word`,
    // after two runs of `call`.
    plans::Plan* planned_body(const char* word, const char* call) {
        run(call);
        run(call);
        Cell fn = global_value(word);
        plans::Plan* p = plans::valid_plan(cell_node(interpreter::more_of(fn)[0]));
        EXPECT_NE(p, nullptr) << word << "'s body has no plan";
        return p;
    }
    // The first instruction of the plan with one of the ops.
    static plans::Insn* first_of(plans::Plan& p, std::initializer_list<uint16_t> ops) {
        for (plans::Insn& i : p.code)
            for (uint16_t op : ops)
                if (i.op == op) return &i;
        ADD_FAILURE() << "no such instruction in the plan";
        return nullptr;
    }
};

TEST_F(BrokenPlans, ASiteOutsideItsActivationFires) {
    // Each way out of the activation, given to every site: below its base,
    // past the stack's limit, its argument frame above its top.
    struct Broken {
        const char* name;
        void (*breaks)(plans::Site& s);
    } cases[] = {
        {"below the base", [](plans::Site& s) { s.top = -1; }},
        {"past the limit", [](plans::Site& s) { s.top = int32_t(stack::state.limit - stack::state.bottom) + 1; }},
        {"the frame above the top", [](plans::Site& s) { s.arguments = s.top + 1; }},
    };
    run("sites-f: func [b] [copy b]");
    plans::Plan* p = planned_body("sites-f", "sites-f []");
    ASSERT_NE(p, nullptr);
    for (const Broken& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DEATH(
            {
                for (plans::Site& s : p->sites) c.breaks(s);
                run("sites-f []");
            },
            std::string(FIRED) + "site_depth_ok");
    }
}

TEST_F(BrokenPlans, ACallOutWithItsCalleeAtOrAboveTheTopFires) {
    // The call's site made to leave the top at the callee's cell: the
    // registers written for the call out no longer cover the callee, which
    // the collector and the callee would not see. A native's call out, and
    // a function's call on the general road (its callee plan not cached).
    run("call-out-g: func [x] [copy x]"
        " call-out-native: func [b] [copy b]"
        " call-out-function: func [b] [call-out-g b]");
    struct Call {
        const char* word;
        std::initializer_list<uint16_t> ops;
    } calls[] = {
        {"call-out-native", {plans::OP_NATIVE_RUN}},
        {"call-out-function", {plans::OP_CALL_RUN, plans::OP_CALL_RUN_LOCALS}},
    };
    for (const Call& c : calls) {
        SCOPED_TRACE(c.word);
        plans::Plan* p = planned_body(c.word, (std::string(c.word) + " []").c_str());
        ASSERT_NE(p, nullptr);
        plans::Insn* call = first_of(*p, c.ops);
        ASSERT_NE(call, nullptr);
        ASSERT_GE(call->sync, 0);
        EXPECT_DEATH(
            {
                plans::Site& s = p->sites[size_t(call->sync)];
                s.top = call->a;
                s.arguments = 0;
                call->callee = nullptr;
                run((std::string(c.word) + " []").c_str());
            },
            std::string(FIRED) + "callee_below_top");
    }
}

}  // namespace
}  // namespace kel::test
