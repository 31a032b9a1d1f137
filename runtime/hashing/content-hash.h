// Hashes of the values that compare by content while hash_value hashes them
// by identity: the block types (block!, paren!, the paths, hash!), map!,
// object!, image!, and error! (which hash_value hashes by its id alone). The
// set operations hash such values with it, so that copies made alike meet in
// one bucket.
//
// Two values of one type that their comparison takes as equal (op 0 or op 2)
// meet: a lookup of one probes the hash the other was put under. Two values
// it tells apart hash apart but for rare collisions: the hash reads all the
// comparison compares (every cell, every number, every pair, the whole
// text within a bound below) and drops only what it ignores:
//
// - A block: its length from its head and its cells in order. A cell adds
//   its class and its value. In a block an integer! equals a float!
//   (1 = 1.0) and floats equal their neighbours within a tolerance, so
//   integer!, float! and percent! are one class and count by the grain of
//   their number (content-grains.h); time! counts by its grain, a date! by
//   its day and the grain of its time, a point by the grain of each axis,
//   money! by its amount; a word of any kind and letter case by its
//   canonical symbol; text by its letters upper-cased; nested values of
//   these kinds recursively.
// - An object! or error!: its field count, then its fields in order, each
//   the canonical symbol of its word and its value as a block's cell.
// - A map!: its count of pairs not removed and, in an order-independent
//   combination, each such pair's key (by the key comparison of maps: same
//   type, text and words ignoring case, numbers exactly) and value. A value
//   of a map compares without a block's type filter, so the classes are
//   wider there: every number (char! and money! included: 1 = #"^A" and
//   1 = $1 there) counts by its grain as a map's value (content-grains.h),
//   every text type together (a string! equals a tag! ignoring case
//   there), pair! with point2D!.
// - An image!: its width and its pixel bytes (the comparison ignores the
//   image's position).
//
// Two equal numbers lie in one grain, or in grains next to each other when
// one lies within the tolerance of an edge: `content_hashes` gives a
// lookup the value's hash with each mix of such numbers in their other
// grain (the grains are wide, so few values have any), up to
// CONTENT_EDGES numbers. A put hashes a value with every number in its own
// grain (`content_hash`).
//
// A value with more numbers near an edge is `unsettled` (a row of 100
// random fractional points is, about a third of the time: an axis lies
// near an edge once in 50). Its lookup goes by parts: every number of a
// value has a part, the count of numbers met before it (in walk order)
// modulo CONTENT_PARTS, and a value's part hash (`content_part_hash`)
// counts its other content and the numbers of one part by their grains,
// each other number by a mark in its place. Equal values have their
// numbers in the same parts (`parts_met`), so a lookup probes one part
// whose numbers near an edge are few (`content_part_hashes`, up to
// CONTENT_PART_EDGES of them): the numbers of a value spread over the
// parts, and some part of a value of up to a thousand random fractional
// numbers has at most CONTENT_EDGES of them but about once in fifty
// million lookups. In a map's pair, the numbers take their parts from a
// seed of the pair's key (its shape), not from the pairs met before, which
// equal maps may hold in another order.
//
// The work is bounded where a value can hold itself: a container
// CONTENT_LEVELS deep counts by its type and size alone, and below the
// value's own cells each container shares a budget among its children, so
// a text nested in a row is read whole up to its share (800 code points in
// a row of 80 cells) and at both ends beyond. A value that contains itself
// is thus hashed in bounded time.
//
// One limit: the comparison takes two series it meets again while walking
// them (a block holding itself) as equal whatever their length or content,
// and a map holding two keys of one spelling in different cases as equal to
// a map that holds one of them and another pair besides. Values equal only
// by those two rules may hash apart.
//
// content_hash never allocates, never raises and runs no Kel code: it may
// be called in the middle of a probe, between reads of a table's block.
#pragma once
#include <cstdint>

#include "runtime/core/cell.h"

namespace kel::hashtable {

// The numbers near a grain's edge whose other grains a lookup probes.
inline constexpr uint32_t CONTENT_EDGES = 4;
// The parts of a value's numbers (above), and the most numbers near an
// edge whose other grains a lookup in one part probes.
inline constexpr uint32_t CONTENT_PARTS = 8;
inline constexpr uint32_t CONTENT_PART_EDGES = 8;
// The depth at which a container counts by its type and size alone.
inline constexpr uint32_t CONTENT_LEVELS = 8;

// A lookup's hashes of a value: its own first, then one for each mix of its
// numbers near an edge in their other grains.
struct ContentHashes {
    uint32_t count = 0;
    // More numbers near an edge than CONTENT_EDGES: `hash` holds the
    // value's own alone, and a lookup goes by parts.
    bool unsettled = false;
    uint32_t hash[uint32_t(1) << CONTENT_PART_EDGES];
    // content_hashes of an unsettled value: the numbers near an edge in
    // each part.
    uint32_t part_edges[CONTENT_PARTS];
    // content_part_hashes: the numbers of the part (none: no hash serves).
    uint32_t numbers = 0;
    // content_hashes with `count_loose`: more numbers than CONTENT_EDGES
    // have a value equal to them near an edge (content_loosely_unsettled).
    bool loose = false;
};

// The hash of the value by content (the types above) that a put files it
// under; a value of any other type hashes as it counts inside a block.
uint32_t content_hash(const Cell& value);
// The hashes a lookup of the value probes (above).
void content_hashes(const Cell& value, ContentHashes& out, bool count_loose = false);
// Whether a value equal to this one may be unsettled: more numbers than
// CONTENT_EDGES have a value equal to them near an edge. Only such values
// are ever looked for by parts, so only they go into part tables.
bool content_loosely_unsettled(const Cell& value);
// A put's hash of the value in a part, and in every part at once
// (CONTENT_PARTS hashes, in one walk; answers `parts_met`).
uint32_t content_part_hash(const Cell& value, uint32_t part);
uint32_t content_part_hashes_all(const Cell& value, uint32_t* out);
// The hashes a lookup of the value probes in a part: `unsettled` when the
// part has more numbers near an edge than CONTENT_PART_EDGES.
void content_part_hashes(const Cell& value, uint32_t part, ContentHashes& out);

}  // namespace kel::hashtable
