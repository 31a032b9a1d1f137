// string! find, select and path access.
#include "runtime/datatypes/actions.h"
#include "runtime/datatypes/symbol.h"
#include "runtime/datatypes/word.h"
#include "tests/strings/strings-fixture.h"

namespace kel::test {
namespace {

// Tests string::find and string::select across refinements, unit widths, bitsets, vectors and
// words, and string::eval_path get and set. The find helper holds its inputs and runs string::find
// into an unset cell. It turns the answer into a 1-based position, with 0 when the result is none.
// A found result must keep the searched cell's type and node, so only its position in data1 may
// differ. select returns the raw result, whose data2 the tests read as the code point after the
// match. bitset sets bits most significant first within each byte and can set the COMPLEMENT flag.
struct StringFind : StringActions {
    // The 1-based position found, or 0 for none.
    int32_t find(const Cell& s, const Cell& value, const FindOptions& o = {}) {
        Cell& series = hold(s);
        Cell& v = hold(value);
        Cell& out = hold(make_unset());
        string::find(&out, &series, &v, o);
        if (type_of(out) == TYPE_NONE) return 0;
        EXPECT_EQ(type_of(out), type_of(s));
        EXPECT_EQ(cell_node(out), cell_node(s));
        return int32_t(out.data1) + 1;
    }
    Cell select(const Cell& s, const Cell& value, const FindOptions& o = {}) {
        Cell& series = hold(s);
        Cell& v = hold(value);
        Cell& out = hold(make_unset());
        string::select(&out, &series, &v, o);
        return out;
    }
    // A bitset! made by its byte layout: bit i in byte i >> 3 under 0x80 >> (i & 7).
    Cell& bitset(std::initializer_list<uint32_t> members, uint32_t bytes, bool complemented) {
        NodeId n = memory::alloc_bytes_filled(bytes, 0);
        SeriesBuffer* b = memory::buffer_of(n);
        b->tail = b->offset + bytes;
        for (uint32_t m : members) b->head_ptr()[m >> 3] |= uint8_t(0x80u >> (m & 7));
        if (complemented) b->flags |= series_flag::COMPLEMENT;
        return hold(Cell{TYPE_BITSET, 0, n, 0});
    }
};

// Each FindOptions starts default-built and gets only the fields its name says. /skip and /part
// point at held integer cells, and part_pos at a held cell of abcabc.
TEST_F(StringFind, RefinementTable) {
    Cell& abcabc = text(U"abcabc");
    Cell& bc = text(U"bc");
    Cell& b = text(U"b");
    Cell& upper = text(U"ABC");
    struct Row {
        const char* what;
        Cell series;
        Cell value;
        FindOptions o;
        int32_t expected;
    };
    FindOptions plain, tail, last, last_tail, cased, match, match_tail, reverse, skip2, skip0, part2, part_pos;
    tail.tail = true;
    last.last = true;
    last_tail.last = last_tail.tail = true;
    cased.case_sensitive = true;
    match.match = true;
    match_tail.match = match_tail.tail = true;
    reverse.reverse = true;
    Cell& two = hold(integer(2));
    Cell& zero = hold(integer(0));
    skip2.skip = &two;
    skip0.skip = &zero;
    part2.part = &two;
    Cell& pos5 = hold(at(abcabc, 4));
    part_pos.part = &pos5;
    Cell& a1b2c3 = text(U"a1b2c3");
    Cell& xabc = text(U"xabc");
    Cell& abcdef = text(U"abcdef");
    // For "abcabc" and "bc": plain finds 2, /tail answers just past the match at 4, /last finds
    // the later copy at 5, and /last /tail gives 7. /match needs the match at the head, and with
    // /tail gives 4, past "ABC". /skip 2 tests every second unit, so "b" at 3 in "a1b2c3" is found
    // but "2" at 4 is not. A /part position in the same series ends the search: "ca" fits before
    // it and is found at 3, while "cab" runs across it and is not. An integer is searched by its
    // formed text, and an empty pattern never matches.
    const Row rows[] = {
        {"plain", abcabc, bc, plain, 2},
        {"tail", abcabc, bc, tail, 4},
        {"last", abcabc, bc, last, 5},
        {"last tail", abcabc, bc, last_tail, 7},
        {"folded", abcabc, upper, plain, 1},
        {"case", abcabc, upper, cased, 0},
        {"match", abcdef, upper, match, 1},
        {"match tail", abcdef, upper, match_tail, 4},
        {"match elsewhere", xabc, upper, match, 0},
        {"reverse at head", abcabc, b, reverse, 0},
        {"reverse from middle", at(abcabc, 3), b, reverse, 2},
        {"reverse char", at(abcabc, 4), ch('c'), reverse, 3},
        {"skip 2", a1b2c3, b, skip2, 3},
        {"skip 2 misses odd", a1b2c3, text(U"2"), skip2, 0},
        {"part count", abcabc, text(U"ca"), part2, 0},
        {"part count fits", abcabc, b, part2, 2},
        {"part position", abcabc, text(U"ab"), part_pos, 1},
        {"part position excludes", at(abcabc, 1), text(U"cab"), part_pos, 0},
        {"part position includes", at(abcabc, 1), text(U"ca"), part_pos, 3},
        {"char", abcabc, ch('C'), plain, 3},
        {"char case", abcabc, ch('C'), cased, 0},
        {"char tail", abcabc, ch('c'), tail, 4},
        {"formed integer absent", text(U"abc"), integer(1), plain, 0},
        {"formed integer", text(U"a1c"), integer(1), plain, 2},
        {"empty pattern", abcabc, text(U""), plain, 0},
        {"empty pattern last", abcabc, text(U""), last, 0},
        {"wide text, narrow pattern", text(U"x\u03A9yz"), text(U"YZ"), plain, 3},
        {"narrow text, wide pattern", abcabc, text(U"\u03A9"), plain, 0},
        {"at the tail", at(abcabc, 6), b, plain, 0},
    };
    for (const Row& r : rows) EXPECT_EQ(find(r.series, r.value, r.o), r.expected) << r.what;
    // A /skip of 0 raises script_out_of_range rather than searching.
    EXPECT_EQ(error_of([&] { find(a1b2c3, b, skip0); }), id(ErrorId::script_out_of_range));
    // A /part position must belong to the searched series; one from another string raises
    // script_invalid_refine_arg.
    Cell& other = text(U"abc");
    FindOptions foreign;
    foreign.part = &other;
    EXPECT_EQ(error_of([&] { find(abcabc, b, foreign); }), id(ErrorId::script_invalid_refine_arg));
    // The /any and /with refinements raise internal_not_done.
    FindOptions any, with;
    any.any = true;
    with.with = &b;
    EXPECT_EQ(error_of([&] { find(abcabc, b, any); }), id(ErrorId::internal_not_done));
    EXPECT_EQ(error_of([&] { find(abcabc, b, with); }), id(ErrorId::internal_not_done));
}

// A text pattern is read in place whatever the units of the text and the
// pattern: every pair of widths, with and without folding, forward and
// backward, for a pattern long enough to take the vector filter, a match at
// the very end, a pattern longer than the text, and letters past ASCII whose
// upper case lies in another unit width (ÿ and Ÿ, µ and Μ).
TEST_F(StringFind, PatternsOfEveryWidth) {
    struct Row {
        std::u32string text, pattern;
        int32_t folded, cased, last;  // find, find/case, find/last (1-based, 0: none)
    };
    const std::u32string long_text = U"ab-ab-ab-ab-ab-ab-ab-ab-ab-ab-ab-ab-ab-ab-ab-ab-ab-ab-ab-ab-xy";
    // The first pattern ends the 62-unit text, starting at 62 - 23 + 1 = 40. The folded "AB-"
    // pattern of 23 units matches first at 1. Its last match starts at 37, since a start at 40
    // would run into "xy". In "a\U0001F600b\U0001F600B" the folded search and /last also accept
    // the capital B at 4.
    const Row rows[] = {
        {long_text, U"ab-ab-ab-ab-ab-ab-ab-xy", 40, 40, 40},  // at the very end, after many near-matches
        {long_text, U"AB-AB-AB-AB-AB-AB-AB-AB", 1, 0, 37},
        {U"abc", U"abcd", 0, 0, 0},  // longer than the text
        {U"xxÿµyy", U"ŸΜ", 3, 0, 3},  // ÿµ folded: ŸΜ
        {U"xxŸΜyy", U"ÿµ", 3, 0, 3},
        {U"étÉ", U"ÉTé", 1, 0, 1},
        {U"a😀b😀B", U"😀b", 2, 2, 4},
    };
    FindOptions cased, last;
    cased.case_sensitive = true;
    last.last = true;
    for (const Row& r : rows) {
        for (uint32_t text_unit : {0u, 2u, 4u}) {
            for (uint32_t pattern_unit : {0u, 2u, 4u}) {
                // Two-byte units cannot hold a code point past U+FFFF.
                auto fits = [](const std::u32string& s, uint32_t unit) {
                    for (char32_t c : s)
                        if (unit == 2 && c > 0xFFFF) return false;
                    return true;
                };
                // Only unit 2 rejects anything, so the row with U+1F600 runs at units 0 and 4
                // alone.
                if (!fits(r.text, text_unit) || !fits(r.pattern, pattern_unit)) continue;
                Cell& t = text(r.text, text_unit);
                Cell& p = text(r.pattern, pattern_unit);
                std::string what = "row " + std::to_string(&r - rows) + ", units " + std::to_string(text_unit) + "/" +
                    std::to_string(pattern_unit);
                EXPECT_EQ(find(t, p), r.folded) << what;
                EXPECT_EQ(find(t, p, cased), r.cased) << what;
                EXPECT_EQ(find(t, p, last), r.last) << what;
            }
        }
    }
}

TEST_F(StringFind, Bitsets) {
    Cell& s = text(U"xyz\u0100!");
    Cell& yz = bitset({'y', 'z'}, 16, false);
    EXPECT_EQ(find(s, yz), 2);
    Cell& not_yz = bitset({'x', 'y', 'z'}, 16, true);  // complemented: members are what is absent
    // The bytes say x, y, z are in; the complement flag answers for code points
    // beyond the bitset's 128 bits, so U+0100 matches.
    EXPECT_EQ(find(s, not_yz), 1);
    Cell& small = bitset({}, 16, true);
    EXPECT_EQ(find(s, small), 4) << "code point 0x100 lies beyond 128 bits: the complement flag answers";
    Cell& plain_small = bitset({'!'}, 16, false);
    EXPECT_EQ(find(s, plain_small), 5);
    FindOptions last;
    last.last = true;
    EXPECT_EQ(find(s, yz, last), 3);
}

// select answers the code point after the match in data2. It answers none when the match ends the
// text or the pattern is empty. Text patterns fold, so "A=" matches "a=" and gives 'b'.
TEST_F(StringFind, SelectAnswersTheUnitAfterTheMatch) {
    Cell& s = text(U"a=b");
    EXPECT_EQ(select(s, ch('=')).data2, uint32_t('b'));
    EXPECT_EQ(type_of(select(s, ch('b'))), TYPE_NONE) << "a match at the last unit has nothing after it";
    EXPECT_EQ(select(s, text(U"A=")).data2, uint32_t('b'));
    EXPECT_EQ(type_of(select(s, text(U""))), TYPE_NONE);
    Cell& tagged = text(U"x<b>y");
    Cell& tag = text(U"b", 0, TYPE_TAG);
    // The formed tag "<b>" starts at 2, and select reads 'y' after its closing bracket.
    EXPECT_EQ(find(tagged, tag), 2) << "a tag! is searched with its brackets";
    EXPECT_EQ(select(tagged, tag).data2, uint32_t('y')) << "select steps past the whole formed tag";
}

// An integer key reads the unit at that 1-based position, '=' at 2. A text key is searched, and
// the unit after its match is read or written. So key "=" turns 'b' into 'c', and key "ke"
// addresses 'y'.
TEST_F(StringFind, PathGetAndSetAddressTheSameUnit) {
    Cell& s = text(U"a=b");
    Cell& out = hold(make_unset());
    PathStep step;
    Cell two = integer(2);
    string::eval_path(&out, &s, &two, nullptr, step);
    EXPECT_EQ(out.data2, uint32_t('='));
    Cell eq = ch('='), c = ch('c');
    string::eval_path(&out, &s, &eq, &c, step);
    EXPECT_EQ(whole(s), U"a=c");

    // A key of two code points: the set writes where the get reads.
    Cell& key = text(U"key");
    Cell& ke = text(U"ke");
    string::eval_path(&out, &key, &ke, nullptr, step);
    EXPECT_EQ(out.data2, uint32_t('y'));
    Cell x = ch('X');
    string::eval_path(&out, &key, &ke, &x, step);
    EXPECT_EQ(whole(key), U"keX");

    // A word key raises script_invalid_path. A key that is absent when setting raises
    // script_bad_path_set. A key matching the last unit raises script_out_of_range, as nothing
    // follows it.
    Cell word{TYPE_WORD, 0, 1, 0};
    EXPECT_EQ(error_of([&] { string::eval_path(&out, &s, &word, nullptr, step); }), id(ErrorId::script_invalid_path));
    Cell& absent = text(U"q");
    EXPECT_EQ(error_of([&] { string::eval_path(&out, &s, &absent, &x, step); }), id(ErrorId::script_bad_path_set));
    Cell& last = text(U"c");
    EXPECT_EQ(error_of([&] { string::eval_path(&out, &s, &last, &x, step); }), id(ErrorId::script_out_of_range))
        << "nothing after the match to set";
}

}  // namespace
}  // namespace kel::test

namespace kel::test {
namespace {

// Answers index 2 when it lies in the range from low up to but not including high, else -1, and
// ignores the other arguments.
int64_t found_at_two(const Cell&, const Cell&, int64_t low, int64_t high, int64_t, bool, bool) {
    return low <= 2 && 2 < high ? 2 : -1;
}

// A vector is searched only through string::services().vector_find. With the hook cleared, find
// raises internal_not_done. With found_at_two installed, the 0-based index 2 comes back as 3, and
// as 4 with /tail, one past it.
TEST_F(StringFind, VectorsGoThroughTheirHook) {
    NodeId n = memory::alloc_series(4, 4, 0);
    memory::buffer_of(n)->tail += 16;
    Cell& vector = hold(Cell{TYPE_VECTOR, 0, n, TYPE_INTEGER});
    Restore<decltype(string::Services::vector_find)> put_back(string::services().vector_find);
    string::services().vector_find = nullptr;  // the vector module installs its own at start-up
    EXPECT_EQ(error_of([&] { find(vector, integer(3)); }), id(ErrorId::internal_not_done));
    string::services().vector_find = found_at_two;
    EXPECT_EQ(find(vector, integer(3)), 3);
    FindOptions tail;
    tail.tail = true;
    EXPECT_EQ(find(vector, integer(3), tail), 4);
}

}  // namespace
}  // namespace kel::test

namespace kel::test {
namespace {

// A word is searched by its symbol's spelling, folded unless /case, so "print" finds "PRINT" at 5.
// select then reads '=' after all five units.
TEST_F(StringFind, AWordIsSearchedByItsSpelling) {
    Cell& s = text(U"say PRINT=1");
    Cell& w = hold(word::make(symbol::make("print")));
    EXPECT_EQ(find(s, w), 5);
    FindOptions cased;
    cased.case_sensitive = true;
    EXPECT_EQ(find(s, w, cased), 0);
    EXPECT_EQ(select(s, w).data2, uint32_t('=')) << "select steps past the spelling";
}

}  // namespace
}  // namespace kel::test
