// Compiled block plans against the walker: each program runs once with plans
// on and once with them off, and the two runs must answer the same values,
// the same errors (id, near, where, the captured stack) and overflow at the
// same depth. Programs run their planned code several times, so the first
// rounds run on the walker and the later ones on plans; the counts show that
// plans were made, entered, refused or handed over as the case needs.
#include <string>
#include <vector>

#include "runtime/core/exit-status.h"
#include "runtime/evaluator/code-verifier.h"
#include "runtime/evaluator/natives-control.h"
#include "runtime/evaluator/plans.h"
#include "runtime/memory/code-barrier.h"
#include "runtime/platform/process.h"
#include "tests/evaluator/evaluator-fixture.h"

namespace kel::test {
namespace {

struct Plans : Evaluator {
    bool was_enabled = plans::enabled;
    void SetUp() override {
        Evaluator::SetUp();
        plans::reset();
        // Kept by every program: the report of the error a block raises
        // (caught with try/keep, so its stack is captured), field by field,
        // or the mold of its value.
        run("report: func [code /local e] ["
            "  either error? set/any 'e try/keep code ["
            "    reduce [e/id mold e/near e/where form e]"
            "  ] [reduce ['value mold/all :e]]"
            "]"
            "plus: :+");
    }
    void TearDown() override {
        run("set '+ :plus");
        plans::enabled = was_enabled;
        plans::reset();
        Evaluator::TearDown();
    }
};

// What a run of a program answered: its value formed (programs answer a
// mold), and the plan counts it moved.
struct Outcome {
    std::string text;
    plans::Counts moved;
};

Outcome run_with(const char* program, bool on) {
    plans::enabled = on;
    plans::reset();
    plans::Counts before = plans::counts();
    Outcome out;
    {
        // The run leaves its value on the stack: taken back, so that each
        // run starts at the same height (the overflow depth depends on it).
        Restore<Cell*> top(stack::state.top);
        out.text = formed(run(program));
    }
    plans::Counts after = plans::counts();
    out.moved.compiled = after.compiled - before.compiled;
    out.moved.entered = after.entered - before.entered;
    out.moved.handed_over = after.handed_over - before.handed_over;
    out.moved.refused = after.refused - before.refused;
    return out;
}

// The program run with plans off, then on: the two answers, which must be
// equal, and the counts of the run with plans on.
struct Both {
    Outcome off, on;
};

Both run_both(const char* program) {
    Both b;
    b.off = run_with(program, false);
    b.on = run_with(program, true);
    EXPECT_EQ(b.off.moved.entered, 0u) << program;
    EXPECT_EQ(b.on.text, b.off.text) << program;
    return b;
}

// A case of a table of programs that stay in their plans: its answer, and
// whether its run with plans on hands over to the walker.
struct StayCase {
    const char* program;
    const char* expected;
    bool hands_over;
};

// Each case's answer (equal with plans on and off), the plan entered, and
// no hand-over unless the case says so; then at least one when
// `hand_over_required`, else any number.
void expect_stays(std::initializer_list<StayCase> cases, bool hand_over_required = true) {
    for (const StayCase& c : cases) {
        Both b = run_both(c.program);
        EXPECT_EQ(b.on.text, c.expected) << c.program;
        EXPECT_GE(b.on.moved.entered, 1u) << c.program;
        if (!c.hands_over) {
            EXPECT_EQ(b.on.moved.handed_over, 0u) << c.program;
        } else if (hand_over_required) {
            EXPECT_GE(b.on.moved.handed_over, 1u) << c.program;
        }
    }
}

// Kel code runs on a thread with the runtime's large machine stack, as in
// the executable.
template <class Body>
void on_kel_stack(Body&& body) {
    platform::run_on_large_stack([](void* b) { (*static_cast<Body*>(b))(); }, &body);
}

TEST_F(Plans, RecursionAndLoopsRunOnPlansWithTheWalkersResults) {
    struct Case {
        const char* program;
        const char* expected;
    } cases[] = {
        {"fib: func [n] [either n < 2 [n] [(fib n - 1) + (fib n - 2)]] mold fib 18", "2584"},
        {"sq: func [x] [x * x] s: 0 i: 0 loop 200 [i: i + 1 s: s + sq i] mold s", "2686700"},
        {"k: func [a b] [c: a * 2 if a > b [c: c - b] c + 1] s: 0 repeat i 50 [s: s + k i 25] mold s", "1975"},
        {"fl: func [x] [x * 0.5 + 1] s: 0 loop 10 [s: s + fl 3] mold s", "25.0"},
        // a call with refinements through a path
        {"g: func [x] [y: x z: copy/part \"abcdef\" y append/only out z] out: copy [] loop 4 [g 2] mold out",
         "[\"ab\" \"ab\" \"ab\" \"ab\"]"},
        // paths read and set, a get-word
        {"b: [1 2 3] o: make object! [v: 5] g: func [x] [y: x + 1 b/2: y o/v: :y b/2 + o/v] s: 0 loop 6 [s: s + g 1] "
         "mold reduce [s b]",
         "[24 [1 2 3]]"},
        // ops the walker calls (over natives it does not compute inline, over
        // a function, an inline one on words and strings), and their errors
        {"g: func [x] [y: x > 1 y and true] s: 0 loop 6 [if g 2 [s: s + 1]] mold s", "6"},
        {"g: func [x] [y: x + 1 y // 2] s: 0 loop 6 [s: s + g 1] mold s", "0"},
        {"g: func [x] [y: x y // 4] out: copy [] loop 6 [append out g 7] mold out", "[3 3 3 3 3 3]"},
        {"pair-op: make op! func [a b] [reduce [a b]] g: func [x] [y: x y pair-op x] out: copy [] "
         "loop 3 [append/only out g 1] mold out",
         "[[1 1] [1 1] [1 1]]"},
        {"g: func [x] [y: x either y = 'a [1] [\"b\" < y]] out: copy [] loop 3 [append out reduce [g 'a g \"c\"]] "
         "mold out",
         "[1 true 1 true 1 true]"},
        // a word-typed left operand that is a path's value, compared with a
        // lit-word; an op whose left operand is no number and whose right
        // one is an expression (the op's callee called as the walker does)
        {"f: object [type: 'text] g: func [o] [either o/type = 'text [1] [2]] s: 0 loop 4 [s: s + g f] mold s", "4"},
        {"g: func [o] [o/p + (o/p * o/n)] o: object [p: 1x1 n: 2] out: copy [] loop 3 [append out g o] mold out",
         "[3x3 3x3 3x3]"},
        // any and all of literal blocks inline: the deciding value, none,
        // the last value, empty blocks, nested
        {"g: func [x] [reduce [any [x > 5 x] all [x > 0 x < 10 x * 2] any [] all [] any [all [x < 0] 'n]]] "
         "out: copy [] loop 3 [append out g 3] mold out",
         "[3 6 none none n 3 6 none none n 3 6 none none n]"},
        // methods called through paths into objects, with a refinement
        {"o: object [i: object [t: func [v /p w] [either p [v + w] [v * 2]]]] g: func [x] [reduce [o/i/t x o/i/t/p x 1]] "
         "out: copy [] loop 3 [append out g 2] mold out",
         "[4 3 4 3 4 3]"},
        // a callee's locals as the walker pushes them (none until set), in a
        // recursion
        {"g: func [x /local a b y] [y: reduce [a b x] if x > 0 [a: g x - 1] append/only y a] out: copy [] "
         "loop 3 [append/only out g 1] mold out",
         "[[none none 1 [none none 0 none]] [none none 1 [none none 0 none]] [none none 1 [none none 0 none]]]"},
        // conditionals whose branches are words holding blocks: the native
        // called as any other
        {"b1: [x * 2] b2: [0] g: func [x] [y: x either y > 1 b1 b2] x: 5 s: 0 loop 6 [s: s + g 2] mold s", "60"},
        // routines (the type tests are routines), one with refinements
        {"f: func [x] [either integer? x [shift-left x 2] [block? x]] out: copy [] "
         "loop 3 [append out reduce [f 3 f [a] set-word? first [a:]]] mold out",
         "[12 true true 12 true true 12 true true]"},
        // reduce of a literal block, inline; a call and a nested paren inside
        {"sq: func [x] [x * x] x: 3 loop 5 [r: reduce [x + 1 sq x (x - 1) 'w \"s\"]] mold r", "[4 9 2 w \"s\"]"},
        // quoted arguments (foreach's and repeat's words, a function's)
        {"g: func [b /local s] [s: 0 foreach x b [s: s + x] repeat i 2 [s: s * i] s] out: copy [] "
         "loop 4 [append out g [1 2 3]] mold out",
         "[12 12 12 12]"},
        {"q: func ['w v] [v + length? form :w] out: copy [] loop 4 [append out q abc 1 + 2] mold out", "[6 6 6 6]"},
        // locals set by slot, each recursive activation its own
        {"r: func [n /local k] [k: n if n > 0 [r n - 1] k: k + 1 k] mold r 6", "7"},
    };
    for (const Case& c : cases) {
        Both b = run_both(c.program);
        EXPECT_EQ(b.on.text, c.expected) << c.program;
        EXPECT_GE(b.on.moved.compiled, 1u) << c.program;
        EXPECT_GE(b.on.moved.entered, 1u) << c.program;
        EXPECT_EQ(b.on.moved.handed_over, 0u) << c.program;
        EXPECT_EQ(b.on.moved.refused, 0u) << c.program;
    }
}

// A block with a form the compiler does not take (an op! met as a value,
// which raises) is left to the walker, whole.
TEST_F(Plans, ABlockWithAFormNotTakenIsTheWalkersAndRight) {
    const char* programs[] = {
        "g: func [x] [y: x if x > 5 [+] x] out: copy [] loop 6 [append/only out report [g 1]] "
        "append/only out report [g 9] mold out",
    };
    for (const char* program : programs) {
        Both b = run_both(program);
        EXPECT_GE(b.on.moved.refused, 1u) << program;
    }
}

// An error raised in planned code, in every round of a loop of five (the
// first rounds on the walker, the last on plans), reports the same id, near,
// where and captured stack as with plans off.
TEST_F(Plans, ErrorsInPlannedCodeAreTheWalkers) {
    struct Case {
        const char* setup;
        const char* good;  // run a few times before each raise
        const char* bad;  // raises
    } cases[] = {
        // a type error in an operator, the operands arguments
        {"g: func [x y] [z: 1 x + y * 2]", "g 1 2", "g 1 \"b\""},
        // an unset word, in a branch taken only when it fails
        {"g: func [x] [if x > 5 [never-set-word] x]", "g 1", "g 9"},
        // an argument of the wrong type for a typed callee
        {"g: func [x [integer!]] [x + 1] h: func [v] [w: 0 g v]", "h 1", "h \"s\""},
        // an error inside a branch
        {"g: func [x] [either x > 0 [x + 1] [y: x x + none]]", "g 1", "g -1"},
        // an error inside a paren
        {"g: func [x y] [z: 0 1 + (x * y)]", "g 2 3", "g 2 none"},
        // none + 1 after many good calls
        {"g: func [x] [y: 0 x + 1]", "g 1", "g none"},
        // an error deep in a recursion
        {"f: func [n x] [either n = 0 [n + x] [1 + f n - 1 x]]", "f 6 1", "f 6 none"},
        // an error in the callee's callee, from a call in an operand
        {"g: func [x] [x * none] h: func [x] [y: 1 y + g x]", "1", "h 2"},
        // the callee's error, the call inside a branch or a paren (the
        // frames the stack lists are the plan's)
        {"g: func [x] [z: x x * none] h: func [x] [either x > 0 [y: 1 g x] [(g x)]] k: func [x] [w: 0 h x]", "1",
         "k 1"},
        {"g: func [x] [z: x x * none] h: func [x] [either x > 0 [y: 1 g x] [(g x)]] k: func [x] [w: 0 h x]", "1",
         "k -1"},
        // a routine's error (an argument of the wrong type)
        {"g: func [x] [y: 0 shift-left x 1]", "g 1", "g \"s\""},
        // an error in a library function called from planned code
        {"g: func [x] [y: 0 split-path x]", "g %a/b", "g 5"},
        // an error in a path and in a set-path
        {"b: [1 2 3] g: func [x] [y: 0 b/:x + 1]", "g 2", "g 9"},
        {"o: make object! [v: 1] g: func [x] [y: 0 o/:x: 5]", "g 'v", "g 'nope"},
        // an error inside a reduce run inline, and one in a callee it calls
        {"g: func [x] [y: 0 reduce [x + 1 x * 2]]", "g 1", "g none"},
        {"sq: func [x] [x * x] g: func [x] [y: 0 reduce [1 sq x]]", "g 2", "g \"a\""},
        // errors in the turns of planned loops: in a body, in a condition,
        // in a function the body calls, over a string
        {"g: func [n] [i: 0 while [i < n] [i: i + 1 if i = 5 [i + none]]]", "g 3", "g 9"},
        {"h: func [lim] [i: 0 while [i < lim] [i: i + 1 if i = 3 [lim: none]]]", "1", "h 9"},
        {"b: func [k] [k * none] u: func [] [k: 0 until [k: k + 1 if k = 4 [b k] false]]", "1", "u"},
        {"", "1", "foreach c \"abcd\" [if c = #\"c\" [c + none]]"},
        {"", "1", "k: 0 forever [k: k + 1 if k > 3 [never-set-word]]"},
    };
    for (const Case& c : cases) {
        std::string program = std::string(c.setup) + " out: copy [] loop 5 [loop 4 [" + c.good +
            "] append/only out report [" + c.bad + "]] mold out";
        Both b = run_both(program.c_str());
        EXPECT_GE(b.on.moved.entered, 1u) << program;
        // Each round's report is the first round's.
        Cell rounds = run("out");
        std::string first = formed(*block::ks_abs_at(rounds, 0));
        EXPECT_NE(first.find("*** Where"), std::string::npos) << program << ": " << first;
        for (int i = 1; i < 5; ++i) EXPECT_EQ(formed(*block::ks_abs_at(rounds, i)), first) << program;
    }
}

// Unbounded recursion overflows at the same depth with plans on and off,
// whatever the shape of the recursive call.
TEST_F(Plans, StackOverflowComesAtTheWalkersDepth) {
    const char* programs[] = {
        "f: func [n] [depth: n 1 + f n + 1]",
        "f: func [n] [depth: n either n > 0 [f n + 1] [0]]",
        "f: func [n] [depth: n 2 * (f n + 1)]",
        "f: func [n /local l1 l2 l3 l4 l5 l6 l7 l8 l9] [depth: n l1: n f n + 1]",
        // the operand's frame of a field read the plan takes without it
        "o: make object! [x: 1] f: func [n] [depth: n if 0 < o/x [f n + 1]]",
        // the frames of a select, its operator and its set-word, which the
        // plan opens only when it cannot answer the select itself
        "m: make map! [1 1 2 2 3 3 4 4 5 5 6 6 7 7 8 8 9 9] f: func [n] [depth: n v: n + select m 1 f n + 1]",
        "m: make map! [1 1 2 2 3 3 4 4 5 5 6 6 7 7 8 8 9 9] f: func [n] [depth: n if 0 < select m 1 [f n + 1]]",
    };
    // (Started from one frame deeper too, so that the overflow comes at a
    // frame of the other kind where levels alternate two kinds.)
    for (const char* setup : programs) {
        for (const char* start : {"f 1", "reduce [f 1]"}) {
            std::string program =
                std::string(setup) + " depth: 0 e: try [" + start + "] mold reduce [e/id e/where depth]";
            on_kel_stack([&] {
                Both b = run_both(program.c_str());
                EXPECT_NE(b.on.text.find("stack-overflow"), std::string::npos) << program << ": " << b.on.text;
                EXPECT_GE(b.on.moved.entered, 1u) << program;
            });
        }
    }
}

// The frame records a raise deep inside planned code reads (a plan writes
// most of a record only when something reads frames) are, field for field,
// the walker's: names, kinds, argument frames, function contexts and their
// saved values indexes, for frames of calls running and of calls still
// taking their arguments, of natives, operands, set-words, set-paths,
// reduce and library functions.
TEST_F(Plans, FrameRecordsReadAtARaiseAreTheWalkers) {
    // A record as read, its function context told by whether it is the
    // context of the function its word holds (each run makes its own).
    struct Seen {
        stack::CallFrame frame;
        bool named_context;
    };
    static std::vector<Seen> seen;
    struct Reader {
        static void on_raise() {
            stack::materialize();
            seen.clear();
            for (uint32_t i = 0; i < stack::calls.top; ++i) {
                stack::CallFrame f = stack::calls.frames[i];
                const Cell* v = interpreter::peek(stack::frame_word(i));
                bool named = f.function_context && v && type_of(*v) == TYPE_FUNCTION && v->data1 == f.function_context;
                seen.push_back({f, named});
            }
        }
    };
    Installed<RaiseHook> hook(install_raise_hook, Reader::on_raise);
    const char* bottoms[] = {
        "1 / 0", "g 1 1 / 0", "add 1 none", "b/1: x: 1 / 0", "reduce [1 1 / 0]", "split-path 5", "m 3",
    };
    for (const char* bottom : bottoms) {
        std::string program = std::string(
                                  "g: func [x y] [x] b: [0] "
                                  "m: func [n /local k] [k: n either n = 0 [k / 0] [m n - 1]] "
                                  "f: func [n] [either n = 0 [") +
            bottom + "] [1 + f n - 1]] loop 4 [try [f 12]] 0";
        run_with(program.c_str(), false);
        std::vector<Seen> walker = seen;
        Outcome on = run_with(program.c_str(), true);
        EXPECT_GE(on.moved.entered, 1u) << program;
        ASSERT_EQ(seen.size(), walker.size()) << program;
        ASSERT_GT(seen.size(), 12u) << program;
        for (size_t i = 0; i < seen.size(); ++i) {
            const stack::CallFrame& x = seen[i].frame;
            const stack::CallFrame& y = walker[i].frame;
            EXPECT_TRUE(x.symbol == y.symbol && x.kind == y.kind && x.saved_arguments == y.saved_arguments &&
                        x.word_context == y.word_context && (x.function_context == 0) == (y.function_context == 0) &&
                        seen[i].named_context == walker[i].named_context && x.saved_values == y.saved_values)
                << program << ": frame " << i << " of " << seen.size();
        }
    }
}

// When a guard fails (a word no longer holds what the plan was made for, an
// operand of another kind) or code is written during a call out, the walker
// takes over where the plan stood; the results are the walker's.
TEST_F(Plans, HandOversGiveTheWalkersResults) {
    const char* programs[] = {
        // the callee redefined between calls, and in the middle of a loop
        "g: func [x] [x + 1] h: func [x] [y: 0 g x] out: copy [] loop 4 [append out h 1] "
        "g: func [x] [x * 10] loop 4 [append out h 1] "
        "repeat i 8 [if i = 5 [g: func [x] [x - 1]] append out h i] mold out",
        // an operator word made an op over a user function
        "h: func [x] [y: x x + 1] out: copy [] loop 4 [append/only out h 1] "
        "op2: make op! func [a b] [reduce [a b]] set '+ :op2 loop 4 [append/only out h 1] "
        "set '+ :plus loop 4 [append/only out h 1] mold out",
        // arguments of another type (a time, a char, a pair, a string)
        "h: func [x] [y: 0 x + 1] k: func [x y] [z: 0 x * y] out: copy [] loop 4 [append out h 1] "
        "foreach v [1:00 #\"a\" 2.5 1x2] [loop 3 [append out h v]] "
        "loop 3 [append out k 2 3] loop 3 [append out k 2x3 2] append out k 2 2.5 "
        "loop 3 [append out report [k \"a\" 2]] mold out",
        // a global word with an operator and an integer literal: the word
        // coming to hold a float, a string, an overflowing integer, the op
        // redefined
        "v: 1 out: copy [] loop 3 [append out reduce [v + 1 v * 2 v < 3]] "
        "foreach x [2.5 2147483647 \"s\"] [v: x loop 3 [append out report [reduce [v + 1 v - 2]]]] "
        "minus: :- v: 4 op2: make op! func [a b] [a * 100 + b] set '- :op2 loop 3 [append out reduce [v - 2]] "
        "set '- :minus mold out",
        // an op the walker calls: its right operand coming to take more
        // code, its left operand coming to be a number, the op redefined
        "f: func [a] [a] g: func [x] [y: 0 x = f 'z 'q] out: copy [] loop 4 [append out g 'z] "
        "f: func [a b] [a] loop 4 [append out g 'z] mold out",
        "g: func [x] [y: 0 x = 1] out: copy [] loop 4 [append out g 'a] loop 4 [append out g 1] mold out",
        "g: func [x] [y: 0 x and 6] out: copy [] loop 4 [append out g 3] "
        "and2: :and set 'and make op! func [a b] [a * b] loop 4 [append out g 3] set 'and :and2 mold out",
        // a word after an expression that comes to hold an op!
        "w: 10 h: func [x] [y: x x w 3] out: copy [] loop 4 [append out h 1] "
        "w: make op! func [a b] [a * 1000 + b] loop 4 [append out h 2] mold out",
        // a function that writes its own body during the call
        "k: func [v] [poke body-of :h 4 v + 1 v] h: func [x] [y: 0 k x 5] out: copy [] "
        "repeat i 6 [append out h i] mold out",
        // a callee that writes its caller's body
        "k: func [v] [poke body-of :g 4 v * 2 v] g: func [x] [y: 0 k x 9] h: func [x] [g x] out: copy [] "
        "repeat i 6 [append out h i] mold out",
        // a callee called through a path that comes to take more arguments:
        // the walker goes on where the path's call stopped
        "h: func [a /twice] [either twice [a * 2] [a]] g: func [x] [y: h/twice x 5] r: copy [] "
        "loop 3 [append r g 1] h: func [a b /twice] [a + b] append r g 1 mold r",
        // a block that a function it calls writes
        "code: [n: n + 1 w2 n 0] w2: func [v] [poke code 7 v * 3 v] n: 0 out: copy [] "
        "loop 6 [append out do code] mold out",
        // a quoted argument written by the callee that takes it
        "code: [y: 0 q2 abc 1] q2: func ['w v] [poke code 4 either w = 'abc ['xyz] ['abc] reduce [w v]] "
        "out: copy [] loop 6 [append/only out do code] mold out",
    };
    for (const char* program : programs) {
        Both b = run_both(program);
        EXPECT_GE(b.on.moved.entered, 1u) << program;
        EXPECT_GE(b.on.moved.handed_over, 1u) << program;
    }
}

// while, until, forever and foreach run their turns from a loop's plan:
// the same values, exits and errors as the walker's loop natives, with the
// turns going on in the plan after a hand-over; code written in the middle
// of the turns is seen at once.
TEST_F(Plans, ConditionalLoopsRunTheirTurnsOnPlans) {
    struct Case {
        const char* program;
        const char* expected;
        bool hands_over;
    } cases[] = {
        {"i: 0 while [i < 50] [i: i + 1] mold i", "50", false},
        {"g: func [n /local i s] [i: 0 s: 0 while [i < n] [i: i + 1 s: s + i] s] mold g 30", "465", false},
        {"i: 0 mold until [i: i + 1 i >= 40]", "true", false},
        {"i: 0 mold forever [i: i + 1 if i = 33 [break/return i * 2]]", "66", false},
        {"s: 0 foreach x [1 2 3 4 5 6 7 8 9] [s: s + x] mold s", "45", false},
        {"n: 0 foreach c \"hello world\" [if c = #\"o\" [n: n + 1]] mold n", "2", false},
        {"out: copy [] i: 0 while [i < 9] [i: i + 1 if odd? i [continue] append out i] mold out", "[2 4 6 8]", false},
        {"mold reduce [foreach x [1 2 3 4 5 6] [if x = 5 [break/return x] x] (e: try [while [break] [1]] e/id)]",
         "[5 while-cond]", false},
        // a condition's operand made a function mid-loop: the walker takes
        // the condition from the operand, the turns go on in the plan
        {"lim: 9 i: 0 while [i < lim] [i: i + 1 if i = 3 [lim: does [6]]] mold i", "6", true},
        // the condition written by the body: the plan is made again
        {"c: [i < 5] i: 0 while c [i: i + 1 if i = 2 [poke c 3 12]] mold i", "12", true},
        // the series appended to by the body
        {"b: [1 2] out: copy [] foreach x b [append out x if x < 5 [append b x + 2]] mold out", "[1 2 3 4 5 6]", false},
    };
    for (const Case& c : cases) {
        Both b = run_both(c.program);
        EXPECT_EQ(b.on.text, c.expected) << c.program;
        EXPECT_GE(b.on.moved.entered, 1u) << c.program;
        if (c.hands_over) {
            EXPECT_GE(b.on.moved.handed_over, 1u) << c.program;
        }
    }
}

// While the profiler alone traces, a body whose only events are its calls
// runs on its plan (each profiled call enters one), with the walker's
// profile. The bodies have plans from untraced runs before. (Other tracers:
// tools-profile.kel shows they see the walker's events.)
TEST_F(Plans, TheProfilerAloneRunsBodiesWhoseEventsAreCalls) {
    run("f: func [x] [x] g: func [x] [f x f x] h: func [x] [g x g x] h 1 h 1 "
        "profiled: func [code] ["
        "  system/tools/do-handler code :system/tools/profiler"
        "  mold extract/index system/tools/profiling 3 2"
        "]");
    struct Case {
        const char* code;
        const char* answer;
    } cases[] = {
        {"profiled [h 2]", "[1 2 4]"},
        {"profiled [h 2 h 3 h 4]", "[3 6 12]"},
    };
    for (bool on : {false, true}) {
        plans::enabled = on;
        uint64_t entered[2] = {};
        for (int k = 0; k < 2; ++k) {
            plans::Counts before = plans::counts();
            EXPECT_EQ(formed(run(cases[k].code)), cases[k].answer) << cases[k].code << " plans " << on;
            entered[k] = plans::counts().entered - before.entered;
        }
        // Two more calls of h run three planned bodies each (h and two g;
        // f's body makes no call, so the walker runs it). (do-handler's own
        // library code may enter plans too.)
        if (on)
            EXPECT_GE(entered[1], entered[0] + 2 * 3);
        else
            EXPECT_EQ(entered[1], 0u);
    }
}

// Under the profiler alone, a body with operators on numbers and a
// conditional taken inline (fib's) runs on its plan too: each profiled call
// enters it, with the walker's counts.
TEST_F(Plans, TheProfilerAloneRunsBodiesWithInlineOperatorsAndConditionals) {
    run("fib: func [n] [either n < 2 [n] [(fib n - 1) + (fib n - 2)]] fib 5 fib 5 "
        "profiled: func [code] ["
        "  system/tools/do-handler code :system/tools/profiler"
        "  mold extract/index system/tools/profiling 3 2"
        "]");
    for (bool on : {false, true}) {
        plans::enabled = on;
        plans::Counts before = plans::counts();
        // fib 6: 25 calls of fib, `<` and either, 24 of `-`, 12 of `+`.
        EXPECT_EQ(formed(run("profiled [fib 6]")), "[25 25 25 24 12]") << on;
        uint64_t entered = plans::counts().entered - before.entered;
        if (on)
            EXPECT_GE(entered, 25u);
        else
            EXPECT_EQ(entered, 0u);
    }
}

// Code that runs once holds plans off (the console's launch of a script):
// its own loops run on the walker, and the user code it hands to `_do-code`
// runs on plans again, unless plans were off before the hold (KEL_PLANS=0).
TEST_F(Plans, AHoldLeavesPlansToTheUserCodeThatDoCodeRuns) {
    const char* loop = "i: 0 while [i < 20] [i: i + 1] i";
    const char* user_loop = "_do-code [i: 0 while [i < 20] [i: i + 1] i]";
    for (bool on : {true, false}) {
        plans::enabled = on;
        plans::reset();
        plans::Counts before = plans::counts();
        {
            plans::Off held;
            EXPECT_EQ(integer_of(run(loop)), 20);
            EXPECT_EQ(plans::counts().entered, before.entered) << on;
            EXPECT_EQ(integer_of(run(user_loop)), 20);
            EXPECT_EQ(plans::counts().entered > before.entered, on);
            EXPECT_FALSE(plans::enabled);
        }
        EXPECT_EQ(plans::enabled, on);
    }
}

// Each turn of a planned loop counts against the iteration budget as the
// walker's loop body does (while's condition too): the budget runs out at
// the same turn, with the same report.
TEST_F(Plans, PlannedLoopsCountTheIterationBudgetAsTheWalker) {
    const char* programs[] = {
        "i: 0 r: report [while [i < 1000] [i: i + 1]] mold reduce [i r]",
        "i: 0 r: report [until [i: i + 1 false]] mold reduce [i r]",
        "i: 0 r: report [forever [i: i + 1]] mold reduce [i r]",
        "i: 0 r: report [foreach x \"abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyz\" [i: i + 1]] "
        "mold reduce [i r]",
        "i: 0 r: report [repeat k 1000 [i: k]] mold reduce [i r]",
    };
    for (const char* setup : programs) {
        // (A Stack line lists a call whose word holds a function as it is
        // formed: `r` must hold none in both runs, whatever an earlier test
        // left in it.)
        std::string program = std::string("r: none ") + setup;
        // (The count starts again for each run.)
        int64_t old = natives::control::set_iteration_budget(37);
        Outcome off = run_with(program.c_str(), false);
        natives::control::set_iteration_budget(37);
        Outcome on = run_with(program.c_str(), true);
        natives::control::set_iteration_budget(old);
        EXPECT_EQ(on.text, off.text) << program;
        EXPECT_NE(on.text.find("limit-hit"), std::string::npos) << program << ": " << on.text;
        EXPECT_GE(on.moved.entered, 1u) << program;
    }
}

// A write into a planned block that misses the barrier is caught by the
// verifier at the plan's next entry: the process ends with the block's mold.
TEST_F(Plans, TheVerifierCatchesAWriteIntoAPlannedBlock) {
    bool was_active = code_verifier::set_active(true);
    plans::enabled = true;
    plans::Counts before = plans::counts();
    run("h: func [x] [y: x + 1 y * 2] loop 4 [h 1]");
    plans::Counts after = plans::counts();
    ASSERT_GE(after.compiled, before.compiled + 1);
    ASSERT_GE(after.entered, before.entered + 2);
    EXPECT_EXIT(
        {
            code::set_barrier_enabled(false);
            run("poke body-of :h 4 40");
            code::set_barrier_enabled(true);
            run("h 1");
        },
        ::testing::ExitedWithCode(exit_status::ASSERTION_FAILED),
        "code verifier: a block was written without the code barrier .*\n\\[y: x \\+ 40 y \\* 2\\]");
    // The same write through the barrier is fine: the plan is made again.
    run("poke body-of :h 4 40");
    EXPECT_EQ(integer_of(run("h 1")), 82);
    EXPECT_EQ(integer_of(run("h 2")), 84);
    code_verifier::set_active(was_active);
}

// A write into a planned block makes the plans decoded from it stale, and
// only those: a plan of another block, its callee's included, runs on.
TEST_F(Plans, AWriteMakesOnlyThePlansOfItsBlockStale) {
    plans::enabled = true;
    run("sq: func [x] [y: x x * y] g: func [x] [z: 0 sq x + 1] h: func [x] [y: 0 x * 3] "
        "data: [1 2 3] loop 3 [g 2 h 2 do data]");
    plans::Counts before = plans::counts();
    run("poke data 2 20 append data 4");
    EXPECT_EQ(formed(run("reduce [g 2 h 2 do data g 3 h 3]")), "9 6 4 16 9");
    plans::Counts after = plans::counts();
    // The data block's plan is made again; g's, sq's and h's are not.
    EXPECT_EQ(after.compiled - before.compiled, 1u);
    EXPECT_GE(after.entered - before.entered, 5u);
    EXPECT_EQ(after.handed_over, before.handed_over);
    // A write into a callee's body: the caller's plan stays, the call finds
    // the body's new plan.
    run("poke body-of :sq 3 'y");
    EXPECT_EQ(formed(run("loop 3 [g 2] g 4")), "25");
}

// A spec block made into each new object of one prototype moves its words
// from the last object to the next: its plan is kept, nothing decoded goes
// stale, and each object gets its own fields.
TEST_F(Plans, ASpecBlockKeepsItsPlanFromObjectToObject) {
    plans::enabled = true;
    run("proto: make object! [a: 0 b: 0 c: 0] mk: func [n] [make proto [a: n b: a * 2 c: self/a + 1]] "
        "spread: func [n /local objs] [objs: copy [] repeat i n [append objs mk i] objs] spread 4 spread 4");
    plans::Counts before = plans::counts();
    uint64_t invalidations = code::invalidations;
    EXPECT_EQ(formed(run("os: spread 20 reduce [os/1/a os/1/b os/1/c os/20/a os/20/b os/20/c]")), "1 2 2 20 40 21");
    plans::Counts after = plans::counts();
    EXPECT_EQ(after.compiled, before.compiled);
    EXPECT_GE(after.entered - before.entered, 20u);
    EXPECT_EQ(code::invalidations, invalidations);
    // A write into the spec: its plan is made again once, and the objects
    // made after it follow the new cells.
    run("append last body-of :mk [c: b + 1]");
    EXPECT_EQ(formed(run("os: spread 5 reduce [os/1/c os/5/c]")), "3 11");
    EXPECT_EQ(plans::counts().compiled - after.compiled, 1u);
}

// Fields read and set through word/field paths stay in the plan: objects of
// one prototype, of other layouts, and values that are no objects at the
// same sites (the path code takes those) give the walker's results with no
// hand-over; a field that comes to hold a function is called as the walker
// calls it, from where the walker takes over.
TEST_F(Plans, FieldPathsStayInThePlan) {
    expect_stays({
        {"p: make object! [x: 0 y: 0] os: collect [repeat i 8 [keep make p [x: i y: 9 - i]]] "
         "n: 0 foreach o os [if o/x < o/y [n: n + 1] o/x: o/x * 2 + o/y] "
         "mold reduce [n collect [foreach o os [keep o/x]]]",
         "[4 [10 11 12 13 14 15 16 17]]", false},
        {"p: make object! [x: 0 y: 0] os: reduce [make p [x: 1] make object! [y: 0 z: 0 x: 2] [x 3] make map! [x 4] "
         "make p [x: 5.5]] s: 0 foreach o os [s: s + o/x o/x: 1 + o/x] "
         "mold reduce [s collect [foreach o os [keep o/x]]]",
         "[15.5 [2 3 4 5 6.5]]", false},
        {"p: make object! [x: 0] os: reduce [make p [x: 1] make p [x: 2] make p [x: func [a] [a * 10]] "
         "make p [x: 3]] s: 0 foreach o os [s: s + o/x 1] mold s",
         "16", true},
    });
}

// put and select of a map! with an integer key are answered in the plan
// without the action's frame; any other target, key or argument takes the
// call, in the plan too. A word read as an argument that comes to hold a
// function hands over, as its read does.
TEST_F(Plans, PutAndSelectOfMapsStayInThePlan) {
    expect_stays({
        {"m: make map! [] repeat i 40 [put m i i * 2] s: 0 repeat i 42 [if v: select m i [s: s + v]] mold s", "1640",
         false},
        {"f: func [n /local m k v] [m: make map! [] repeat k n [put m k 7] repeat k n [v: select m k put m k v + k] "
         "reduce [length? m select m 1 select m n select m 0]] mold f 30",
         "[30 8 37 none]", false},
        {"m: make map! [] repeat i 20 [put m i 0] out: copy [] loop 3 [append out put m 5 'five append out select m 5] "
         "mold out",
         "[five five five five five five]", false},
        {"b: copy [1 a 2 b 3 c] h: make hash! [1 x 2 y] m: make map! [1.0 f \"1\" s] out: copy [] "
         "repeat i 3 [append out reduce [select b i select h i select m i]] mold out",
         "[a x none b y none c none none]", false},
        {"m: make map! [] repeat i 20 [put m i i] k: 1 out: copy [] "
         "repeat i 6 [if i = 4 [k: func [] [11]] append out select m k] mold out",
         "[1 1 1 11 11 11]", true},
    });
}

// A select whose target and key reads are known when the plan is made
// (a word or argument; a literal, word, argument or one through an operator
// and an integer literal), alone, under an operator or under a set-word of
// that operator, is answered without frames for integer, text and word keys;
// a target that stops being a map!, a key or an answer the direct road does
// not take, go the action's or the operator's way in the plan, with the
// walker's answers and errors.
TEST_F(Plans, SelectsAnsweredDirectlyStayInThePlan) {
    expect_stays(
        {
            {"m: make map! [] repeat i 40 [put m i * 3 i] t: 0 repeat i 40 [t: t + select m i * 3] mold t", "820",
             false},
            {"m: make map! [\"a\" 1 \"B\" 2 c 3 %a 4] t: 0 foreach k [\"A\" \"b\" c \"a\" C] [t: t + select m k] "
             "mold t",
             "10", false},
            {"m: make map! [] repeat i 20 [put m i i * 2] f: func [m k] [reduce [select m k 1 + select m k + 1]] "
             "mold collect [repeat i 3 [keep f m i]]",
             "[2 5 4 7 6 9]", false},
            {"m: make map! [] repeat i 20 [put m i i * 2] out: copy [] "
             "repeat i 4 [append out select m i if i = 2 [m: [1 a 2 b 3 c 4 d]]] mold out",
             "[2 4 c d]", false},
            {"m: make map! [] repeat i 20 [put m i $1] t: 0 repeat i 3 [t: t + select m i] mold t", "$3.00", false},
            {"m: make map! [] repeat i 20 [put m i i] t: 0 mold report [repeat i 30 [t: t + select m i]]",
             "[invalid-type \"[t: t + select m i]\" + {*** Script Error: none! type is not allowed here^/*** Where: "
             "+^/*** Near : t: t + select m i^/*** Stack: report}]",
             false},
        },
        false);
}

// A call of a one-expression function and keep of a value read alone are
// computed in the caller's plan; a value they refuse takes the call, in the
// plan too, and the answers are the walker's.
TEST_F(Plans, OneExpressionCallsAndKeepStayInThePlan) {
    expect_stays(
        {
            {"f: func [x] [x * 2] g: func [x] [even? x] h: func [x [integer!]] [x < 3] "
             "mold collect [repeat i 5 [keep f i if g i [keep i] keep h i]]",
             "[2 true 4 2 true 6 false 8 4 false 10 false]", false},
            {"f: func [x] [odd? x] mold collect [foreach v [1 2 3.0 4] [keep f v]]", "[true false true false]", false},
            {"f: func [x] [x + 1] mold collect [foreach v [1 2.5 2147483647 $1] [keep f v keep v keep 0]]",
             "[2 1 0 3.5 2.5 0 2147483648.0 2147483647 0 $2.00 $1.00 0]", true},
            {"f: func [x] [x * 2] out: copy [] repeat i 6 [if i = 4 [f: func [x] [x - 1]] append out f i] mold out",
             "[2 4 6 3 4 5]", true},
        },
        false);
}

// A block that is both a while loop's condition and its body, collected
// once it is dropped: its entry lets go of the loop's plan once.
TEST_F(Plans, ABlockThatWasItsOwnConditionIsCollected) {
    plans::enabled = true;
    EXPECT_EQ(formed(run("out: copy [] b: [k: k + 1 k < 4] loop 3 [k: 0 while b b append out k] mold out")), "[5 5 5]");
    run("b: none recycle");
    EXPECT_EQ(formed(run("b: [k: k + 1 k < 3] k: 0 while b b k")), "3");
}

}  // namespace
}  // namespace kel::test
