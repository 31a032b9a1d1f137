// Grains of the numbers inside values hashed by content (content-hash.h).
//
// A hash by content counts every number of a value, yet numbers compare
// with a tolerance that is not transitive, so no hash gives every equal
// pair one value. Each number counts by its grain: a run of neighbouring
// numbers far wider than the tolerance reaches, so that two numbers equal
// to each other lie in one grain, or, for a number within the tolerance of
// a grain's edge, in the grain next to it, which the number names as its
// other grain. A lookup then probes the value's hash with such numbers in
// their other grain too (content-hash.h bounds how many).
//
// The grains are centred on the round numbers: an integer, a number of
// halves, quarters and so on, a time of whole seconds and an axis of whole
// units all lie in the middle of a grain, never near an edge. Three kinds:
//
// - A double (float!, percent!, integer!, time!, a date's time) under
//   float!'s almost-equal test (10 units in the last place, or a difference
//   below 2.2e-16): 2^16 units in the last place from 0.125 up, 2^-40 wide
//   below. A number with random low bits is near an edge about once in
//   2,000; values closer than the grain share it.
// - An axis of point2D! and point3D! under the 32-bit test (10 units; every
//   axis within 2^20 units of the largest float, which it takes as equal to
//   infinity, shares one grain a sign): 2^10 units.
// - A number in a map's value, where integer!, char!, float!, percent!,
//   time! and money! compare with each other and a money! amount equals
//   every float that rounds to it (5 fraction digits): grains 1/64 wide up
//   to 2^36, so that cents never lie near an edge, and the double's grains
//   above.
//
// Every grain function is monotone: a number between two others has a grain
// between theirs. So the values equal to x, which lie between two bounds,
// lie in the grains of those bounds, and the grains are wide enough that
// these are at most two.
#pragma once
#include <cstdint>

namespace kel::hashtable::content_grains {

// The grain of a double, of a 32-bit axis, and of a number in a map's
// value (NaN: some grain).
int64_t of_double(double d);
int64_t of_axis(float f);
int64_t of_loose(double d);

// The grain next to the number's own (`own`, its grain) in which a value
// equal to it may lie: true with `*other` set, false when every equal value
// shares its grain. A number in a map's value counts a money! amount's reach
// (the floats that round to it) whatever its type, since the value it is
// compared with may be a money!.
bool other_of_double(double d, int64_t own, int64_t* other);
bool other_of_axis(float f, int64_t own, int64_t* other);
bool other_of_loose(double d, int64_t own, int64_t* other);

// Whether some value equal to the number has another grain (other_of):
// the values equal to those equal to it span two grains.
bool reaches_other_double(double d);
bool reaches_other_axis(float f);
bool reaches_other_loose(double d);

}  // namespace kel::hashtable::content_grains
