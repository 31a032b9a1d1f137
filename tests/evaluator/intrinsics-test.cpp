// The intrinsics against their Kel bodies: each program runs once with the
// intrinsics off (the library's Kel bodies) and once on, and both runs must
// answer the same text: the value molded whole, or the error caught with
// try/keep molded whole (id, arguments, near, where, captured stack), and
// what the program shows of its side effects afterwards (buffers, the
// binding of the words collect rebinds, the log of the caller's code that
// ran). Programs are drawn at random (a fixed seed per test) from pieces
// that reach the C++ paths and the Kel fallbacks: odd types, positions,
// delimiters of each kind and case, errors and exits in the caller's code.
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "runtime/evaluator/intrinsics-internal.h"
#include "runtime/evaluator/intrinsics.h"
#include "runtime/evaluator/plans.h"
#include "runtime/platform/process.h"
#include "tests/evaluator/evaluator-fixture.h"

namespace kel::test {
namespace {

struct Intrinsics : Evaluator {
    bool was_enabled = intrinsics::enabled;
    void SetUp() override {
        Evaluator::SetUp();
        run("report: func [code /local e] ["
            "  either error? set/any 'e try/keep code [mold/all e] [mold/all :e]"
            "]");
    }
    void TearDown() override {
        intrinsics::enabled = was_enabled;
        Evaluator::TearDown();
    }
};

std::string formed_run(const std::string& program, bool on) {
    intrinsics::enabled = on;
    Restore<Cell*> top(stack::state.top);
    return formed(run(program.c_str()));
}

// Runs the program both ways; answers the text of the run on intrinsics.
std::string same_both_ways(const std::string& program) {
    std::string off = formed_run(program, false);
    std::string on = formed_run(program, true);
    EXPECT_EQ(on, off) << program;
    return on;
}

template <size_t N>
const char* pick(std::mt19937& rng, const char* const (&pool)[N]) {
    return pool[std::uniform_int_distribution<size_t>(0, N - 1)(rng)];
}

TEST_F(Intrinsics, TheLibraryFunctionsAreMarked) {
    EXPECT_TRUE(intrinsics::live[intrinsics::REJOIN]);
    EXPECT_TRUE(intrinsics::live[intrinsics::SPLIT]);
    EXPECT_TRUE(intrinsics::live[intrinsics::COLLECT]);
    EXPECT_TRUE(intrinsics::live[intrinsics::KEEP]);
    EXPECT_TRUE(intrinsics::live[intrinsics::CAUSE_ERROR]);
    EXPECT_TRUE(intrinsics::live[intrinsics::INPUT]);
    EXPECT_NE(intrinsics::of(run("get 'rejoin")), 0);
    // A function made from the same spec and body is the user's own.
    EXPECT_EQ(intrinsics::of(run("func spec-of :rejoin body-of :rejoin")), 0);
}

TEST_F(Intrinsics, TheBodiesAreTheOnesTheCppFollows) {
    // A library body edited without its C++ turns its intrinsic off: the
    // refusal names the word, both files and the fingerprint to set.
    for (int32_t id = 1; id < intrinsics::COUNT; ++id) {
        EXPECT_STREQ(intrinsics::refusal(id), "");
        const char* word = intrinsics::rows[id].word;
        if (!word) continue;
        Cell fn = run((std::string("get '") + word).c_str());
        EXPECT_EQ(intrinsics::fingerprint(id, fn), intrinsics::rows[id].fingerprint) << intrinsics::refusal(id);
        // Each function the row says the C++ copies is one the body calls.
        intrinsics::detail::Named copies[intrinsics::detail::MAX_COPIED];
        for (int32_t i = 0, n = intrinsics::detail::copied(id, fn, copies); i < n; ++i)
            EXPECT_EQ(type_of(copies[i].value), TYPE_FUNCTION) << word << " copies " << intrinsics::rows[id].copies;
    }
}

TEST_F(Intrinsics, AChangedBodyIsNotInstalled) {
    // Each edit lies past the cells the shape checks read: a function made
    // from the edited spec and body is refused at installation, and the
    // installed intrinsic stays as it was.
    struct Edit {
        intrinsics::Id id;
        const char* word;
        const char* edit;  // on `b`, a deep copy of the body, or `s`, of the spec
    };
    static const Edit edits[] = {
        {intrinsics::REJOIN, "rejoin", "change back tail b 'base"},
        {intrinsics::SPLIT, "split", "change find b/13/3 'num 2"},
        {intrinsics::SPLIT, "split", "append s [extra]"},
        {intrinsics::COLLECT, "collect", "change find b/9/2 'skip 'end"},
        {intrinsics::COLLECT, "collect", "append b/4 [v]"},
        {intrinsics::CAUSE_ERROR, "cause-error", "append s/7 'integer!"},
        {intrinsics::CAUSE_ERROR, "cause-error", "append s/5 'string!"},
        {intrinsics::INPUT, "input", "append b/4 'x"},
        // A help text is no part of the fingerprint.
        {intrinsics::REJOIN, "rejoin", "change s/1 \"Joins.\""},
    };
    for (const Edit& e : edits) {
        in_child_process([&] {
            std::string made = std::string("s: copy/deep spec-of :") + e.word + " b: copy/deep body-of :" + e.word +
                " " + e.edit + " func s b";
            Cell fn = run(made.c_str());
            Rooted keep(fn);
            bool help_text = std::strstr(e.edit, "Joins") != nullptr;
            intrinsics::install(e.id, fn);
            EXPECT_EQ(intrinsics::of(fn) != 0, help_text) << e.edit;
            std::string refusal = intrinsics::refusal(e.id);
            if (help_text) {
                EXPECT_EQ(refusal, "");
                return;
            }
            char found[24];
            std::snprintf(found, sizeof found, "0x%016llx", (unsigned long long)intrinsics::fingerprint(e.id, fn));
            for (const char* part : {e.word, intrinsics::rows[e.id].library_file, intrinsics::rows[e.id].cpp_file,
                                     "runtime/evaluator/intrinsics.h", static_cast<const char*>(found)})
                EXPECT_NE(refusal.find(part), std::string::npos) << part << " in: " << refusal;
            EXPECT_TRUE(intrinsics::live[e.id]);
            EXPECT_NE(intrinsics::of(run((std::string("get '") + e.word).c_str())), 0);
        });
    }
}

TEST_F(Intrinsics, AnEditOfAFunctionTheCppCopiesIsCaught) {
    // rejoin's C++ tests the reduced block as `empty?` does and takes its
    // first value as `first` does; split's tests the delimiter as `empty?`
    // does. An edit of such a body changes the intrinsic's fingerprint (so
    // a library edited so is refused at start-up, the refusal naming the
    // functions copied) and, made while the program runs, turns the
    // intrinsic off: the Kel body runs with the edited function.
    struct Edit {
        intrinsics::Id id;
        const char* word;
        const char* edit;
        const char* program;
    };
    static const Edit edits[] = {
        {intrinsics::REJOIN, "rejoin", "append clear body-of :empty? [false]", "rejoin []"},
        {intrinsics::REJOIN, "rejoin", "poke body-of :first 3 2", "rejoin [\"a\" \"b\" \"c\"]"},
        {intrinsics::SPLIT, "split", "append clear body-of :empty? [true]", "split \"a,b\" \",\""},
    };
    for (const Edit& e : edits) {
        in_child_process([&] {
            std::string before = same_both_ways(e.program);
            run(e.edit);
            EXPECT_FALSE(intrinsics::live[e.id]) << e.edit;
            EXPECT_NE(same_both_ways(e.program), before) << e.edit;
            Cell fn = run((std::string("get '") + e.word).c_str());
            EXPECT_NE(intrinsics::fingerprint(e.id, fn), intrinsics::rows[e.id].fingerprint) << e.edit;
            intrinsics::install(e.id, fn);
            std::string refusal = intrinsics::refusal(e.id);
            EXPECT_NE(refusal.find(std::string("(") + intrinsics::rows[e.id].copies + ")"), std::string::npos)
                << e.edit << ": " << refusal;
        });
    }
}

TEST_F(Intrinsics, RejoinOnRandomBlocks) {
    static const char* const first[] = {"\"k\"",
                                        "\"\"",
                                        "\"é\"",
                                        "\"日本\"",
                                        "at \"abc\" 2",
                                        "1",
                                        "-2147483648",
                                        "#\"x\"",
                                        "#\"é\"",
                                        "1.5",
                                        "%file",
                                        "<tag>",
                                        "#{0102}",
                                        "[a b]",
                                        "quote (x)",
                                        "'w",
                                        "none",
                                        "true",
                                        "make vector! [1 2]",
                                        "1x2",
                                        "(log-it 1)",
                                        "first reduce [()]",
                                        "make image! 2x2",
                                        "#[a: 1]",
                                        "context [a: 1]"};
    static const char* const rest[] = {
        "\"k\"", "i",   "i * 2",      "#\"-\"",  "#\"é\"", "\"ü\"", "3.25",           "[x y]",
        "'w",    "%f",  "(log-it 2)", "none",    "#{FF}",  "1 / 0", "undefined-word", "\"ab\" \"cd\"",
        "-7",    "1x2", "(i + 1)",    "#[a: 1]", "<t>",    "[]"};
    std::mt19937 rng(11);
    run("i: 7 log: copy [] log-it: func [x] [append log x x]");
    for (int round = 0; round < 400; ++round) {
        std::string block = "[";
        int n = std::uniform_int_distribution<int>(0, 4)(rng);
        for (int k = 0; k < n; ++k) {
            block += k == 0 ? pick(rng, first) : pick(rng, rest);
            block += " ";
        }
        block += "]";
        same_both_ways("clear log reduce [report [rejoin " + block + "] mold log]");
    }
    // Integers about each power of ten and at the ends of their range, first
    // and after a string.
    for (const char* n : {"0", "9", "10", "-9", "-10", "99", "100", "65535", "65536", "999999999", "1000000000",
                          "-1000000000", "2147483647", "-2147483647", "-2147483648"}) {
        same_both_ways(std::string("report [rejoin [\"k\" ") + n + "]]");
        same_both_ways(std::string("report [rejoin [") + n + " \"k\" " + n + "]]");
    }
    // A block that is not a block, a block of the caller's code that exits.
    same_both_ways("report [rejoin 5]");
    same_both_ways("f: func [] [rejoin [\"a\" return 5 \"b\"]] report [f]");
    same_both_ways("report [loop 2 [rejoin [\"a\" break]]]");
}

// Kel code runs on a thread with the runtime's large machine stack, as in
// the executable.
template <class Body>
void on_kel_stack(Body&& body) {
    platform::run_on_large_stack([](void* b) { (*static_cast<Body*>(b))(); }, &body);
}

TEST_F(Intrinsics, RecursionOverflowsWhereTheKelBodyDoes) {
    on_kel_stack([] {
        same_both_ways("g: does [rejoin [\"a\" g]] report [g]");
        same_both_ways("h: does [collect [keep h]] report [h]");
        same_both_ways("k: does [split \"a b\" k] report [k]");
        same_both_ways("c: does [cause-error 'user 'message [c]] report [c]");
    });
}

TEST_F(Intrinsics, SplitOnRandomTexts) {
    static const char* const alphabet[] = {"a", "b", "A", "B", ",", ";", " ", "é", "É", "ß", "x", "X", "日"};
    static const char* const types[] = {"", "to file! ", "to tag! ", "to url! ", "to email! "};
    std::mt19937 rng(12);
    for (int round = 0; round < 600; ++round) {
        std::string text;
        int n = std::uniform_int_distribution<int>(0, 12)(rng);
        for (int k = 0; k < n; ++k) text += pick(rng, alphabet);
        std::string series = std::string(pick(rng, types)) + "at \"" + text + "\" " +
            std::to_string(std::uniform_int_distribution<int>(0, 3)(rng));
        std::string dlm;
        switch (std::uniform_int_distribution<int>(0, 5)(rng)) {
        case 0:
        case 1:
            dlm = std::string("#\"") + pick(rng, alphabet) + "\"";
            break;
        case 2:
            dlm = std::string("\"") + pick(rng, alphabet) + pick(rng, alphabet) + "\"";
            break;
        case 3:
            dlm = std::string("\"") + pick(rng, alphabet) + "\"";
            break;
        case 4:
            dlm = std::string("charset \"") + pick(rng, alphabet) + pick(rng, alphabet) + "\"";
            break;
        default:
            dlm = pick(rng,
                       (const char* const[]){"\"\"", "next \"a\"", "complement charset \"a\"", "5", "none", "[a]",
                                             "at \",\" 5"});
            break;
        }
        same_both_ways("report [split " + series + " " + dlm + "]");
    }
    // Long texts (wider units, the vector filters, a bitset's table), and a
    // text in a block line.
    same_both_ways("s: copy \"\" loop 300 [append s \"ab, \"] report [split s #\",\"]");
    same_both_ways("s: copy \"\" loop 300 [append s \"日b, \"] report [split s \", \"]");
    same_both_ways("s: copy \"\" loop 300 [append s \"aB;é \"] report [split s \"b;\"]");
    same_both_ways("s: copy \"\" loop 300 [append s \"aB;é \"] report [split s #\"É\"]");
    same_both_ways("s: copy \"\" loop 300 [append s \"aB;é \"] report [split s charset \";é\"]");
    same_both_ways("b: [x\n\"a b\"] report [split b/2 #\" \"]");
    // More pieces than one run makes, the text ended by a delimiter or not;
    // delimiters that repeat within themselves, in one-byte and wider text.
    same_both_ways("s: copy \"\" loop 700 [append s \"a,\"] report [split s #\",\"]");
    same_both_ways("s: copy \"\" loop 700 [append s \",a\"] report [split s charset \",;\"]");
    same_both_ways("s: copy \"\" loop 300 [append s \"aab\"] report [split s \"AABaab\"]");
    same_both_ways("s: copy \"\" loop 200 [append s \"日日日x\"] report [split s \"日日x日日\"]");
    same_both_ways("s: copy \"\" loop 200 [append s \"a😀a😀b\"] report [split s \"😀A😀\"]");
}

TEST_F(Intrinsics, SplitOnLongRandomTexts) {
    // Texts long enough for the sixteen-at-a-time search and for more than
    // one run of pieces, delimiters matched by one byte, by a byte and its
    // case pair, by a table (a bitset of three or more), by none; pieces of
    // every length about sixteen; heads inside the text. Most texts are
    // ASCII (one-byte units); some hold a wider character.
    static const char* const alphabet[] = {"a", "A", "b", " ", " ", ",", "x", "y", "z"};
    static const char* const wider[] = {"é", "É", "µ", "日"};
    static const char* const dlms[] = {"#\" \"", "\" \"",           "#\"a\"",        "\"A\"",
                                       "#\"é\"", "#\"\u039C\"",     "#\"日\"",       "\"日\"",
                                       "\"b,\"", "charset \" ,b\"", "charset \"a\"", "complement charset \"abxyz ,\""};
    std::mt19937 rng(14);
    for (int round = 0; round < 400; ++round) {
        std::string text;
        // Runs of one unit between the others make pieces of any length.
        int n = std::uniform_int_distribution<int>(0, round % 10 == 0 ? 1200 : 90)(rng);
        while (int(text.size()) < n) {
            const char* unit = pick(rng, alphabet);
            int repeat =
                std::uniform_int_distribution<int>(0, 3)(rng) == 0 ? std::uniform_int_distribution<int>(1, 20)(rng) : 1;
            for (int k = 0; k < repeat; ++k) text += unit;
        }
        if (round % 4 == 3) text.insert(text.size() / 2, pick(rng, wider));
        std::string series = std::string(pick(rng, (const char* const[]){"", "", "to file! "})) + "at \"" + text +
            "\" " + std::to_string(std::uniform_int_distribution<int>(0, 20)(rng));
        if (round % 5 == 1)
            series = "copy/part " + series + " " + std::to_string(std::uniform_int_distribution<int>(0, 60)(rng));
        same_both_ways("report [split " + series + " " + pick(rng, dlms) + "]");
    }
}

TEST_F(Intrinsics, CollectAndKeepOnRandomBodies) {
    static const char* const parts[] = {"keep 1",
                                        "keep [1 2]",
                                        "keep/only [3 4]",
                                        "keep i",
                                        "repeat j 3 [keep j]",
                                        "(keep 'p)",
                                        "[keep 5]",
                                        "keep \"s\"",
                                        "if true [keep 7]",
                                        "k: 'keep",
                                        "x/keep",
                                        "'keep",
                                        "keep: 5",
                                        "collected: 9",
                                        "append collected 0",
                                        "keep 1 / 0",
                                        "keep collect [keep 2]",
                                        "loop 2 [keep 3 break]",
                                        "f: func [] [keep 8] f",
                                        "keep none",
                                        "keep #{01}",
                                        "#[keep 1]",
                                        "\"keep\""};
    std::mt19937 rng(13);
    run("i: 4");
    for (int round = 0; round < 400; ++round) {
        std::string body = "[";
        int n = std::uniform_int_distribution<int>(0, 4)(rng);
        for (int k = 0; k < n; ++k) {
            body += pick(rng, parts);
            body += " ";
        }
        body += "]";
        std::string into = pick(rng, (const char* const[]){"", "", "/into", "/into"});
        std::string buffer = into.empty() ? "" : pick(rng, (const char* const[]){" buf", " next buf", " str"});
        same_both_ways("buf: copy [0] str: copy \"s\" body: " + body + " reduce [report [collect" + into + " body" +
                       buffer +
                       "] mold buf mold str mold body "
                       "collect [foreach w body [if any-word? :w [keep/only attempt [type? context? :w]]]]]");
    }
    // The function keep outlives its collect; return and exit from the body;
    // the locals the rule leaves.
    same_both_ways("saved: none collect [saved: :keep] report [saved 1]");
    same_both_ways("b: [keep 1 saved: get first b] saved: none collect b report [saved 2]");
    same_both_ways("f: func [] [collect [keep 1 return 5]] report [f]");
    same_both_ways("report [collect [keep get bind 'pos 'keep keep/only get bind 'rule 'keep]]");
    same_both_ways("report [collect/into [keep 1] \"ab\"]");
    same_both_ways("report [collect/into [keep 1] 5]");
    same_both_ways("report [collect [collected: 5]]");
    // A function kept is kept and answered, never called.
    same_both_ways("n: 0 g: func [] [n: n + 1] report [reduce [collect [x: keep :g keep/only :g keep :append] :x n]]");
}

TEST_F(Intrinsics, CauseErrorOnRandomArguments) {
    // Types and ids known and unknown; arguments as a value, as a block of
    // the caller's code (which logs, fails or exits), at a position, of
    // fewer and more than three values, across lines.
    static const char* const identity[] = {"'user 'message",      "'script 'invalid-arg",   "'math 'zero-divide",
                                           "'script 'no-such-id", "'no-such-type 'message", "'user 'invalid-arg"};
    static const char* const value[] = {"\"boom\"",
                                        "\"\"",
                                        "[]",
                                        "[1]",
                                        "[1 \"two\" 3]",
                                        "[1 2 3 4 5]",
                                        "['w [a b] (log-it 1)]",
                                        "[i * 2 log-it i]",
                                        "[1 / 0]",
                                        "[undefined-word]",
                                        "next [1 2 3 4]",
                                        "[\n \"a\"\n \"b\"]",
                                        "[none #\"x\" 1.5]",
                                        "[cause-error 'user 'message \"inner\"]"};
    static const char* const around[] = {"report [%s]", "report [f %s]", "report [loop 2 [%s]]",
                                         "report [attempt [%s]]"};
    std::mt19937 rng(23);
    run("i: 7 log: copy [] log-it: func [x] [append log x x]"
        " f: func [a /local r] [r: try/keep [cause-error a] either error? r [reduce [r reflect r 'changed]] [r]]");
    for (int round = 0; round < 300; ++round) {
        std::string call = std::string("cause-error ") + pick(rng, identity) + " " + pick(rng, value);
        const char* shape = pick(rng, around);
        std::string code(shape);
        code.replace(code.find("%s"), 2, call);
        same_both_ways("clear log reduce [" + code + " mold log]");
    }
    // An unset argument: make's assignment of the first such field fails.
    for (const char* args : {"[()]", "[1 ()]", "[1 2 () ()]", "[1 2 3 ()]", "[(log-it 1) () (log-it 2)]"})
        for (const char* shape : around) {
            std::string code(shape);
            code.replace(code.find("%s"), 2, std::string("cause-error 'script 'invalid-arg ") + args);
            same_both_ways("clear log reduce [" + code + " mold log]");
        }
    // The exits of the caller's code leave through it.
    same_both_ways("g: func [] [cause-error 'user 'message [\"a\" return 5]] report [g]");
    same_both_ways("report [loop 2 [cause-error 'user 'message [break]]]");
    same_both_ways("report [catch [cause-error 'user 'message [throw 4]]]");
    // A fallback to the Kel body (an unknown id) leaves the intrinsic on.
    EXPECT_TRUE(intrinsics::live[intrinsics::CAUSE_ERROR]);
}

TEST_F(Intrinsics, AnEditedBodyRunsAsEdited) {
    // Writing into a body turns its intrinsic off for good: the edited Kel
    // body runs, plans on and off alike.
    in_child_process([] {
        EXPECT_EQ(formed(run("rejoin [\"a\" 1]")), "a1");
        run("insert body-of :rejoin bind [block: append copy block \"!\"] third body-of :rejoin");
        EXPECT_FALSE(intrinsics::live[intrinsics::REJOIN]);
        EXPECT_EQ(formed(run("rejoin [\"a\" 1]")), "a1!");
        run("bind body-of :split context [parse: func [a b] ['parsed]]");
        EXPECT_FALSE(intrinsics::live[intrinsics::SPLIT]);
        EXPECT_EQ(formed(run("split \"a,b\" #\",\"")), "parsed");
        EXPECT_TRUE(intrinsics::live[intrinsics::COLLECT]);
        // cause-error's spec block, which make rebinds, is checked at each
        // call: an edited one runs as edited.
        EXPECT_EQ(formed(run("e: try [cause-error 'user 'message [1 2]] e/arg1")), "1");
        run("original: copy last body-of :cause-error"
            " change at last body-of :cause-error 5"
            " bind [arg1: reverse copy args] first body-of :cause-error");
        EXPECT_EQ(formed(run("e: try [cause-error 'user 'message [1 2]] e/arg1")), "2 1");
        // Put back as it was, then written again, and again: the check that
        // the block is unchanged is not kept across any of those writes.
        run("change last body-of :cause-error original");
        for (int turn = 0; turn < 2; ++turn)
            EXPECT_EQ(formed(run("e: try [cause-error 'user 'message [1 2]] e/arg1")), "1");
        run("poke last body-of :cause-error 8 2");
        EXPECT_EQ(formed(run("e: try [cause-error 'user 'message [1 2]] e/arg1")), "2");
        run("poke last body-of :cause-error 8 1");
        EXPECT_EQ(formed(run("e: try [cause-error 'user 'message [1 2]] e/arg1")), "1");
        run("append last body-of :cause-error [arg3: 3]");
        EXPECT_EQ(formed(run("e: try [cause-error 'user 'message [1 2]] e/arg3")), "3");
    });
}

}  // namespace
}  // namespace kel::test
