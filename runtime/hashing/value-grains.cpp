// Grains of tolerant numbers and the hashes made of them (value-grains.h).
#include "runtime/hashing/value-grains.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#include "runtime/core/debug-assert.h"
#include "runtime/core/system.h"
#include "runtime/datatypes/date.h"
#include "runtime/datatypes/float.h"
#include "runtime/datatypes/point.h"
#include "runtime/hashing/grain-span.h"
#include "runtime/hashing/hashtable.h"

namespace kel::hashtable {

namespace {

// Doubles -------------------------------------------------------------------

// float!'s ordered keys, on which its almost-equal test counts units.
using float_::from_ordered_key32;
using float_::ordered_key;
using float_::ordered_key32;

// Below SMALL the absolute part of the almost-equal test (2.2e-16) is wider
// than its 10 units in the last place: grains there are a fixed width, four
// times the absolute test's reach (ABSOLUTE below) either way.
constexpr double SMALL = 0.125;
constexpr double SMALL_SCALE = 0x1p49;  // grains of 2^-49 below SMALL
constexpr int64_t SMALL_GRAINS = int64_t(1) << 46;  // SMALL * SMALL_SCALE
constexpr int UNIT_SHIFT = 6;  // grains of 64 units from SMALL up
// The almost-equal test's absolute 2.2e-16 taken twice, so that the
// rounding of a bound never leaves an equal value out.
constexpr double ABSOLUTE = 2 * DBL_EPSILON;

constexpr uint64_t SMALL_KEY = ordered_key(SMALL);
constexpr uint64_t MINUS_SMALL_KEY = ordered_key(-SMALL);

// The grains of the lowest and the highest value equal to d (grain_of
// grows with the numbers).
void grain_span(double d, int64_t* lo, int64_t* hi) {
    if (std::isnan(d)) {
        *lo = *hi = grain_of(d);
        return;
    }
    double low, high;
    float_::almost_equal_bounds(d, ABSOLUTE, &low, &high);
    *lo = grain_of(low);
    *hi = grain_of(high);
}

// Whether d lies so far inside its grain that every value equal to it lies
// there too: from SMALL up, 12 units from either edge (the test reaches 10
// units; its absolute 2.2e-16 is 8 units at most there); below, 3/16 of the
// grain from either edge (the absolute test reaches exactly 1/8 of a grain
// of 2^-49, and 10 units are less). Five values in eight are: the other
// grain is looked for only near an edge.
bool deep_inside(double d) {
    if (std::fabs(d) < SMALL) {
        double scaled = d * SMALL_SCALE;
        double offset = scaled - std::floor(scaled);
        return offset > 3.0 / 16 && offset < 13.0 / 16;
    }
    uint64_t k = ordered_key(d);
    uint64_t offset = (k >= SMALL_KEY ? k - SMALL_KEY : MINUS_SMALL_KEY - k) & ((uint64_t(1) << UNIT_SHIFT) - 1);
    return offset >= 12 && offset < (uint64_t(1) << UNIT_SHIFT) - 12;
}

// The grain next to g that values equal to d may lie in; false when none.
bool other_grain(double d, int64_t g, int64_t* other) {
    if (deep_inside(d)) return false;
    int64_t lo, hi;
    grain_span(d, &lo, &hi);
    KEL_ASSERT(lo >= g - 1 && hi <= g + 1);
    return other_in_span(lo, hi, g, other);
}

// 32-bit floats ---------------------------------------------------------------

// Magnitudes from here up are equal to the largest finite float or to
// infinity by the 32-bit test (a gap below 2^20 units there): one grain.
constexpr uint32_t TOP_MAGNITUDE = 0x7F700000;
constexpr int32_t TOP_GRAIN = int32_t(1) << 30;
constexpr int UNIT_SHIFT32 = 5;  // grains of 32 units

// The grain next to g that axes equal to f may lie in; false when none.
bool other_grain(float f, int32_t g, int32_t* other) {
    if (f != f) return false;
    int64_t k = ordered_key32(f);
    // Far from both edges of a grain of 32 units: no other grain.
    int64_t offset = k & ((int64_t(1) << UNIT_SHIFT32) - 1);
    constexpr int64_t units = int64_t(float_::ALMOST_EQUAL_UNITS);
    if (offset >= units && offset < (int64_t(1) << UNIT_SHIFT32) - units && g != TOP_GRAIN && g != -TOP_GRAIN)
        return false;
    int64_t lo, hi;
    float_::almost_equal_keys32(f, &lo, &hi);
    return other_in_span(grain_of(from_ordered_key32(lo)), grain_of(from_ordered_key32(hi)), g, other);
}

// Hashes ----------------------------------------------------------------------

uint32_t hash_of_grain(int64_t g) { return murmur3_x86_32(&g, sizeof g); }
uint32_t hash_of_date(uint32_t key, int64_t g) {
    const uint32_t words[3] = {key, uint32_t(uint64_t(g)), uint32_t(uint64_t(g) >> 32)};
    return murmur3_x86_32(words, sizeof words);
}
uint32_t hash_of_axes(const int32_t* grains, int axes) { return murmur3_x86_32(grains, size_t(axes) * 4); }

// Axes this small differ by a few subnormal units at most when find takes
// them as equal (its test of an axis's difference): they hash as zero.
constexpr float TINY_AXIS = 0x1p-120f;

}  // namespace

int64_t grain_of(double d) {
    if (std::fabs(d) < SMALL) return int64_t(std::floor(d * SMALL_SCALE));  // |result| < 2^42
    uint64_t k = ordered_key(d);
    if (k >= SMALL_KEY) return SMALL_GRAINS + int64_t((k - SMALL_KEY) >> UNIT_SHIFT);
    return -SMALL_GRAINS - 1 - int64_t((MINUS_SMALL_KEY - k) >> UNIT_SHIFT);
}

int32_t grain_of(float f) {
    int32_t i;
    std::memcpy(&i, &f, sizeof i);
    if ((uint32_t(i) & 0x7FFFFFFFu) >= TOP_MAGNITUDE) return i < 0 ? -TOP_GRAIN : TOP_GRAIN;
    return int32_t(ordered_key32(f) >> UNIT_SHIFT32);
}

uint32_t tolerant_hash(const Cell& c) {
    switch (type_of(c)) {
    case TYPE_DATE:
        return hash_of_date(uint32_t(date::day_key(c)), grain_of(cell_double(c)));
    case TYPE_POINT2D:
    case TYPE_POINT3D: {
        int32_t grains[3];
        int n = point::axes(type_of(c));
        for (int i = 0; i < n; ++i) grains[i] = grain_of(point::axis(c, i));
        return hash_of_axes(grains, n);
    }
    default:
        return hash_of_grain(grain_of(cell_double(c)));
    }
}

uint32_t exact_hash(const Cell& c) {
    switch (type_of(c)) {
    case TYPE_FLOAT:
    case TYPE_PERCENT:
    case TYPE_TIME: {
        double d = cell_double(c);
        if (d == 0) d = 0;  // -0.0 is 0.0
        return murmur3_x86_32(&d, sizeof d);
    }
    case TYPE_POINT2D:
    case TYPE_POINT3D: {
        // find compares the axes in order and decides at the first whose
        // difference is not almost zero: an infinite axis ends what counts
        // (infinity less infinity is no number), and so does a NaN.
        uint32_t words[3];
        int n = point::axes(type_of(c)), used = 0;
        for (; used < n; ++used) {
            float f = point::axis(c, used);
            if (f != f) break;
            words[used] = std::fabs(f) < TINY_AXIS ? 0 : point::axis_word(c, used);
            if (std::isinf(f)) {
                ++used;
                break;
            }
        }
        return murmur3_x86_32(words, size_t(used) * 4);
    }
    default:
        internal_fault();
    }
}

void add_other_hashes(const Cell& c, OtherHashes& out) {
    switch (type_of(c)) {
    case TYPE_FLOAT:
    case TYPE_PERCENT:
    case TYPE_TIME:
    case TYPE_DATE: {
        double d = cell_double(c);
        int64_t other;
        if (!other_grain(d, grain_of(d), &other)) return;
        out.hash[out.count++] =
            type_of(c) == TYPE_DATE ? hash_of_date(uint32_t(date::day_key(c)), other) : hash_of_grain(other);
        return;
    }
    case TYPE_POINT2D:
    case TYPE_POINT3D: {
        // Each axis has its grain and perhaps a neighbour: every mix of them
        // but the value's own.
        int n = point::axes(type_of(c));
        int32_t own[3], next[3];
        bool has_next[3];
        for (int i = 0; i < n; ++i) {
            float f = point::axis(c, i);
            own[i] = grain_of(f);
            has_next[i] = other_grain(f, own[i], &next[i]);
        }
        for (uint32_t mix = 1; mix < (1u << n); ++mix) {
            int32_t grains[3];
            bool possible = true;
            for (int i = 0; i < n; ++i) {
                bool use_next = (mix >> i) & 1;
                if (use_next && !has_next[i]) possible = false;
                grains[i] = use_next ? next[i] : own[i];
            }
            if (possible) out.hash[out.count++] = hash_of_axes(grains, n);
        }
        return;
    }
    default:
        return;
    }
}

}  // namespace kel::hashtable
