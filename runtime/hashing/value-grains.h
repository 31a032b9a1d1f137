// Hashes of the values whose equality is tolerant: float!, percent!, time!,
// date! (its time) and the axes of point2D! and point3D!.
//
// Two hashes a value of these types may have:
// - its exact hash (`exact_hash`), for lookups that compare exactly: ==
//   and find of float!, percent!, time! (the number, a zero's sign
//   dropped) and of the points (each axis; find takes axes a few
//   subnormal units apart as equal, so axes that small hash as zero, and
//   it stops at the first infinite axis, so the hash does too). A date has
//   none: every equality of dates is tolerant of the time's last units.
// - its grain hash (`tolerant_hash`), for lookups that compare with a
//   tolerance (`compares_tolerantly`): two values that the type's tolerant
//   test takes as equal hash to the same grain or to grains next to each
//   other; a value whose equal values may lie in a neighbouring grain names
//   that grain's hash among its other hashes (`add_other_hashes`), and a
//   tolerant lookup probes those too.
//
// A grain is a run of neighbouring numbers, a little wider than the
// tolerance reaches either way, so that values farther apart than the
// tolerance seldom share one: a double's grain is 64 units in the last
// place from 0.125 up (float!'s almost-equal test reaches 10 units, and
// its absolute 2.2e-16 at most 16 units there), and 2^-49 wide below
// 0.125, where the absolute test is the wider; a 32-bit axis's is 32
// units (the 32-bit test reaches 10), and every axis within 2^20 units of
// the largest finite float (which the 32-bit test takes as equal to
// infinity) shares one grain a sign. Both zeros are one number, so a
// zero's sign never counts. The grains grow with the numbers, so the
// values equal to x, which lie between two bounds, lie in the grains of
// those bounds: at most two.
#pragma once
#include <cstdint>

#include "runtime/core/cell.h"
#include "runtime/datatypes/datatype.h"

namespace kel::hashtable {

// The grain of a double, and that of a 32-bit float (NaN: some grain).
int64_t grain_of(double d);
int32_t grain_of(float f);

// The hash of a value of a tolerant type (the types above), from its grains.
uint32_t tolerant_hash(const Cell& value);
// The exact hash of a float!, percent!, time!, point2D! or point3D! (above);
// any other type ends the process.
uint32_t exact_hash(const Cell& value);

// The types above, one bit a type id (all below 64): the test a hot path
// makes before anything else of this module.
inline constexpr uint64_t TOLERANT_TYPES = uint64_t(1) << TYPE_FLOAT | uint64_t(1) << TYPE_PERCENT |
    uint64_t(1) << TYPE_TIME | uint64_t(1) << TYPE_DATE | uint64_t(1) << TYPE_POINT2D | uint64_t(1) << TYPE_POINT3D;
static_assert(TYPE_FLOAT < 64 && TYPE_PERCENT < 64 && TYPE_TIME < 64 && TYPE_DATE < 64 && TYPE_POINT2D < 64 &&
              TYPE_POINT3D < 64);
inline bool is_tolerant_type(uint32_t type) { return type < 64 && (TOLERANT_TYPES >> type & 1); }

// Whether a lookup by `op` of a value of this type compares with a
// tolerance, and so must hash by grains and meet values in a neighbouring
// grain: the numbers' and the points' op 0 (their strict, find and same?
// equalities compare exactly), a date's every equality but same?.
inline bool compares_tolerantly(uint32_t type, int32_t op) {
    switch (type) {
    case TYPE_FLOAT:
    case TYPE_PERCENT:
    case TYPE_TIME:
    case TYPE_POINT2D:
    case TYPE_POINT3D:
        return op == COMP_EQUAL || op == COMP_NOT_EQUAL;
    case TYPE_DATE:
        return op != COMP_SAME;
    default:
        return false;
    }
}

// Hashes to probe: a lookup's own and those a value equal to it may have
// besides (none for a value far from its grains' edges, else up to one a
// double and up to seven for a point3D! near an edge on every axis).
struct OtherHashes {
    uint32_t count = 0;
    uint32_t hash[8];
};
// Appends those other hashes of `value` to `out`.
void add_other_hashes(const Cell& value, OtherHashes& out);

}  // namespace kel::hashtable
