// Comparison of the float family: tolerant equality, exact strict equality,
// bit identity for same?, and orderings in which NaN is never lesser or
// greater.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "runtime/datatypes/float-internal.h"
#include "runtime/datatypes/float.h"
#include "runtime/datatypes/number-services.h"

namespace kel::float_ {

namespace {

// Copies the bytes rather than comparing values, so same? tells 0.0 from -0.0 and tells NaNs apart
// by bit pattern, where == would not.
uint64_t bits_of(double d) {
    uint64_t b;
    std::memcpy(&b, &d, sizeof b);
    return b;
}

}  // namespace

bool is_nan(double d) { return std::isnan(d); }
bool is_nan32(float f) { return f != f; }
bool nan_or_inf(double d) { return !std::isfinite(d); }

// Equal when exact, when the absolute gap is below DBL_EPSILON (near zero), or when the two
// ordered keys lie at most ALMOST_EQUAL_UNITS apart.
bool almost_equal(double a, double b) {
    if (std::isnan(a) || std::isnan(b)) return false;
    if (a == b) return true;
    if (std::fabs(a - b) < DBL_EPSILON) return true;
    uint64_t ka = ordered_key(a), kb = ordered_key(b);
    return (ka > kb ? ka - kb : kb - ka) <= ALMOST_EQUAL_UNITS;
}

bool almost_equal32(float a, float b) {
    if (a != a || b != b) return false;
    if (a == b) return true;
    int32_t ia, ib;
    std::memcpy(&ia, &a, sizeof ia);
    std::memcpy(&ib, &b, sizeof ib);
    // Sign bit masked off; 0x7F7FFFFF is the largest finite float, so this branch takes values at
    // that size or infinite, needing the same sign and a raw bit gap under 0x100000.
    int32_t ma = ia & 0x7FFFFFFF, mb = ib & 0x7FFFFFFF;
    if (ma >= 0x7F7FFFFF || mb >= 0x7F7FFFFF) {
        int32_t gap = ma > mb ? ma - mb : mb - ma;
        return (ia < 0) == (ib < 0) && gap < 0x100000;
    }
    if (ma == 0 && mb == 0) return true;
    int64_t d = ordered_key32(a) - ordered_key32(b);
    return d >= -int64_t(ALMOST_EQUAL_UNITS) && d <= int64_t(ALMOST_EQUAL_UNITS);
}

void almost_equal_bounds(double d, double band, double* lo, double* hi) {
    constexpr uint64_t lowest = ordered_key(-HUGE_VAL), highest = ordered_key(HUGE_VAL);
    uint64_t k = ordered_key(d);
    // Clamped at the keys of the infinities so the step cannot run past them; the result then
    // widens to the absolute band where that is wider.
    uint64_t below = k - lowest > ALMOST_EQUAL_UNITS ? k - ALMOST_EQUAL_UNITS : lowest;
    uint64_t above = highest - k > ALMOST_EQUAL_UNITS ? k + ALMOST_EQUAL_UNITS : highest;
    *lo = std::min(from_ordered_key(below), d - band);
    *hi = std::max(from_ordered_key(above), d + band);
}

void almost_equal_keys32(float f, int64_t* lo, int64_t* hi) {
    // Same as the double bounds, kept in signed keys and clamped to the infinities.
    constexpr int64_t lowest = ordered_key32(-HUGE_VALF), highest = ordered_key32(HUGE_VALF);
    int64_t k = ordered_key32(f);
    *lo = std::max(k - int64_t(ALMOST_EQUAL_UNITS), lowest);
    *hi = std::min(k + int64_t(ALMOST_EQUAL_UNITS), highest);
}

int32_t compare_double(uint32_t type1, double a, const Cell& value2, int32_t op) {
    uint32_t type2 = type_of(value2);
    // These three tests need matching types: 1 means unequal, so an integer! is never strictly
    // equal to a float!.
    if ((op == COMP_STRICT_EQUAL || op == COMP_SAME || op == COMP_FIND) && type1 != type2) return 1;
    double b;
    switch (type2) {
    case TYPE_INTEGER:
        // The integer is held as a signed 32-bit value in data2.
        b = double(int32_t(value2.data2));
        break;
    case TYPE_FLOAT:
    case TYPE_PERCENT:
    case TYPE_TIME:
        b = cell_double(value2);
        break;
    default:
        return COMP_NOT_COMPARABLE;
    }
    switch (op) {
    case COMP_EQUAL:
    case COMP_NOT_EQUAL:
        return almost_equal(a, b) ? 0 : 1;
    case COMP_STRICT_EQUAL:
        return a == b ? 0 : 1;
    case COMP_SAME:
        return bits_of(a) == bits_of(b) ? 0 : 1;
    default:
        break;
    }
    // Returning 1 makes lesser tests false and -1 makes greater tests false; 0 covers the
    // remaining ops.
    if (std::isnan(a) || std::isnan(b)) {
        // Every ordering test with a NaN is false; sorting and find take a
        // NaN as equal to anything.
        if (op == COMP_LESSER || op == COMP_LESSER_EQUAL) return 1;
        if (op == COMP_GREATER || op == COMP_GREATER_EQUAL) return -1;
        return 0;
    }
    // Three-way result: 2.0 against 1.0 gives 1.
    return (a > b) - (a < b);
}

int32_t compare(const Cell& value1, const Cell& value2, int32_t op) {
    uint32_t type1 = type_of(value1);
    // money! on the right goes to the shared number services; the type mismatch already makes
    // strict, same and find unequal.
    if (type_of(value2) == TYPE_MONEY) {
        if (op == COMP_STRICT_EQUAL || op == COMP_SAME || op == COMP_FIND) return 1;
        return number_services::compare_number(value1, value2, op);
    }
    return compare_double(type1, cell_double(value1), value2, op);
}

}  // namespace kel::float_
