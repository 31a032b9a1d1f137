// Grains of the numbers inside values hashed by content (content-grains.h).
#include "runtime/hashing/content-grains.h"

#include <bit>
#include <cfloat>
#include <cmath>

#include "runtime/datatypes/float.h"
#include "runtime/hashing/grain-span.h"

namespace kel::hashtable::content_grains {

namespace {

using float_::from_ordered_key32;
using float_::ordered_key;
using float_::ordered_key32;

// NaN equals nothing: any grain does, and it has no other.
constexpr int64_t NAN_GRAIN = INT64_MAX;

// The almost-equal test's absolute 2.2e-16 taken twice, so that the
// rounding of a bound never leaves an equal value out.
constexpr double ABSOLUTE = 2 * DBL_EPSILON;

// Doubles: below SMALL the absolute part of the test is the wider, and the
// grains there are a fixed width; from SMALL up they count units of the
// ordered keys, half a grain added so that the round numbers (whose low
// bits are zero) lie in the middle of one.
constexpr double SMALL = 0.125;
constexpr double SMALL_SCALE = 0x1p40;
// Above every grain below SMALL (SMALL * SMALL_SCALE at most).
constexpr int64_t SMALL_GRAINS = (int64_t(1) << 37) + 1;
constexpr int SHIFT = 16;
constexpr uint64_t HALF = uint64_t(1) << (SHIFT - 1);
constexpr uint64_t MASK = (uint64_t(1) << SHIFT) - 1;
constexpr uint64_t SMALL_KEY = ordered_key(SMALL);
constexpr uint64_t MINUS_SMALL_KEY = ordered_key(-SMALL);

// Whether every value equal to d surely shares its grain: from SMALL up,
// 32 units from either edge (the test reaches 10 units, its absolute part
// 16 at most just above SMALL); below, 1/256 of a grain (the absolute part
// reaches 1/2,000 of it), and not within a grain of SMALL, where the width
// changes.
[[gnu::always_inline]] inline bool deep_inside(double d) {
    double m = std::fabs(d);
    if (m < SMALL) {
        if (m > SMALL - 1 / SMALL_SCALE) return false;
        double s = d * SMALL_SCALE + 0.5;
        double offset = s - std::floor(s);
        return offset > 1.0 / 256 && offset < 255.0 / 256;
    }
    uint64_t k = ordered_key(d);
    uint64_t from = k >= SMALL_KEY ? k - SMALL_KEY : MINUS_SMALL_KEY - k;
    if (from <= MASK) return false;
    uint64_t offset = (from + HALF) & MASK;
    return offset >= 32 && offset <= MASK - 32;
}

// Axes: the 32-bit test counts 10 units of the ordered keys, and takes every
// magnitude from the largest float's 2^20 units down as equal to it and to
// infinity: those share one grain a sign.
constexpr int SHIFT32 = 10;
constexpr int64_t HALF32 = int64_t(1) << (SHIFT32 - 1);
constexpr int64_t MASK32 = (int64_t(1) << SHIFT32) - 1;
constexpr uint32_t TOP_MAGNITUDE = 0x7F700000;
constexpr int64_t TOP_GRAIN = int64_t(1) << 40;

// A map's value: grains of 1/64 up to LOOSE_LIMIT, the doubles' grains
// (moved past the small ones) from there. A money! amount equals the floats
// that round to it at 5 fraction digits: MONEY_BAND holds them with room to
// spare.
constexpr double LOOSE_LIMIT = 0x1p36;
constexpr double LOOSE_SCALE = 64;
constexpr int64_t LOOSE_BASE = int64_t(1) << 43;  // above LOOSE_LIMIT * LOOSE_SCALE and every double grain
constexpr double MONEY_BAND = 1.5e-5;
// Below this the whole reach (MONEY_BAND and 10 units) is less than 1/1,000
// of a grain: a number 1/512 of a grain from both edges has no other.
constexpr double LOOSE_DEEP_LIMIT = 0x1p26;

}  // namespace

int64_t of_double(double d) {
    if (d != d) return NAN_GRAIN;
    if (std::fabs(d) < SMALL) return int64_t(std::floor(d * SMALL_SCALE + 0.5));
    uint64_t k = ordered_key(d);
    if (k >= SMALL_KEY) return SMALL_GRAINS + int64_t((k - SMALL_KEY + HALF) >> SHIFT);
    return -SMALL_GRAINS - int64_t((MINUS_SMALL_KEY - k + HALF) >> SHIFT);
}

bool other_of_double(double d, int64_t own, int64_t* other) {
    if (d != d || deep_inside(d)) return false;
    double lo, hi;
    float_::almost_equal_bounds(d, ABSOLUTE, &lo, &hi);
    return other_in_span(of_double(lo), of_double(hi), own, other);
}

int64_t of_axis(float f) {
    if (f != f) return NAN_GRAIN;
    uint32_t bits = std::bit_cast<uint32_t>(f);
    if ((bits & 0x7FFFFFFFu) >= TOP_MAGNITUDE) return bits >> 31 ? -TOP_GRAIN : TOP_GRAIN;
    return (ordered_key32(f) + HALF32) >> SHIFT32;
}

bool other_of_axis(float f, int64_t own, int64_t* other) {
    if (f != f) return false;
    int64_t k = ordered_key32(f);
    uint32_t magnitude = std::bit_cast<uint32_t>(f) & 0x7FFFFFFFu;
    if (magnitude < TOP_MAGNITUDE - (uint32_t(1) << SHIFT32)) {
        int64_t offset = (k + HALF32) & MASK32;
        if (offset >= 12 && offset <= MASK32 - 12) return false;
    }
    int64_t lo, hi;
    float_::almost_equal_keys32(f, &lo, &hi);
    return other_in_span(of_axis(from_ordered_key32(lo)), of_axis(from_ordered_key32(hi)), own, other);
}

int64_t of_loose(double d) {
    if (d != d) return NAN_GRAIN;
    if (std::fabs(d) < LOOSE_LIMIT) return int64_t(std::floor(d * LOOSE_SCALE + 0.5));
    return (d > 0 ? LOOSE_BASE : -LOOSE_BASE) + of_double(d);
}

bool other_of_loose(double d, int64_t own, int64_t* other) {
    if (d != d) return false;
    if (std::fabs(d) < LOOSE_DEEP_LIMIT) {
        double s = d * LOOSE_SCALE + 0.5;
        double offset = s - std::floor(s);
        if (offset > 1.0 / 512 && offset < 511.0 / 512) return false;
    }
    double lo, hi;
    float_::almost_equal_bounds(d, MONEY_BAND, &lo, &hi);
    return other_in_span(of_loose(lo), of_loose(hi), own, other);
}

bool reaches_other_double(double d) {
    if (d != d) return false;
    if (std::fabs(d) < SMALL) {
        // The absolute part reaches 1/2,000 of a grain: twice is within
        // the 1/256 of deep_inside.
        if (deep_inside(d)) return false;
    } else {
        uint64_t k = ordered_key(d);
        uint64_t from = k >= SMALL_KEY ? k - SMALL_KEY : MINUS_SMALL_KEY - k;
        uint64_t offset = (from + HALF) & MASK;
        if (from > 2 * MASK && offset >= 64 && offset <= MASK - 64) return false;
    }
    double lo, hi, lo2, hi2, unused;
    float_::almost_equal_bounds(d, ABSOLUTE, &lo, &hi);
    float_::almost_equal_bounds(lo, ABSOLUTE, &lo2, &unused);
    float_::almost_equal_bounds(hi, ABSOLUTE, &unused, &hi2);
    return of_double(lo2) != of_double(hi2);
}

bool reaches_other_axis(float f) {
    if (f != f) return false;
    int64_t k = ordered_key32(f);
    uint32_t magnitude = std::bit_cast<uint32_t>(f) & 0x7FFFFFFFu;
    if (magnitude < TOP_MAGNITUDE - (uint32_t(2) << SHIFT32)) {
        int64_t offset = (k + HALF32) & MASK32;
        if (offset >= 24 && offset <= MASK32 - 24) return false;
    }
    int64_t lo, hi, lo2, hi2, unused;
    float_::almost_equal_keys32(f, &lo, &hi);
    float_::almost_equal_keys32(from_ordered_key32(lo), &lo2, &unused);
    float_::almost_equal_keys32(from_ordered_key32(hi), &unused, &hi2);
    return of_axis(from_ordered_key32(lo2)) != of_axis(from_ordered_key32(hi2));
}

bool reaches_other_loose(double d) {
    if (d != d) return false;
    if (std::fabs(d) < LOOSE_DEEP_LIMIT) {
        // The whole reach is below 1/1,000 of a grain: twice, below 1/256.
        double s = d * LOOSE_SCALE + 0.5;
        double offset = s - std::floor(s);
        if (offset > 1.0 / 256 && offset < 255.0 / 256) return false;
    }
    double lo, hi, lo2, hi2, unused;
    float_::almost_equal_bounds(d, MONEY_BAND, &lo, &hi);
    float_::almost_equal_bounds(lo, MONEY_BAND, &lo2, &unused);
    float_::almost_equal_bounds(hi, MONEY_BAND, &unused, &hi2);
    return of_loose(lo2) != of_loose(hi2);
}

}  // namespace kel::hashtable::content_grains
