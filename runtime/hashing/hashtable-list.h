// The list of a hash! table (kind 0): its set views and part tables, and
// how they follow the table's edits. Internal to the hash table module
// (hashtable-values.cpp, hashtable-list.cpp); other modules use
// runtime/hashing/hashtable.h.
//
// The set views of a hash!'s table (set_view) and the part tables of a
// table of the set operations (part_tables) hang in one list through the
// records' `view` word: after a table, the run of its CONTENT_PARTS part
// tables (parts 0 to 7 in order) when it has one, and after a hash!'s own
// table its views, one a mode, each followed by its run. Invariants:
// - Every table of the list holds exactly the positions the table it
//   serves holds (a view those of the hash!'s table, a part table those of
//   its run's table whose value goes into its part), each in the group of
//   the bucket of the hash that table gives it (list_fault checks it).
// - Every change of a kind-0 table is made in the next table of the list
//   too (`follow`), and so down the list. A change that builds a table
//   again (refill) or empties it (reset) drops the rest of the list
//   instead, made again when next asked, at the cost of the change itself.
// - A set view whose edits no call used pass its bound leaves the list
//   with its part tables (charged_next), and is made again when asked.
#pragma once
#include <cstdint>

#include "runtime/hashing/content-hash.h"
#include "runtime/hashing/hashtable-buckets.h"
#include "runtime/hashing/hashtable.h"

namespace kel::hashtable::detail {

inline void drop_view(NodeId table) { record(table)->view = 0; }

// Whether the table is the first of a run of part tables (part_tables).
inline bool first_part(NodeId t) {
    uint32_t mode = record(t)->mode;
    return (mode & MODE_PART) && part_of_mode(mode) == 0;
}
// The last table of the run of part tables after t, or t when none.
NodeId end_of_parts(NodeId t);

// A part table that holds no value: it keeps no index room (the value
// that enters it first takes it, reserve_chain) and has no positions to
// shift or move. One that holds values has index room for every position
// of its block, as every other kind-0 table.
inline bool empty_part(const Record* r) { return (r->mode & MODE_PART) && r->count == 0; }

// Whether a value goes into part tables: -1 not known, else 0 or 1
// (PutHash::parts).
enum PartsHint : int8_t { PARTS_UNKNOWN = -1, PARTS_NO = 0, PARTS_YES = 1 };
// Whether a value goes into part tables: one hashed by content that a
// value equal to it may be looked for by parts (content_loosely_unsettled),
// as the hint says when it is known.
inline bool goes_into_parts(const Cell& v, PartsHint hint) {
    if (!hashed_by_content(type_of(v))) return false;
    return hint == PARTS_UNKNOWN ? content_loosely_unsettled(v) : hint == PARTS_YES;
}

// The work of an edit that shifts or moves `positions` positions, as a
// view counts it (charged_next).
uint32_t moved_units(int64_t positions);
// The next table of the list after `table`, once the `units` of an edit
// are charged to it when it is a set view: a view past its bound leaves
// the list with its part tables, and the view after it is charged in its
// place. Never allocates.
NodeId charged_next(NodeId table, uint32_t units);

// Makes a change that asks `units` of work (charged_next) in the next
// table of the list. A change refused there (memory) drops the list from
// there before the error goes on, so that no table is left out of step
// with the block.
template <class Change>
[[gnu::noinline]] void follow_list(NodeId table, uint32_t units, Change change) {
    NodeId next = charged_next(table, units);
    if (!next) return;
    try {
        change(next);
    } catch (...) {
        drop_view(table);
        throw;
    }
}
template <class Change>
[[gnu::always_inline]] inline void follow(NodeId table, uint32_t units, Change change) {
    if (record(table)->view) [[unlikely]]
        follow_list(table, units, change);
}

// The part tables of a table of MODE_CONTENT (the first of them), made
// when first asked and kept in its list.
NodeId part_tables(NodeId table);

// Of hashtable-values.cpp, for the list:
// Puts a position into the run of part tables that `first` begins: a
// value that goes there (goes_into_parts) goes into the tables of the
// parts that hold some of its numbers, its hashes in every part made in
// one walk. Answers the run's last table.
NodeId put_parts(NodeId first, uint32_t position, PartsHint hint);
// A value's hash in a kind-0 table, by the table's mode.
uint32_t table_hash(const Record* r, const Cell& v);

}  // namespace kel::hashtable::detail
