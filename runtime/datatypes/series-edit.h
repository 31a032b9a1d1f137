// Editing helpers of the series and block actions: cutting units out of a
// series and opening a gap in it, in any unit size, with a hash!'s table kept
// in step with its cells.
//
// Positions are unit indices from the series start (the buffer's offset), the
// same positions a hash! table stores. The helpers may allocate (the buffer
// grows, the table's arrays grow) and so move buffers; they run no Kel code
// and tell no owner: the actions do that around them.
#pragma once
#include <cstdint>

#include "runtime/core/cell.h"
#include "runtime/memory/memory.h"
#include "runtime/memory/roots.h"

namespace kel::series::edit {

// The table of a hash! value; 0 for every other series and a hash! without one.
inline NodeId table_of(const Cell& s) { return type_of(s) == TYPE_HASH ? NodeId(s.data3) : 0; }

// Takes a hash!'s table room for `count` values to come
// (hashtable::reserve_values) before the block changes, so that a refused
// request leaves the hash! as it was. Nothing for other series.
void make_room(const Cell& s, int64_t count);

// make_room for one value to come, and the room of the chain member it
// becomes when the table holds values equal to it (hashtable::reserve_chain).
void make_room_for(const Cell& s, const Cell& value);

// Removes the count units at `at` (both inside the series). A hash! forgets
// their entries and shifts the positions of the units after them.
void cut(const Cell& s, int64_t at, int64_t count);

// Opens a gap of count units at `at` (at most the units in the series): the
// units from `at` move up and the tail grows, or, when fewer units lie before
// `at` and the buffer has that much room in front of its head, the units
// before `at` move down and the head moves back; the gap's content is left as
// it was. A buffer too small grows to twice the need, or exactly to the need
// without `twice` (a big block growing for a gap near its head grows in
// front of it, memory::expand_series_front). A hash! shifts the positions of the moved units. Answers
// whether the table gave up shifting: `enter` then rebuilds it instead.
bool open_gap(const Cell& s, int64_t at, int64_t count, bool twice);

// Puts the units [from, from + count) of a hash! into its table, once they
// hold their values; with `rebuild`, builds the whole table again instead.
// Nothing for other series.
void enter(const Cell& s, int64_t from, int64_t count, bool rebuild);

// Builds a hash!'s table again from its block (after cells were rewritten in
// place). Nothing for other series.
void rebuild(const Cell& s);

// For an action that rewrites a hash!'s cells in place and then builds its
// table again (change, sort, trim, a shuffle): made before the first cell
// changes, it keeps a copy of the block; `rebuild` builds the table for the
// block as it is then, and when memory refuses that, puts the block back as
// the copy holds it (the table, built aside, had not changed) and raises
// again. An error that leaves the action before `rebuild` (a refused copy
// of the cells, say) puts the block back too. So a refusal leaves the hash!
// as it was. Nothing for other series, nor when `keep` is false (a call
// that changes no cell: the copy would make its cost follow the block's
// length). Keep it on the stack: it roots the copy.
//
// Made with a position and a count (change), it keeps only the `removed`
// cells from `at`, which the action replaces by others, more or fewer, the
// cells after them moving to follow: putting the block back moves those
// cells back and copies the removed ones in again. Its cost follows what
// the change removes, not the block's length.
class Rewrite {
public:
    explicit Rewrite(const Cell& s, bool keep = true);
    Rewrite(const Cell& s, int64_t at, int64_t removed);
    ~Rewrite();
    void rebuild();

private:
    void restore();
    Cell series_;
    NodeId saved_ = 0;
    int64_t at_ = 0;  // where the saved cells go back (0 for a whole copy)
    int64_t length_ = 0;  // the block's cells when the copy was made
    int unwinding_;
    bool armed_ = false;
    bool done_ = false;
    Rooted keep_series_{series_};
    Rooted keep_saved_{saved_};
};

}  // namespace kel::series::edit
