// Numbers for the tests of hashes of numbers compared with a tolerance:
// numbers a given count of units in the last place from another, and
// samples of random magnitudes.
#pragma once
#include <cfloat>
#include <cmath>
#include <initializer_list>
#include <random>
#include <vector>

namespace kel::test {

inline double step_units(double d, int n) {
    for (; n > 0; --n) d = std::nextafter(d, HUGE_VAL);
    for (; n < 0; ++n) d = std::nextafter(d, -HUGE_VAL);
    return d;
}
inline float step_units(float f, int n) {
    for (; n > 0; --n) f = std::nextafter(f, HUGE_VALF);
    for (; n < 0; ++n) f = std::nextafter(f, -HUGE_VALF);
    return f;
}

// Adds `count` random doubles of either sign, of magnitudes up to 2^60 and
// most above 2^-60 (a fixed seed).
inline void add_random_doubles(std::vector<double>& xs, int count) {
    std::mt19937_64 rng(12);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::uniform_int_distribution<int> exponent(-60, 60);
    for (int i = 0; i < count; ++i) xs.push_back(std::ldexp(unit(rng), exponent(rng)));
}

// Axes to test 32-bit grains on: both zeros, the smallest, a subnormal, the
// largest and the infinities, magnitudes by the top of the range, 14 units
// either side of each of `edges`, and `randoms` random axes of magnitudes
// up to 2^30, most above 2^-30 (a fixed seed).
inline std::vector<float> axis_samples(std::initializer_list<float> edges, int randoms) {
    std::vector<float> xs = {0.0f,    -0.0f,    FLT_MIN,   -FLT_MIN,   1e-45f,  1.0f,    -1.0f,   1000.25f,
                             FLT_MAX, -FLT_MAX, HUGE_VALF, -HUGE_VALF, 3.0e38f, 3.3e38f, -3.3e38f};
    for (float e : edges)
        for (int n = -14; n <= 14; ++n) xs.push_back(step_units(e, n));
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::uniform_int_distribution<int> exponent(-30, 30);
    for (int i = 0; i < randoms; ++i) xs.push_back(std::ldexp(unit(rng), exponent(rng)));
    return xs;
}

}  // namespace kel::test
