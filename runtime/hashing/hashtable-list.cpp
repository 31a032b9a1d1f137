// The list of a hash! table: the rule by which a set view that no call
// uses leaves it, the part tables, the set views, and the check of the
// list's invariants (hashtable-list.h).
#include <algorithm>
#include <string>

#include "runtime/core/system.h"
#include "runtime/hashing/content-hash.h"
#include "runtime/hashing/hashtable-buckets.h"
#include "runtime/hashing/hashtable-list.h"
#include "runtime/hashing/hashtable.h"
#include "runtime/memory/roots.h"

namespace kel::hashtable {

using namespace detail;

namespace {

// Views that no call uses cost little. Every edit a set view follows is
// charged to it (Record::work) in positions: each position an edit takes
// room for, puts or removes counts one (an append counts twice, its room
// and its put, as it walks the value twice: the pair costs what making
// two values of the view again costs); each position it shifts or moves
// counts one in 32 (a shift moves an index entry and hashes no value: a
// window of 20,000 floats that takes 1,000 at its head and appends 1,000
// between calls keeps its view). A call that asks for the view
// (set_view) clears the count. A view whose count passes its share of
// what making it again would cost, a put of every position of its block
// (and VIEW_SLACK), leaves the list with its part tables, and the next
// call that asks for it makes it again. The share (`reach`) is a quarter
// at first: so edits that no call follows cost at most about a quarter of
// what the next call would pay to make the view. A call that must make
// again the view of a mode the hash! had (its edits passed the bound, or
// a sort built the table again) shows that calls come after more edits
// than that: the views made after it may cost a half, then the whole of
// making them again (reach 1 and 2), so that a stream whose batches are
// large beside the hash! keeps its view, and the edits between two calls
// never cost much more than making the view again.
constexpr uint32_t VIEW_SLACK = 64;
constexpr uint32_t FULL_REACH = 2;
uint64_t view_bound(const Record* view) {
    return (uint64_t(cell_count_of(view)) >> (FULL_REACH - view->reach)) + VIEW_SLACK;
}

// The reach of a new view of `mode` of a hash!'s own table, which keeps
// in its `work` the modes whose view it made (bits 0 and 1) and the reach
// of the next view (the bits above).
uint32_t next_reach(NodeId table, uint32_t mode) {
    Record* own = record(table);
    uint32_t made = own->work & 3, reach = own->work >> 2;
    uint32_t bit = 1u << (mode & MODE_TOLERANT);
    if ((made & bit) && reach < FULL_REACH) ++reach;
    own->work = (made | bit) | reach << 2;
    return reach;
}

}  // namespace

uint32_t detail::moved_units(int64_t positions) {
    return positions <= 0 ? 0 : uint32_t(std::min<int64_t>((positions + 31) / 32, INT32_MAX));
}

NodeId detail::charged_next(NodeId table, uint32_t units) {
    for (;;) {
        NodeId next = record(table)->view;
        if (!next || units == 0 || (record(next)->mode & MODE_PART)) return next;
        Record* v = record(next);
        uint64_t work = uint64_t(v->work) + units;
        if (work <= view_bound(v)) {
            v->work = uint32_t(work);
            return next;
        }
        record(table)->view = record(end_of_parts(next))->view;
    }
}

NodeId detail::end_of_parts(NodeId t) {
    NodeId next = record(t)->view;
    if (!next || !first_part(next)) return t;
    for (uint32_t part = 0; part < CONTENT_PARTS; ++part) {
        t = next;
        next = record(t)->view;
    }
    return t;
}

// The part tables of a table of MODE_CONTENT (the first of them), made
// when first asked from the positions the table holds (a result's table
// under /skip holds its keys alone, not every cell of its block) and put
// after it in its list (follow), which keeps them in step from then on:
// one table a part of the values' numbers (content-hash.h), each holding
// the values hashed by content that have numbers in its part, every value
// of one part hash in one group (joins_group). Each starts at the least
// size and grows with what it holds, however long the block. Each is
// linked as soon as it is made, so the table (reachable) keeps it; a
// request refused on the way takes them all out again.
NodeId detail::part_tables(NodeId table) {
    uint32_t mode = record(table)->mode | MODE_PART;
    NodeId after = record(table)->view;
    if (after && record(after)->mode == mode) return after;
    uint32_t count = cell_count_of(record(table));
    try {
        for (uint32_t part = CONTENT_PARTS; part-- > 0;) {
            // Empty (its head at the block's tail), filled below.
            Cell tail{TYPE_BLOCK, count, record(table)->block, 0};
            NodeId t = make_table(0, &tail, KIND_HASH, mode | part << PART_SHIFT);
            record(t)->view = record(table)->view;
            record(table)->view = t;
        }
        for (uint32_t p = 0; p < count; ++p)
            if (index_at(record(table), p) > 0) put_parts(record(table)->view, p, PARTS_UNKNOWN);
    } catch (...) {
        record(table)->view = after;  // the list as it was
        throw;
    }
    return record(table)->view;
}

NodeId set_view(NodeId table, uint32_t mode) {
    const Record* r = record(table);
    if (r->kind != KIND_HASH) no_switch_matched();
    // A view asked for by a call starts its count of work again (follow).
    for (NodeId v = r->view; v; v = record(v)->view)
        if (record(v)->mode == mode) {
            record(v)->work = 0;
            return v;
        }
    Cell keep = as_cell(table);
    Rooted guard(keep);
    // Every position from the buffer's start, as the table's own; it
    // heads the list, which keeps the view of the other mode after it.
    Cell whole{TYPE_BLOCK, 0, r->block, 0};
    uint32_t reach = next_reach(table, mode);
    NodeId view = make_table(cell_count_of(r), &whole, KIND_HASH, mode);
    record(view)->reach = reach;
    record(view)->view = record(table)->view;  // nothing allocated since the view was made
    record(table)->view = view;
    return view;
}

namespace {

// What is wrong with one table of a list against the table it serves
// (list_fault), or an empty text.
std::string table_fault(NodeId table, NodeId served, bool part, uint32_t number) {
    const Record* t = record(table);
    const Record* o = record(served);
    const Cell* cells = cells_of(t);
    uint32_t length = cell_count_of(t);
    std::string where = "table " + std::to_string(number) + " (mode " + std::to_string(t->mode) + ")";
    if (t->block != o->block) return where + ": another block than its table's";
    uint32_t held = 0;
    for (uint32_t p = 0; p < length; ++p) {
        const Cell& v = cells[p];
        uint32_t hash = 0;
        bool wanted = index_at(o, p) > 0;
        if (wanted && part) {
            uint32_t hashes[CONTENT_PARTS] = {};
            wanted =
                goes_into_parts(v, PARTS_UNKNOWN) && (content_part_hashes_all(v, hashes) >> part_of_mode(t->mode) & 1);
            hash = hashes[part_of_mode(t->mode)];
        } else if (wanted) {
            hash = table_hash(t, v);
        }
        int32_t number_held = index_at(t, p);
        std::string at = where + " position " + std::to_string(p);
        if ((number_held > 0) != wanted)
            return at + (wanted ? ": missing" : ": held, though its table does not hold it");
        if (!wanted) continue;
        ++held;
        uint32_t bucket = uint32_t(number_held - 1);
        if (bucket >= t->buckets || !slot_live(slots_of(t)[bucket].ref)) return at + ": indexed to no live bucket";
        Slot s = slots_of(t)[bucket];
        if (s.hash != hash) return at + ": in a bucket of another hash than its own now";
        int32_t member = index_of(t)[p].member;
        if (!slot_chain(s.ref)) {
            if (s.ref != int32_t(p) || member != -1) return at + ": not its bucket's position";
            continue;
        }
        int32_t n;
        const int32_t* m = members(chain_at(t, chain_number(s.ref)), &n);
        if (member < 0 || member >= n || m[member] != int32_t(p)) return at + ": not at its place in its chain";
    }
    // Every position the buckets hold is one of those above.
    uint32_t in_buckets = 0;
    for (uint32_t i = 0; i < t->buckets; ++i) {
        int32_t ref = slots_of(t)[i].ref;
        if (!slot_live(ref)) continue;
        int32_t n = 1;
        if (slot_chain(ref)) members(chain_at(t, chain_number(ref)), &n);
        in_buckets += uint32_t(n);
    }
    if (in_buckets != held)
        return where + ": its buckets hold " + std::to_string(in_buckets) + " positions, its index " +
            std::to_string(held);
    return "";
}

}  // namespace

std::string list_fault(NodeId table) {
    if (record(table)->kind != KIND_HASH) no_switch_matched();
    NodeId served = table;  // the table a run of part tables serves
    uint32_t number = 0;
    for (NodeId t = record(table)->view; t; t = record(t)->view) {
        ++number;
        bool part = record(t)->mode & MODE_PART;
        std::string fault = table_fault(t, part ? served : table, part, number);
        if (!fault.empty()) return fault;
        if (!part) served = t;
    }
    return "";
}

}  // namespace kel::hashtable
