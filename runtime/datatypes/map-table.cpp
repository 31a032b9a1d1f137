// map!: where a map's hash table lives, and the work of a map that has none.
//
// A map made with at most hashtable::SMALL_MAP keys has no table: its cell's
// word 3 is 0, its keys are the pairs of its block, scanned, and its length
// is the count of pairs whose value is not removed. An empty map is its
// block alone. A map made with more keys has its table in word 3 from birth.
//
// A map without a table that passes SMALL_MAP keys gets one then. The cells
// that refer to the map cannot all be changed (they are copied by value), so
// the table is found through the block: `grown` maps the block's node to
// the table's. A block of more than 2 x SMALL_MAP cells whose cells name no
// table has its entry there; a smaller one has no table in use (its pairs
// are scanned), whatever entry it may still have. The entries are weak: the
// collector drops those whose block died and marks the table of every other
// one after marking (`map_tables_sweep`).
#include "runtime/core/system.h"
#include "runtime/datatypes/map-internal.h"
#include "runtime/hashing/hashtable.h"
#include "runtime/memory/collector.h"
#include "runtime/memory/roots.h"

namespace kel::map {

// The entries of `grown` met last, by block node, so that a loop over one
// map (through a value copied before it grew) skips the probe. Emptied
// whenever an entry changes or goes, and at every collection (which may
// free a block and let its node be used again).
detail::Recent detail::recent[detail::RECENT];

namespace {

NodeId grown = 0;  // block node -> table node (KIND_NODE, one payload cell)

using detail::Recent;
using detail::recent;
using detail::RECENT;
using detail::SMALL_CELLS;
static_assert(SMALL_CELLS == 2 * hashtable::SMALL_MAP);
void forget_recent() {
    for (Recent& r : recent) r = Recent{0, 0};
}

NodeId payload_table(const Cell* payload) { return NodeId(cell_integer(*payload)); }

void keep_table(const Cell* payload) { hashtable::mark_storage(payload_table(payload)); }

uint32_t pairs_of(const Cell& m) { return uint32_t(buffer(m)->cell_count() / 2); }

}  // namespace

void init_tables() {
    if (grown) return;
    grown = hashtable::make_keyed_table(64, hashtable::KIND_NODE, 1);
    collector::root_steps.map_tables = [] { hashtable::mark_storage(grown); };
    collector::root_steps.map_tables_sweep = [] {
        forget_recent();
        hashtable::sweep_keys(grown, keep_table);
    };
}

NodeId grown_table_of(const Cell& m) {
    if (buffer(m)->cell_count() <= SMALL_CELLS) return 0;
    NodeId block = block_of(m);
    Recent& seen = recent[block % RECENT];
    if (seen.block == block) return seen.table;
    const Cell* payload = grown ? hashtable::get_key(grown, block) : nullptr;
    if (!payload) internal_fault();  // a map past SMALL_MAP keys got its table when it passed it
    seen = Recent{block, payload_table(payload)};
    return seen.table;
}

int32_t key_count(const Cell& m) {
    if (NodeId table = table_of(m)) return int32_t(hashtable::record(table)->count);
    const Cell* c = buffer(m)->cells();
    int32_t live = 0;
    for (uint32_t k = 0, n = pairs_of(m); k < n; ++k)
        if (!removed(c[2 * k + 1])) ++live;
    return live;
}

Cell* find_key(const Cell& m, const Cell& key, int32_t op) {
    if (NodeId table = table_of(m)) return hashtable::find(table, key, 0, 0, op, false, false);
    return hashtable::scan_pairs(buffer(m)->cells(), pairs_of(m), key, op);
}

const Cell* find_next_equal(const Cell& m, const Cell& key, int32_t* bucket, int32_t* end, int32_t* step) {
    if (NodeId table = table_of(m)) return hashtable::find_next(table, key, bucket, end, step);
    // Without a table, `bucket` is the number of the pair found last.
    uint32_t from = *bucket < 0 ? 0 : uint32_t(*bucket) + 1;
    uint32_t pairs = pairs_of(m);
    if (from >= pairs) return nullptr;
    Cell* cells = buffer(m)->cells();
    Cell* found = hashtable::scan_pairs(cells + 2 * from, pairs - from, key, COMP_EQUAL);
    *bucket = found ? int32_t((found - cells) / 2) : int32_t(pairs);
    return found;
}

void revived(const Cell& m) {
    if (NodeId table = table_of(m)) ++hashtable::record(table)->count;
}

void entered(const Cell& m, int32_t position) {
    if (NodeId table = m.data3 ? m.data3 : (pairs_of(m) > hashtable::SMALL_MAP + 1 ? table_of(m) : 0)) {
        hashtable::put_absent(table, buffer(m)->cells() + position);
        return;
    }
    if (pairs_of(m) <= hashtable::SMALL_MAP) return;
    // The pair that passes SMALL_MAP: the table is made over the pairs as
    // they are, and every cell of the map finds it through the block.
    init_tables();
    Cell keep_m = m;
    Rooted guard_m(keep_m);
    NodeId table = hashtable::adopt_map(block_of(keep_m));
    Cell keep = hashtable::as_cell(table);
    Rooted guard(keep);
    Cell* payload = hashtable::put_key(grown, block_of(keep_m));
    *payload = make_integer(int32_t(table));
    forget_recent();
}

void remove_key(const Cell& m, Cell* key_cell) {
    if (NodeId table = table_of(m)) return hashtable::delete_at(table, key_cell);
    key_cell[1].header = 0;
}

void forget_grown_table(const Cell& m) {
    if (grown) hashtable::delete_key(grown, block_of(m));
    forget_recent();
}

void clear_pairs(const Cell& m) {
    if (m.data3) return hashtable::reset(m.data3);
    SeriesBuffer* b = buffer(m);
    b->tail = b->offset;
    // A table the map got when it grew goes with its pairs.
    forget_grown_table(m);
}

}  // namespace kel::map
