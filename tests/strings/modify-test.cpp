// string! append, insert and change: each unit width against each, code
// points, tags, formed values, /part, /dup, /only, and text taken from the
// target's own series on the in-place and the growth paths.
#include "runtime/datatypes/series.h"
#include "tests/strings/strings-fixture.h"

namespace kel::test {
namespace {

// Tests string::append_insert and string::change through run. run holds the target and value,
// packs part, only and dup into AppendOptions, and returns the result cell. The tests read the
// result's data1 as the position it is left at. Part -1 and dup 1 mean no /part and a single copy,
// and the APPEND op is passed as the append flag. roomy grows a string's buffer by 64 units of its
// width so that writes fit without growing. This lets the tables run on both the in-place and the
// growing path.
struct StringModify : StringActions {
    enum Op { APPEND, INSERT, CHANGE };
    Cell run(Op op, const Cell& s, const Cell& value, int32_t part = -1, int32_t dup = 1, bool only = false) {
        Cell& series = hold(s);
        Cell& v = hold(value);
        Cell& out = hold(make_unset());
        AppendOptions o{part, only, dup};
        if (op == CHANGE)
            string::change(&out, &series, &v, o);
        else
            string::append_insert(&out, &series, &v, o, op == APPEND);
        return out;
    }
    // A string with room for 64 more units, so that writes stay in place.
    Cell& roomy(std::u32string_view cps, uint32_t unit) {
        Cell& s = text(cps, unit);
        SeriesBuffer* b = memory::buffer_of(cell_node(s));
        memory::expand_series(b, b->size + 64 * unit);
        return s;
    }
};

// The target's unit must reach the widest code point written. U+00E9 and U+03A9 need 2 and U+10000
// needs 4, while narrow text put into a wide target keeps the wide unit. With a block, /part 2
// takes two values of 12 34 56 to give "1234", while /part 3 with /only gives the three units
// "123".
TEST_F(StringModify, AppendTable) {
    struct Row {
        const char* what;
        std::u32string target;
        uint32_t target_unit;
        Cell value;
        int32_t part, dup;
        bool only;
        std::u32string expected;
        uint32_t unit;
    };
    Row rows[] = {
        {"strings", U"ab", 1, text(U"cd"), -1, 1, false, U"abcd", 1},
        {"dup", U"a", 1, text(U"xy"), -1, 3, false, U"axyxyxy", 1},
        {"part", U"a", 1, text(U"xyz"), 2, 1, false, U"axy", 1},
        {"two-byte source", U"ab", 1, text(U"\u03A9"), -1, 1, false, U"ab\u03A9", 2},
        {"four-byte source", U"ab", 1, text(U"\U00010000x"), -1, 1, false, U"ab\U00010000x", 4},
        {"one-byte source into four", U"\U00010000", 4, text(U"ab"), -1, 1, false, U"\U00010000ab", 4},
        {"one-byte source into two", U"\u03A9", 2, text(U"\u00E9b"), -1, 2, false, U"\u03A9\u00E9b\u00E9b", 2},
        {"char e9 widens", U"ab", 1, ch(0xE9), -1, 1, false, U"ab\u00E9", 2},
        {"char 10000", U"ab", 1, ch(0x10000), -1, 1, false, U"ab\U00010000", 4},
        {"char dup", U"a", 1, ch('z'), -1, 3, false, U"azzz", 1},
        {"tag", U"a", 1, text(U"b", 0, TYPE_TAG), -1, 1, false, U"a<b>", 1},
        {"tag part", U"a", 1, text(U"bc", 0, TYPE_TAG), 2, 1, false, U"a<b", 1},
        {"block", U"a", 1, block_of({integer(1), integer(2), text(U"b")}), -1, 1, false, U"a12b", 1},
        {"block part values", U"a", 1, block_of({integer(12), integer(34), integer(56)}), 2, 1, false, U"a1234", 1},
        {"block part only", U"a", 1, block_of({integer(12), integer(34), integer(56)}), 3, 1, true, U"a123", 1},
        {"block dup", U"a", 1, block_of({ch('x'), integer(7)}), -1, 2, false, U"ax7x7", 1},
        {"formed integer", U"a", 1, integer(-42), -1, 1, false, U"a-42", 1},
        {"empty", U"ab", 1, text(U""), -1, 1, false, U"ab", 1},
    };
    for (Row& r : rows) {
        Cell& s = text(r.target, r.target_unit);
        Cell out = run(APPEND, at(s, 1), r.value, r.part, r.dup, r.only);
        EXPECT_EQ(whole(s), r.expected) << r.what;
        EXPECT_EQ(unit_of(s), r.unit) << r.what;
        // Any append leaves the result at 0. When the text is unchanged, data1 stays 1.
        EXPECT_EQ(out.data1, r.expected == r.target ? 1u : 0u) << r.what << ": head 0 when anything was appended";
    }
}

// Appending U+00E9 widens "ab" to unit 2. series::poke writes the same code point at position 1
// and leaves unit 1.
TEST_F(StringModify, AppendedCharWidensWherePokeDoesNot) {
    Cell& appended = text(U"ab");
    run(APPEND, appended, ch(0xE9));
    EXPECT_EQ(unit_of(appended), 2u);
    Cell& poked = text(U"ab");
    Cell& out = hold(make_unset());
    Cell e9 = ch(0xE9);
    series::poke(&out, &poked, 1, &e9, nullptr);
    EXPECT_EQ(unit_of(poked), 1u);
    EXPECT_EQ(whole(poked), U"\u00E9b");
}

// head_after is the head plus the units inserted. "b" twice at 1 gives 3, and "123" cut by the
// budget at 1 gives 4.
TEST_F(StringModify, InsertTable) {
    struct Row {
        const char* what;
        std::u32string target;
        uint32_t target_unit;
        int32_t head;
        Cell value;
        int32_t part, dup;
        std::u32string expected;
        uint32_t unit;
        int32_t head_after;
    };
    Row rows[] = {
        {"head", U"abc", 1, 0, text(U"X"), -1, 1, U"Xabc", 1, 1},
        {"tail", U"abc", 1, 3, text(U"X"), -1, 1, U"abcX", 1, 4},
        {"dup", U"ac", 1, 1, text(U"b"), -1, 2, U"abbc", 1, 3},
        {"part", U"ad", 1, 1, text(U"bcz"), 2, 1, U"abcd", 1, 3},
        {"char 10000", U"ab", 1, 1, ch(0x10000), -1, 1, U"a\U00010000b", 4, 2},
        {"char e9", U"ab", 1, 1, ch(0xE9), -1, 1, U"a\u00E9b", 2, 2},
        {"wide into narrow", U"ab", 1, 1, text(U"\u03A9\u03A9"), -1, 1, U"a\u03A9\u03A9b", 2, 3},
        {"narrow into wide", U"\U00010000b", 4, 1, text(U"xy"), -1, 2, U"\U00010000xyxyb", 4, 5},
        {"block", U"ad", 1, 1, block_of({integer(1), integer(2)}), -1, 1, U"a12d", 1, 3},
        {"block budget", U"ad", 1, 1, block_of({integer(12), integer(34)}), 3, 1, U"a123d", 1, 4},
        {"block dup", U"ad", 1, 1, block_of({integer(1), ch('x')}), -1, 3, U"a1x1x1xd", 1, 7},
        {"tag in two-byte", U"ad", 2, 1, text(U"b", 0, TYPE_TAG), -1, 1, U"a<b>d", 2, 4},
        {"formed wide", U"ad", 1, 1, block_of({ch(0x3A9)}), -1, 1, U"a\u03A9d", 2, 2},
    };
    for (bool in_place : {false, true}) {
        for (Row& r : rows) {
            Cell& s = in_place ? roomy(r.target, r.target_unit) : text(r.target, r.target_unit);
            Cell out = run(INSERT, at(s, r.head), r.value, r.part, r.dup);
            EXPECT_EQ(whole(s), r.expected) << r.what << (in_place ? " in place" : " growing");
            EXPECT_EQ(unit_of(s), r.unit) << r.what;
            EXPECT_EQ(int32_t(out.data1), r.head_after) << r.what;
        }
    }
}

// change overwrites as many units as it writes, or exactly /part units when given. Part 3 replaces
// "abc" with "X", and part 0 only inserts. Under /dup, "X" twice overwrites "ab" to give "XXc".
// Part 4 at 1 removes "bcde" for "12", giving "a12f" with the result at 3.
TEST_F(StringModify, ChangeTable) {
    struct Row {
        const char* what;
        std::u32string target;
        int32_t head;
        Cell value;
        int32_t part, dup;
        std::u32string expected;
        int32_t head_after;
    };
    Row rows[] = {
        {"one", U"abc", 0, text(U"X"), -1, 1, U"Xbc", 1},
        {"longer", U"abc", 0, text(U"XYZW"), -1, 1, U"XYZW", 4},
        {"part", U"abcdef", 0, text(U"X"), 3, 1, U"Xdef", 1},
        {"part 0 inserts", U"abc", 0, text(U"XY"), 0, 1, U"XYabc", 2},
        {"dup", U"abc", 0, text(U"X"), -1, 2, U"XXc", 2},
        {"at tail", U"ab", 2, text(U"cd"), -1, 1, U"abcd", 4},
        {"integer", U"abc", 0, integer(12), -1, 1, U"12c", 2},
        {"block", U"abc", 0, block_of({integer(1), integer(2)}), -1, 1, U"12c", 2},
        {"block part", U"abcdef", 1, block_of({integer(1), integer(2)}), 4, 1, U"a12f", 3},
        {"block dup", U"abcdef", 1, block_of({integer(1)}), -1, 3, U"a111ef", 4},
        {"char widens", U"abc", 0, ch(0x3A9), -1, 1, U"\u03A9bc", 1},
        {"tag", U"abcdef", 1, text(U"x", 0, TYPE_TAG), -1, 1, U"a<x>ef", 4},
        {"wide text", U"abcdef", 2, text(U"\U00010000"), 2, 1, U"ab\U00010000ef", 3},
        // Nothing to repeat: the count of copies is never walked.
        {"empty text, any dup", U"abc", 0, text(U""), -1, INT32_MAX, U"abc", 0},
        {"empty formed text, any dup", U"abc", 1, block_of({}), -1, INT32_MAX, U"abc", 1},
    };
    for (bool in_place : {false, true}) {
        for (Row& r : rows) {
            // Every target here is unit 1, so "char widens" and "wide text" also check growth to a
            // wider unit.
            Cell& s = in_place ? roomy(r.target, 1) : text(r.target, 1);
            Cell out = run(CHANGE, at(s, r.head), r.value, r.part, r.dup);
            EXPECT_EQ(whole(s), r.expected) << r.what << (in_place ? " in place" : " growing");
            EXPECT_EQ(int32_t(out.data1), r.head_after) << r.what;
        }
    }
}

// Text taken from the target's own series is read as it stood before the
// call, on both paths and at every offset.
TEST_F(StringModify, SelfSourcedInsertAndChange) {
    for (bool in_place : {false, true}) {
        const char* path = in_place ? "in place" : "growing";
        Cell& s = in_place ? roomy(U"abcd", 1) : text(U"abcd", 1);
        // Inserting the text from position 2, "cd", at the head gives "cdabcd".
        run(INSERT, s, at(s, 2));
        EXPECT_EQ(whole(s), U"cdabcd") << path;

        for (int32_t target = 0; target <= 4; ++target) {
            for (int32_t source = 0; source <= 4; ++source) {
                Cell& t = in_place ? roomy(U"abcd", 1) : text(U"abcd", 1);
                std::u32string expected = U"abcd";
                // The expected text is built from the string as it stood, so inserting "abcd" from
                // source onward at target must match it whatever the overlap.
                expected.insert(size_t(target), U"abcd" + size_t(source));
                run(INSERT, at(t, target), at(t, source));
                EXPECT_EQ(whole(t), expected) << path << " insert at " << target << " from " << source;

                Cell& c = in_place ? roomy(U"abcdef", 2) : text(U"abcdef", 2);
                std::u32string text6 = U"abcdef";
                std::u32string src = text6.substr(size_t(source));
                std::u32string changed = text6;
                // change overwrites as many units as the source has, cut at the target's tail, and
                // runs on past it. Target 4 with source 0 on "abcdef" gives "abcd" + "abcdef".
                changed.replace(size_t(target), std::min(src.size(), text6.size() - size_t(target)), src);
                run(CHANGE, at(c, target), at(c, source));
                EXPECT_EQ(whole(c), changed) << path << " change at " << target << " from " << source;
            }
        }

        Cell& c = in_place ? roomy(U"abcdef", 1) : text(U"abcdef", 1);
        // Part 5 removes "abcde" although the source "cdef" lies inside it, leaving "cdef" + "f".
        run(CHANGE, c, at(c, 2), 5);
        EXPECT_EQ(whole(c), U"cdeff") << path << ": the source lies inside the removed range";

        Cell& d = in_place ? roomy(U"abcdef", 1) : text(U"abcdef", 1);
        // At 1, part 2 removes "bc" and writes the whole "abcdef" twice: "a" + "abcdefabcdef" +
        // "def".
        run(CHANGE, at(d, 1), d, 2, 2);
        EXPECT_EQ(whole(d), U"aabcdefabcdefdef") << path << ": a /dup of the whole series";
    }
}

// Text the target's own series gives at its tail is read where it lies:
// growing keeps what is before the tail in place.
TEST_F(StringModify, SelfSourcedAppend) {
    for (bool in_place : {false, true}) {
        for (uint32_t unit : {1u, 2u, 4u}) {
            const std::string path = std::string(in_place ? "in place" : "growing") + " unit " + std::to_string(unit);
            Cell& s = in_place ? roomy(U"abcd", unit) : text(U"abcd", unit);
            run(APPEND, s, s);
            EXPECT_EQ(whole(s), U"abcdabcd") << path;
            // The text from 6 of "abcdabcd" is "cd", and three copies of it are appended.
            run(APPEND, s, at(s, 6), -1, 3);
            EXPECT_EQ(whole(s), U"abcdabcdcdcdcd") << path;
            Cell& t = in_place ? roomy(U"xyz", unit) : text(U"xyz", unit);
            // Inserting "y" at the tail gives "xyzy". Changing at its tail with the whole string
            // twice then appends "xyzy" twice.
            run(INSERT, at(t, 3), at(t, 1), 1);
            run(CHANGE, at(t, 4), t, -1, 2);
            EXPECT_EQ(whole(t), U"xyzyxyzyxyzy") << path << ": insert and change at the tail";
        }
    }
}

// A length past the series limit (32-bit positions) is script/too-long,
// raised before anything is copied or grown: the target is left as it was,
// whether the text is another string's, the target's own or formed.
TEST_F(StringModify, LengthsPastTheSeriesLimitAreTooLong) {
    struct Row {
        const char* what;
        Op op;
        bool own;
        int32_t dup;
    };
    // Three units times 0x40000000 copies is far past INT32_MAX. INT32_MAX / 3 + 1 = 715827883
    // copies of three units is 2147483649, just one past it.
    const Row rows[] = {
        {"append", APPEND, false, 0x40000000},
        {"insert", INSERT, false, 0x40000000},
        {"change", CHANGE, false, 0x40000000},
        {"append of itself", APPEND, true, 0x40000000},
        {"insert of itself", INSERT, true, 0x40000000},
        {"change by itself", CHANGE, true, 0x40000000},
        {"append of itself, at the limit", APPEND, true, INT32_MAX / 3 + 1},
    };
    for (const Row& r : rows) {
        Cell& s = text(U"abc");
        Cell& other = text(U"xyz");
        EXPECT_EQ(error_of([&] { run(r.op, at(s, 1), r.own ? s : other, -1, r.dup); }), id(ErrorId::script_too_long))
            << r.what;
        EXPECT_EQ(whole(s), U"abc") << r.what;
        // The block formed as "123" is three units too, so the formed path meets the same limit,
        // and the target must still read "abc".
        EXPECT_EQ(error_of([&] { run(r.op, at(s, 1), block_of({integer(123)}), -1, r.dup); }),
                  id(ErrorId::script_too_long))
            << r.what << ", formed";
        EXPECT_EQ(whole(s), U"abc") << r.what << ", formed";
    }
}

}  // namespace
}  // namespace kel::test
