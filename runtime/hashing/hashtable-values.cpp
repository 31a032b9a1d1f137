// Tables of hash! (kind 0) and map! (kind 1) values.
//
// The block stays the authority for order and content: a table stores only
// cell positions into it, each in a slot beside the value's hash
// (hashtable-buckets.h). Kind 0 groups equal values (`same_group`: one type,
// an equality that is transitive and no coarser than any lookup's, see
// hashtable.h) in one bucket; the second equal value turns the bucket into a chain,
// an int32 array of positions kept in the table's chain list, and the slot's
// reference becomes the chain's 1-based number in that list (`chain_ref`). An index array
// gives, for every block position, the 1-based bucket that holds it (-1 for
// none) and, when that bucket is a chain, the position's place in the chain,
// so that a position leaves its group in constant time: the chain's last
// member takes its place. A chain that empties takes the last chain of the
// list into its number, so the list never holds holes. Chain members are
// thus in no particular order; the first stands for the group in
// comparisons: every member equals it under every op, whichever member is
// first. A full table grows by moving its
// slots by their stored hashes (`grow_slots`), the index array following:
// the block is never put again on growth.
//
// Kind 1 keeps its first SMALL_MAP keys without slots: they are the first
// pairs of the block, found by a scan; the key after them makes the slots.
//
// The tables that follow a hash!'s table, its set views and the part
// tables of lookups by parts, hang in its list (hashtable-list.h): every
// edit here makes its change in the next table of the list (`follow`).
#include <algorithm>
#include <cstring>
#include <vector>

#include "runtime/core/debug-assert.h"
#include "runtime/core/fire.h"
#include "runtime/core/system.h"
#include "runtime/core/type-families.h"
#include "runtime/datatypes/actions.h"
#include "runtime/datatypes/datatype.h"
#include "runtime/datatypes/date.h"
#include "runtime/datatypes/point.h"
#include "runtime/hashing/content-dates.h"
#include "runtime/hashing/content-hash.h"
#include "runtime/hashing/hashtable-buckets.h"
#include "runtime/hashing/hashtable-list.h"
#include "runtime/hashing/hashtable.h"
#include "runtime/hashing/value-grains.h"
#include "runtime/memory/raw-array.h"
#include "runtime/memory/roots.h"
#include "runtime/memory/series-run.h"

namespace kel::hashtable {

using namespace detail;

namespace {

// Above this many cells, shifting positions one by one costs more than a
// rebuild: shift_positions gives up and the caller rebuilds.
constexpr int32_t MAX_SHIFT = 30000;

bool is_plain_word(uint32_t type) { return type == TYPE_WORD || type == TYPE_LIT_WORD || type == TYPE_GET_WORD; }

void default_normalizer(NodeId table, uint32_t position) {
    Cell& key = cells_of(record(table))[position];
    if (is_plain_word(type_of(key))) set_type(key, TYPE_SET_WORD);
}

KeyNormalizer normalizer = default_normalizer;

// Index array --------------------------------------------------------------

// Makes room for `positions` entries: the array grows to twice the size
// needed, the new entries empty.
void reserve_index(NodeId table, uint64_t positions) {
    SeriesBuffer* b = memory::buffer_of(record(table)->indexes);
    if (positions * sizeof(IndexEntry) <= b->size) return;
    uint64_t need = positions * sizeof(IndexEntry);
    b = memory::expand_series_filled(b, memory::growth_size(b->size, sizeof(IndexEntry), need, 2 * need), 0xFF);
    b->tail = b->size;
}
}  // namespace

NodeId detail::new_index(uint64_t positions) {
    NodeId n = memory::alloc_series(positions, sizeof(IndexEntry), 0);
    SeriesBuffer* b = memory::buffer_of(n);
    std::memset(b->data(), 0xFF, b->size);
    b->tail = b->size;
    return n;
}

namespace {

void set_index(NodeId table, uint32_t position, int32_t bucket_number, int32_t member) {
    reserve_index(table, uint64_t(position) + 1);
    index_of(record(table))[position] = IndexEntry{bucket_number, member};
}
void fill_index(const Record* r) {
    SeriesBuffer* b = memory::buffer_of(r->indexes);
    std::memset(b->data(), 0xFF, b->size);
}

// Chains -------------------------------------------------------------------

// The position a slot's group starts with: the position itself, or the
// first member of its chain.
int32_t first_member(const Record* r, int32_t ref) {
    if (!slot_chain(ref)) return ref;
    return reinterpret_cast<int32_t*>(array::data(chain_at(r, chain_number(ref))))[0];
}

void clear_slots(const Record* r) {
    SeriesBuffer* b = memory::buffer_of(r->keys);
    std::memset(b->data(), 0xFF, b->size);
}

// The buckets a full map table grows to. A map never deletes a slot, so it
// always grows: to four times its buckets while it is small, to twice from
// QUADRUPLE_BELOW on. Every growth moves every slot and leaves the old array
// to the collector, so a map filled from empty makes half the growths (and
// moves a third of the slots) up to there, for at most 128 KB of slots a
// map may hold beyond what doubling would give it (32,768 buckets where
// 16,384 would do).
constexpr uint32_t QUADRUPLE_BELOW = 1u << 14;
uint32_t map_growth(uint32_t buckets) { return buckets < QUADRUPLE_BELOW ? buckets * 4 : buckets + 1; }

// The first free slot of a hash's probe path (a table that grows before it
// fills always has one).
uint32_t free_slot(const Slot* slots, uint32_t mask, uint32_t hash) {
    Probe p(hash, mask);
    while (slots[p.i].ref != SLOT_EMPTY) p.next();
    return p.i;
}

// The units of a text from its index (clamped to its tail).
struct TextUnits {
    const uint8_t* p;
    uint64_t count;
    uint32_t unit;
};
[[gnu::always_inline]] inline TextUnits text_units(const Cell& c) {
    SeriesBuffer* b = memory::buffer_of(cell_node(c));
    uint32_t unit = b->unit();
    uint32_t shift = uint32_t(__builtin_ctz(unit));
    uint64_t units = b->used() >> shift;
    int64_t head = int32_t(c.data1);
    uint64_t from = head < 0 ? 0 : uint64_t(head) < units ? uint64_t(head) : units;
    return TextUnits{b->head_ptr() + (from << shift), units - from, unit};
}

// Bytes [from, to) of two texts equal, a differing byte raised to upper
// case unless `exact`.
// The two helpers of same_bytes are forced inline, as same_bytes is: GCC's
// own choice, which moves with any change to same_key, once left the word
// compare a call of its own and took a text-key select from 577 to 646
// instructions (bench-map-select counts it).
[[gnu::always_inline]] inline bool bytes_alike(const uint8_t* a, const uint8_t* b, uint64_t from, uint64_t to,
                                               bool exact) {
    for (uint64_t k = from; k < to; ++k)
        if (a[k] != b[k] && (exact || unicode::upper_char(a[k]) != unicode::upper_char(b[k]))) return false;
    return true;
}

// `size` bytes (4 or 8) of two texts from `at` equal: one word compare,
// then the bytes one at a time when the words differ and case is ignored.
[[gnu::always_inline]] inline bool words_alike(const uint8_t* a, const uint8_t* b, uint64_t at, uint64_t size,
                                               bool exact) {
    uint64_t x = 0, y = 0;
    std::memcpy(&x, a + at, size);
    std::memcpy(&y, b + at, size);
    return x == y || (!exact && bytes_alike(a, b, at, at + size, exact));
}

// Two texts of one-byte units equal by `op` (case-sensitive or not), as the
// string comparison finds them: eight equal bytes at a time, a differing
// byte raised to upper case.
// A text of four bytes or more ends with a whole word read over the bytes
// before it (the same bytes compared twice), so a short key takes one or two
// word compares and no byte loop unless it differs.
[[gnu::always_inline]] inline bool same_bytes(const uint8_t* a, const uint8_t* b, uint64_t n, int32_t op) {
    bool exact = op == COMP_STRICT_EQUAL;
    if (n < 4) return bytes_alike(a, b, 0, n, exact);
    if (n < 8) return words_alike(a, b, 0, 4, exact) && words_alike(a, b, n - 4, 4, exact);
    uint64_t i = 0;
    for (; i + 8 <= n; i += 8)
        if (!words_alike(a, b, i, 8, exact)) return false;
    return i == n || words_alike(a, b, n - 8, 8, exact);
}

// The op that compares map keys of a type for a lookup by `op`. Keys are
// equal by strict equality (op 2) at every size, but a lookup ignoring case
// (op 0) ignores the letter case of text and words: so 0.0 and -0.0 are one
// key, 0.3 and 0.1 + 0.2 two, and "a" finds "A" unless /case is given.
int32_t map_key_op(uint32_t type, int32_t op) {
    if (op != COMP_EQUAL || key_ignores_case(type)) return op;
    return COMP_STRICT_EQUAL;
}

// Map keys of the same type are equal by the lookup op (map_key_op);
// integer keys and texts of one-byte units are compared in place, without
// the comparison's call.
bool same_key(const Cell& key, const Cell& v, uint32_t type, int32_t op) {
    if (type_of(key) != type) return false;
    if (type == TYPE_INTEGER) return key.data2 == v.data2;
    if (type_families::is_any_string(type) && (op == COMP_EQUAL || op == COMP_STRICT_EQUAL)) {
        TextUnits a = text_units(key), b = text_units(v);
        if (a.unit == 1 && b.unit == 1) return a.count == b.count && same_bytes(a.p, b.p, a.count, op);
    }
    return compare_cells(key, v, map_key_op(type, op)) == 0;
}

// Whether the table hashes values of this type by grains: dates always
// (every equality of dates is tolerant), the other tolerant types in a
// table whose lookups compare by equal?.
inline bool hashes_by_grains(const Record* r, uint32_t type) {
    return type == TYPE_DATE || ((r->mode & MODE_TOLERANT) && is_tolerant_type(type));
}

// The hash of a value in a table of another mode than MODE_EXACT.
[[gnu::noinline]] uint32_t mode_hash(const Record* r, const Cell& v, uint32_t type) {
    if ((r->mode & MODE_PART) && hashed_by_content(type)) return content_part_hash(v, part_of_mode(r->mode));
    if ((r->mode & MODE_TOLERANT) && is_tolerant_type(type)) return tolerant_hash(v);
    if ((r->mode & MODE_CONTENT) && hashed_by_content(type)) return content_hash(v);
    return hash_value(v, false);
}

// Whether v belongs to the group of a hash! table whose first member is
// `first`: the same type, and equal by an equality that is transitive and
// no coarser than any lookup's, so that every member of a group equals the
// first under every op (a tolerance is not transitive: 7.1 equals a sum of
// seventy-one 0.1 and 71 * 0.1, which are not equal to each other).
// Numbers and points by their exact value (a zero's sign aside), a date by
// its day and exact time, a money by its amount and currency, values
// compared by content by their strict equality and, since that takes a
// date's time within a tolerance, every date they hold by its day and exact
// time (content-dates.h), any other type by equal?.
bool same_group(const Record* r, const Cell& first, const Cell& v, uint32_t type) {
    if (type_of(first) != type) return false;
    switch (type) {
    case TYPE_FLOAT:
    case TYPE_PERCENT:
    case TYPE_TIME:
        return cell_double(first) == cell_double(v);
    case TYPE_DATE:
        return date::day_key(first) == date::day_key(v) && cell_double(first) == cell_double(v);
    case TYPE_POINT2D:
    case TYPE_POINT3D:
        for (int i = 0, n = point::axes(type); i < n; ++i)
            if (!(point::axis(first, i) == point::axis(v, i))) return false;
        return true;
    case TYPE_MONEY:
        return compare_cells(first, v, COMP_STRICT_EQUAL) == 0;
    default:
        if ((r->mode & MODE_CONTENT) && hashed_by_content(type))
            return compare_cells(first, v, COMP_STRICT_EQUAL) == 0 && dates_alike(first, v);
        return compare_cells(first, v, COMP_EQUAL) == 0;
    }
}

// Whether v joins the group of a bucket of the table whose first member is
// `first` (the bucket's hash is v's): in a part table, every value of one
// part hash makes one group, equal or not, so that a put takes constant
// time however many values share the hash and a lookup reads the count of
// values it would weigh (find_by_parts); in any other table, same_group.
bool joins_group(const Record* r, const Cell& first, const Cell& v, uint32_t type) {
    if (r->mode & MODE_PART) return true;
    KEL_ASSERT(!same_group(r, first, v, type) || compare_cells(first, v, COMP_EQUAL) == 0);
    return same_group(r, first, v, type);
}

}  // namespace

// The types whose hash (key_hash: mode_hash against exact_key_hash) and
// group (same_group) differ between a MODE_EXACT table and one of `mode`:
// kept beside them, so that they change together.
bool hashes_as_exact(uint32_t mode, uint32_t type) {
    if ((mode & MODE_TOLERANT) && is_tolerant_type(type) && type != TYPE_DATE) return false;
    return !((mode & MODE_CONTENT) && hashed_by_content(type));
}

namespace {

// A value's hash in a MODE_EXACT table (a map's always), hash_value's: an
// integer (its own hash) and a text of one-byte units are hashed here,
// without a call.
[[gnu::always_inline]] inline uint32_t exact_key_hash(const Cell& v, uint32_t type) {
    if (type == TYPE_INTEGER) return v.data2;
    if (type_families::is_any_string(type)) {
        TextUnits t = text_units(v);
        if (t.unit == 1) return hash_one_byte_text(t.p, t.count, false);
    }
    return hash_value(v, false);
}

// A value's hash in the table, by its mode (integers and text hash alike in
// every mode).
[[gnu::always_inline]] inline uint32_t key_hash(const Record* r, const Cell& v, uint32_t type) {
    if (r->mode != MODE_EXACT && type != TYPE_INTEGER && !type_families::is_any_string(type)) [[unlikely]]
        return mode_hash(r, v, type);
    return exact_key_hash(v, type);
}

// The rest of a map lookup of a key of a tolerant type, from where its probe
// path met an equal key at `best` (or ended, `best` -1): where the lookup
// compares with a tolerance (a date), keys that are not equal to each other
// may both equal v, on the rest of its path or in the grain next to its
// own, and the map answers with the first key put (the lowest position), as
// its scan of a few keys does.
[[gnu::noinline]] Cell* first_key_put(const Record* r, const Cell& v, uint32_t type, int32_t op, uint32_t h, Probe p,
                                      uint32_t step, int32_t best) {
    Cell* cells = cells_of(r);
    if (!compares_tolerantly(type, map_key_op(type, op))) return best >= 0 ? cells + best : nullptr;
    const Slot* slots = slots_of(r);
    uint32_t limit = r->buckets + PROBE_EXTRA;
    if (best >= 0) {
        for (++step, p.next(); step < limit; ++step, p.next()) {
            Slot s = slots[p.i];
            if (s.ref == SLOT_EMPTY) break;
            if (s.hash == h && s.ref >= 0 && s.ref < best && same_key(cells[s.ref], v, type, op)) best = s.ref;
        }
    }
    OtherHashes others;
    add_other_hashes(v, others);
    for (uint32_t k = 0; k < others.count; ++k) {
        uint32_t g = others.hash[k];
        Probe q(g, r->buckets - 1);
        for (uint32_t n = 0; n < limit; ++n, q.next()) {
            Slot s = slots[q.i];
            if (s.ref == SLOT_EMPTY) break;
            if (s.hash == g && s.ref >= 0 && (best < 0 || s.ref < best) && same_key(cells[s.ref], v, type, op))
                best = s.ref;
        }
    }
    return best >= 0 ? cells + best : nullptr;
}

// The key cell of a map with slots equal to v (of the given type, a plain
// word already turned into a set-word) by `op`, or null with `miss` telling
// where v would go: its hash and the empty slot that ended the probe (a map
// never deletes a slot, so that is where put_position would put it).
[[gnu::always_inline]] inline Cell* probe_map(const Record* r, const Cell& v, uint32_t type, int32_t op,
                                              MapMiss* miss) {
    Cell* cells = cells_of(r);
    const Slot* slots = slots_of(r);
    uint32_t mask = r->buckets - 1;
    uint32_t h = exact_key_hash(v, type);
    miss->hash = h;
    miss->slot = NO_SLOT;
    Probe p(h, mask);
    for (uint32_t step = 0; step < r->buckets + PROBE_EXTRA; ++step, p.next()) {
        Slot s = slots[p.i];
        if (s.ref == SLOT_EMPTY) {
            miss->slot = p.i;
            if (is_tolerant_type(type)) [[unlikely]]
                return first_key_put(r, v, type, op, h, p, step, -1);
            return nullptr;
        }
        if (s.hash == h && s.ref >= 0 && same_key(cells[s.ref], v, type, op)) {
            if (is_tolerant_type(type)) [[unlikely]]
                return first_key_put(r, v, type, op, h, p, step, s.ref);
            return cells + s.ref;
        }
    }
    return nullptr;
}

// probe_map for a text key of one-byte units (`k`, its units from the
// index) looked up ignoring case: the hash made inline, the keys of the same
// type compared in place when they are held in one-byte units too.
[[gnu::always_inline]] inline Cell* probe_text(const Record* r, const Cell& v, uint32_t type, TextUnits k,
                                               MapMiss* miss) {
    Cell* cells = cells_of(r);
    const Slot* slots = slots_of(r);
    uint32_t h = hash_one_byte_text(k.p, k.count, false);
    miss->hash = h;
    miss->slot = NO_SLOT;
    Probe p(h, r->buckets - 1);
    for (uint32_t step = 0; step < r->buckets + PROBE_EXTRA; ++step, p.next()) {
        Slot s = slots[p.i];
        if (s.ref == SLOT_EMPTY) {
            miss->slot = p.i;
            return nullptr;
        }
        if (s.hash != h || s.ref < 0) continue;
        Cell* c = cells + s.ref;
        if (type_of(*c) != type) continue;
        TextUnits t = text_units(*c);
        if (t.unit == 1 ? t.count == k.count && same_bytes(t.p, k.p, k.count, COMP_EQUAL)
                        : compare_cells(*c, v, COMP_EQUAL) == 0)
            return c;
    }
    return nullptr;
}

// Small maps ----------------------------------------------------------------

// The key cell of the first of a small map's keys equal to v, or null.
Cell* find_small(const Record* r, const Cell& v, int32_t op) { return scan_pairs(cells_of(r), r->occupied, v, op); }

// A small map that passes SMALL_MAP keys gets its slots: its first `keys`
// keys (distinct, so none is compared) go to the first free slot of their
// hash. The record changes only once the slots are made, so a refused
// request leaves the table as it was.
void make_map_slots(NodeId table, uint32_t keys) {
    uint32_t buckets = buckets_for(uint64_t(double(keys) * 2 / LOAD));
    NodeId fresh = new_slots(buckets);
    Record* r = record(table);
    auto* slots = reinterpret_cast<Slot*>(memory::buffer_of(fresh)->data());
    const Cell* cells = cells_of(r);
    for (uint32_t k = 0; k < keys; ++k) {
        uint32_t h = exact_key_hash(cells[2 * k], type_of(cells[2 * k]));
        slots[free_slot(slots, buckets - 1, h)] = Slot{h, int32_t(2 * k)};
    }
    r->keys = fresh;
    r->buckets = buckets;
    r->upper = rounded_upper(buckets);
}

// Puts the key at a position of a small map: nothing when an equal key is
// there (unless the caller found it absent), else it becomes the next key,
// the slots made when it passes SMALL_MAP.
void put_small(NodeId table, uint32_t position, bool absent) {
    Record* r = record(table);
    if (!absent && find_small(r, cells_of(r)[position], COMP_STRICT_EQUAL)) return;
    // The keys held are the first pairs of the block: a new one follows them.
    if (position != 2 * r->occupied) internal_fault();
    if (r->occupied + 1 > SMALL_MAP) {
        // The slots first: a refusal leaves the key out, the count as it was.
        make_map_slots(table, r->occupied + 1);
        r = record(table);
    }
    ++r->occupied;
    ++r->count;
}

// put_position's work in this table alone.
void put_here(NodeId table, uint32_t position, bool absent, const uint32_t* hash) {
    Record* r = record(table);
    if (r->kind != KIND_HASH && r->kind != KIND_MAP) no_switch_matched();
    // A part table holds the values hashed by content alone.
    if ((r->mode & MODE_PART) && !hashed_by_content(type_of(cells_of(r)[position]))) return;
    if (r->kind == KIND_HASH) ++tally.puts;
    if (r->kind == KIND_MAP && !r->keys) return put_small(table, position, absent);
    if (r->occupied >= r->upper) {
        // A map never deletes a slot: it doubles. A hash! drops its deleted
        // slots, at the same size when fewer than half its buckets live.
        grow_slots(table, r->kind == KIND_MAP ? map_growth(r->buckets) : grow_request(r));
        r = record(table);
    }
    const Cell* cells = cells_of(r);
    const Cell& v = cells[position];
    uint32_t type = type_of(v);
    // (Every road that puts a map key has looked it up first, across
    // grains for a date: here it compares only on its own probe path.)
    Slot* slots = slots_of(r);
    uint32_t mask = r->buckets - 1;
    uint32_t h = hash ? *hash : key_hash(r, v, type);
    KEL_ASSERT(!hash || h == key_hash(r, v, type));
    int32_t first_deleted = -1;
    int32_t target = -1;
    Probe p(h, mask);
    for (uint32_t step = 0; step < r->buckets + PROBE_EXTRA; ++step, p.next()) {
        uint32_t i = p.i;
        int32_t ref = slots[i].ref;
        if (ref == SLOT_EMPTY) {
            target = first_deleted >= 0 ? first_deleted : int32_t(i);
            break;
        }
        if (ref == SLOT_DELETED) {
            if (first_deleted < 0) first_deleted = int32_t(i);
        } else if (!absent && slots[i].hash == h) {
            if (r->kind == KIND_MAP) {
                if (same_key(cells[ref], v, type, COMP_STRICT_EQUAL)) return;
            } else {
                const Cell& first = cells[first_member(r, ref)];
                if (joins_group(r, first, v, type)) {
                    // v joins this bucket's group (once: a position already here stays).
                    if (ref == int32_t(position) || index_at(r, position) == int32_t(i) + 1) return;
                    int32_t member = 1;
                    if (!slot_chain(ref)) {
                        NodeId chain = array::make(4, 4);
                        Rooted keep(chain);
                        array::append_int(chain, ref);
                        array::append_int(chain, int32_t(position));
                        array::append_int(record(table)->chains, int32_t(chain));
                        r = record(table);
                        slots_of(r)[i].ref = chain_ref(chain_count(r));
                        set_index(table, uint32_t(ref), int32_t(i) + 1, 0);
                    } else {
                        NodeId chain = chain_at(r, chain_number(ref));
                        member = array::length(chain);
                        array::append_int(chain, int32_t(position));
                    }
                    set_index(table, position, int32_t(i) + 1, member);
                    return;
                }
            }
        }
    }
    if (target < 0) target = first_deleted;
    if (target < 0) internal_fault();  // cannot happen: the table grows before it fills
    if (slots[target].ref == SLOT_EMPTY) ++r->occupied;
    slots[target] = Slot{h, int32_t(position)};
    ++r->count;
    if (r->kind == KIND_HASH) set_index(table, position, target + 1, -1);
}

// Puts the cell at a block position (kinds 0 and 1) into the table and the
// tables of its list. With `absent` the caller has found no equal key
// (put_absent): the probe looks for a free bucket without comparing keys.
// `hash`, when given, is the cell's hash in this table, found before
// (reserve_put, find_for_put): it is not made again.
void put_position(NodeId table, uint32_t position, bool absent = false, const uint32_t* hash = nullptr,
                  PartsHint hint = PARTS_UNKNOWN);

// Puts the position into the tables of the list after `table` (which has
// one: the ordinary roads test for it before they call).
[[gnu::noinline]] void put_after(NodeId table, uint32_t position, bool absent, PartsHint hint) {
    follow(table, 1, [&](NodeId next) {
        if (!first_part(next)) return put_position(next, position, absent);
        NodeId last = put_parts(next, position, hint);
        if (record(last)->view) put_after(last, position, absent, PARTS_UNKNOWN);
    });
}

void put_position(NodeId table, uint32_t position, bool absent, const uint32_t* hash, PartsHint hint) {
    put_here(table, position, absent, hash);
    if (record(table)->view) [[unlikely]]
        put_after(table, position, absent, hint);
}

// Drops an emptied chain from the chain list: the last chain takes its
// number (its slot follows), and the list shrinks by one.
void drop_chain(const Record* r, int32_t number) {
    int32_t last = chain_count(r);
    auto* list = reinterpret_cast<int32_t*>(array::data(r->chains));
    if (number != last) {
        NodeId moved = NodeId(list[last - 1]);
        list[number - 1] = int32_t(moved);
        int32_t first = reinterpret_cast<int32_t*>(array::data(moved))[0];
        slots_of(r)[index_of(r)[first].bucket - 1].ref = chain_ref(number);
    }
    array::clear_at(r->chains, last);
}

// Removes a position from a hash! table in constant time; a bucket left
// without positions is deleted.
void delete_here(NodeId table, uint32_t position) {
    Record* r = record(table);
    int32_t number = index_at(r, position);
    if (number <= 0) return;
    uint32_t bucket = uint32_t(number - 1);
    IndexEntry* index = index_of(r);
    int32_t member = index[position].member;
    index[position] = IndexEntry{-1, -1};
    Slot* slots = slots_of(r);
    if (bucket >= r->buckets || !slot_live(slots[bucket].ref)) return;
    // A plain bucket (no place in a chain) holds the position alone: its
    // slot need not be read.
    int32_t ref = member < 0 ? int32_t(position) : slots[bucket].ref;
    if (slot_chain(ref)) {
        SeriesBuffer* chain = memory::buffer_of(chain_at(r, chain_number(ref)));
        auto* m = reinterpret_cast<int32_t*>(chain->head_ptr());
        int64_t n = int64_t(chain->used() / sizeof(int32_t));
        if (member < 0 || member >= n || m[member] != int32_t(position)) internal_fault();  // index out of step
        int32_t moved = m[n - 1];
        m[member] = moved;
        index[moved].member = member;
        chain->tail -= sizeof(int32_t);
        // A first that leaves hands the group to the last member: it
        // stands for the group as the first did (same_group is transitive).
        KEL_ASSERT(member != 0 || n < 3 ||
                   joins_group(r, cells_of(r)[m[0]], cells_of(r)[m[1]], type_of(cells_of(r)[m[1]])));
        if (n > 1) return;
        drop_chain(r, chain_number(ref));
    } else if (ref != int32_t(position)) {
        return;
    }
    slots[bucket].ref = SLOT_DELETED;
    --r->count;
}
void delete_position(NodeId table, uint32_t position) {
    delete_here(table, position);
    if (record(table)->view) [[unlikely]]
        follow(table, 1, [&](NodeId next) { delete_position(next, position); });
}

uint32_t block_position(const Record* r, const Cell* cell, bool* inside) {
    SeriesBuffer* b = memory::buffer_of(r->block);
    const Cell* first = b->cells();
    *inside = cell >= first && cell < b->cells_tail();
    return *inside ? uint32_t(cell - first) : 0;
}

// Scratch of the position updates (shift_positions, remap_positions), kept
// from call to call: prepare_shift takes its room before a block changes, so
// that the update after the change allocates nothing. (Not thread_local:
// such a vector registers its destructor with the C heap on first use, a
// request that may be refused where no error can be raised.)
std::vector<IndexEntry> saved_entries;
std::vector<uint8_t> chains_done;
// A scratch that must grow is emptied first (nothing is copied) and takes
// twice the need: a table that grows by one value a call grows its scratch
// a logarithmic number of times.
template <class T>
void reserve_room(std::vector<T>& scratch, size_t n) {
    if (n <= scratch.capacity()) return;
    scratch.clear();
    scratch.reserve(std::max(n, 2 * scratch.capacity()));
}
void reserve_scratch(const Record* r, size_t entries) {
    reserve_room(saved_entries, entries);
    reserve_room(chains_done, size_t(chain_count(r)) + 1);
}

// Calls fn(stored position) for the groups that hold the positions
// [lo, hi), found through the index array: a plain slot's position, or every
// member of a chain (each chain once, however many of its members lie there).
template <class Fn>
void for_each_group_position(const Record* r, uint32_t lo, uint32_t hi, Fn fn) {
    const IndexEntry* index = index_of(r);
    Slot* slots = slots_of(r);
    hi = std::min(hi, index_length(r));
    reserve_scratch(r, 0);
    std::vector<uint8_t>& chain_done = chains_done;
    chain_done.assign(size_t(chain_count(r)) + 1, 0);
    for (uint32_t q = lo; q < hi; ++q) {
        int32_t number = index[q].bucket;
        if (number <= 0) continue;
        int32_t& ref = slots[number - 1].ref;
        if (!slot_chain(ref)) {
            fn(ref);
            continue;
        }
        size_t c = size_t(chain_number(ref));
        if (chain_done[c]) continue;
        chain_done[c] = 1;
        int32_t n;
        int32_t* m = members(chain_at(r, int32_t(c)), &n);
        for (int32_t k = 0; k < n; ++k) fn(m[k]);
    }
}

// Applies a position map to the slots and chains of the positions [lo, hi)
// and permutes their index entries the same way. (The entries are copied
// before anything changes: a copy memory refuses leaves the table whole.)
template <class Map>
void remap_positions(NodeId table, uint32_t lo, uint32_t hi, Map map) {
    reserve_index(table, hi);
    const Record* r = record(table);
    IndexEntry* index = index_of(r);
    reserve_scratch(r, hi - lo);
    std::vector<IndexEntry>& saved = saved_entries;
    saved.assign(index + lo, index + hi);
    for_each_group_position(r, lo, hi, [&](int32_t& p) {
        if (uint32_t(p) >= lo && uint32_t(p) < hi) p = int32_t(map(uint32_t(p)));
    });
    for (uint32_t q = lo; q < hi; ++q) index[map(q)] = saved[q - lo];
}

// The index array made again from the table's slots and chains: every
// position of a group names its bucket (and its place in a chain), every
// other position none. Never allocates.
void index_from_groups(const Record* r) {
    fill_index(r);
    IndexEntry* index = index_of(r);
    uint32_t length = index_length(r);
    const Slot* slots = slots_of(r);
    for (uint32_t i = 0; i < r->buckets; ++i) {
        int32_t ref = slots[i].ref;
        if (!slot_live(ref)) continue;
        if (!slot_chain(ref)) {
            if (uint32_t(ref) < length) index[ref] = IndexEntry{int32_t(i) + 1, -1};
            continue;
        }
        int32_t n;
        const int32_t* m = members(chain_at(r, chain_number(ref)), &n);
        for (int32_t k = 0; k < n; ++k)
            if (uint32_t(m[k]) < length) index[m[k]] = IndexEntry{int32_t(i) + 1, k};
    }
}

// Builds the table again for `count` values from its block, leaving out the
// positions [skip, skip + skipped). The new slots and chains are built aside
// in a record of their own and then taken over; the index array, grown
// first to cover the block, is filled anew in place and, when a request is
// refused on the way, made again from the table's own slots and chains
// (index_from_groups), so a refusal leaves the table as it was.
void refill(NodeId table, uint32_t count, int64_t skip, int64_t skipped) {
    if (record(table)->kind != KIND_HASH) no_switch_matched();
    drop_view(table);
    uint32_t length = cell_count_of(record(table));
    reserve_index(table, uint64_t(length) + 1);
    NodeId aside = new_record();
    Cell keep = as_cell(aside);
    Rooted guard(keep);
    uint32_t buckets = buckets_for(uint64_t(double(count) * 1.5));
    Record* r = record(aside);
    r->kind = KIND_HASH;
    r->mode = record(table)->mode;
    r->block = record(table)->block;
    r->indexes = record(table)->indexes;
    r->buckets = buckets;
    r->upper = uint32_t(double(buckets) * LOAD);
    NodeId n = new_slots(buckets);
    record(aside)->keys = n;
    n = array::make(4, 4);
    record(aside)->chains = n;
    fill_index(record(aside));
    try {
        for (uint32_t p = 0; p < length; ++p) {
            if (p >= skip && p < skip + skipped) continue;
            put_here(aside, p, false, nullptr);  // (a table of its own: no list)
        }
    } catch (...) {
        index_from_groups(record(table));
        throw;
    }
    const Record* built = record(aside);
    r = record(table);
    r->keys = built->keys;
    r->indexes = built->indexes;
    r->chains = built->chains;
    r->count = built->count;
    r->occupied = built->occupied;
    r->buckets = built->buckets;
    r->upper = built->upper;
}

}  // namespace

// (hashtable-list.h)
NodeId detail::put_parts(NodeId first, uint32_t position, PartsHint hint) {
    Cell v = cells_of(record(first))[position];
    uint32_t hashes[CONTENT_PARTS];
    uint32_t met = goes_into_parts(v, hint) ? content_part_hashes_all(v, hashes) : 0;
    NodeId t = first;
    for (uint32_t part = 0;; ++part) {
        if (met >> part & 1) {
            // A part table that holds a value has index room for every
            // position of its block (empty_part): the shifts and moves
            // that follow need no more.
            reserve_index(t, uint64_t(cell_count_of(record(t))) + 1);
            put_here(t, position, false, &hashes[part]);
        }
        if (part + 1 == CONTENT_PARTS) return t;
        t = record(t)->view;
    }
}

void detail::grow_slots(NodeId table, uint32_t requested) {
    uint32_t buckets = buckets_for(requested);
    NodeId fresh = new_slots(buckets);
    Record* r = record(table);
    const Slot* old = slots_of(r);
    auto* slots = reinterpret_cast<Slot*>(memory::buffer_of(fresh)->data());
    IndexEntry* index = r->kind == KIND_HASH ? index_of(r) : nullptr;
    uint32_t length = r->kind == KIND_HASH ? index_length(r) : 0;
    uint32_t mask = buckets - 1;
    uint32_t live = 0;
    for (uint32_t i = 0; i < r->buckets; ++i) {
        Slot s = old[i];
        if (!slot_live(s.ref)) continue;
        uint32_t j = free_slot(slots, mask, s.hash);
        slots[j] = s;
        ++live;
        if (!index) continue;
        // The index entries of the group's positions name the new bucket.
        int32_t number = int32_t(j) + 1;
        if (!slot_chain(s.ref)) {
            if (uint32_t(s.ref) < length) index[s.ref].bucket = number;
            continue;
        }
        int32_t n;
        const int32_t* m = members(chain_at(r, chain_number(s.ref)), &n);
        for (int32_t k = 0; k < n; ++k)
            if (uint32_t(m[k]) < length) index[m[k]].bucket = number;
    }
    r->keys = fresh;
    r->buckets = buckets;
    r->upper = rounded_upper(buckets);
    r->occupied = live;
}

Cell* scan_pairs(Cell* cells, uint32_t pairs, const Cell& value, int op) {
    Cell v = value;
    uint32_t type = type_of(v);
    if (is_plain_word(type)) {
        set_type(v, TYPE_SET_WORD);
        type = TYPE_SET_WORD;
    }
    for (uint32_t k = 0; k < pairs; ++k)
        if (same_key(cells[2 * k], v, type, op)) return cells + 2 * k;
    return nullptr;
}

NodeId adopt_map(NodeId block) {
    NodeId table = new_record();
    Cell keep = as_cell(table);
    Rooted guard(keep);
    Record* r = record(table);
    r->kind = KIND_MAP;
    r->block = block;
    const Cell* cells = cells_of(r);
    uint32_t pairs = cell_count_of(r) / 2;
    uint32_t live = 0;
    for (uint32_t k = 0; k < pairs; ++k)
        if (cells[2 * k + 1].header != 0) ++live;
    r->occupied = pairs;
    r->count = live;
    if (pairs > SMALL_MAP) make_map_slots(table, pairs);
    return table;
}

void set_key_normalizer(KeyNormalizer fn) { normalizer = fn ? fn : default_normalizer; }

Cell* put_absent(NodeId table, Cell* value, const PutHash* put_hash) {
    if (record(table)->kind != KIND_MAP && record(table)->kind != KIND_HASH) no_switch_matched();
    bool inside;
    uint32_t position = block_position(record(table), value, &inside);
    if (!inside) return value;
    PartsHint hint = put_hash && put_hash->parts_known ? (put_hash->parts ? PARTS_YES : PARTS_NO) : PARTS_UNKNOWN;
    put_position(table, position, true, put_hash && put_hash->known ? &put_hash->hash : nullptr, hint);
    return cells_of(record(table)) + position;
}

namespace {

// enter_missing's work, inlined where set_pair enters a pair: the table
// has room for the key (make_room_for_pair), so nothing allocates.
[[gnu::always_inline]] inline void enter_slot(NodeId table, const MapMiss& miss, uint32_t position) {
    Record* r = record(table);
    if (r->occupied >= r->upper) [[unlikely]]
        internal_fault();  // the caller makes the room before it appends the pair
    uint32_t slot = miss.slot;
    Slot* slots = slots_of(r);
    // The slot the probe ended on, unless the table grew since.
    if (slot >= r->buckets || slots[slot].ref != SLOT_EMPTY) [[unlikely]]
        slot = free_slot(slots, r->buckets - 1, miss.hash);
    slots[slot] = Slot{miss.hash, int32_t(position)};
    ++r->occupied;
    ++r->count;
}

}  // namespace

namespace {

// The room a hash! takes for `more` values to come: its slots grown when
// they would pass their bound, its index array covering the block's
// positions with them.
void reserve_slots(NodeId table, uint32_t more) {
    const Record* r = record(table);
    if (uint64_t(r->occupied) + more >= r->upper) {
        uint64_t wanted = std::max<uint64_t>(grow_request(r), uint64_t(double(uint64_t(r->count) + more) / LOAD) + 1);
        grow_slots(table, uint32_t(std::min<uint64_t>(wanted, uint64_t(1) << 31)));
    }
    if (!empty_part(record(table))) reserve_index(table, uint64_t(cell_count_of(record(table))) + more + 1);
}

// The room of a chain member for a value equal to the group of a live
// bucket (`ref` its reference): a chain grows its room; a plain bucket
// becomes a chain of its one position (a chain may hold a single member).
// Every allocation comes before the table changes.
[[gnu::noinline]] void reserve_member(NodeId table, uint32_t bucket, int32_t ref) {
    const Record* r = record(table);
    if (slot_chain(ref)) {
        SeriesBuffer* chain = memory::buffer_of(chain_at(r, chain_number(ref)));
        memory::grow_series(chain, chain->tail + sizeof(int32_t), 0);
        return;
    }
    int32_t position = ref;
    reserve_index(table, uint64_t(position) + 1);
    SeriesBuffer* list = memory::buffer_of(record(table)->chains);
    memory::grow_series(list, list->tail + sizeof(int32_t), 0);
    NodeId chain = array::make(4, 4);
    Rooted keep(chain);
    array::append_int(chain, position);
    array::append_int(record(table)->chains, int32_t(chain));
    r = record(table);
    slots_of(r)[bucket].ref = chain_ref(chain_count(r));
    index_of(r)[position] = IndexEntry{int32_t(bucket) + 1, 0};
}

// Where the value (not in the block) goes in a hash! table: its hash, and
// the bucket of the group of values equal to it (its member's room taken,
// reserve_member) or, when there is none, the bucket it starts one in (the
// first deleted one on its probe path, else the empty one that ends it).
// An integer and a text of one-byte units are hashed in place (key_hash).
[[gnu::always_inline]] inline Place find_place(NodeId table, const Cell& v, const uint32_t* hash = nullptr) {
    uint32_t type = type_of(v);
    const Record* r = record(table);
    uint32_t h = hash ? *hash : key_hash(r, v, type);
    const Slot* slots = slots_of(r);
    int32_t first_deleted = -1;
    Probe p(h, r->buckets - 1);
    for (uint32_t step = 0; step < r->buckets + PROBE_EXTRA; ++step, p.next()) {
        Slot s = slots[p.i];
        if (s.ref == SLOT_EMPTY) return Place{h, first_deleted >= 0 ? uint32_t(first_deleted) : p.i, false};
        if (s.ref == SLOT_DELETED) {
            if (first_deleted < 0) first_deleted = int32_t(p.i);
            continue;
        }
        if (s.hash != h) continue;
        const Cell& first = cells_of(r)[first_member(r, s.ref)];
        if (!joins_group(r, first, v, type)) continue;
        reserve_member(table, p.i, s.ref);
        return Place{h, p.i, true};
    }
    return Place{h, first_deleted >= 0 ? uint32_t(first_deleted) : NO_SLOT, false};
}

}  // namespace

void reserve_values(NodeId table, uint32_t more) {
    if (record(table)->kind != KIND_HASH || more == 0) return;
    reserve_slots(table, more);
    // Every value may start a chain: the list's room for as many.
    SeriesBuffer* list = memory::buffer_of(record(table)->chains);
    memory::grow_series(list, list->tail + uint64_t(more) * sizeof(int32_t), 0);
    follow(table, more, [&](NodeId next) { reserve_values(next, more); });
}

namespace {

void reserve_chain_after(NodeId table, const Cell& v, uint64_t positions);

// reserve_chain in a table, or in the run of part tables it begins, and
// then down its list. `positions` is the index room of the table before
// a run, which reserve_values made cover every position to come: a part
// table the value enters takes as much, when it holds nothing yet.
[[gnu::always_inline]] inline void reserve_chain_in(NodeId table, const Cell& v, uint64_t positions) {
    if (!first_part(table)) [[likely]] {
        find_place(table, v);
        if (record(table)->view) [[unlikely]]
            reserve_chain_after(table, v, index_length(record(table)));
        return;
    }
    // A run of part tables: the value's hashes in every part made in one
    // walk, the room taken in the parts that will hold it.
    NodeId last = table;
    uint32_t hashes[CONTENT_PARTS];
    uint32_t met = goes_into_parts(v, PARTS_UNKNOWN) ? content_part_hashes_all(v, hashes) : 0;
    for (uint32_t part = 0;; ++part) {
        if (met >> part & 1) {
            // As much as the table before the run, no more (that took
            // its room by halves already).
            SeriesBuffer* b = memory::buffer_of(record(last)->indexes);
            if (positions * sizeof(IndexEntry) > b->size) {
                b = memory::expand_series_filled(b, positions * sizeof(IndexEntry), 0xFF);
                b->tail = b->size;
            }
            find_place(last, v, &hashes[part]);
        }
        if (part + 1 == CONTENT_PARTS) break;
        last = record(last)->view;
    }
    if (record(last)->view) reserve_chain_after(last, v, positions);
}

// reserve_chain in the tables of the list after `table`.
[[gnu::noinline]] void reserve_chain_after(NodeId table, const Cell& v, uint64_t positions) {
    follow(table, 0, [&](NodeId next) { reserve_chain_in(next, v, positions); });
}

}  // namespace

void reserve_chain(NodeId table, const Cell& value) {
    Cell v = value;  // the value may lie in a buffer that moves
    if (record(table)->kind != KIND_HASH) return;
    // The table of a hash!: never a part table, so no index room is read.
    KEL_ASSERT(!first_part(table));
    reserve_chain_in(table, v, 0);
}

Place reserve_put(NodeId table, const Cell& value) {
    Cell v = value;  // the value may lie in a buffer that moves
    const Record* r = record(table);
    if (r->kind != KIND_HASH) no_switch_matched();
    // The room of one more value (reserve_slots), asked only when short.
    if (r->occupied + 1 >= r->upper ||
        (uint64_t(cell_count_of(r)) + 2) * sizeof(IndexEntry) > memory::buffer_of(r->indexes)->size) [[unlikely]]
        reserve_slots(table, 1);
    Place place = find_place(table, v);
    if (record(table)->view) [[unlikely]]
        follow(table, 1, [&](NodeId next) {
            reserve_values(next, 1);
            reserve_chain(next, v);
        });
    return place;
}

namespace {

// put_reserved's work in this table alone: whether the place held.
bool put_in_place(NodeId table, uint32_t position, const Place& place) {
    Record* r = record(table);
    KEL_ASSERT(r->kind == KIND_HASH && position < cell_count_of(r));
    // The place holds while its bucket is as reserve_put left it: not live
    // for a value that starts a group, the same chain for one that joins
    // it. Else (another value took the bucket, the group left it) the value
    // probes again from its hash.
    if (place.bucket < r->buckets && r->occupied < r->upper &&
        uint64_t(position) * sizeof(IndexEntry) < memory::buffer_of(r->indexes)->size) [[likely]] {
        Slot& s = slots_of(r)[place.bucket];
        if (!place.joins && !slot_live(s.ref)) [[likely]] {
            ++tally.puts;
            if (s.ref == SLOT_EMPTY) ++r->occupied;
            s = Slot{place.hash, int32_t(position)};
            ++r->count;
            index_of(r)[position] = IndexEntry{int32_t(place.bucket) + 1, -1};
            return true;
        }
        if (place.joins && slot_chain(s.ref) && s.hash == place.hash) {
            NodeId chain = chain_at(r, chain_number(s.ref));
            SeriesBuffer* b = memory::buffer_of(chain);
            if (b->tail + sizeof(int32_t) <= b->size) {
                ++tally.puts;
                int32_t member = int32_t(b->used() / sizeof(int32_t));
                array::append_int(chain, int32_t(position));  // in its room: nothing allocates
                index_of(record(table))[position] = IndexEntry{int32_t(place.bucket) + 1, member};
                return true;
            }
        }
    }
    return false;
}

}  // namespace

Cell* put_reserved(NodeId table, uint32_t position, const Place& place) {
    if (put_in_place(table, position, place)) {
        // The tables of the list took their room with this one's
        // (reserve_put): their puts allocate nothing either.
        if (record(table)->view) [[unlikely]]
            put_after(table, position, false, PARTS_UNKNOWN);
    } else {
        put_position(table, position, false, &place.hash);
    }
    return cells_of(record(table)) + position;
}

void make_room_for_pair(NodeId table, MapMiss& miss) {
    const Record* r = record(table);
    if (r->kind != KIND_MAP || !r->keys) no_switch_matched();
    if (r->occupied < r->upper) return;
    grow_slots(table, map_growth(r->buckets));
    miss.slot = NO_SLOT;  // the slots moved: the key probes again
}

void take_back_pairs(NodeId table, const Record& before, uint32_t cells) {
    if (record(table)->kind != KIND_MAP || before.kind != KIND_MAP) no_switch_matched();
    *record(table) = before;
    if (!before.keys) return;
    // Each appended pair's key probes the slots as they were, the last
    // appended first: a pair entered before the slots grew lies on its
    // probe path, past slots taken before it (never a later pair's); one
    // entered after the growth is not there (its probe meets an empty slot).
    const Record* r = record(table);
    const Cell* keys = cells_of(r);
    Slot* slots = slots_of(r);
    uint32_t mask = before.buckets - 1;
    for (int64_t at = int64_t(cell_count_of(r)) - 2; at >= int64_t(cells); at -= 2) {
        Probe p(exact_key_hash(keys[at], type_of(keys[at])), mask);
        for (uint32_t step = 0; step < before.buckets + PROBE_EXTRA; ++step, p.next()) {
            if (slots[p.i].ref == SLOT_EMPTY) break;
            if (slots[p.i].ref == int32_t(at)) {
                slots[p.i] = Slot{0xFFFFFFFFu, SLOT_EMPTY};
                break;
            }
        }
    }
}

void enter_missing(NodeId table, const MapMiss& miss, uint32_t position) {
    const Record* r = record(table);
    if (r->kind != KIND_MAP || !r->keys) no_switch_matched();
    enter_slot(table, miss, position);
}

bool set_pair(NodeId table, const Cell& key, const Cell& value, int op, bool append, MapMiss* miss) {
    Record* r = record(table);
    if (r->kind != KIND_MAP || !r->keys) no_switch_matched();
    Cell v = key;
    uint32_t type = type_of(v);
    if (is_plain_word(type)) {
        set_type(v, TYPE_SET_WORD);
        type = TYPE_SET_WORD;
    }
    if (Cell* found = probe_map(r, v, type, op, miss)) {
        if (found[1].header == 0) ++r->count;  // a removed pair revives
        found[1] = value;
        return true;
    }
    if (!append) return false;
    SeriesBuffer* b = memory::buffer_of(r->block);
    // A full block or table: the caller makes the room, then appends.
    if (b->tail + 2 * sizeof(Cell) > b->size || r->occupied >= r->upper) return false;
    // Nothing has allocated: the key and value cells are good.
    auto* at = reinterpret_cast<Cell*>(b->tail_ptr());
    at[0] = key;
    at[1] = value;
    b->tail += 2 * sizeof(Cell);
    enter_slot(table, *miss, uint32_t(b->cell_count() - 2));
    return true;
}

bool set_integer_pair(NodeId table, const Cell& key, const Cell& value) {
    Record* r = record(table);
    if (r->kind != KIND_MAP || !r->keys) return false;
    Slot* slots = slots_of(r);
    uint32_t h = key.data2;  // an integer is its own hash
    Probe p(h, r->buckets - 1);
    // A map's table never fills (it grows first and never deletes a slot),
    // so the probe meets an empty slot; the bound only keeps the loop finite.
    for (uint32_t left = r->buckets + PROBE_EXTRA; left; --left, p.next()) {
        Slot s = slots[p.i];
        if (s.ref == SLOT_EMPTY) {
            SeriesBuffer* b = memory::buffer_of(r->block);
            if (r->occupied >= r->upper || b->tail + 2 * sizeof(Cell) > b->size) return false;
            auto* at = reinterpret_cast<Cell*>(b->tail_ptr());
            at[0] = key;
            at[1] = value;
            slots[p.i] = Slot{h, int32_t((b->tail - b->offset) / sizeof(Cell))};
            b->tail += 2 * sizeof(Cell);
            ++r->occupied;
            ++r->count;
            return true;
        }
        if (s.hash != h || s.ref < 0) continue;
        Cell* found = cells_of(r) + s.ref;
        if (type_of(*found) != TYPE_INTEGER || found->data2 != h) continue;
        if (found[1].header == 0) ++r->count;  // a removed pair revives
        found[1] = value;
        return true;
    }
    return false;
}

bool find_integer_pair(NodeId table, const Cell& key, Cell** found) {
    const Record* r = record(table);
    if (r->kind != KIND_MAP || !r->keys) return false;
    const Slot* slots = slots_of(r);
    uint32_t h = key.data2;  // an integer is its own hash
    Probe p(h, r->buckets - 1);
    *found = nullptr;
    // (As set_integer_pair: the probe meets the key or an empty slot.)
    for (uint32_t left = r->buckets + PROBE_EXTRA; left; --left, p.next()) {
        Slot s = slots[p.i];
        if (s.ref == SLOT_EMPTY) break;
        if (s.hash != h || s.ref < 0) continue;
        Cell* c = cells_of(r) + s.ref;
        if (type_of(*c) == TYPE_INTEGER && c->data2 == h) {
            *found = c;
            break;
        }
    }
    return true;
}

TextPut set_text_pair(NodeId table, const Cell& key, const Cell& value) {
    Record* r = record(table);
    uint32_t type = type_of(key);
    if (r->kind != KIND_MAP || !r->keys || !type_families::is_any_string(type)) return TextPut::refused;
    TextUnits k = text_units(key);
    if (k.unit != 1) return TextPut::refused;
    MapMiss miss;
    if (Cell* found = probe_text(r, key, type, k, &miss)) {
        if (found[1].header == 0) ++r->count;  // a removed pair revives
        found[1] = value;
        return TextPut::set;
    }
    SeriesBuffer* b = memory::buffer_of(r->block);
    if (miss.slot == NO_SLOT || r->occupied >= r->upper || b->tail + 2 * sizeof(Cell) > b->size)
        return TextPut::refused;
    // The copy never collects: the key's units, the block and the slots stay
    // where the probe read them.
    NodeId copy = memory::copy_bytes_if_room(k.p, k.count);
    if (!copy) return TextPut::refused;
    KEL_ASSERT(memory::buffer_of(r->block) == b && text_units(key).p == k.p);
    auto* at = reinterpret_cast<Cell*>(b->tail_ptr());
    at[0] = Cell{type | (key.header & CELL_NEW_LINE), 0, copy, 0};
    at[1] = value;
    slots_of(r)[miss.slot] = Slot{miss.hash, int32_t((b->tail - b->offset) / sizeof(Cell))};
    b->tail += 2 * sizeof(Cell);
    ++r->occupied;
    ++r->count;
    return TextPut::added;
}

bool find_text_pair(NodeId table, const Cell& key, Cell** found) {
    const Record* r = record(table);
    uint32_t type = type_of(key);
    if (r->kind != KIND_MAP || !r->keys || !type_families::is_any_string(type)) return false;
    TextUnits k = text_units(key);
    if (k.unit != 1) return false;
    MapMiss miss;
    *found = probe_text(r, key, type, k, &miss);
    return true;
}

Cell* put(NodeId table, Cell* value) {
    bool inside;
    uint32_t position = block_position(record(table), value, &inside);
    if (!inside) return value;
    put_position(table, position);
    return cells_of(record(table)) + position;
}

void put_all(NodeId table, uint32_t start, uint32_t step) {
    if (step < 1) step = 1;
    if (record(table)->kind != KIND_MAP) {
        for (uint64_t p = start; p < cell_count_of(record(table)); p += step) put_position(table, uint32_t(p));
        return;
    }
    uint32_t p = start;
    while (p < cell_count_of(record(table))) {
        Record* r = record(table);
        uint32_t length = cell_count_of(r);
        Cell key = cells_of(r)[p];
        Cell* found = find(table, key, 0, 1, COMP_STRICT_EQUAL, false, false);
        r = record(table);
        Cell* cells = cells_of(r);
        if (found && found != cells + p) {
            // A repeated key: its new value replaces the earlier one and the
            // repeated pair leaves the block.
            if (p + 1 >= length) break;  // a key without a value
            Cell* old_value = found + 1;
            if (old_value->header == 0) ++r->count;  // the earlier pair had been removed
            *old_value = cells[p + 1];
            SeriesBuffer* b = memory::buffer_of(r->block);
            std::memmove(cells + p, cells + p + 2, (length - p - 2) * sizeof(Cell));
            b->tail -= 2 * sizeof(Cell);
            continue;
        }
        if (!found) {
            put_position(table, p, true);
            normalizer(table, p);  // may allocate (a copied text key) and move the block
        }
        p += step;
    }
}

namespace {

// The best position a hash! find has met so far. Records of skip cells are
// laid from `from`, both ways: a position counts when it starts one.
// Forward the lowest at or after `from` wins, /last the highest at or after
// it, /reverse the highest before; none above `upto`.
struct BestFound {
    int64_t at = -1;
    int32_t from, skip, upto;
    bool last, reverse;

    bool better(int64_t l) const {
        if (reverse ? l >= from : l < from) return false;
        if (l > upto) return false;
        if (at >= 0 && (reverse || last ? l <= at : l >= at)) return false;
        return (l - int64_t(from)) % skip == 0;
    }
};

// Weighs the group of a live slot, and (weigh_groups) every group of one
// hash on its probe path up to the empty slot that ends it. A chain's
// members are of one type and equal to its first under every op
// (same_group): one compare passes over a group of other
// values. (A member equal to v by find's op is equal to it by equal?, and
// so is the first; ops finer than the group, same? and text by case, then
// compare each member.)
[[gnu::always_inline]] inline void weigh_group(const Record* r, const Cell* cells, int32_t ref, const Cell& v, int op,
                                               BestFound& best) {
    if (!slot_chain(ref)) {
        if (best.better(ref)) {
            ++tally.weighed;
            if (compare_cells(cells[ref], v, op) == 0) best.at = ref;
        }
        return;
    }
    int32_t n;
    const int32_t* m = members(chain_at(r, chain_number(ref)), &n);
    ++tally.weighed;
    if (compare_cells(cells[m[0]], v, COMP_EQUAL) != 0) return;
    for (int32_t k = 0; k < n; ++k)
        if (best.better(m[k])) {
            ++tally.weighed;
            if (compare_cells(cells[m[k]], v, op) == 0) best.at = m[k];
        }
}
[[gnu::always_inline]] inline void weigh_groups(const Record* r, const Cell& v, int op, uint32_t h, BestFound& best) {
    Cell* cells = cells_of(r);
    const Slot* slots = slots_of(r);
    Probe p(h, r->buckets - 1);
    for (uint32_t step = 0; step < r->buckets + PROBE_EXTRA; ++step, p.next()) {
        Slot s = slots[p.i];
        if (s.ref == SLOT_EMPTY) break;
        if (s.hash != h || s.ref == SLOT_DELETED) continue;
        weigh_group(r, cells, s.ref, v, op, best);
    }
}

// find by an op that compares with a tolerance, in a table that hashes the
// value's type by grains (or by content and the grains of its numbers):
// the groups of its own hash, then those of the grains next to it that
// values equal to it may lie in. Every group there
// is weighed, so a value equal to a member meets it whichever member is
// first and whatever the group's order. Kept apart, so that the other
// types' find pays one test.
[[gnu::noinline]] Cell* find_in_grains(const Record* r, const Cell& v, int op, const uint32_t* hashes, uint32_t count,
                                       BestFound best) {
    for (uint32_t k = 0; k < count; ++k) weigh_groups(r, v, op, hashes[k], best);
    return best.at >= 0 ? cells_of(r) + best.at : nullptr;
}

// The reference of the group of a part table whose hash is h, or
// SLOT_EMPTY when there is none (a part table has one group a hash).
int32_t part_group(const Record* r, uint32_t h) {
    const Slot* slots = slots_of(r);
    Probe p(h, r->buckets - 1);
    for (uint32_t step = 0; step < r->buckets + PROBE_EXTRA; ++step, p.next()) {
        Slot s = slots[p.i];
        if (s.ref == SLOT_EMPTY) break;
        if (s.hash == h && s.ref != SLOT_DELETED) return s.ref;
    }
    return SLOT_EMPTY;
}

// The values of a part table's group.
uint32_t group_size(const Record* r, int32_t ref) {
    if (ref == SLOT_EMPTY) return 0;
    if (!slot_chain(ref)) return 1;
    return uint32_t(array::length(chain_at(r, chain_number(ref))));
}

// Weighs every group of the table: the road of a value no part table
// serves (find_by_parts).
[[gnu::noinline]] Cell* find_everywhere(const Record* r, const Cell& v, int op, BestFound best) {
    Cell* cells = cells_of(r);
    const Slot* slots = slots_of(r);
    for (uint32_t i = 0; i < r->buckets; ++i)
        if (slot_live(slots[i].ref)) weigh_group(r, cells, slots[i].ref, v, op, best);
    return best.at >= 0 ? cells + best.at : nullptr;
}

// find of a value hashed by content with more numbers near a grain's edge
// than a lookup's hashes cover (content-hash.h, `unsettled`), through the
// part tables. Every value equal to v has its numbers in the same parts
// and lies in the group of one of the hashes of v in each of them; a
// part's groups hold the values of its hashes, equal to v or not, and
// the lookup weighs every value of the part that holds the fewest: among
// the parts that hold numbers of v, from those with the fewest numbers
// near an edge (`part_edges`) up, until a part's values cost less to
// weigh than the next part's hashes cost to make. A value with more than
// CONTENT_PART_EDGES such numbers in every part (built to lie on edges:
// never at random) weighs every group of the table.
[[gnu::noinline]] Cell* find_by_parts(NodeId table, const Cell& v, int op, BestFound best, const ContentHashes& whole) {
    NodeId parts = part_tables(table);
    uint32_t fewest = UINT32_MAX;
    NodeId chosen = 0;
    ContentHashes hashes, chosen_hashes;
    for (uint32_t edges = 0; edges <= CONTENT_PART_EDGES && fewest > (uint32_t(1) << edges); ++edges) {
        NodeId t = parts;
        for (uint32_t part = 0; part < CONTENT_PARTS; ++part, t = record(t)->view) {
            if (whole.part_edges[part] != edges) continue;
            content_part_hashes(v, part, hashes);
            if (hashes.unsettled || hashes.numbers == 0) continue;
            uint32_t values = 0;
            for (uint32_t k = 0; k < hashes.count && values < fewest; ++k)
                values += group_size(record(t), part_group(record(t), hashes.hash[k]));
            if (values >= fewest) continue;
            fewest = values;
            chosen = t;
            chosen_hashes = hashes;
            if (fewest <= (uint32_t(1) << edges)) break;
        }
    }
    if (!chosen) return find_everywhere(record(table), v, op, best);
    const Record* r = record(chosen);
    Cell* cells = cells_of(r);
    for (uint32_t k = 0; k < chosen_hashes.count; ++k) {
        int32_t ref = part_group(r, chosen_hashes.hash[k]);
        if (ref == SLOT_EMPTY) continue;
        int32_t n = 1;
        const int32_t* m = &ref;
        if (slot_chain(ref)) m = members(chain_at(r, chain_number(ref)), &n);
        for (int32_t i = 0; i < n; ++i) {
            // A part table holds only positions its table holds.
            KEL_ASSERT(index_at(record(table), uint32_t(m[i])) > 0);
            if (best.better(m[i])) {
                ++tally.weighed;
                if (compare_cells(cells[m[i]], v, op) == 0) best.at = m[i];
            }
        }
    }
    return best.at >= 0 ? cells + best.at : nullptr;
}

// find in a hash! table: values of different types that the op finds
// equal (the word kinds) hash alike but are groups of their own, in
// buckets of one probe path: every group there that equals the value is
// weighed, and the best position of them all answers, as a block! scan
// gives it. A slot of another hash is passed without a compare; a position
// that cannot beat the best so far is never compared. `put_hash`, when
// given, gets the hash a put of the value files it under where the lookup
// made it.
[[gnu::always_inline]] inline Cell* find_value(NodeId table, const Cell& v, uint32_t type, int op, BestFound best,
                                               PutHash* put_hash) {
    const Record* r = record(table);
    if (is_tolerant_type(type) && compares_tolerantly(type, op)) [[unlikely]] {
        // A table whose lookups compare exactly cannot meet values within a
        // tolerance: the set operations make tables by grains for equal?.
        KEL_ASSERT(hashes_by_grains(r, type));
        OtherHashes hashes;
        hashes.hash[0] = tolerant_hash(v);
        hashes.count = 1;
        add_other_hashes(v, hashes);
        return find_in_grains(r, v, op, hashes.hash, hashes.count, best);
    }
    if ((r->mode & MODE_CONTENT) && hashed_by_content(type)) [[unlikely]] {
        // By content: the value's hash, and those with its numbers near a
        // grain's edge in the grains next to their own (content-hash.h).
        ContentHashes hashes;
        bool parts = put_hash && r->view && first_part(r->view);
        content_hashes(v, hashes, parts);
        if (put_hash) *put_hash = PutHash{hashes.hash[0], true, parts, hashes.loose};
        if (hashes.unsettled) return find_by_parts(table, v, op, best, hashes);
        return find_in_grains(r, v, op, hashes.hash, hashes.count, best);
    }
    uint32_t h = key_hash(r, v, type);
    if (put_hash) *put_hash = PutHash{h, true};
    weigh_groups(r, v, op, h, best);
    return best.at >= 0 ? cells_of(r) + best.at : nullptr;
}

}  // namespace

Cell* find(NodeId table, const Cell& value, int32_t from, int32_t skip, int op, bool last, bool reverse, int32_t upto) {
    const Record* r = record(table);
    if (r->kind != KIND_HASH && r->kind != KIND_MAP) no_switch_matched();
    if (r->kind == KIND_HASH && skip < 1) fire(ErrorId::script_out_of_range, {make_integer(skip)});
    Cell v = value;
    uint32_t type = type_of(v);
    if (r->kind == KIND_MAP && is_plain_word(type)) {
        set_type(v, TYPE_SET_WORD);
        type = TYPE_SET_WORD;
    }
    if (r->kind == KIND_MAP) {
        if (!r->keys) return find_small(r, v, op);
        MapMiss miss;
        return probe_map(r, v, type, op, &miss);
    }
    return find_value(table, v, type, op, BestFound{-1, from, skip, upto, last, reverse}, nullptr);
}

Cell* find_for_put(NodeId table, const Cell& value, int op, PutHash& put_hash) {
    const Record* r = record(table);
    if (r->kind != KIND_HASH) no_switch_matched();
    return find_value(table, value, type_of(value), op, BestFound{-1, 0, 1, INT32_MAX, false, false}, &put_hash);
}

namespace {

// Whether the probe path of `hash` reached bucket i within its first `step`
// probes: the path may come back to a bucket (its perturbed steps are no
// permutation), and a key met again is not a new one.
bool visited_before(uint32_t hash, uint32_t mask, uint32_t i, uint32_t step) {
    Probe q(hash, mask);
    for (uint32_t j = 0; j < step; ++j, q.next())
        if (q.i == i) return true;
    return false;
}

}  // namespace

Cell* find_next(NodeId table, const Cell& value, int32_t* bucket, int32_t* end, int32_t* step) {
    const Record* r = record(table);
    if (r->kind != KIND_HASH && r->kind != KIND_MAP) no_switch_matched();
    Cell* cells = cells_of(r);
    uint32_t type = type_of(value);
    if (r->kind == KIND_MAP && !r->keys) {
        // A small map: `bucket` is the number of the key found last.
        for (uint32_t k = *bucket < 0 ? 0 : uint32_t(*bucket) + 1; k < r->occupied; ++k) {
            const Cell& key = cells[2 * k];
            if (type_of(key) == type && compare_cells(key, value, COMP_EQUAL) == 0) {
                *bucket = int32_t(k);
                return cells + 2 * k;
            }
        }
        *bucket = int32_t(r->occupied);
        return nullptr;
    }
    uint32_t mask = r->buckets - 1;
    uint32_t h = key_hash(r, value, type);
    uint32_t limit = r->buckets + PROBE_EXTRA;
    uint32_t k;
    Probe p(h, mask);
    if (*bucket < 0) {
        *end = int32_t(p.i);
        k = 0;
    } else {
        if (*step < 0 || uint32_t(*step) + 1 >= limit) return nullptr;
        p = Probe::after(h, mask, uint32_t(*bucket), uint32_t(*step));
        k = uint32_t(*step) + 1;
    }
    const Slot* slots = slots_of(r);
    for (; k < limit; ++k, p.next()) {
        Slot s = slots[p.i];
        if (s.ref == SLOT_EMPTY) break;
        if (s.ref == SLOT_DELETED || s.hash != h) continue;
        int32_t first = first_member(r, s.ref);
        if (type_of(cells[first]) == type && compare_cells(cells[first], value, COMP_EQUAL) == 0) {
            if (visited_before(h, mask, p.i, k)) continue;
            *bucket = int32_t(p.i);
            *step = int32_t(k);
            return cells + first;
        }
    }
    *bucket = int32_t(p.i);
    *step = int32_t(limit);
    return nullptr;
}

void delete_at(NodeId table, const Cell* cell) {
    Record* r = record(table);
    bool inside;
    uint32_t position = block_position(r, cell, &inside);
    if (!inside) return;
    if (r->kind == KIND_HASH) {
        delete_position(table, position);
        return;
    }
    if (r->kind != KIND_MAP) no_switch_matched();
    if (position + 1 >= cell_count_of(r)) return;
    Cell& v = cells_of(r)[position + 1];
    if (v.header == 0) return;  // removed already: the count dropped then
    v.header = 0;
    --r->count;
}

void delete_range(NodeId table, int32_t position, int32_t count) {
    Record* r = record(table);
    if (r->kind != KIND_HASH) return;
    int64_t length = cell_count_of(r);
    if (position < 0) position = 0;
    if (position >= length || count <= 0) return;
    int64_t n = std::min<int64_t>(count, length - position);
    if (position == 0 && n == length) {
        r->count = 0;
        r->occupied = 0;
        clear_slots(r);
        fill_index(r);
        array::clear(r->chains);
        follow(table, moved_units(length), [&](NodeId next) { delete_range(next, position, count); });
        return;
    }
    // Each removal costs constant time but reaches a bucket at random: when
    // more goes than stays, building the table again for what stays is the
    // cheaper way (which drops the tables of its list).
    if (n > length - n) {
        refill(table, uint32_t(length - n), position, n);
        return;
    }
    // (Each removal is made in the tables of the list too.)
    for (int64_t p = position; p < position + n; ++p) delete_position(table, uint32_t(p));
}

namespace {

bool prepare_here(NodeId table, int32_t offset, int32_t start, int32_t count) {
    if (count > MAX_SHIFT || record(table)->kind != KIND_HASH || count <= 0 || start < 0) return false;
    if (empty_part(record(table))) return true;
    reserve_index(table, uint64_t(std::max<int64_t>(int64_t(start) + count + offset, 0)) + 1);
    reserve_scratch(record(table), size_t(count));
    return true;
}

}  // namespace

void prepare_shift(NodeId table, int32_t offset, int32_t start, int32_t count) {
    if (prepare_here(table, offset, start, count))
        follow(table, 0, [&](NodeId next) { prepare_shift(next, offset, start, count); });
}

namespace {

void shift_here(NodeId table, int32_t offset, int32_t start, int32_t count, bool index) {
    if (index) prepare_here(table, offset, start, count);
    const Record* r = record(table);
    // The index entries travel with their cells; the places they leave are
    // emptied. (They are copied before anything changes: a copy memory
    // refuses leaves the table whole.)
    IndexEntry* idx = index ? index_of(r) : nullptr;
    int64_t length = index ? index_length(r) : 0;
    int64_t end = std::min<int64_t>(int64_t(start) + count, length);
    reserve_scratch(r, end > start ? size_t(end - start) : 0);
    std::vector<IndexEntry>& saved = saved_entries;
    saved.clear();
    if (end > start) saved.assign(idx + start, idx + end);
    for_each_group_position(r, uint32_t(start), uint32_t(start) + uint32_t(count), [&](int32_t& p) {
        if (p >= start) p += offset;
    });
    if (end <= start) return;
    for (int64_t q = start; q < end; ++q) idx[q] = IndexEntry{-1, -1};
    for (int64_t q = start; q < end; ++q) {
        int64_t to = q + offset;
        if (to >= 0 && to < length) idx[to] = saved[size_t(q - start)];
    }
}

}  // namespace

int shift_positions(NodeId table, int32_t offset, int32_t start, int32_t count, bool index) {
    if (count > MAX_SHIFT) {
        // The caller builds the table again, which drops its list: the
        // list goes now, as it would not follow a shift left undone.
        if (record(table)->kind == KIND_HASH) drop_view(table);
        return 1;
    }
    if (record(table)->kind != KIND_HASH || count <= 0 || start < 0) return 0;
    if (!empty_part(record(table))) shift_here(table, offset, start, count, index);
    follow(table, moved_units(count), [&](NodeId next) { shift_positions(next, offset, start, count, index); });
    return 0;
}

void move_positions(NodeId table, int32_t destination, int32_t start, int32_t count) {
    Record* r = record(table);
    if (r->kind != KIND_HASH || count <= 0 || start < 0 || destination < 0) return;
    if (destination >= start && int64_t(destination) <= int64_t(start) + count) return;
    uint32_t lo, hi;
    int64_t moved, between;
    uint32_t c = uint32_t(start), e = uint32_t(start) + uint32_t(count);
    if (uint32_t(destination) > e) {  // forward: the moved cells end at the destination
        lo = c;
        hi = uint32_t(destination);
        moved = int64_t(destination) - count - start;
        between = -int64_t(count);
    } else {  // backward: the moved cells start at the destination
        lo = uint32_t(destination);
        hi = e;
        moved = int64_t(destination) - start;
        between = count;
    }
    if (count > MAX_SHIFT || int64_t(hi - lo) - count > MAX_SHIFT) {
        rebuild(table, cell_count_of(r));
        return;
    }
    // A part table that holds a value has index room for its whole block
    // (put_parts, reserve_slots): the remap allocates nothing.
    KEL_ASSERT(!(r->mode & MODE_PART) || empty_part(r) || index_length(r) >= hi);
    if (!empty_part(r))
        remap_positions(table, lo, hi,
                        [=](uint32_t q) { return uint32_t(int64_t(q) + ((q >= c && q < e) ? moved : between)); });
    follow(table, moved_units(int64_t(hi) - lo), [&](NodeId next) { move_positions(next, destination, start, count); });
}

void rebuild(NodeId table, uint32_t count) { refill(table, count, 0, 0); }

NodeId copy(NodeId table, NodeId block) {
    NodeId t = memory::clone_series(memory::buffer_of(table));
    Cell keep = as_cell(t);
    Rooted guard(keep);
    record(t)->block = block;
    record(t)->view = 0;  // a view of the source's block
    record(t)->work = 0;  // the source's views, not the copy's
    NodeId n;
    if (record(t)->keys) {  // a small map has no slots
        n = memory::clone_series(memory::buffer_of(record(t)->keys));
        record(t)->keys = n;
    }
    if (record(t)->kind != KIND_HASH) return t;
    n = memory::clone_series(memory::buffer_of(record(t)->indexes));
    record(t)->indexes = n;
    n = memory::clone_series(memory::buffer_of(record(t)->chains));
    record(t)->chains = n;
    int32_t chains = chain_count(record(t));
    for (int32_t k = 1; k <= chains; ++k) {
        NodeId chain = chain_at(record(t), k);
        if (!chain) continue;
        n = memory::clone_series(memory::buffer_of(chain));
        reinterpret_cast<int32_t*>(array::data(record(t)->chains))[k - 1] = int32_t(n);
    }
    return t;
}

void reset(NodeId table) {
    drop_view(table);
    Record* r = record(table);
    r->count = 0;
    r->occupied = 0;
    SeriesBuffer* b = memory::buffer_of(r->block);
    b->tail = b->offset;
    if (r->kind == KIND_MAP) {
        // An empty map is a small map: its slots go.
        r->keys = 0;
        r->buckets = 0;
        r->upper = 0;
        return;
    }
    clear_slots(r);
    fill_index(r);
    array::clear(r->chains);
}

uint32_t detail::table_hash(const Record* r, const Cell& v) { return key_hash(r, v, type_of(v)); }

}  // namespace kel::hashtable
