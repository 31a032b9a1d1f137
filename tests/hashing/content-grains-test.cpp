// Grains of the numbers inside values hashed by content: every number that
// the equality of its place takes as equal to x (float!'s almost-equal
// test, the 32-bit test of axes, a money! amount's reach in a map's value)
// lies in x's grain or in the other grain x names, across zero, the change
// of width at 0.125, the grains' edges and the largest numbers; round
// numbers lie in the middle of a grain, and close distinct numbers apart.
#include <cfloat>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/datatypes/float.h"
#include "runtime/hashing/content-grains.h"
#include "tests/hashing/float-steps.h"

namespace kel::test {
namespace {

namespace grains = hashtable::content_grains;

// Whether y's grain is x's own or the other x names.
template <class T, class Of, class OtherOf>
bool met(T x, T y, Of of, OtherOf other_of) {
    int64_t own = of(x), theirs = of(y), other;
    return theirs == own || (other_of(x, own, &other) && other == theirs);
}
bool double_met(double x, double y) { return met(x, y, grains::of_double, grains::other_of_double); }
bool axis_met(float x, float y) { return met(x, y, grains::of_axis, grains::other_of_axis); }
bool loose_met(double x, double y) { return met(x, y, grains::of_loose, grains::other_of_loose); }

// Doubles at the places where the grains and their rules change, on both
// sides of the edges of grains, and random ones of every magnitude.
std::vector<double> doubles() {
    std::vector<double> xs = {0.0,       -0.0,   DBL_MIN, -DBL_MIN, 5e-324,        0.125,         -0.125,
                              0.3,       1.0,    86399.5, 1e300,    DBL_MAX,       -DBL_MAX,      HUGE_VAL,
                              -HUGE_VAL, 0x1p36, -0x1p36, 0x1p26,   0.125 - 1e-17, -0.125 + 1e-17};
    // Edges of 2^16 units from 0.125 up lie half a grain from the round
    // numbers: 1 + 2^-37, 0.125 + 2^-40 ... ; of 2^-40 below, at odd
    // multiples of 2^-41.
    for (double e : {1 + 0x1p-37, -(1 + 0x1p-37), 0.125 + 0x1p-40, 1000 + 0x1p-34 * 3, 0x1p40 + 0x1p-4})
        for (int n = -40; n <= 40; ++n) xs.push_back(step_units(e, n));
    for (double e : {0x1p-41, -0x1p-41 * 3, 0x1p-41 * 1001})
        for (int n = -40; n <= 40; ++n) xs.push_back(e + n * 0x1p-55);
    // Edges of a map's value's grains of 1/64, and numbers a few units from
    // 2^36, where they turn into the doubles' grains.
    for (double e : {1.0 / 128, -3.0 / 128, 1000 + 1.0 / 128, 0x1p36, -0x1p36})
        for (int n = -40; n <= 40; ++n) xs.push_back(step_units(e, n));
    add_random_doubles(xs, 2000);
    return xs;
}

TEST(ContentGrains, EveryDoubleEqualToXIsMet) {
    int checked = 0, others = 0;
    for (double x : doubles()) {
        std::vector<double> ys;
        for (int n = -12; n <= 12; ++n) ys.push_back(step_units(x, n));
        for (double f : {0.5, 0.99, 1.0})
            for (double s : {-1.0, 1.0}) ys.push_back(x + s * f * DBL_EPSILON);
        for (double y : ys) {
            if (!float_::almost_equal(x, y)) continue;
            ++checked;
            EXPECT_TRUE(double_met(x, y)) << std::hexfloat << x << " and " << y;
            if (grains::of_double(x) != grains::of_double(y)) ++others;
        }
    }
    EXPECT_GT(checked, 50000);
    EXPECT_GT(others, 100);  // the edges were reached
}

// A number in a map's value meets the numbers float!'s test takes as
// equal to it and every number within a money! amount's rounding of it.
TEST(ContentGrains, EveryLooseNumberEqualToXIsMet) {
    int checked = 0;
    for (double x : doubles()) {
        std::vector<double> ys;
        for (int n = -12; n <= 12; ++n) ys.push_back(step_units(x, n));
        for (double d : {-1e-5, -5e-6, 5e-6, 1e-5}) ys.push_back(x + d);
        for (double y : ys) {
            if (!float_::almost_equal(x, y) && !(std::fabs(x - y) <= 1e-5 && std::fabs(x) < 1e17)) continue;
            ++checked;
            EXPECT_TRUE(loose_met(x, y)) << std::hexfloat << x << " and " << y;
        }
    }
    EXPECT_GT(checked, 50000);
}

TEST(ContentGrains, EveryAxisEqualToXIsMet) {
    // Edges of 2^10 units: 1 + 2^-14 and others, and the top grain's edge.
    std::vector<float> xs =
        axis_samples({1 + 0x1p-14f, -(1 + 0x1p-14f), 2 + 0x1p-13f * 3, std::bit_cast<float>(0x7F700000u)}, 2000);
    int checked = 0;
    for (float x : xs) {
        std::vector<float> ys;
        for (int n = -12; n <= 12; ++n) ys.push_back(step_units(x, n));
        for (float y : {FLT_MAX, HUGE_VALF, -FLT_MAX, -HUGE_VALF}) ys.push_back(y);
        for (float y : ys) {
            if (!float_::almost_equal32(x, y)) continue;
            ++checked;
            EXPECT_TRUE(axis_met(x, y)) << std::hexfloat << x << " and " << y;
        }
    }
    EXPECT_GT(checked, 30000);
}

// Integers, halves and quarters, whole seconds and whole axes lie in the
// middle of their grain: a row of them never asks for another grain. Close
// distinct numbers lie in grains of their own.
TEST(ContentGrains, RoundNumbersLieInTheMiddleAndCloseOnesApart) {
    int64_t other;
    for (int64_t i = -100000; i <= 100000; i += 7) {
        for (double d : {double(i), i + 0.5, i * 0.25, 36000.0 + double(i)}) {
            EXPECT_FALSE(grains::other_of_double(d, grains::of_double(d), &other)) << d;
            EXPECT_FALSE(grains::other_of_loose(d, grains::of_loose(d), &other)) << d;
        }
        float f = float(i % 8192);
        EXPECT_FALSE(grains::other_of_axis(f, grains::of_axis(f), &other)) << f;
    }
    for (double d : {double(INT32_MAX), double(INT32_MIN), 0.0, -0.0})
        EXPECT_FALSE(grains::other_of_double(d, grains::of_double(d), &other)) << d;
    // Cents in a map's value never lie near an edge of its grains.
    for (int cents = -100000; cents <= 100000; ++cents)
        EXPECT_FALSE(grains::other_of_loose(cents / 100.0, grains::of_loose(cents / 100.0), &other)) << cents;
    // Neighbours far apart for their tolerance: integers, thousandths,
    // seconds of an epoch a tenth apart (a grain there is 16 ms), tenths
    // in a map's value, whole axes.
    for (int i = 1; i < 5000; ++i) {
        EXPECT_NE(grains::of_double(i), grains::of_double(i + 1));
        EXPECT_NE(grains::of_double(i * 0.001), grains::of_double((i + 1) * 0.001));
        EXPECT_NE(grains::of_double(1.7e9 + i * 0.1), grains::of_double(1.7e9 + (i + 1) * 0.1));
        EXPECT_NE(grains::of_loose(i * 0.1), grains::of_loose((i + 1) * 0.1));
        EXPECT_NE(grains::of_axis(float(i)), grains::of_axis(float(i + 1)));
    }
}

// The grains follow the numbers' order, so that the values between two
// bounds lie in the grains between theirs.
TEST(ContentGrains, GrainsAreMonotone) {
    std::vector<double> xs = doubles();
    std::sort(xs.begin(), xs.end());
    for (size_t i = 1; i < xs.size(); ++i) {
        if (std::isnan(xs[i])) continue;
        EXPECT_LE(grains::of_double(xs[i - 1]), grains::of_double(xs[i])) << xs[i - 1] << " " << xs[i];
        EXPECT_LE(grains::of_loose(xs[i - 1]), grains::of_loose(xs[i])) << xs[i - 1] << " " << xs[i];
    }
}

}  // namespace
}  // namespace kel::test
