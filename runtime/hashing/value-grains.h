// Hashes of the values whose equality is tolerant: float!, percent!, time!,
// date! (its time) and the axes of point2D! and point3D!.
//
// Contract: two values of one type that the type's comparison takes as
// equal under any op a table compares with (op 0, op 2, find's op 12) hash
// to the same grain, or to grains next to each other; a value whose equal
// values may lie in a neighbouring grain names that grain's hash among its
// other hashes (`add_other_hashes`). A lookup that compares tolerantly probes those too; a
// value equal only to itself (op 2 of float!, percent!, time! and the
// points: `==` of the numbers) needs its own grain alone.
//
// A grain is a run of neighbouring numbers, wider than the tolerance: a
// double's grain is 1,024 units in the last place (the 10 units of
// float!'s almost-equal test, and its absolute 2.2e-16 beyond 0.125), or
// 2^-45 below 0.125, where the absolute test is the wider; a 32-bit axis's
// is 256 units, and every axis within 2^20 units of the largest finite
// float (which the 32-bit test takes as equal to infinity) shares one
// grain a sign. Both zeros are one number, so a zero's sign never counts.
// The grains grow with the numbers, so the values equal to x, which lie
// between two bounds, lie in the grains of those bounds: at most two.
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

// The types above, one bit a type id (all below 64): the test a hot path
// makes before anything else of this module.
inline constexpr uint64_t TOLERANT_TYPES = uint64_t(1) << TYPE_FLOAT | uint64_t(1) << TYPE_PERCENT |
    uint64_t(1) << TYPE_TIME | uint64_t(1) << TYPE_DATE | uint64_t(1) << TYPE_POINT2D | uint64_t(1) << TYPE_POINT3D;
static_assert(TYPE_FLOAT < 64 && TYPE_PERCENT < 64 && TYPE_TIME < 64 && TYPE_DATE < 64 && TYPE_POINT2D < 64 &&
              TYPE_POINT3D < 64);
inline bool is_tolerant_type(uint32_t type) { return type < 64 && (TOLERANT_TYPES >> type & 1); }

// Whether a lookup by `op` of a value of this type meets values that may
// lie in a neighbouring grain: the numbers' op 0, a date's every equality,
// a point's every equality but the strict one (the same? op 9 meets only
// bit-equal values).
inline bool compares_tolerantly(uint32_t type, int32_t op) {
    switch (type) {
    case TYPE_FLOAT:
    case TYPE_PERCENT:
    case TYPE_TIME:
        // Their strict and find equality is the numbers' ==.
        return op == COMP_EQUAL || op == COMP_NOT_EQUAL;
    case TYPE_DATE:
        return op != COMP_SAME;
    case TYPE_POINT2D:
    case TYPE_POINT3D:
        return op != COMP_STRICT_EQUAL && op != COMP_SAME;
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
