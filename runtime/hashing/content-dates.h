// Whether two values compared by content hold exactly the same dates: the
// second half of the group rule of the set operations' tables
// (hashtable.h, "Groups of a hash! table").
//
// Those tables group values compared by content (blocks and the other
// block types, objects, errors, maps, images) by strict equality. Strict
// equality compares everything such values hold exactly (text by case,
// numbers, times and points exactly), except a date's time, which it takes
// within a tolerance (date.cpp `compare`). That makes it not transitive
// for values holding dates: [a] equals [b] and [b] equals [c] while [a]
// does not equal [c], when a, b and c are a few units in the last place
// apart. A group of [a] and [b] stands for [b] by its first member, [a],
// so a lookup of [c] passed the group and missed [b]. Two such values join
// one group only when they are strictly equal and dates_alike: every date
// inside one has exactly the day key and the time (the double compared by
// ==) of the date in the same place inside the other, as a top-level date
// is grouped. That relation is an equivalence, and a member of a group then
// compares with any value as every other member does.
//
// dates_alike(a, b) is meant for two values that compare strictly equal. It
// walks both in step as the comparisons walk them:
//
// - a date: day key and time exactly (a date beside a value of another
//   type: false);
// - a block type: its cells from its head (clamped as the comparison clamps
//   it) in order; two cells of one series at one head hold the same cells;
// - an object! or error!: its fields in order (one context: the same);
// - a map!: each live pair of `a` against the pair of `b` that strict
//   equality meets (map::lookup of its key with COMP_STRICT_EQUAL), the keys
//   by this rule (a date key exactly) and the values by the same walk; one
//   block of pairs: the same;
// - an image! holds no dates, nor does any value of another type.
//
// Bounds: a walk that meets a container DATES_DEPTH levels below the two
// values, or that would visit more than DATES_BUDGET cells of each, answers
// false, and so do two values whose shapes differ (a count, a length, a
// key not met). False is always safe: the two values then form two groups,
// and a lookup weighs each. True is answered only when every date matched
// exactly. So a value that holds itself ends (the depth bound), and so does
// one that holds itself many times over (the budget).
//
// dates_alike never allocates, never raises and runs no Kel code: it is
// called in the middle of a probe, between reads of a table's block.
#pragma once
#include <cstdint>

#include "runtime/core/cell.h"

namespace kel::hashtable {

// The levels of containers the walk enters below the two values.
inline constexpr uint32_t DATES_DEPTH = 64;
// The cells of each value (values, fields, map keys and values) one walk
// visits at most.
inline constexpr int64_t DATES_BUDGET = int64_t(1) << 20;

bool dates_alike(const Cell& a, const Cell& b);

}  // namespace kel::hashtable
