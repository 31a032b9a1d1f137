// The cost of = of two maps with date keys, counted in calls of the date
// comparison (date::compares), never timed: each key of one map is met in
// the other through that map's table, which hashes a date by its day and
// the grain of its time and compares the few keys of the grains a lookup
// probes, so the comparisons follow the keys, a few a key, whatever the
// size. A walk of the other map's pairs for each key would compare about
// half of them a key. The maps are made by Kel code run on the boot
// library.
#include <string>

#include "runtime/datatypes/date.h"
#include "runtime/datatypes/map.h"
#include "tests/hashing/kel-values-fixture.h"
#include "tests/support.h"

namespace kel::test {
namespace {

struct MapEqualityCost : KelValues {
    static const Cell* pairs(const Cell& m) { return memory::buffer_of(map::block_of(m))->cells(); }
};

// The questions asked of two maps that meet their keys, and what each
// answers of equal maps.
struct Question {
    const char* op;
    bool equal_answer;
};
constexpr Question QUESTIONS[] = {{"=", true}, {"==", true}, {"<>", false}};

// The most comparisons of dates a key may cost.
constexpr uint64_t PER_KEY = 8;

// Maps of n distinct timestamps of one day as keys (0.37 s apart) with the
// integers 1..n as values: `m1` in that order, `m2` the same keys in the
// opposite order, `m3` in the opposite order with each key's time made
// again by adding 0.1 s three times and taking away 0.3 s, which leaves
// nearly every one a unit or two in the last place from the key of m1
// (equal within a date's tolerance, not exactly: their lookups take the
// grains next to their own too).
std::string make_maps(int n) {
    std::string size = std::to_string(n);
    return "d0: 1-Jan-2024/0:00 step: 0:00:00.37 n: " + size +
        " b1: make block! 2 * n b2: make block! 2 * n b3: make block! 2 * n"
        " repeat i n [append b1 d0 + (i * step) append b1 i]"
        " repeat i n [k: n + 1 - i append b2 d0 + (k * step) append b2 k]"
        " repeat i n [k: n + 1 - i append b3 d0 + (k * step + 0:00:00.1 + 0:00:00.1 + 0:00:00.1 - 0:00:00.3)"
        " append b3 k]"
        " m1: make map! b1 m2: make map! b2 m3: make map! b3";
}

TEST_F(MapEqualityCost, DateKeysMeetThroughTheTable) {
    for (int n : {1000, 4000}) {
        run(make_maps(n));
        const Cell& m1 = run("m1");
        const Cell& m3 = run("m3");
        ASSERT_EQ(type_of(m1), TYPE_MAP);
        ASSERT_EQ(map::key_count(m1), n);
        ASSERT_EQ(map::key_count(m3), n);
        // m3's keys are stored in the opposite order: the key of value k is
        // pair n - k there, pair k - 1 in m1.
        int inexact = 0;
        for (int k = 1; k <= n; ++k) {
            const Cell& a = pairs(m1)[2 * (k - 1)];
            const Cell& b = pairs(m3)[2 * (n - k)];
            ASSERT_EQ(pairs(m3)[2 * (n - k) + 1].data2, uint32_t(k));
            ASSERT_EQ(date::day_key(a), date::day_key(b)) << k;
            if (cell_double(a) != cell_double(b)) ++inexact;
        }
        EXPECT_GT(inexact, n / 2) << "keys made again that differ from the first map's";
        for (const char* pair : {"m1 $ m2", "m2 $ m1", "m1 $ m3", "m3 $ m1"})
            for (const Question& q : QUESTIONS) {
                std::string code = pair;
                code.replace(code.find('$'), 1, q.op);
                uint64_t before = date::compares;
                const Cell& answer = run(code);
                uint64_t compares = date::compares - before;
                ASSERT_EQ(type_of(answer), TYPE_LOGIC) << code;
                EXPECT_EQ(answer.data1 != 0, q.equal_answer) << code << " of maps of " << n << " date keys";
                EXPECT_LE(compares, PER_KEY * uint64_t(n))
                    << code << " of maps of " << n << " date keys: " << compares << " comparisons of dates";
            }
    }
}

}  // namespace
}  // namespace kel::test
