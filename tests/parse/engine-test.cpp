// The engine around the rules: trace events and callbacks, parens that
// raise errors or leave through break, return and throw, parses nested in
// parens, the stack limit against self-recursive rules and deep input, the
// infinite-loop guards, and faults the engine must not have.
#include <string>

#include "runtime/datatypes/block.h"
#include "runtime/datatypes/error.h"
#include "runtime/datatypes/none.h"
#include "runtime/parse/engine.h"
#include "tests/parse/parse-fixture.h"

namespace kel::test {
namespace {

using Engine = Parse;

TEST_F(Engine, TraceEvents) {
    expect_truths({
        {"ev: copy [] parse/trace {a} [skip] func [e m r i s] [append ev e true] ev = [push fetch match pop end]",
         true},
        {"parse/trace {a} [{b}] func [e m r i s] [false]", true},  // stopped at the first push: the match flag
        {"n: 0 parse/trace {ab} [{b}] func [e m r i s] [n: n + 1 false] n = 1", true},
        {"parse/trace {aa} [some {a}] func [e m r i s] [true]", true},
        {"ev: copy [] parse/trace {ab} [some [skip]] func [e m r i s] [if e = 'iterate [append ev e] true] ev = [iterate iterate]",
         true},
        {"ev: copy [] parse/trace {a} [(1)] func [e m r i s] [if e = 'paren [append ev e] true] ev = [paren]", true},
        {"k: 0 parse/trace {a} [[skip]] func [e m r i s] [if e = 'match [k: length? s] true] k = 6", true},
        {"x: none parse/trace {ab} [skip skip] func [e m r i s] [if e = 'end [x: i] true] (index? x) = 3", true},
    });
    // A callback's error passes through; the next parse works.
    EXPECT_EQ(error_in("parse/trace {a} [skip] func [e m r i s] [divide 1 0]"), id(ErrorId::math_zero_divide));
    expect_truths({{"parse {a} [skip]", true}});
}

// A repetition of one literal runs its loop at once when nothing traces;
// traced, it goes through the state machine. Both give the same results,
// captures and positions.
TEST_F(Engine, RepetitionsOfOneLiteralTracedOrNot) {
    const char* setup =
        "up: func [i r] [parse i r] "
        "tp: func [i r] [parse/trace i r func [e m r i s] [true]] "
        "d: make bitset! {ab} w: 'x n: none s: {ab} c: #\"a\" ";
    const char* cases[] = {
        "reduce [p {aab} [copy x some c y: skip] x index? y]",
        "reduce [p {abba} [some d] p {abc} [any d z: skip] index? z]",
        "reduce [p {ababx} [copy x any s skip] x p {abab} [opt s s] p {ab} [while s]]",
        "reduce [p #{616162} [copy x some c skip] x p #{6162} [some d]]",
        "reduce [p [x x y] [some w 'y] p [x y] [any 'x 'y] p reduce [none none] [some n]]",
        "reduce [(o: copy [] p {aab} [collect into o [keep some c keep copy x some d]]) o]",
        "reduce [p {aab} [some c some c] p {b} [some c] p {} [any c end]]",
    };
    for (const char* c : cases) {
        std::string code = std::string(setup) + "f: func [p] [" + c + "] (f :up) = (f :tp)";
        expect_truths({{code.c_str(), true}});
    }
    EXPECT_EQ(error_in("u: none unset 'u parse {a} [some u]"), id(ErrorId::script_parse_rule));
}

// set and copy of one literal, or of a repetition of one, take the span at
// once when nothing traces; traced, they go through the state machine. Both
// give the same results, captures, positions and errors, and a keep around a
// copy still keeps the copy's value.
TEST_F(Engine, CapturesOfOneLiteralTracedOrNot) {
    const char* setup =
        "up: func [i r] [parse i r] "
        "tp: func [i r] [parse/trace i r func [e m r i s] [true]] "
        "d: make bitset! {ab} w: 'x n: none s: {ab} c: #\"a\" ";
    const char* cases[] = {
        "reduce [p {aab} [copy x some c set y skip] x y]",
        "reduce [p {abab} [copy x s set y d copy z any d] x y z]",
        "reduce [p {ba} [copy x some c | copy x s] p {b} [set x opt c skip] x]",
        "reduce [p {a b} [copy x to #\" \" skip copy y thru d set z skip] x y z p {ab} [copy x to s] x]",
        "reduce [p {aXb} [copy x {ax} copy y while d] x y p {AXb} [copy x s] x]",
        "reduce [p #{616162} [copy x some c set y skip] x y]",
        "reduce [p [x x y] [copy v some w set u 'y] v u]",
        "reduce [p {aab} [collect set k [keep copy x some c keep copy x d]] k]",
        "reduce [p {aab} [some [copy x c] copy y to end] x y]",
    };
    for (const char* c : cases) {
        std::string code = std::string(setup) + "f: func [p] [" + c + "] (f :up) = (f :tp)";
        expect_truths({{code.c_str(), true}});
    }
    expect_errors({
        {"u: none unset 'u parse {a} [copy v u]", ErrorId::script_parse_rule},
        {"parse {a} [copy v some]", ErrorId::script_parse_end},
        {"parse {a} [copy v]", ErrorId::script_parse_end},
        {"r: [copy v opt #\"a\" r] parse {aaa} r", ErrorId::script_parse_stack},
        {"r: [copy v to {x} r] parse {x} r", ErrorId::script_parse_stack},
    });
}

// The rules of a block run one after another in one loop when nothing
// traces, and a block repeated by any, some, while or a count starts over
// at once; runs of a complemented bitset pass sixteen bytes at a time.
// Traced, all of it goes through the state machine. Both give the same
// results, captures, positions and counts.
TEST_F(Engine, SequencesAndRepeatedBlocksTracedOrNot) {
    const char* setup =
        "up: func [i r] [parse i r] "
        "tp: func [i r] [parse/trace i r func [e m r i s] [true]] "
        "pp: func [i r n] [parse/part i r n] "
        "f: complement charset { ^/} g: complement charset {^/} dg: charset {0123456789} "
        "o: make object! [v: none r: [copy v some f]] ov: o/r k: { user=} "
        "line: {2026-01-02T03:04:05 INFO user=alice path=/api/users/7 status=200 ms=123^/} ";
    const char* cases[] = {
        // The log line's six fields, into words, into an object's field and
        // into a word new to its context.
        "reduce [p line [copy t some f #\" \" copy lv some f k copy u some f { path=} ov "
        "{ status=} copy st some dg { ms=} copy fresh-field-1 some dg #\"^/\"] t lv u o/v st fresh-field-1]",
        // Runs longer than sixteen bytes, with members below the bitset's
        // bits (a tab in g), ending at a byte below them or at the end.
        "reduce [p {abcdefghijklmnopqrstuvwxyz0123 x} [copy a some f skip copy b some f] a b]",
        "reduce [p {abcdefgh^-ijklmnopqrstuvwxyz^/} [copy a some g skip] a p {0123456789abcdefX} [some f] ]",
        "reduce [p {ab€cdefghijklmnopqrstuvwx y} [copy a some f skip copy b to end] a b]",
        "reduce [p {aaaaaaaaaaaaaaaaaaaaaaaaaaaa} [copy a 3 20 f copy b opt f copy c any f] a b c]",
        // Words holding literals, parens, alternatives, case.
        "reduce [(n: 0) p {a user=b} [#\"a\" k (n: n + 1) skip | skip] n p {A user=B} [{a} k {b}]]",
        "reduce [p {aXb} [#\"a\" [#\"y\" | #\"x\"] #\"b\"] p {ab} [#\"a\" (x: 1) #\"c\" | {ab} (x: 2)] x]",
        "reduce [(n: 0) p {x1 y22 z333} [some [some f (n: n + 1) opt #\" \"]] n]",
        // Repetitions and searches in a sequence: of a literal, a word
        // holding one, a block; `to end`, a failed search.
        "reduce [p {ab cd} [to #\" \" q: skip thru {c} r: to end] index? q index? r p {abc} [to [{c}] {c}]]",
        "reduce [p {abc} [thru end] p {ab} [to {x} | {ab}] p {a1c} [thru k | {a} to dg opt dg to end]]",
        "reduce [p {aab} [any #\"a\" opt {b} end] p {b} [some #\"a\" | skip] p {aab} [any [#\"a\"] some f]]",
        // Repeated blocks: counts, break, no progress, while, a block the
        // rules replace while it runs, a failure inside a repetition.
        "reduce [p {aaaa} [2 3 [#\"a\"] copy r to end] r p {aaaa} [any [#\"a\" #\"a\" break] copy r2 to end] r2]",
        "reduce [p {abab} [any [opt #\"x\"] some [#\"a\" #\"b\"]] p {aab} [while [#\"a\"] #\"b\"]]",
        "reduce [(b2: [#\"b\" #\"b\"]) (r: [any [#\"a\" (r/2: b2)] end]) p {aabb} r]",
        "reduce [(n: 0) p {ab ab ac} [some [#\"a\" #\"b\" opt #\" \" (n: n + 1)] copy r to end] n r]",
    };
    for (const char* c : cases) {
        std::string code = std::string(setup) + "h: func [p] [" + c + "] (h :up) = (h :tp)";
        expect_truths({{code.c_str(), true}});
    }
    // Runs stop at the /part limit as the state machine stops them.
    expect_truths({
        {"parse/part {abcdefghijklmnopqrstuvwxyz} [copy a some f] 20 a = {abcdefghijklmnopqrst}", true},
        {"parse/part {abcdefghijklmnopqrstuvwxyz} [copy a some f to end] 3 a = {abc}", true},
    });
}

// A target word that had no slot in its context gets one at the first
// match, and the rule block keeps it: later matches set the same slot.
TEST_F(Engine, CaptureTargetsResolvedOnce) {
    expect_truths({
        {"parse {a b c} [some [copy fresh-piece-1 skip]] fresh-piece-1 = {c}", true},
        {"parse {xyz} [some [set fresh-piece-2 skip]] fresh-piece-2 = #\"z\"", true},
        {"o: make object! [v: none r: [copy v to end]] parse {q} o/r o/v = {q}", true},
        // A rule that moves the position back before the copy's start: the
        // copy takes the units between the two.
        {"parse {abcd} [a: 2 skip copy back-1 [skip :a] to end] back-1 = {ab}", true},
        {"parse #{010203} [a: 2 skip copy back-2 [skip :a] to end] back-2 = #{0102}", true},
    });
}

TEST_F(Engine, ParensAndNonLocalExits) {
    parser::init();
    int32_t rules = parser::rule_tail(), series = parser::series_tail();
    EXPECT_EQ(error_in("parse {abc} [skip (divide 1 0) skip]"), id(ErrorId::math_zero_divide));
    EXPECT_EQ(parser::rule_tail(), rules);
    EXPECT_EQ(parser::series_tail(), series);
    expect_truths({
        {"parse {abc} [3 skip]", true},
        {"n: 0 loop 3 [n: n + 1 parse {a} [(break)]] n = 1", true},
        {"n: 0 loop 3 [n: n + 1 parse {a} [skip (continue) (n: 100)]] n = 3", true},
        {"f: func [] [parse {a} [(return 5)] 6] f = 5", true},
        {"(catch [parse {a} [(throw 7)] 8]) = 7", true},
        {"all [parse {ab} [skip (inner: parse {xy} [2 skip]) skip] inner]", true},
        {"all [parse {ab} [skip (inner: parse {xy} [{y}]) skip] inner = false]", true},
        {"all [parse {ab} [copy a skip (b: parse {xyz} [copy c 2 skip skip]) copy d skip] b a = {a} c = {xy} d = {b}]",
         true},
        {"s: {abc} parse s [skip (clear s)]", true},  // the position is clamped to the new tail
        {"r: [skip (if 3 > length? r [append r 'skip])] parse {aa} r",
         true},  // a paren may grow the running rule block
    });
    EXPECT_EQ(parser::rule_tail(), rules);
    EXPECT_EQ(parser::series_tail(), series);
}

TEST_F(Engine, StackLimit) {
    parser::init();
    int32_t rules = parser::rule_tail(), series = parser::series_tail();
    expect_errors({
        {"r: [r] parse {a} r", ErrorId::script_parse_stack},
        {"r: [some r] parse {a} r", ErrorId::script_parse_stack},
        {"r: [[[r]]] parse [] r", ErrorId::script_parse_stack},
    });
    EXPECT_EQ(parser::rule_tail(), rules);
    EXPECT_EQ(parser::series_tail(), series);
    // Deep input: a block nested far beyond what the stacks hold.
    Cell* nested = stack::push(make_none());
    block::make_at(*nested, 1);
    nested->header = TYPE_BLOCK;
    for (size_t i = 0; i < scaled(1000000, 3000); ++i) {
        Cell outer = make_none();
        block::make_at(outer, 1);
        outer.header = TYPE_BLOCK;
        block::append_cell(outer, *nested);
        *nested = outer;
    }
    set_global("deep", *nested);
    EXPECT_EQ(error_in("r: [into r | end] parse deep r"), id(ErrorId::script_parse_stack));
    set_global("deep", none_value);
    EXPECT_EQ(parser::rule_tail(), rules);
    expect_truths({{"parse [[[]]] r: [into r | end]", true}});
}

TEST_F(Engine, LoopGuards) {
    expect_truths({
        {"parse {a} [any [none] skip]", true},
        {"parse {} [some [opt {x}]]", true},
        {"parse {a} [any [to end] ]", true},
        {"parse {ab} [some [to {b}] {b}]", true},
        {"parse {ab} [while [{a} | {b}]]", true},
        {"n: 0 parse {ab} [while [(n: n + 1) skip | break]] n = 3", true},
    });
    // `while [none]` never ends by itself: the test hook's step budget stops it.
    int64_t old = parser::set_step_budget(10000);
    expect_truths({{"parse {a} [while [none]]", false}});
    // What keep adds counts against the budget: each of these keeps 10000
    // units per turn without moving, and would fill its target with
    // millions of values before the turns alone ran the budget out.
    eval_text("s: append/dup copy {} {a} 10000  b: append/dup copy [] 1 10000  true");
    expect_truths({
        {"t: copy [] parse s [while [p: collect into t keep pick to end :p]] 20000 > length? t", true},
        {"t: copy {} parse s [while [p: collect into t keep to end :p]] 20000 > length? t", true},
        {"t: copy [] parse {a} [while [collect into t keep (b)]] 20000 > length? t", true},
        {"t: copy [] parse {a} [thru [insert s collect into t keep pick thru end fail]] 20000 > length? t", true},
    });
    parser::set_step_budget(old);
}

// Each case failed before the engine was built soundly.
TEST_F(Engine, FaultsBuiltSoundly) {
    expect_truths({
        // fail fails the alternative it stands in, not only as the last rule.
        {"parse {ab} [fail {ab}]", false},
        {"parse {ab} [[fail {ab}] | {ab}]", true},
        {"parse {ab} [{a} fail {b} | {ab}]", true},
        // A failed string search leaves the position where it was.
        {"parse {ab} [opt to {x} {ab}]", true},
        {"parse {ab} [opt thru {x} {ab}]", true},
        {"parse #{0102} [opt thru #{09} #{0102}]", true},
        {"parse {ab} [any thru {x} {ab}]", true},
        // A string rule on binary! input advances by the bytes it matched.
        {"parse #{C3A978} [{é} #{78}]", true},
        {"parse #{C3A9C3A9} [2 {é}]", true},
        {"parse #{E282ACE282AC78} [some {€} #{78}]", true},
        {"parse #{C3A9C3A978} [thru {é} #{C3A978}]", true},
        {"parse #{C3A9C3A978} [to {é} #{C3A9C3A978}]", true},
        // not never consumes input.
        {"parse {ab} [opt not {a} {b}]", false},
        {"parse {ab} [opt not {a} {ab}]", true},
        {"parse {ab} [any not {x} {ab}]", true},
        // keep pick of a paren and a nested collect add to a string target
        // through the string's own append.
        {"s: {} all [parse {ab} [collect after s [keep pick ([#\"p\" #\"q\"]) 2 skip]] s = {pq}]", true},
        {"s: {} all [parse {ab} [collect after s [collect [keep skip] skip]] s = {a}]", true},
        {"s: {x} all [parse {ab} [collect into s [keep pick ([#\"p\" #\"q\"]) 2 skip]] s = {pqx}]", true},
        // A span of binary! input kept into a string goes through the
        // string's append of a binary!, as any other value.
        {"s: {} all [parse #{6162} [collect after s [keep 2 skip]] s = append copy {} #{6162}]", true},
    });
}

// An input positioned past its tail (its series was cut behind it) is
// parsed as the tail of that series: moving it there is no step a
// repetition could count as progress. Each rule gives on the past-tail
// input what it gives on the tail, for strings, blocks and binaries.
TEST_F(Engine, AnInputPastItsTail) {
    const char* setup =
        "past-tail: func [t] [also skip t 3 clear t] "
        "past-rules: [[any [end (n: n + 1)]] [some [end (n: n + 1)]] [while [skip (n: n + 1)] p: end] "
        "[collect any [end keep (make string! 0) | keep copy x [to #\",\" | to end] 1 skip]] "
        "[p: to end q:] [any [end (n: n + 1)] end]] "
        "run-past: func [s r] [n: 0 p: q: none reduce [parse s r n if p [index? p] if q [index? q]]] ";
    const char* inputs[] = {"{abcd}", "[a b c d]", "#{01020304}", "%abcd"};
    for (const char* input : inputs) {
        std::string code = std::string(setup) + "t: copy " + input +
            " s: past-tail t  all collect [foreach r past-rules [keep (run-past s r) = (run-past tail t r)]]";
        expect_truths({{code.c_str(), true}});
    }
    expect_truths({
        {"n: 0 parse past-tail copy {abcd} [any [end (n: n + 1)]] n = 1", true},
        {"n: 0 parse past-tail copy [a b c d] [some [end (n: n + 1)]] n = 1", true},
        {"n: 0 parse past-tail copy #{01020304} [any [end (n: n + 1)]] n = 1", true},
        {"(parse past-tail copy {abcd} [collect any [end keep (make string! 0) | keep to end]]) = [{}]", true},
        {"(parse past-tail copy [a b c d] [collect any [end keep ('x) | skip]]) = [x]", true},
    });
}

TEST_F(Engine, ModifyingUnderCollection) {
    // Every rule here allocates: under KEL_GC_STRESS each step collects.
    expect_truths({
        {"s: copy {} loop 200 [append s {ab}] all [parse s [some [skip insert {-} skip]] 600 = length? s]", true},
        {"s: copy {} loop 100 [append s {€😀}] all [parse s [some [change skip {x} remove skip]] s = head s 100 = length? s]",
         true},
        {"b: copy [] loop 100 [append b [1 x]] n: (length? parse b [collect [some [keep integer! | remove word!]]]) all [n = 100 100 = length? b]",
         true},
        {"s: copy #{} loop 300 [append s #{0102}] (length? parse s [collect [some [keep copy x 2 skip]]]) = 300", true},
    });
}

}  // namespace
}  // namespace kel::test

namespace kel::test {
namespace {

// The first line of the report of the error the code raises.
std::string message_of(const char* code) {
    Restore<Cell*> top(stack::state.top);
    Restore<Cell*> arguments(stack::state.arguments);
    Restore<uint32_t> frames(stack::calls.top);
    std::string text;
    uint32_t thrown_code = protect(catch_level::ERRORS, [code] {
        Cell* block = lex(code);
        (void)raising(interpreter::eval(*block, false));
    });
    if (thrown_code) {
        text = text_of(*error::report(error_in_flight().value));
        handled();
    }
    return text.substr(0, text.find('\n'));
}

TEST_F(Engine, ErrorMessages) {
    struct Case {
        const char* code;
        const char* message;
    };
    const Case cases[] = {
        {"r: [r] parse {a} r", "*** Script Error: PARSE - stack limit reached"},
        {"parse {a} [some]", "*** Script Error: PARSE - unexpected end of rule after: some"},
        {"parse {a} [a/b]", "*** Script Error: PARSE - invalid rule or usage of rule: a/b"},
        {"x: {b} parse {a} [:x]", "*** Script Error: PARSE - get-word refers to a different series! :x"},
        {"parse {a} [into [skip]]", "*** Script Error: PARSE - input must be of any-block! type: \"a\""},
        {"parse {1} [integer!]", "*** Script Error: PARSE - matching by datatype not supported for any-string! input"},
        {"parse {a} [keep skip]", "*** Script Error: PARSE - KEEP is used without a wrapping COLLECT"},
        {"s: {a} parse s [collect into s [keep skip]]",
         "*** Script Error: PARSE - COLLECT INTO/AFTER invalid series! argument"},
        {"b: 1 parse {a} [collect into b [keep skip]]",
         "*** Script Error: PARSE - COLLECT INTO/AFTER expects a series! of compatible datatype"},
        {"parse {a} [-1 skip]", "*** Script Error: value out of range: -1"},
        {"parse {a} [insert undefined-value-word]", "*** Script Error: undefined-value-word has no value"},
    };
    for (const Case& c : cases) EXPECT_EQ(message_of(c.code), c.message) << c.code;
}

}  // namespace
}  // namespace kel::test
