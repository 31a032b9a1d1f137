// Hashes of the tolerant numbers: every value that float!'s almost-equal
// test (or the 32-bit test of point axes, or date!'s comparison) takes as
// equal to x has x's grain hash or one of x's other hashes, across zero,
// the edge of the small numbers, the grains' edges and the largest numbers;
// values that find takes as equal have one exact hash.
#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

#include "runtime/datatypes/actions.h"
#include "runtime/datatypes/date.h"
#include "runtime/datatypes/float.h"
#include "runtime/datatypes/point.h"
#include "runtime/hashing/value-grains.h"
#include "tests/hashing/float-steps.h"
#include "tests/hashing/hashing-fixture.h"

namespace kel::test {
namespace {

using hashtable::add_other_hashes;
using hashtable::exact_hash;
using hashtable::hash_value;
using hashtable::OtherHashes;
using hashtable::tolerant_hash;

// Whether `b` has a's grain hash or one of a's other hashes.
bool met_from(const Cell& a, const Cell& b) {
    uint32_t h = tolerant_hash(b);
    if (h == tolerant_hash(a)) return true;
    OtherHashes others;
    add_other_hashes(a, others);
    for (uint32_t k = 0; k < others.count; ++k)
        if (others.hash[k] == h) return true;
    return false;
}

// Doubles around the places where grains and their rules change, and
// random ones of every magnitude.
std::vector<double> doubles() {
    std::vector<double> xs = {0.0,     -0.0,        DBL_MIN,       -DBL_MIN,      5e-324,  0.125,
                              -0.125,  0.3,         0.1 + 0.2,     1.0,           86399.5, 1e300,
                              DBL_MAX, -DBL_MAX,    HUGE_VAL,      -HUGE_VAL,     0x1p-49, -0x1p-49,
                              0x1p-50, 3 * 0x1p-50, 0.125 - 1e-17, -0.125 + 1e-17};
    // Around the edges of grains: of 64 units from 0.125 up (powers of two
    // among them), and of 2^-49 below, each a few units (or a few 2^-56)
    // to either side, where the other grain must be found.
    std::vector<double> edges = {0.125, -0.125, 0.25, 1.0, -1.0, 0x1p20};
    for (int g = 1; g < 4; ++g) edges.push_back(step_units(0.125, g * 64));
    for (double e : edges)
        for (int n = -20; n <= 20; ++n) xs.push_back(step_units(e, n));
    for (double e : {0x1p-49 * 5, -0x1p-49 * 3, 0x1p-49 * 65535})
        for (int n = -40; n <= 40; ++n) xs.push_back(e + n * 0x1p-56);
    add_random_doubles(xs, 400);
    return xs;
}

struct ValueGrains : HashingTest {};

TEST_F(ValueGrains, EveryDoubleEqualToXIsMet) {
    int checked = 0;
    for (uint32_t type : {TYPE_FLOAT, TYPE_PERCENT, TYPE_TIME}) {
        for (double x : doubles()) {
            std::vector<double> ys;
            for (int n = -12; n <= 12; ++n) ys.push_back(step_units(x, n));
            for (double f : {0.5, 0.99, 1.0, 1.01})
                for (double s : {-1.0, 1.0}) ys.push_back(x + s * f * DBL_EPSILON);
            for (double y : ys) {
                if (!float_::almost_equal(x, y)) continue;
                ++checked;
                EXPECT_TRUE(met_from(float_::make_cell(x, type), float_::make_cell(y, type)))
                    << std::hexfloat << x << " and " << y << " (type " << type << ")";
            }
        }
    }
    EXPECT_GT(checked, 10000);
}

TEST_F(ValueGrains, ZerosHashAlikeAndFarValuesHaveNoOtherHash) {
    for (auto hash : {+[](const Cell& c) { return exact_hash(c); }, +[](const Cell& c) { return tolerant_hash(c); }}) {
        EXPECT_EQ(hash(float_::make_cell(0.0)), hash(float_::make_cell(-0.0)));
        EXPECT_EQ(hash(point::make2(0.0f, 1.0f)), hash(point::make2(-0.0f, 1.0f)));
    }
    // In the middle of its grain a value needs its own hash alone.
    for (double x : {step_units(0.125, 32), step_units(1.0, 32 + 64 * 5), 0x1p-50, -0x1p-50 * 3}) {
        OtherHashes others;
        add_other_hashes(float_::make_cell(x), others);
        EXPECT_EQ(others.count, 0u) << x;
    }
}

TEST_F(ValueGrains, EveryPointAxisEqualToXIsMet) {
    // Around the edges of grains of 32 units, a few units to either side.
    std::vector<float> xs = axis_samples({1.0f, -1.0f, 2.0f, step_units(1.0f, 32), step_units(-8.0f, 64)}, 300);
    int checked = 0;
    for (float x : xs) {
        for (int n = -12; n <= 12; ++n) {
            float y = step_units(x, n);
            if (!float_::almost_equal32(x, y)) continue;
            ++checked;
            // Each axis in turn, the others equal, and all of them at once.
            EXPECT_TRUE(met_from(point::make2(x, 2.0f), point::make2(y, 2.0f))) << x << " " << y;
            EXPECT_TRUE(met_from(point::make3(1.0f, x, 2.0f), point::make3(1.0f, y, 2.0f))) << x << " " << y;
            EXPECT_TRUE(met_from(point::make3(x, x, x), point::make3(y, y, y))) << x << " " << y;
        }
        // The largest floats are equal to infinity by the 32-bit test.
        for (float y : {FLT_MAX, HUGE_VALF, -FLT_MAX, -HUGE_VALF}) {
            if (!float_::almost_equal32(x, y)) continue;
            ++checked;
            EXPECT_TRUE(met_from(point::make2(x, 0.0f), point::make2(y, 0.0f))) << x << " " << y;
        }
    }
    EXPECT_GT(checked, 3000);
}

TEST_F(ValueGrains, DatesHashByLocalDayAndTimeAlone) {
    uint32_t day = date::days_to_date(date::EPOCH_DAY + 18262, 0, true);  // 1-Jan-2020
    uint32_t zone = 0x08;  // +2:00
    // One moment written in two zones, a date with and without its time
    // flag, and times a few units in the last place apart.
    Cell utc = date::make_cell(day, 8 * 3600.0);
    Cell east = date::make_cell((day & ~date::ZONE_MASK) | zone, 8 * 3600.0);
    Cell bare = date::make_cell(day & ~date::TIME_FLAG, 0.0);
    EXPECT_EQ(hash_value(utc, false), hash_value(east, false));
    EXPECT_EQ(tolerant_hash(utc), tolerant_hash(east));
    EXPECT_TRUE(met_from(bare, date::make_cell(day, -0.0)));
    for (double t : {0.3, 0.1 + 0.2, 3600.0, 86399.99}) {
        for (int n = -10; n <= 10; ++n) {
            Cell a = date::make_cell(day, t), b = date::make_cell(day | zone, step_units(t, n));
            EXPECT_TRUE(met_from(a, b)) << t << " " << n;
        }
    }
}

// Values that find takes as equal share the exact hash: numbers a zero's
// sign apart, and points whose axes find's test of each difference takes
// as almost zero (a few subnormal units), up to an infinite axis, after
// which find compares no further.
TEST_F(ValueGrains, ValuesFindTakesAsEqualHaveOneExactHash) {
    struct Pair {
        Cell a, b;
    };
    float tiny = 0x1p-149f;
    const Pair pairs[] = {
        {float_::make_cell(-0.0, TYPE_PERCENT), float_::make_cell(0.0, TYPE_PERCENT)},
        {float_::make_cell(-0.0, TYPE_TIME), float_::make_cell(0.0, TYPE_TIME)},
        {point::make2(tiny, 1.0f), point::make2(3 * tiny, 1.0f)},
        {point::make3(1.0f, -tiny, 0.0f), point::make3(1.0f, 0.0f, 0.0f)},
        {point::make3(HUGE_VALF, 1.0f, 2.0f), point::make3(HUGE_VALF, 5.0f, 6.0f)},
    };
    for (const Pair& p : pairs) {
        EXPECT_EQ(actions::compare_values(p.a, p.b, COMP_FIND), 0);
        EXPECT_EQ(exact_hash(p.a), exact_hash(p.b));
    }
    // Numbers a unit apart compare apart and, as a rule, hash apart.
    EXPECT_NE(exact_hash(float_::make_cell(1.0)), exact_hash(float_::make_cell(step_units(1.0, 1))));
    EXPECT_NE(exact_hash(point::make2(1.0f, 2.0f)), exact_hash(point::make2(1.0f, step_units(2.0f, 1))));
}

}  // namespace
}  // namespace kel::test
