// A block the C++ library refuses inside a native's or an action's C++
// (std::bad_alloc) is internal/no-memory raised at the call, as a refused
// series raises it: on every road (the walker, a plan, a function's body,
// apply) `try` catches the same error, with its where naming the callee,
// both stacks left as that error leaves them, the C++ guards the throw
// passed run, and the tracer's error event sent.
#include <new>
#include <vector>

#include "runtime/evaluator/natives.h"
#include "runtime/memory/memory.h"
#include "tests/evaluator/evaluator-fixture.h"

namespace kel::test {
namespace {

using RefusedCxxBlocks = Evaluator;

bool guard_ran = false;
bool as_a_series = false;  // refused as the series heap refuses

struct Guard {
    ~Guard() { guard_ran = true; }
};

// Holds a C++ buffer and a guard, pushes a cell, then is refused memory.
[[noreturn]] void refused() {
    Guard guard;
    std::vector<char> held(64);
    stack::push(make_integer(1));
    if (as_a_series) memory::raise_no_memory();
    throw std::bad_alloc();
}

uint32_t refused_native(bool, const int32_t*) { refused(); }
void refused_slot(Cell*, Cell*) { refused(); }

// How a refusal ended: the answer of the code, the stacks' heights.
struct Ended {
    std::string answer;
    std::ptrdiff_t cells = 0;
    uint32_t frames = 0;
    bool guard = false;
};

Ended ended(const std::string& code, bool series) {
    as_a_series = series;
    guard_ran = false;
    Cell* top = stack::state.top;
    uint32_t frames = stack::calls.top;
    Ended e;
    e.answer = molded(run(code.c_str()));
    e.cells = stack::state.top - top;
    e.frames = stack::calls.top - frames;
    e.guard = guard_ran;
    return e;
}

TEST_F(RefusedCxxBlocks, ARefusalInACalleesCxxIsNoMemoryRaisedAtItsCall) {
    Restore<natives::Native> native(natives::detail::table[natives::RECYCLE].fn);
    natives::detail::table[natives::RECYCLE].fn = refused_native;
    using datatype::action_table;
    Restore<datatype::Action> slot(action_table[TYPE_PAIR][ACTION_COMPLEMENT]);
    action_table[TYPE_PAIR][ACTION_COMPLEMENT] = reinterpret_cast<datatype::Action>(refused_slot);
    run("refused-f: func [] [recycle] refused-g: func [x] [complement x] "
        "refused-events: 0 refused-t: func [e c o v r f] [if e = 'error [refused-events: refused-events + 1]]");
    struct Case {
        const char* code;
        const char* where;
    };
    const Case cases[] = {
        {"recycle", "recycle"},
        {"refused-f", "recycle"},
        {"apply :recycle []", "<applied>"},  // (apply's frame name, as for any error)
        {"loop 2 [recycle]", "recycle"},
        {"complement 1x2", "complement"},
        {"refused-g 1x2", "complement"},
        {"apply :complement [1x2]", "<applied>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        std::string tried = std::string("e: try [") + c.code + "] reduce [e/id e/where]";
        for (int turn = 0; turn < 3; ++turn) {  // the walker, then the plans
            Ended series = ended(tried, true);
            Ended cxx = ended(tried, false);
            EXPECT_EQ(cxx.answer, std::string("[no-memory ") + c.where + "]");
            EXPECT_EQ(cxx.answer, series.answer);
            EXPECT_EQ(cxx.cells, series.cells);
            EXPECT_EQ(cxx.frames, 0u);
            EXPECT_TRUE(cxx.guard);
            EXPECT_EQ(pending_status, 0u);
        }
    }
    // Traced: the tracer's error event is sent for each.
    as_a_series = false;
    EXPECT_EQ(integer_of(run("do/trace [try [recycle] try [complement 1x2]] :refused-t refused-events")), 2);
}

}  // namespace
}  // namespace kel::test
