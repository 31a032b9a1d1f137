// dates_alike (content-dates.h): the walk follows the compare functions of
// the types it enters (block-compare.cpp, object.cpp compare_fields,
// map-compare.cpp) and reads what they read, as content-hash.cpp does.
#include "runtime/hashing/content-dates.h"

#include "runtime/datatypes/context.h"
#include "runtime/datatypes/date.h"
#include "runtime/datatypes/map.h"
#include "runtime/datatypes/series-units.h"
#include "runtime/hashing/hashtable.h"
#include "runtime/memory/memory.h"

namespace kel::hashtable {

namespace {

struct Walk {
    int64_t left = DATES_BUDGET;  // cells of each value still to visit

    bool alike(const Cell& a, const Cell& b, uint32_t depth);
    bool cells_alike(const Cell& a, const Cell& b, uint32_t depth);
    bool fields_alike(const Cell& a, const Cell& b, uint32_t depth);
    bool pairs_alike(const Cell& a, const Cell& b, uint32_t depth);
};

// As same_group groups a top-level date: the day key and the exact time.
bool same_date(const Cell& a, const Cell& b) {
    return date::day_key(a) == date::day_key(b) && cell_double(a) == cell_double(b);
}

// Two cells met in the same place of the two values, `depth` levels of
// containers below them.
bool Walk::alike(const Cell& a, const Cell& b, uint32_t depth) {
    if (--left < 0) return false;
    uint32_t ta = type_of(a), tb = type_of(b);
    if (ta == TYPE_DATE || tb == TYPE_DATE) return ta == tb && same_date(a, b);
    bool ca = hashed_by_content(ta), cb = hashed_by_content(tb);
    // Values of other types hold no date (and strict equality compares them
    // exactly).
    if (!ca && !cb) return true;
    if (ta != tb) return false;
    if (ta == TYPE_IMAGE) return true;
    if (depth >= DATES_DEPTH) return false;
    if (ta == TYPE_MAP) return pairs_alike(a, b, depth + 1);
    if (ta == TYPE_OBJECT || ta == TYPE_ERROR) return fields_alike(a, b, depth + 1);
    return cells_alike(a, b, depth + 1);
}

// A block type: the cells from each head, in order. Nothing here allocates,
// so the cells stay where they are for the whole walk.
bool Walk::cells_alike(const Cell& a, const Cell& b, uint32_t depth) {
    if (cell_node(a) == cell_node(b) && a.data1 == b.data1) return true;
    SeriesBuffer* x = memory::buffer_of(cell_node(a));
    SeriesBuffer* y = memory::buffer_of(cell_node(b));
    int64_t total_x = int64_t(x->cell_count()), total_y = int64_t(y->cell_count());
    int64_t head_x = series::head_inside(a, total_x), head_y = series::head_inside(b, total_y);
    int64_t n = total_x - head_x;
    if (total_y - head_y != n) return false;
    const Cell* cx = x->cells() + head_x;
    const Cell* cy = y->cells() + head_y;
    for (int64_t i = 0; i < n; ++i)
        if (!alike(cx[i], cy[i], depth)) return false;
    return true;
}

// An object! or error!: the values of its fields in order.
bool Walk::fields_alike(const Cell& a, const Cell& b, uint32_t depth) {
    NodeId ca = a.data1, cb = b.data1;
    if (ca == cb) return true;
    uint32_t n = context::word_count(ca);
    if (context::word_count(cb) != n) return false;
    const Cell* va = context::values_of(*context::cell_of(ca));
    const Cell* vb = context::values_of(*context::cell_of(cb));
    for (uint32_t i = 0; i < n; ++i)
        if (!alike(va[i], vb[i], depth)) return false;
    return true;
}

// A map!: each live pair of `a` against the pair of `b` that holds a key
// strictly equal to its key (the value cell lookup answers follows its key
// cell in the map's block).
bool Walk::pairs_alike(const Cell& a, const Cell& b, uint32_t depth) {
    if (map::block_of(a) == map::block_of(b)) return true;
    if (map::key_count(a) != map::key_count(b)) return false;
    SeriesBuffer* pairs = map::buffer(a);
    const Cell* cells = pairs->cells();
    uint64_t n = pairs->cell_count();
    for (uint64_t i = 0; i + 1 < n; i += 2) {
        if (map::removed(cells[i + 1])) continue;
        const Cell* found = map::lookup(b, cells[i], COMP_STRICT_EQUAL);
        if (!found) return false;
        if (!alike(cells[i], found[-1], depth) || !alike(cells[i + 1], *found, depth)) return false;
    }
    return true;
}

}  // namespace

bool dates_alike(const Cell& a, const Cell& b) {
    Walk walk;
    return walk.alike(a, b, 0);
}

}  // namespace kel::hashtable
