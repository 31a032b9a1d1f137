// Numbers a given count of units in the last place from another, for the
// tests of hashes of numbers compared with a tolerance.
#pragma once
#include <cmath>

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

}  // namespace kel::test
