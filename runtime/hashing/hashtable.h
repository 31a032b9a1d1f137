// Hash tables: one open-addressing design for the whole runtime.
//
// A table is the node of a byte series holding a 14-word record; its buckets
// and values live in further series that the record names by node, so the
// whole table moves with the rest of memory. Kinds:
//
//   0 hash!   the index of a hash! value: finds the cells of its block by
//             content; equal values share one bucket through a chain
//   1 map!    the keys of a map! value (key/value pairs in its block)
//   2 symbols and context words (runtime/symbol-table.h)
//   3 integer keys, 4 node keys: entries of a key cell and payload cells
//             kept in a block the table owns
//
// Buckets are a power of two; a table grows when the buckets not empty reach
// 77% of them. Kinds 0-1 keep one 8-byte slot per bucket, the key's hash
// beside its block position, so one probe reads one slot; kinds 2-4 keep 2
// flag bits per bucket (2 empty, 1 deleted, 0 live) and an int32 key array.
//
// A map! table of at most SMALL_MAP keys has no buckets at all (its
// record's `keys` is 0 and `buckets` 0): its lookups scan the pairs, faster
// than hashing for so few keys. The key that passes SMALL_MAP makes the
// slots. (A map! made with so few keys has no table at all until then:
// runtime/datatypes/map-table.cpp.)
//
// Node ids never change (the memory manager never moves a node), so no table
// goes stale after a collection: hashes that depend on a node id stay valid.
//
// A table of kinds 0-1 hashes each value so that every value its lookups
// take as equal hashes alike (or, for the tolerant numbers, to a grain next
// to it that a lookup probes: value-grains.h). Its mode says which lookups
// it serves: a map! table and a hash!'s own table compare numbers and
// points exactly (map keys by ==, find by its own equality) and so hash
// them exactly; the tables the set operations make compare by equal?
// (MODE_TOLERANT, grains) or strict-equal?, and meet series, objects, maps,
// errors and images by their content (MODE_CONTENT).
//
// Groups of a hash! table: the values of one bucket are those of one type
// that are equal by an equality that is transitive and no coarser than any
// lookup's (`same_group`: the exact number, a zero's sign aside; a date's
// day and exact time; a money's amount and currency; for values compared by
// content, strict equality with every date they hold at the same day and
// exact time, since strict equality takes a date's time within a tolerance
// (content-dates.h); equal? for every other type). So every member equals
// the first under every op, and when a first leaves, the member that takes
// its place stands for the group as well.
//
// Collector discipline: every operation that may allocate may move series
// buffers. Addresses returned (payload cells, block cells) are good until the
// next call that may allocate.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "runtime/core/cell.h"
#include "runtime/core/type-classes.h"
#include "runtime/core/type-families.h"
#include "runtime/memory/memory.h"

namespace kel::hashtable {

enum Kind : uint32_t {
    KIND_HASH = 0,
    KIND_MAP = 1,
    KIND_SYMBOL = 2,  // the symbol table and context word tables
    KIND_INTEGER = 3,
    KIND_NODE = 4,
};

// The record: the data of the table's series.
struct Record {
    uint32_t count;  // kind 0: buckets in use (a chain counts once); others: live keys
    uint32_t indexes;  // kind 0: node of the index array; kinds 3-4: entry size in bytes; else 0
    uint32_t chains;  // kind 0: node of the chain list; else 0
    uint32_t flags;  // kinds 2-4: node of the bucket flags (2 bits per bucket); else 0
    uint32_t keys;  // kinds 0-1: node of the slots (0 for a small map); else of the keys (one int32
        // per bucket)
    uint32_t block;  // node of the value block (kinds 3-4: the entry block)
    uint32_t occupied;  // buckets not empty (live + deleted); a small map: its keys, live or removed
    uint32_t buckets;  // a power of two, at least 4
    uint32_t upper;  // occupied count at which the table grows
    uint32_t kind;
    uint32_t mode;  // kinds 0-1: the Mode bits (see above); else 0
    uint32_t view;  // kind 0: the next table of its list (set views, part tables), 0 when none; else 0
    // A set view (set_view): what the edits it followed cost since a call
    // last asked for it, and the share of making it again they may cost
    // (`reach`). A hash!'s own table: in `work`, the modes whose view it
    // made and the reach of the next (hashtable-list.h). Else 0.
    uint32_t work;
    uint32_t reach;
};
static_assert(sizeof(Record) == 56);

inline Record* record(NodeId table) { return reinterpret_cast<Record*>(memory::buffer_of(table)->data()); }

// The mode of a table of kinds 0-1 (bits).
enum Mode : uint32_t {
    MODE_EXACT = 0,  // map keys, hash! find: numbers and points hashed exactly, dates by grains
    MODE_TOLERANT = 1,  // lookups by equal?: every tolerant type hashed by grains
    MODE_CONTENT = 2,  // series, objects, maps, errors and images hashed by content
    // A part table of a MODE_CONTENT table (find_by_parts): the values
    // hashed by content alone, by one part of their numbers (its number
    // in the bits from PART_SHIFT; content-hash.h).
    MODE_PART = 4,
};
inline constexpr uint32_t PART_SHIFT = 8;
inline uint32_t part_of_mode(uint32_t mode) { return mode >> PART_SHIFT; }

inline constexpr double LOAD = 0.77;
// The most keys a map! holds without buckets (see above).
inline constexpr uint32_t SMALL_MAP = 8;

// ---------------------------------------------------------------------------
// Hashing

// The seed of every MurmurHash3 call; set once at start-up by the random
// module (to DEFAULT_SEED, which is also its value before that). Nothing
// stored depends on its value.
inline constexpr uint32_t DEFAULT_SEED = 0x9747B28Cu;
void set_seed(uint32_t seed);
uint32_t seed();

// MurmurHash3 x86 32-bit of n bytes, with the seed.
uint32_t murmur3_x86_32(const void* key, size_t n);
// The MurmurHash3 32-bit finaliser (no seed).
inline uint32_t hash_int(uint32_t h) {
    h ^= h >> 16;
    h *= 0x85EBCA6Bu;
    h ^= h >> 13;
    h *= 0xC2B2AE35u;
    h ^= h >> 16;
    return h;
}
// The code points from the string's head to its tail as 32-bit blocks, each
// upper-cased unless `case_sensitive`. A head past the tail hashes as empty.
uint32_t hash_string(const Cell& str, bool case_sensitive);
// The symbol's UTF-8 name with A-Z lowered, so case variants collide.
uint32_t hash_symbol(const Cell& symbol);
// Any value by type. Series hash by identity (node and position), scalars by
// their payload (an integer is its own hash), words by canonical symbol, text
// by content. Only the tables of kinds 0-1 use it, whose probe sequence
// copes with hashes that are not mixed.
uint32_t hash_value(const Cell& value, bool case_sensitive);

// A scratch copy of n bytes with A-Z lowered (reused by the next call). A
// scratch block the heap refuses throws std::bad_alloc.
const uint8_t* lower_ascii(const uint8_t* bytes, size_t n);
// 0 when the n bytes are equal (exactly, or ignoring ASCII letter case when
// `exact` is false), else the difference of the first pair that differs.
int compare_names(const uint8_t* a, const uint8_t* b, size_t n, bool exact);

// Counts the tests read to check the cost of an operation without timing
// it: positions put into hash! tables (their own, the set operations' and
// the views), and stored values a hash! lookup compared with the value it
// looks for.
struct Tally {
    uint64_t puts = 0;
    uint64_t weighed = 0;
};
extern Tally tally;

// ---------------------------------------------------------------------------
// Tables

// Map keys of this type ignore letter case in a lookup without /case (text
// and the word kinds); keys of every other type compare strictly.
inline bool key_ignores_case(uint32_t type) {
    return type_families::is_any_string(type) || type_families::is_all_word(type);
}

// The values a MODE_EXACT table hashes by identity (node and position)
// while their comparison compares content, so that an equal copy has
// another hash: the block types, map!, image! and object!. One bit a type
// id (all below 64).
inline constexpr uint64_t HASHED_BY_IDENTITY = [] {
    uint64_t bits = 0;
    for (uint32_t t = 0; t < 64; ++t)
        if (type_classes::holds_cells(t) || t == TYPE_MAP || t == TYPE_IMAGE || t == TYPE_OBJECT)
            bits |= uint64_t(1) << t;
    return bits;
}();
static_assert(TYPE_IMAGE < 64 && TYPE_MAP < 64 && TYPE_OBJECT < 64 && TYPE_ERROR < 64 && [] {
    for (uint32_t t = 64; t < 256; ++t)
        if (type_classes::holds_cells(t)) return false;
    return true;
}());
inline bool hashed_by_identity(uint32_t type) { return type < 64 && (HASHED_BY_IDENTITY >> type & 1); }
// The values a MODE_CONTENT table hashes by their content (content-hash.h):
// those above, and error!, which a MODE_EXACT table hashes by its id alone.
inline bool hashed_by_content(uint32_t type) { return hashed_by_identity(type) || type == TYPE_ERROR; }

// Whether a MODE_EXACT table (a hash!'s own) hashes and groups the values
// of this type as a table of `mode` does, so that its find by any op
// answers as that table's would: every type but, under MODE_TOLERANT, the
// numbers and points hashed exactly here and by grains there (a date is
// hashed by grains in every mode), and under MODE_CONTENT the values hashed
// by identity here and by content there.
bool hashes_as_exact(uint32_t mode, uint32_t type);

// Installs the table marker into the collector (every maker below does it
// too when it has not been done).
void init();

// A cell that keeps a table (and everything it holds) reachable while it lies
// on the argument stack, in a root cell or under a Rooted guard: a context!
// cell whose values live on the stack, so the collector marks only its table.
// (A table's node under a Rooted node guard keeps only its record.)
inline Cell as_cell(NodeId table) { return Cell{TYPE_CONTEXT | 0x400000u, table, 0, 0}; }

// A new table of kind KIND_HASH, KIND_MAP or KIND_SYMBOL for `size` entries
// over `block`: for a hash! or map!, the block to index (every value from its
// head is put; key/value pairs for a map!); for KIND_SYMBOL, the block of
// symbol! cells of a symbol table. Null makes a new empty block. A keyed kind
// ends the process (a fault of the caller).
// A hash! table takes `mode` (Mode bits); other kinds take 0.
NodeId make_table(uint32_t size, const Cell* block, Kind kind, uint32_t mode = MODE_EXACT);
// A new table of kind KIND_INTEGER or KIND_NODE for `size` entries, each a
// key cell and `payload` cells (more than 65,535 raise internal/limit-hit),
// kept in a block of its own. Another kind ends the process.
NodeId make_keyed_table(uint32_t size, Kind kind, uint32_t payload);
// An independent copy of a context word table (KIND_SYMBOL): same words in
// the same order, its own storage, so words added to one stay out of the
// other.
NodeId clone_word_table(NodeId source);

// In-place resize of kinds 1-2 for n buckets (the next power of two, at least
// 4); nothing changes when the live keys would not fit below the new bound
// (nor for a small map, which has no buckets).
void resize(NodeId table, uint32_t buckets);
// Kind 0: rebuilt for `count` values, every value of the block put again into
// arrays built aside and then taken over: a refusal leaves the table as it was.
void rebuild(NodeId table, uint32_t count);
// Kinds 3-4: new flags, keys and entry block of n buckets; live entries kept.
void rebuild_keys(NodeId table, uint32_t buckets);

// Kinds 3-4. put_key: the payload cells of the key's entry (made when absent),
// every cell set to unset. get_key: the payload cells, or null. delete_key: the
// former payload cells (dead now), or null when absent.
Cell* put_key(NodeId table, uint32_t key);
Cell* get_key(NodeId table, uint32_t key);
Cell* delete_key(NodeId table, uint32_t key);
// Kind 4, during a collection after marking and before dead nodes are freed:
// drops every entry whose key node was not marked, whose third cell holds
// an object!, error! or port! whose context was not marked (the owner of an
// ownership entry), or whose fourth cell is a word bound to a context that was
// not marked (the entry's field word).
// With `keep`, hands it the payload of each entry kept (it may mark series
// that hold no cells).
void sweep_keys(NodeId table, void (*keep)(const Cell* payload) = nullptr);

// Marks everything the table holds for the collector: its own series, the
// chains and the set view of kind 0, the key nodes of kind 4 and the cells
// of its block.
void mark(NodeId table);

// Marks only the table's own series, not what its entries refer to: for a
// table whose entries are weak (swept with `sweep_keys` after marking).
void mark_storage(NodeId table);

// Prints the deleted and then the live buckets (a debugging aid).
void dump(NodeId table);

// ---------------------------------------------------------------------------
// hash! (kind 0) and map! (kind 1)
//
// Keys are 0-based cell positions from the start of the block's series (not
// from a value's head). A map! stores the position of the key cell; the value
// cell follows it. Every action that inserts, removes or moves cells of such a
// block tells the table.

// Puts the cell (of the table's block; any other cell is left out). A full
// table grows by moving its slots, never by putting its block again.
Cell* put(NodeId table, Cell* value);
// Kind 0: the room for `more` values to come, taken before the block
// changes: the slots grow when they would pass their bound, the index array
// covers the block's positions with them and the chain list has room for a
// chain each. Puts of those values then allocate only when a value starts or
// joins a chain, before the table changes. Nothing for other kinds.
void reserve_values(NodeId table, uint32_t more);
// Kind 0: the room of a chain member for the value, taken before the block
// takes it: a group of values equal to it that is a chain grows its room; a
// plain bucket becomes a chain of its one position (a chain may hold a
// single member). The put of the value then allocates nothing once
// reserve_values has run. Nothing for other kinds.
void reserve_chain(NodeId table, const Cell& value);
// Kind 0, one value to come, hashed and probed once: reserve_put takes the
// room reserve_values(table, 1) and reserve_chain take, before the block
// changes, and answers the value's place: its hash and the bucket of its
// group (`joins`, a chain with room for one more member), or the bucket it
// starts a group in. put_reserved then puts the cell at `position` (the
// value, now in the block) there without hashing or probing it again and
// without allocating; a place that no longer holds (a value entered since
// took its bucket, its group left the table) probes again from the hash.
// Another kind ends the process.
struct Place {
    uint32_t hash;
    uint32_t bucket;
    bool joins;
};
Place reserve_put(NodeId table, const Cell& value);
Cell* put_reserved(NodeId table, uint32_t position, const Place& place);
// Kind 1: puts a key the caller has just looked up and not found, without
// comparing it with the keys on its probe path. Kind 0: likewise a value
// that the caller has looked up and not found by an op no finer than its
// group (op 0, or any op for a value compared by content in a MODE_CONTENT
// table, grouped by strict equality and its dates' exact times): no group
// holds a value equal to it, so it starts one where its probe path first
// has room. With `put_hash` known (find_for_put), the value is not hashed
// again.
// A hash a lookup made for a put to come (find_for_put); `known` false when
// the lookup did not make it.
struct PutHash {
    uint32_t hash = 0;
    bool known = false;
    // Whether the value goes into the table's part tables, when the lookup
    // found it out (content_loosely_unsettled; only where they exist).
    bool parts_known = false;
    bool parts = false;
};
Cell* put_absent(NodeId table, Cell* value, const PutHash* put_hash = nullptr);
// Kind 1 with slots: a put in one probe. set_pair looks the key up by `op`
// (a plain word as a set-word): a key found gets the value (a removed pair
// revives). An absent key, when `append` (the key is in its normal form and
// the caller lets it in as it is), is appended with the value if the block
// has room for the pair, and entered in the slot where its probe ended.
// Answers whether it set the value; when not (a key absent, the block or
// the table full), nothing changed and `miss` tells where the key goes. The
// caller then makes the table's room first (make_room_for_pair: the slots
// grow when full, and the key will probe again), appends the pair at
// `position`, and enter_missing enters it there without allocating: a
// refused request leaves the map as it was. set_pair never allocates.
struct MapMiss {
    uint32_t hash;
    uint32_t slot;
};
inline constexpr uint32_t NO_SLOT = 0xFFFFFFFFu;
bool set_pair(NodeId table, const Cell& key, const Cell& value, int op, bool append, MapMiss* miss);
// Kind 1: puts back the record a table had (`before`, copied while its
// block held `cells` cells) after pairs were appended from there, called
// while the block still holds them: the slots that name those pairs become
// empty again (no key held before passes them on its probe path, since
// they were empty when it went in) and the record is restored, slots grown
// since then dropped. Each appended key probes once, so the cost follows
// the pairs appended, not the table. Never allocates.
void take_back_pairs(NodeId table, const Record& before, uint32_t cells);
void make_room_for_pair(NodeId table, MapMiss& miss);
void enter_missing(NodeId table, const MapMiss& miss, uint32_t position);
// Kind 1, an integer! key: set_pair's common case in a leaf (a table with
// slots, a key found, or an absent key whose pair the block has room for
// and whose slot needs no growth). Answers false with nothing changed
// otherwise; set_pair does the rest.
bool set_integer_pair(NodeId table, const Cell& key, const Cell& value);
// Kind 1, an integer! key: find's lookup in a leaf, for a table with slots
// (an integer key equals only an integer key, whatever the op). Answers
// false (nothing read) for a table without slots; else `found` is the key
// cell or null. Never allocates.
bool find_integer_pair(NodeId table, const Cell& key, Cell** found);
// Kind 1 with slots, a text key (string!, file!, url!, tag!, email!, ref!)
// held in one-byte units, looked up ignoring case: one hash, one probe,
// never a collection or an error. set_text_pair is set_pair's common case
// in a leaf: a key found gets the value (a removed pair revives), `set`. An
// absent key whose pair the block has room for and whose slot needs no
// growth goes in at once when the frames have room for its normal form (a
// copy of its units from its index, of its type and new-line marker, as
// the map module makes it: memory::copy_bytes_if_room): the pair is written
// at the block's tail and the slot the probe ended at filled, `added`. Any
// other key or table, or no room: `refused`, nothing changed (set_pair does
// the rest). find_text_pair is find's lookup in a leaf: false (nothing
// read) for any other key or table, else `found` is the key cell or null.
enum class TextPut { set, added, refused };
TextPut set_text_pair(NodeId table, const Cell& key, const Cell& value);
bool find_text_pair(NodeId table, const Cell& key, Cell** found);
// Puts the cells of the block from `start`, every `step`-th. A map! (step 2)
// overwrites the value of a key already present and drops the repeated pair.
void put_all(NodeId table, uint32_t start, uint32_t step);

// Kind 1 without a table: the key cell of the first of the `pairs` pairs
// from `cells` whose key equals the value by `op` (a plain word looked up as
// a set-word!), or null. Never allocates.
Cell* scan_pairs(Cell* cells, uint32_t pairs, const Cell& value, int op);
// A new map table over a block of pairs already entered (keys normal and
// distinct; removed pairs counted among the keys): no key is normalised or
// compared, and the slots are made when the pairs pass SMALL_MAP.
NodeId adopt_map(NodeId block);

// Address of the found cell of the block, or null. Values are compared with
// the comparison op `op`. A map! finds its key cell and ignores `from`,
// `skip`, `last` and `reverse` (its lookups pass 0). A hash! searches from
// the block position `from`: a match at position l counts when it starts a
// record of `skip` cells laid from `from` (l - from is a multiple of `skip`,
// either way); forward gives the first such match at or after `from`, `last`
// the last one at or after `from`, `reverse` the last one before it: the
// best over every group of the value's probe path that the op finds equal
// (values of different types equal by the op, such as a word and its
// set-word, hash alike but are groups of their own), as a scan of the block
// answers. No position above `upto` counts (a search bounded by /part). A
// value of a tolerant type (value-grains.h) is looked for in the grains
// next to its own too. A hash! `skip` below 1 raises script/out-of-range.
Cell* find(NodeId table, const Cell& value, int32_t from, int32_t skip, int op, bool last, bool reverse,
           int32_t upto = INT32_MAX);
// Kind 0: find(table, value, 0, 1, op, false, false), and in `put_hash`
// the hash a put of the value files it under, where the lookup made it (a
// value hashed by content, or by the table's plain hash; a tolerant
// number's grain is left to the put), so that a value not found goes in
// without a second walk of it (put_absent).
Cell* find_for_put(NodeId table, const Cell& value, int op, PutHash& put_hash);
// The next cell equal to the value (op 0, same type) along its probe
// sequence. `bucket` -1 starts from the hash; the three in/out words carry the
// walk from call to call.
Cell* find_next(NodeId table, const Cell& value, int32_t* bucket, int32_t* end, int32_t* step);

void delete_at(NodeId table, const Cell* cell);
void delete_range(NodeId table, int32_t position, int32_t count);
// Takes the room shift_positions needs (the index array's entries and its
// scratch) before the block changes, so that the shift that follows the
// change allocates nothing.
void prepare_shift(NodeId table, int32_t offset, int32_t start, int32_t count);
// After count cells starting at position `start` moved by `offset` in the
// block: shifts the stored positions (with `index`, the index array entries
// too). Returns 1 and changes nothing above 30,000 cells: the caller rebuilds.
int shift_positions(NodeId table, int32_t offset, int32_t start, int32_t count, bool index);
// After cells [start, start + count) moved to `destination` in the block.
void move_positions(NodeId table, int32_t destination, int32_t start, int32_t count);
// An independent copy of the table for another block (without a set view).
NodeId copy(NodeId table, NodeId block);
// Kind 0: the set view of the table in `mode`: a table of that mode over
// the same block, every position from the buffer's start, for the lookups
// the table itself does not serve as a table of that mode would
// (hashes_as_exact: the set operations' keys of the tolerant types and of
// the values compared by content). Made when first asked and kept in the
// table's list (Record::view), one a mode: every put, delete, shift and
// move of the table is made in the tables of its list too, the reserving
// calls take their room as well, and a rebuild or reset drops the list,
// so the next ask makes the view again from the block; so does a view
// whose edits since it was last asked for cost more than a share of
// making it again (a quarter, up to the whole once calls were seen to
// come after more: hashtable-list.h). A value changed
// in place (a block held by the hash! appended to) is met by what it held
// when the view took it, as the table's own hash of a text changed in
// place is that of its former letters. Another kind ends the process.
NodeId set_view(NodeId table, uint32_t mode);
// Kind 0, a check of the tables of its list for the tests: each holds
// exactly the positions of the table it serves (a view every position the
// table holds; a part table those of its run's table whose value has
// numbers in its part and may be looked for by parts), each in the group
// of the bucket of the hash it would be given now. Answers an empty text
// when all hold, else the first fault found. (A value changed in place
// while the list held it is a fault here, since its hash moved.)
std::string list_fault(NodeId table);
// An empty table and an empty block.
void reset(NodeId table);
// Tables are reclaimed by the collector; nothing to do.
inline void destroy(NodeId) {}

// The normaliser of new map! keys (words become set-words, text keys are
// copied, unfit keys refused). It gets the table and the key's position in
// the block, never a cell address: copying a key allocates, which may move
// the block, so it re-reads the block through the table before it writes the
// key. The map! module installs its own; until then word keys become
// set-words and other keys stay as they are.
using KeyNormalizer = void (*)(NodeId table, uint32_t position);
void set_key_normalizer(KeyNormalizer fn);

}  // namespace kel::hashtable
