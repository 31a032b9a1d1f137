// dates_alike: two strictly equal values whose dates match exactly are
// alike, and ones whose dates differ in the last places of their time are
// not, whatever holds the dates (rows, nested rows, objects, errors, maps by
// key and by value); values that hold themselves or nest past the bound end
// with false. The values are made by Kel code run on the boot library.
#include <string>
#include <utility>

#include "runtime/hashing/content-dates.h"
#include "runtime/hashing/hashtable-buckets.h"
#include "tests/hashing/kel-values-fixture.h"
#include "tests/support.h"

namespace kel::test {
namespace {

// Three dates at noon and 6 and 12 units in the last place after it (a unit
// at 43,200 s is 2^-37 s): d1 = d2, d2 = d3, d1 <> d3, each of them strictly
// too. `f` makes an error! holding its argument.
const std::string DATES =
    "u: power 2 -37 noon-plus: func [k /local d] [d: 1-Jan-2024/0:00 d/time: to time! 43200 + (k * u) d] "
    "d1: noon-plus 0 d2: noon-plus 6 d3: noon-plus 12 "
    "f: func [x] [make error! [type: 'script id: 'invalid-arg arg1: x]] ";

struct ContentDates : KelValues {
    // The two values of the block `code` answers (after DATES), which must
    // compare strictly equal: what dates_alike is asked of.
    static std::pair<Cell, Cell> pair_of(const char* code) {
        const Cell& pair = run(DATES + code);
        EXPECT_EQ(type_of(pair), TYPE_BLOCK) << code;
        const Cell* cells = memory::buffer_of(cell_node(pair))->cells() + int32_t(pair.data1);
        EXPECT_EQ(hashtable::detail::compare_cells(cells[0], cells[1], COMP_STRICT_EQUAL), 0)
            << code << ": the values are not strictly equal";
        return {cells[0], cells[1]};
    }
};

struct Case {
    const char* what;
    const char* code;  // a block of the two values
    bool alike;
};

const Case CASES[] = {
    {"one date", "reduce [d2 d2]", true},
    {"dates apart", "reduce [d1 d2]", false},
    {"rows holding one date", "reduce [reduce [d2 \"x\"] reduce [d2 \"x\"]]", true},
    {"rows holding dates apart", "reduce [reduce [d1 \"x\"] reduce [d2 \"x\"]]", false},
    {"rows apart in a later cell", "reduce [reduce [d1 \"x\" d2] reduce [d1 \"x\" d3]]", false},
    {"a row and the same row", "b: reduce [d1 \"x\"] reduce [b b]", true},
    {"a row from a later head", "reduce [next reduce [0 d1 \"x\"] reduce [d1 \"x\"]]", true},
    {"a row from a later head apart", "reduce [next reduce [d3 d1 \"x\"] reduce [d2 \"x\"]]", false},
    {"rows without dates", "[[1 \"a\" 2.5] [1 \"a\" 2.5]]", true},
    {"paren! rows", "reduce [to paren! reduce [d2] to paren! reduce [d2]]", true},
    {"hash! rows apart", "reduce [make hash! reduce [d1] make hash! reduce [d2]]", false},
    {"nested rows", "reduce [reduce [1 reduce [\"at\" reduce [d3]]] reduce [1 reduce [\"at\" reduce [d3]]]]", true},
    {"nested rows apart", "reduce [reduce [1 reduce [\"at\" reduce [d3]]] reduce [1 reduce [\"at\" reduce [d2]]]]",
     false},
    {"objects", "reduce [make object! [a: 1 t: d2] make object! [a: 1 t: d2]]", true},
    {"objects apart", "reduce [make object! [a: 1 t: d2] make object! [a: 1 t: d3]]", false},
    {"an object and itself", "o: make object! [t: d1] reduce [o o]", true},
    {"objects in rows apart", "reduce [reduce [make object! [t: d1]] reduce [make object! [t: d2]]]", false},
    {"rows in objects apart", "reduce [make object! [r: reduce [d2]] make object! [r: reduce [d1]]]", false},
    {"errors", "reduce [f d1 f d1]", true},
    {"errors apart", "reduce [f d1 f d2]", false},
    {"maps by value, pairs in another order", "reduce [make map! reduce ['a 1 't d2] make map! reduce ['t d2 'a 1]]",
     true},
    {"maps by value apart", "reduce [make map! reduce ['a 1 't d2] make map! reduce ['t d3 'a 1]]", false},
    {"maps by key", "reduce [make map! reduce [d2 \"x\" 1 2] make map! reduce [1 2 d2 \"x\"]]", true},
    {"maps by key apart", "reduce [make map! reduce [d2 \"x\"] make map! reduce [d1 \"x\"]]", false},
    {"maps holding rows apart", "reduce [make map! reduce ['r reduce [d1]] make map! reduce ['r reduce [d2]]]", false},
    {"maps past the size scanned without a table",
     "m1: make map! [] m2: make map! [] repeat i 20 [put m1 i d2 put m2 21 - i d2] reduce [m1 m2]", true},
    {"maps past the size scanned without a table apart",
     "m1: make map! [] m2: make map! [] repeat i 20 [put m1 i d2 put m2 21 - i either i = 7 [d1] [d2]] "
     "reduce [m1 m2]",
     false},
    {"maps with a removed pair",
     "m: make map! reduce ['a d1 'b d2] remove/key m 'a reduce [m make map! reduce ['b d2]]", true},
    {"images", "reduce [make image! 2x2 make image! 2x2]", true},
};

TEST_F(ContentDates, DatesMatchExactlyInEveryContainer) {
    for (const Case& c : CASES) {
        auto [a, b] = pair_of(c.code);
        uint64_t allocated = memory::state.allocated;
        EXPECT_EQ(hashtable::dates_alike(a, b), c.alike) << c.what;
        EXPECT_EQ(hashtable::dates_alike(b, a), c.alike) << c.what << " (the other way)";
        EXPECT_EQ(memory::state.allocated, allocated) << c.what << ": the walk allocated";
    }
}

// Past a bound the answer is false (two groups, both weighed), and the walk
// ends: two blocks that hold themselves (strictly equal by the comparison's
// rule for a block met again), many times over, and rows nested deeper than
// the walk enters though their dates match.
TEST_F(ContentDates, BoundsAnswerFalseAndEnd) {
    const char* values[] = {
        "b: reduce [d1] append/only b b c: reduce [d1] append/only c c reduce [b c]",
        "b: reduce [d1] loop 16 [append/only b b] c: reduce [d1] loop 16 [append/only c c] reduce [b c]",
        "m: make map! reduce ['t d1] put m 'm m n: make map! reduce ['t d1] put n 'm n reduce [m n]",
        "deep: func [/local r] [r: reduce [d1] loop 70 [r: reduce [r]] r] reduce [deep deep]",
    };
    for (const char* code : values) {
        auto [a, b] = pair_of(code);
        EXPECT_FALSE(hashtable::dates_alike(a, b)) << code;
    }
    // Within the bound, nesting is walked.
    auto [a, b] = pair_of("deep: func [/local r] [r: reduce [d1] loop 60 [r: reduce [r]] r] reduce [deep deep]");
    EXPECT_TRUE(hashtable::dates_alike(a, b));
}

}  // namespace
}  // namespace kel::test
