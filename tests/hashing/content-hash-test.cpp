// content_hash: values their comparison takes as equal hash alike, typical
// distinct values hash apart, and values that contain themselves end.
// The values are made by Kel code run on the boot library.
#include <string>
#include <unordered_set>

#include "runtime/datatypes/block.h"
#include "runtime/hashing/content-hash.h"
#include "runtime/hashing/hashtable-buckets.h"
#include "tests/hashing/kel-values-fixture.h"
#include "tests/support.h"

namespace kel::test {
namespace {

// Fixture over KelValues, which supplies `run` and `scaled`; the helpers read a block from its
// head, whose offset into the node's cell buffer is held in `data1`, so a block made by `next`
// starts later than its buffer does.
struct ContentHash : KelValues {
    // The cells of a block from its head.
    static const Cell* cells(const Cell& block) {
        // Skips the cells before the head: for `next [0 1 "a" #"c"]` the head offset is 1, so the
        // returned pointer's first cell is 1, not 0.
        return memory::buffer_of(cell_node(block))->cells() + int32_t(block.data1);
    }
    static int64_t length(const Cell& block) {
        // Counts cells from the head to the buffer's end, with the same int32_t reading of `data1`
        // as `cells`: a buffer of 4 cells with head 1 gives 3.
        return int64_t(memory::buffer_of(cell_node(block))->cell_count()) - int32_t(block.data1);
    }
    // Two values count as equal when either comparison mode answers 0, the match result of
    // `compare_cells`.
    static bool equal(const Cell& a, const Cell& b) {
        using hashtable::detail::compare_cells;
        // A pair that only one of the two modes takes as equal still counts, and a distinct pair
        // must fail both modes.
        return compare_cells(a, b, COMP_EQUAL) == 0 || compare_cells(a, b, COMP_STRICT_EQUAL) == 0;
    }
};

// One test pair, with a name used only in failure messages and Kel code whose answer is a block of
// the two values.
struct Case {
    const char* what;
    const char* code;  // a block of the two values
};

// Pairs of one type that compare as equal, with other identities and other
// bits: each pair must hash alike.
const Case EQUAL_PAIRS[] = {
    {"a block and its copy", "b: [1 \"alice\" 42.5 x #\"c\"] reduce [b copy b]"},
    {"a block and one whose head is later", "reduce [[1 \"a\" #\"c\"] next [0 1 \"a\" #\"c\"]]"},
    {"integer and float cells", "[[1 2.5 3] [1.0 250% 3.0]]"},
    {"floats within the tolerance", "[[1.0 0.1] [1.0000000000000002 0.10000000000000002]]"},
    {"a first number across a grain's edge", "[[1 \"x\"] [0.9999999999999999 \"x\"]]"},
    {"a later number across a grain's edge",
     "e: 1 + power 2 -37 reduce [reduce [2024 e] reduce [2024 e - power 2 -52]]"},
    {"every number across a grain's edge",
     "e: 1 + power 2 -37 b: e - power 2 -52 reduce [reduce [e b e b] reduce [b e b e]]"},
    {"a time and a point across their grains' edges",
     "t: 32768 + power 2 -22 a: 1 + power 2 -14 reduce [reduce [to time! t as-point2D a 2] "
     "reduce [to time! t - power 2 -37 as-point2D a - power 2 -23 2]]"},
    {"a map's value across a grain's edge", "reduce [make map! [a 1.0 b 2] make map! [b 2 a 0.9999999999999999]]"},
    {"text ignoring case", "[[\"abc\" \"Straße\" <Tag>] [\"ABC\" \"STRAßE\" <tAG>]]"},
    {"text beyond ASCII ignoring case", "[[\"été\" \"Ωμέγα\"] [\"ÉTÉ\" \"ΩΜΈΓΑ\"]]"},
    {"long text differing in case in the middle",
     "s: append/dup copy \"\" \"ab\" 100 reduce [reduce [s] reduce [uppercase copy s]]"},
    {"word kinds and letter case", "[[a b: :c 'd] [A B C D]]"},
    {"a refinement and a word", "[[/a] [a]]"},
    {"nested blocks", "[[[1 \"x\"] [y [z \"q\" [#\"w\"]]]] [[1.0 \"X\"] [Y [Z \"Q\" [#\"w\"]]]]]"},
    {"a block and its deep copy", "b: [[1 \"x\"] [y [z [\"q\"]]]] reduce [b copy/deep b]"},
    {"paren!", "reduce [to paren! [1 \"a\"] to paren! [1.0 \"A\"]]"},
    {"path!", "reduce [to path! [a b] to path! [A B]]"},
    {"set-path! from a later head", "reduce [to set-path! [a b] next to set-path! [z a b]]"},
    {"hash!", "reduce [make hash! [1 \"a\" b] make hash! [1.0 \"A\" B]]"},
    {"one moment in two zones", "[[1-Jan-2020/10:00+2:00] [1-Jan-2020/8:00]]"},
    {"times within the tolerance", "reduce [[1:00] reduce [1:00 + 0:00:00.000000000001]]"},
    {"money with and without a currency", "[[$1 $0] [USD$1 -$0]]"},
    {"objects made alike",
     "reduce [make object! [a: 1 b: \"x\" c: [1 \"q\"]] make object! [a: 1.0 b: \"X\" c: [1 \"Q\"]]]"},
    {"an object and one made from it", "o: make object! [a: 1 b: [x]] reduce [o make o []]"},
    {"maps with pairs put in other orders", "reduce [make map! [a 1 b \"x\" 3 4] make map! [3 4 b \"X\" a 1]]"},
    {"a map with a removed pair", "m: make map! [a 1 b 2 c 3] remove/key m 'b reduce [m make map! [c 3 a 1]]"},
    {"maps past the size scanned without a table",
     "m1: make map! [] repeat i 20 [put m1 i form i] m2: make map! [] repeat i 20 [put m2 21 - i form 21 - i] "
     "reduce [m1 m2]"},
    {"map values equal across types",
     "reduce [make map! reduce ['a 1 'b \"abc\" 'c 2x3 'd 1.5] "
     "make map! reduce ['a #\"^A\" 'b <ABC> 'c as-point2D 2 3 'd 150%]]"},
    {"map text keys ignoring case", "reduce [make map! [\"Key\" 1] make map! [\"KEY\" 1]]"},
    {"maps in blocks", "reduce [reduce [make map! [a [1 \"x\"]]] reduce [make map! [a [1.0 \"X\"]]]]"},
    {"errors made alike",
     "f: func [x] [make error! [type: 'script id: 'invalid-arg arg1: x]] reduce [f \"x\" f \"X\"]"},
    {"errors raised alike", "g: func [x] [try [cause-error 'script 'invalid-arg reduce [x]]] reduce [g 'a g 'a]"},
    {"images alike",
     "reduce [make image! [2x2 #{0102030405060708090A0B0C}] make image! [2x2 #{0102030405060708090A0B0C}]]"},
    {"an image and itself at another position", "i: make image! [2x1 #{FF000000FF00}] reduce [i next i]"},
    {"a block holding itself and its copy", "b: [1 \"a\"] append/only b b reduce [b copy b]"},
    {"a map holding itself and its copy", "m: make map! [n 1] put m 'self m reduce [m copy m]"},
    {"an object holding itself and one made from it", "o: make object! [me: none n: 1] o/me: o reduce [o make o []]"},
};

// The two values of a case's block: of one type, compared as `equal` says.
std::pair<Cell, Cell> pair_of(const Case& c, bool equal_expected) {
    using T = ContentHash;
    // The code runs on its own, without a prelude; each case sets up whatever words it needs, such
    // as `e`, `m` or `f`.
    const Cell& pair = T::run(c.code);
    EXPECT_EQ(type_of(pair), TYPE_BLOCK) << c.what;
    // The reads of cells 0 and 1 below rely on the block holding exactly two values; EXPECT
    // records a failure but does not stop the test.
    EXPECT_EQ(T::length(pair), 2) << c.what;
    // Both cells are copied out of the block into locals, and those copies are what the hashing
    // steps are given.
    Cell a = T::cells(pair)[0], b = T::cells(pair)[1];
    EXPECT_EQ(type_of(a), type_of(b)) << c.what;
    // Trying both argument orders keeps an order-dependent comparison from failing an equal case;
    // for a distinct case, neither order may compare equal.
    EXPECT_EQ(T::equal(a, b) || T::equal(b, a), equal_expected) << c.what << ": the values compare otherwise";
    return {a, b};
}

// Whether a lookup of a probes the hash b is put under (a's own, or one
// with some of its numbers near a grain's edge in the next grain).
bool met_from(const Cell& a, const Cell& b) {
    // Collects every hash a lookup of `a` would probe: `a`'s own hash and, when some of its
    // numbers lie near a grain's edge, hashes using the neighbouring grain.
    hashtable::ContentHashes hashes;
    hashtable::content_hashes(a, hashes);
    // Every value in these cases is expected to leave `unsettled` false.
    EXPECT_FALSE(hashes.unsettled);
    // `b` is stored under its single primary hash, so that is the one to look for among `a`'s
    // probes.
    uint32_t h = hashtable::content_hash(b);
    // Only the first `count` entries are filled; with a count of 0 the loop is skipped and the
    // answer is false.
    for (uint32_t k = 0; k < hashes.count; ++k)
        if (hashes.hash[k] == h) return true;
    return false;
}

TEST_F(ContentHash, EqualValuesHashAlike) {
    for (const Case& c : EQUAL_PAIRS) {
        auto [a, b] = pair_of(c, true);
        // Both directions are required because a lookup may start from either value. For 1 and
        // 0.9999999999999999, which lie in neighbouring grains, the two primary hashes can differ,
        // so one side's extra probes must reach the other's hash.
        EXPECT_TRUE(met_from(a, b) && met_from(b, a)) << c.what;
    }
}

// Typical values that differ in one place: each pair should hash apart.
const Case DISTINCT_PAIRS[] = {
    {"rows of several types", "[[1 \"alice\" 42.5] [2 \"bob\" 17.0]]"},
    {"rows differing in a string", "[[\"alice\" 1] [\"alicf\" 1]]"},
    {"rows differing in their first number", "[[1 \"x\" 0.5] [2 \"x\" 1.0]]"},
    {"rows differing in a later number", "[[2024 \"store\" 0.25] [2024 \"store\" 0.5]]"},
    {"rows differing in a time", "[[\"Ann\" 10:00:01] [\"Ann\" 10:00:02]]"},
    {"rows differing in a date's time", "[[\"Ann\" 1-Jan-2024/10:00:01] [\"Ann\" 1-Jan-2024/10:00:02]]"},
    {"rows differing in a point's axis",
     "reduce [reduce [\"p\" as-point2D 0.001 5] reduce [\"p\" as-point2D 0.002 5]]"},
    {"rows differing in money", "[[\"x\" $1.10] [\"x\" $1.20]]"},
    {"rows differing in the 70th of 80 cells",
     "a: append/dup copy [] 0 80 b: copy a poke a 70 1 poke b 70 2 reduce [a b]"},
    {"paths differing in their middle",
     "[[\"/home/user/projects/p10001/src/components/main.c\"] [\"/home/user/projects/p10002/src/components/main.c\"]]"},
    {"texts differing in their middle",
     "s: append/dup copy \"\" \"ab\" 100 t: copy s poke t 100 #\"z\" reduce [reduce [s] reduce [t]]"},
    {"objects differing in their second field", "reduce [make object! [a: 1 b: 1] make object! [a: 1 b: 2]]"},
    {"maps differing in one of two values", "reduce [make map! [a 1 b 1] make map! [a 2 b 1]]"},
    {"maps differing in a float value", "reduce [make map! [a 0.25] make map! [a 0.5]]"},
    {"maps of many pairs differing in one",
     "m1: make map! [] m2: make map! [] repeat i 40 [put m1 i i put m2 i either i = 33 [0] [i]] reduce [m1 m2]"},
    {"rows of numbers alone", "[[1 2] [3 4]]"},
    {"objects differing in their first number", "reduce [make object! [a: 1 b: \"x\"] make object! [a: 2 b: \"x\"]]"},
    {"maps differing in the value of one key", "reduce [make map! [a 1] make map! [a 2]]"},
    {"rows differing in the last letter of a long string",
     "s: append/dup copy \"\" \"ab\" 100 reduce [reduce [append copy s \"x\"] reduce [append copy s \"y\"]]"},
    {"rows differing in a word", "[[a b] [a c]]"},
    {"rows differing in a char", "[[#\"a\" 1] [#\"b\" 1]]"},
    {"rows differing in a date", "[[1-Jan-2020] [2-Jan-2020]]"},
    {"rows differing in order", "[[1 \"x\"] [\"x\" 1]]"},
    {"rows differing in length", "[[1 \"x\"] [1 \"x\" 1]]"},
    {"rows differing in a nested string", "[[[1 \"a\"]] [[1 \"b\"]]]"},
    {"rows differing two levels down", "[[[[\"a\"]]] [[[\"b\"]]]]"},
    {"objects differing in a field's value", "reduce [make object! [a: \"x\"] make object! [a: \"y\"]]"},
    {"objects differing in a field's word", "reduce [make object! [a: 1] make object! [b: 1]]"},
    {"maps differing in a value", "reduce [make map! [a \"x\" b 1] make map! [a \"y\" b 1]]"},
    {"maps differing in a key", "reduce [make map! [a 1 b 2] make map! [a 1 c 2]]"},
    {"maps with values swapped between keys", "reduce [make map! [a 1 b \"x\"] make map! [a \"x\" b 1]]"},
    {"errors of one id differing in an argument",
     "f: func [x] [make error! [type: 'script id: 'invalid-arg arg1: x]] reduce [f \"x\" f \"y\"]"},
    {"images differing in a pixel", "reduce [make image! [2x1 #{FF000000FF00}] make image! [2x1 #{FF000000FF01}]]"},
};

TEST_F(ContentHash, TypicalDistinctValuesHashApart) {
    for (const Case& c : DISTINCT_PAIRS) {
        auto [a, b] = pair_of(c, false);
        // Only primary hashes are compared here, never the extra near-edge probes: one pair
        // differing in a single place must land under different hashes.
        EXPECT_NE(hashtable::content_hash(a), hashtable::content_hash(b)) << c.what;
    }
}

// 16,000 rows of each kind (fewer when every allocation collects), as the
// set operations meet them: their hashes are distinct but for a chance few,
// and hashing them allocates nothing.
TEST_F(ContentHash, ManyRowsSpreadWithoutAllocating) {
    // The row count is made a string once so it can be spliced into each Kel program; `std::stoll`
    // turns it back into a number for the length check below.
    const std::string n = std::to_string(scaled(16000, 400));
    // Each program collects `n` values of one shape that differ only where `i` enters, often deep
    // inside or in a field that is not the first one.
    const std::string rows[] = {
        "collect [repeat i " + n + " [keep/only reduce [i rejoin [\"name-\" i] i * 1.5]]]",
        "collect [repeat i " + n + " [keep make object! [id: i name: rejoin [\"name-\" i]]]]",
        "collect [repeat i " + n + " [keep make map! reduce ['id i 'name rejoin [\"name-\" i]]]]",
        "collect [repeat i " + n + " [keep make error! [type: 'script id: 'invalid-arg arg1: form i]]]",
        "collect [repeat i " + n + " [keep/only reduce [reduce [1 form i] 'x]]]",
        // Everyday rows that share all but one field deep inside.
        "collect [repeat i " + n + " [keep/only reduce [2024 \"store\" i * 0.25]]]",
        "collect [repeat i " + n + " [keep/only reduce [1 i]]]",
        "collect [repeat i " + n + " [keep/only reduce [\"Ann\" 10:00 + to time! i]]]",
        "collect [repeat i " + n + " [keep/only reduce [\"Ann\" 1-Jan-2024/10:00 + to time! i]]]",
        "collect [repeat i " + n + " [keep/only reduce [\"p\" as-point2D i * 0.001 5.0]]]",
        "collect [repeat i " + n + " [keep/only reduce [rejoin [\"/home/user/p\" 10000 + i \"/src/main.c\"]]]]",
        "collect [repeat i " + n + " [keep make object! [a: 1 b: i]]]",
        "collect [repeat i " + n + " [keep make map! reduce ['a i 'b 1]]]",
        "collect [repeat i " + n + " [keep/only r: append/dup copy [] 0 80 poke r 70 i]]",
    };
    // Every program is run and hashed separately, so a failure message names the row shape whose
    // hashes collided or allocated.
    for (const std::string& code : rows) {
        const Cell& block = run(code);
        // ASSERT ends the test here, because `cells` and `length` would otherwise read a node that
        // is not a block.
        ASSERT_EQ(type_of(block), TYPE_BLOCK) << code;
        ASSERT_EQ(length(block), std::stoll(n)) << code;
        // The allocation count is taken after `run` has built the rows, so only the hashing loop
        // is measured.
        uint64_t allocated = memory::state.allocated;
        std::unordered_set<uint32_t> seen;
        // Each row's primary hash goes into a set; equal hashes merge, so the set's size counts
        // the distinct ones.
        for (int64_t i = 0; i < length(block); ++i) seen.insert(hashtable::content_hash(cells(block)[i]));
        EXPECT_EQ(memory::state.allocated, allocated) << code;
        // Allows at most 10 collisions: for 16000 rows, at least 15990 distinct hashes are needed.
        EXPECT_GE(seen.size() + 10, size_t(length(block))) << code;
    }
}

// Values that contain themselves, many times over and through other
// containers, hash in bounded time.
TEST_F(ContentHash, SelfContainingValuesEnd) {
    // The cycles are a block appended to itself 64 times; a block and a second block that both
    // hold each other; a map and an object that reach each other directly and through a shared
    // block; and a paren holding itself and a path that holds it.
    const char* values[] = {
        "b: copy [] loop 64 [append/only b b] b",
        "b: copy [] c: reduce [b b] loop 64 [append/only b c] reduce [b c]",
        "m: make map! [] o: make object! [m: none b: none] o/m: m o/b: reduce [o m] put m 'o o put m 'b o/b m",
        "p: to paren! [] append/only p p append/only p to path! reduce [p] p",
    };
    for (const char* code : values) {
        const Cell& v = run(code);
        // Returning at all shows that the walk ends on cyclic input.
        uint32_t h = hashtable::content_hash(v);
        // Hashing the same cyclic value a second time must give the same result, so the answer
        // cannot depend on state left over from the first walk.
        EXPECT_EQ(hashtable::content_hash(v), h) << code;
    }
}

}  // namespace
}  // namespace kel::test
