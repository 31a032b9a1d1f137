// Hashes of the values that compare by content while hash_value hashes them
// by identity: the block types (block!, paren!, the paths, hash!), map!,
// object!, image!, and error! (which hash_value hashes by its id alone). The
// set operations hash such values with it, so that copies made alike meet in
// one bucket.
//
// Two values of one type that their comparison takes as equal (op 0 or op 2)
// hash alike. The hash reads what the comparison compares and drops what it
// ignores or compares with a tolerance, so it is coarser than the comparison
// where it must be:
//
// - A block: its length from its head and its first cells in order. A cell
//   adds its class and, where the class compares exactly, its value. In a
//   block an integer! equals a float! (1 = 1.0) and floats equal their
//   neighbours within a tolerance, so integer!, float! and percent! are one
//   class with no value; a word of any kind and letter case counts by its
//   canonical symbol; text by its letters upper-cased (its type, its length
//   and the code points at both ends); time! and the points by their type
//   alone; a date! by its day; nested values of these kinds recursively.
// - An object! or error!: its field count, then its first fields in order,
//   each the canonical symbol of its word and its value as a block's cell.
// - A map!: its count of pairs not removed and, in an order-independent
//   combination, each such pair's key (by the key comparison of maps: same
//   type, text and words ignoring case) and value. A value of a map compares
//   without a block's type filter, so the classes are wider there: every
//   number (char! and money! included: 1 = #"^A" there), every text type
//   together (a string! equals a tag! ignoring case there), pair! with
//   point2D!.
// - An image!: its width, its pixel count and its pixel bytes at both ends
//   (the comparison ignores the image's position).
//
// Numbers counted by their class alone would give rows that differ only by
// their numbers one hash: the first number of the walk where numbers
// compare with a tolerance (a block's cell or an object's field in order; in
// a map, the value of the pair whose key hashes lowest, when no other key
// hashes as low) adds its grain (value-grains.h). Two equal values have
// their first number at one place, equal within the tolerance: in one grain
// or in grains next to each other, so a lookup probes the value's hash and
// the hash with the neighbouring grain (content_hashes).
//
// The work is bounded: a nested value three levels down counts by its type
// and size alone, each level reads a fixed number of cells, fields or pairs
// (a map with more pairs than that counts by its count, since its pairs
// come in any order), and text and pixels are read at their ends. A value
// that contains itself is thus hashed in bounded time.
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
#include "runtime/hashing/value-grains.h"

namespace kel::hashtable {

// The hash of the value by content (the types above); a value of any other
// type hashes as it counts inside a block (so a float! gives the grain of
// its number, and two floats equal within the tolerance hash alike or to
// neighbouring grains).
uint32_t content_hash(const Cell& value);
// content_hash's value, and in `others` (when given) the hashes a value
// equal to it may have besides: its first number in the neighbouring grain.
uint32_t content_hashes(const Cell& value, OtherHashes* others);

}  // namespace kel::hashtable
