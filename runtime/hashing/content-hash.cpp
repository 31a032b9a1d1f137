// Hashes by content (content-hash.h): each case follows the compare function
// of its type (block-compare.cpp, object.cpp compare_fields, map-compare.cpp,
// image-actions.cpp) and the compare functions of the values they hold.
#include "runtime/hashing/content-hash.h"

#include <array>
#include <cstring>

#include "runtime/core/debug-assert.h"
#include "runtime/core/type-classes.h"
#include "runtime/core/type-families.h"
#include "runtime/datatypes/context.h"
#include "runtime/datatypes/date.h"
#include "runtime/datatypes/float.h"
#include "runtime/datatypes/image-store.h"
#include "runtime/datatypes/image.h"
#include "runtime/datatypes/map.h"
#include "runtime/datatypes/money.h"
#include "runtime/datatypes/point.h"
#include "runtime/datatypes/series-units.h"
#include "runtime/datatypes/symbol.h"
#include "runtime/hashing/content-grains.h"
#include "runtime/hashing/hashtable.h"
#include "runtime/memory/memory.h"
#include "runtime/text/case-folding.h"
#include "runtime/text/unicode.h"

namespace kel::hashtable {

namespace {

// Containers met this deep (the value hashed is level 0) count by their type
// and size alone: what ends a value that contains itself.
constexpr uint32_t LEVELS = CONTENT_LEVELS;
// The units a hash reads below the value's own cells: each container shares
// its budget among its children (a cell, field or pair each), and a text,
// binary or image reads at most its budget of units, at both ends. A nested
// container reads no more children than its budget. So the walk is bounded
// by LEVELS times the budget whatever the value holds, while the cells of
// the value itself are all read: a row of 80 cells leaves 800 code points
// to each of its texts.
constexpr int64_t BUDGET = int64_t(1) << 16;

// The classes that stand for several type ids (above every type id).
constexpr uint32_t NUMBER_CLASS = 0x100;  // integer!, float!, percent! (in a map's value, every number)
constexpr uint32_t WORD_CLASS = 0x101;  // every word kind, refinement! and issue!
constexpr uint32_t TEXT_CLASS = 0x102;  // a map's value: every text, symbol!
constexpr uint32_t PAIR_CLASS = 0x103;  // a map's value: pair! and point2D!

// How the value at hand is compared with its counterpart.
enum class Met {
    cell,  // a cell of a block or the value of an object's field: a type filter first
    map_value,  // the value of a map's pair: straight through the compare function
    map_key,  // a map's key: by the key comparison of maps (same type)
};

// MurmurHash3's block step: order-dependent, every word added counts.
inline uint32_t mix_step(uint32_t h, uint32_t k) {
    k *= 0xCC9E2D51u;
    k = (k << 15) | (k >> 17);
    k *= 0x1B873593u;
    h ^= k;
    h = (h << 13) | (h >> 19);
    return h * 5 + 0xE6546B64u;
}

// L hashes made side by side in one walk: a word of the value's other
// content goes into each, a number into each as its lane counts it (Walk).
// One lane makes the value's hash, or one part's; CONTENT_PARTS lanes
// make every part's at once (content_part_hashes_all).
template <uint32_t L>
struct Mixes {
    static constexpr uint32_t LANES = L;
    using Hash = std::array<uint32_t, L>;
    uint32_t h[L];
    Mixes() {
        for (uint32_t& x : h) x = 0x2F1B5C7Du;
    }
    void add(uint32_t k) {
        for (uint32_t& x : h) x = mix_step(x, k);
    }
    void add64(uint64_t k) {
        add(uint32_t(k));
        add(uint32_t(k >> 32));
    }
    void add_lane(uint32_t lane, uint32_t k) { h[lane] = mix_step(h[lane], k); }
    void add64_lane(uint32_t lane, uint64_t k) {
        add_lane(lane, uint32_t(k));
        add_lane(lane, uint32_t(k >> 32));
    }
    void add(const Hash& k) {
        for (uint32_t i = 0; i < L; ++i) h[i] = mix_step(h[i], k[i]);
    }
    Hash done() const {
        Hash out;
        for (uint32_t i = 0; i < L; ++i) out[i] = hash_int(h[i]);
        return out;
    }
    static Hash every(uint32_t k) {
        Hash out;
        out.fill(k);
        return out;
    }
};
using Mix = Mixes<1>;
using AllParts = Mixes<CONTENT_PARTS>;

// What a number that a part's walk leaves out adds in its place: a part's
// hash keeps the value's shape.
constexpr uint32_t NUMBER_MARK = 0x5F3A9C1Bu;

// One walk of a value. When `parts` is set (a walk by parts, or one that
// counts the numbers near an edge by part), every number met gets a part:
// the count of numbers met before it modulo CONTENT_PARTS (in a map's
// pair, counted from a seed of the pair's key, so that the pairs' order
// does not matter). `part` says which numbers the walk counts by their
// grain, every one (ALL), those of one part, or none (SHAPE: a map key's
// seed); the others add a mark. A lookup's walks (`looking`) find the
// counted numbers near a grain's edge, in the order met; the walk with
// `flips` bit e set counts the e-th such number by its other grain. A
// put's walk counts every counted number by its own grain.
// `part_edges`, when given, counts the numbers near an edge of every part;
// `loose`, when given, the numbers some value equal to which is near an
// edge (reaches_other); `counted` the numbers the walk counts by grain;
// `parts_met` (every part at once) the parts of the numbers met.
struct Walk {
    static constexpr uint32_t ALL = CONTENT_PARTS + 1;
    static constexpr uint32_t SHAPE = CONTENT_PARTS;
    bool looking = false;
    bool parts = false;
    uint32_t part = ALL;
    uint32_t flips = 0;
    uint32_t edges = 0;  // counted numbers near an edge met so far
    uint32_t numbers = 0;  // numbers met so far (in a map's pair, from its seed)
    uint32_t counted = 0;
    uint32_t* part_edges = nullptr;
    uint32_t* loose = nullptr;
    uint32_t parts_met = 0;

    // Adds a number's grain, `own`, or its other one when this walk flips
    // it; other_of(&other) tells whether it has one, reaches() whether a
    // value equal to it has one.
    template <class M, class OtherOf, class Reaches>
    [[gnu::always_inline]] void add_grain(M& mix, int64_t own, OtherOf other_of, Reaches reaches) {
        if constexpr (M::LANES > 1) {
            // Every part at once (a put): lane k counts the number.
            uint32_t k = numbers++ % CONTENT_PARTS;
            parts_met |= uint32_t(1) << k;
            for (uint32_t lane = 0; lane < M::LANES; ++lane)
                if (lane == k)
                    mix.add64_lane(lane, uint64_t(own));
                else
                    mix.add_lane(lane, NUMBER_MARK);
            return;
        }
        uint32_t k = 0;
        if (parts) {
            k = numbers++ % CONTENT_PARTS;
            if (part != ALL && part != k) {
                mix.add(NUMBER_MARK);
                return;
            }
            ++counted;
        }
        if (looking) {
            int64_t other;
            if (other_of(&other)) {
                if (part_edges) ++part_edges[k];
                if (loose) ++*loose;
                uint32_t e = edges++;
                if (e < 32 && (flips >> e & 1)) own = other;
            } else if (loose && reaches()) {
                ++*loose;
            }
        }
        mix.add64(uint64_t(own));
    }
    template <class M>
    [[gnu::always_inline]] void add_double(M& mix, double d) {
        int64_t own = content_grains::of_double(d);
        add_grain(
            mix, own, [&](int64_t* other) { return content_grains::other_of_double(d, own, other); },
            [&] { return content_grains::reaches_other_double(d); });
    }
    template <class M>
    [[gnu::always_inline]] void add_axis(M& mix, float f) {
        int64_t own = content_grains::of_axis(f);
        add_grain(
            mix, own, [&](int64_t* other) { return content_grains::other_of_axis(f, own, other); },
            [&] { return content_grains::reaches_other_axis(f); });
    }
    // An integer lies mid-grain (content-grains.h): it has no other grain
    // to look for, which checked builds confirm. It takes a part as any
    // number does: a float equal to it may stand in its place.
    template <class M>
    [[gnu::always_inline]] void add_whole(M& mix, int64_t (*of)(double), bool (*other_of)(double, int64_t, int64_t*),
                                          int32_t n) {
        int64_t own = of(double(n));
        [[maybe_unused]] int64_t other;
        KEL_ASSERT(!other_of(double(n), own, &other));
        add_grain(
            mix, own, [](int64_t*) { return false; }, [] { return false; });
    }
    template <class M>
    [[gnu::always_inline]] void add_loose(M& mix, double d) {
        int64_t own = content_grains::of_loose(d);
        add_grain(
            mix, own, [&](int64_t* other) { return content_grains::other_of_loose(d, own, other); },
            [&] { return content_grains::reaches_other_loose(d); });
    }
};

uint32_t canonical(uint32_t symbol_id) { return uint32_t(symbol::resolve(int32_t(symbol_id))); }

// A double as float!'s strict equality (==) compares it: both zeros are one
// number.
uint64_t double_key(const Cell& c) {
    double d = cell_double(c);
    if (d == 0) return 0;
    uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    return bits;
}

// Text ---------------------------------------------------------------------

// The units of a text from its head (clamped into the series, as the
// comparison reads it).
struct Units {
    const uint8_t* p;
    int64_t count;
    uint32_t unit;
};
Units units_of(const Cell& text) {
    SeriesBuffer* b = memory::buffer_of(cell_node(text));
    uint32_t unit = b->unit();
    uint32_t shift = unicode::unit_shift(unit);
    int64_t total = int64_t(b->used() >> shift);
    int64_t head = series::head_inside(text, total);
    return Units{b->head_ptr() + (uint64_t(head) << shift), total - head, unit};
}

// The range [from, to) of a length read within a budget: the whole, or
// budget / 2 units at each end.
struct Ends {
    int64_t first;  // units read from the start
    int64_t from;  // where the units read at the end begin
};
Ends ends_of(int64_t count, int64_t budget) {
    if (count <= budget) return Ends{count, count};
    return Ends{budget / 2, count - budget / 2};
}

// A text as its type's comparison sees it: equal texts have one length
// and the same letters ignoring case (each code point upper-cased, as the
// comparison folds them), so the length and the letters.
template <class M>
void add_text(M& mix, const Cell& text, int64_t budget) {
    Units u = units_of(text);
    mix.add(uint32_t(u.count));
    Ends e = ends_of(u.count, budget);
    for (int64_t i = 0; i < e.first; ++i) mix.add(unicode::upper_char(unicode::get_unit(u.p, u.unit, uint64_t(i))));
    for (int64_t i = e.from; i < u.count; ++i)
        mix.add(unicode::upper_char(unicode::get_unit(u.p, u.unit, uint64_t(i))));
}

// The code point of the UTF-8 sequence at p (n bytes left), and its length;
// bytes that begin no sequence read as themselves, one at a time.
uint32_t utf8_at(const uint8_t* p, int64_t n, int64_t* length) {
    uint32_t b0 = p[0];
    int64_t size = b0 < 0x80 ? 1 : b0 < 0xC0 ? 0 : b0 < 0xE0 ? 2 : b0 < 0xF0 ? 3 : b0 < 0xF8 ? 4 : 0;
    if (size == 0 || size > n) {
        *length = 1;
        return b0;
    }
    *length = size;
    if (size == 1) return b0;
    uint32_t cp = b0 & (0x7Fu >> size);
    for (int64_t k = 1; k < size; ++k) cp = (cp << 6) | (p[k] & 0x3Fu);
    return cp;
}

// A text or a symbol! in a map's value, where a text equals a text of
// another type ignoring case, and a symbol the text of its spelling: its
// code points upper-cased, as many as the budget reads from the start.
template <class M>
void add_loose_text(M& mix, const Cell& value, int64_t budget) {
    if (type_of(value) == TYPE_SYMBOL) {
        SeriesBuffer* b = memory::buffer_of(value.data3);
        const uint8_t* p = b->head_ptr();
        int64_t n = int64_t(b->used());
        for (int64_t read = 0; read < budget && n > 0; ++read) {
            int64_t length;
            mix.add(unicode::upper_char(utf8_at(p, n, &length)));
            p += length;
            n -= length;
        }
        return;
    }
    Units u = units_of(value);
    int64_t n = u.count < budget ? u.count : budget;
    for (int64_t i = 0; i < n; ++i) mix.add(unicode::upper_char(unicode::get_unit(u.p, u.unit, uint64_t(i))));
}

// The n bytes at p within the budget (at both ends), and n.
template <class M>
void add_bytes(M& mix, const uint8_t* p, int64_t n, int64_t budget) {
    mix.add64(uint64_t(n));
    Ends e = ends_of(n, budget);
    for (int64_t i = 0; i < e.first; ++i) mix.add(p[i]);
    for (int64_t i = e.from; i < n; ++i) mix.add(p[i]);
}

// Values --------------------------------------------------------------------

template <class M>
typename M::Hash container_hash(const Cell& value, uint32_t level, int64_t budget, Walk& walk);

// The axes of a point as floats.
template <class M>
void add_axes(M& mix, const Cell& c, Walk& walk) {
    for (int i = 0, n = point::axes(type_of(c)); i < n; ++i) walk.add_axis(mix, point::axis(c, i));
}

// A value met inside a container at `level`, by how it is compared there.
template <class M>
typename M::Hash value_hash(const Cell& c, Met met, uint32_t level, int64_t budget, Walk& walk) {
    uint32_t type = type_of(c);
    if (met == Met::map_value) {
        // compare_values without a block's type filter: integer! equals
        // char!, float!, percent!, time! and money!; a text equals a text of
        // any type (and a symbol! its spelling); pair! equals point2D!.
        M mix;
        switch (type) {
        case TYPE_INTEGER:
        case TYPE_CHAR:
            mix.add(NUMBER_CLASS);
            walk.add_whole(mix, content_grains::of_loose, content_grains::other_of_loose, int32_t(c.data2));
            return mix.done();
        case TYPE_FLOAT:
        case TYPE_PERCENT:
        case TYPE_TIME:
            mix.add(NUMBER_CLASS);
            walk.add_loose(mix, cell_double(c));
            return mix.done();
        case TYPE_MONEY:
            mix.add(NUMBER_CLASS);
            walk.add_loose(mix, money::to_float(c));
            return mix.done();
        case TYPE_SYMBOL:
            mix.add(TEXT_CLASS);
            add_loose_text(mix, c, budget);
            return mix.done();
        case TYPE_PAIR:
            // Compared with a point2D! as one whose axes are its integers.
            mix.add(PAIR_CLASS);
            walk.add_axis(mix, float(int32_t(c.data2)));
            walk.add_axis(mix, float(int32_t(c.data3)));
            return mix.done();
        case TYPE_POINT2D:
            mix.add(PAIR_CLASS);
            add_axes(mix, c, walk);
            return mix.done();
        default:
            if (type_families::is_any_string(type)) {
                mix.add(TEXT_CLASS);
                add_loose_text(mix, c, budget);
                return mix.done();
            }
            break;
        }
    } else if (met == Met::map_key) {
        // Keys equal by strict equality within one type: the numbers exactly.
        switch (type) {
        case TYPE_INTEGER:
        case TYPE_CHAR:
            return M::every(hash_int(type ^ (c.data2 * 0x9E3779B1u)));
        case TYPE_FLOAT:
        case TYPE_PERCENT:
        case TYPE_TIME: {
            M mix;
            mix.add(type);
            mix.add64(double_key(c));
            return mix.done();
        }
        default:
            break;
        }
    }
    // A cell of a block or a field's value: values of two types are compared
    // only when both are numbers (integer!, float!, percent!) or both words;
    // the numbers equal one another within a tolerance.
    if (type == TYPE_INTEGER || type == TYPE_FLOAT || type == TYPE_PERCENT) {
        M mix;
        mix.add(NUMBER_CLASS);
        if (type == TYPE_INTEGER)
            walk.add_whole(mix, content_grains::of_double, content_grains::other_of_double, int32_t(c.data2));
        else
            walk.add_double(mix, cell_double(c));
        return mix.done();
    }
    if (type_families::is_all_word(type)) return M::every(hash_int(WORD_CLASS ^ (canonical(c.data2) * 0x9E3779B1u)));
    if (hashed_by_content(type)) return container_hash<M>(c, level, budget, walk);
    M mix;
    mix.add(type);
    if (type_families::is_any_string(type)) {
        add_text(mix, c, budget);
        return mix.done();
    }
    switch (type) {
    case TYPE_TIME:
        walk.add_double(mix, cell_double(c));
        break;
    case TYPE_DATE:
        // The local day compares exactly; the time within a tolerance.
        mix.add(uint32_t(date::day_key(c)));
        walk.add_double(mix, cell_double(c));
        break;
    case TYPE_POINT2D:
    case TYPE_POINT3D:
        add_axes(mix, c, walk);
        break;
    case TYPE_EVENT:  // every event equals every other
    case TYPE_SYMBOL:
    case TYPE_BITSET:
    case TYPE_CONTEXT:
        break;
    case TYPE_CHAR:
        mix.add(c.data2);
        break;
    case TYPE_NATIVE:
    case TYPE_ACTION:
    case TYPE_OP:
        mix.add(c.data1);  // compared by their table index
        break;
    case TYPE_FUNCTION:
    case TYPE_ROUTINE:
        mix.add(c.data3);  // compared by their more block
        break;
    case TYPE_VECTOR:
        mix.add(c.data3);  // the element type (vectors of two compare as an error)
        break;
    case TYPE_BINARY: {
        SeriesBuffer* b = memory::buffer_of(cell_node(c));
        int64_t total = int64_t(b->used());
        int64_t head = series::head_inside(c, total);
        add_bytes(mix, b->head_ptr() + head, total - head, budget);
        break;
    }
    default:
        // Compared by the words hash_value hashes: logic!, none!, unset!,
        // datatype!, typeset!, tuple!, pair!, money! (its amount: a money
        // without a currency equals one with it), handle! ...
        mix.add(hash_value(c, false));
        break;
    }
    return mix.done();
}

// The children a container at `level` reads of its n, and the budget of
// each: every one at the value's own level, no more than the budget below.
struct Share {
    int64_t read;
    int64_t each;
};
Share share(int64_t n, uint32_t level, int64_t budget) {
    if (level >= LEVELS) return Share{0, 0};
    int64_t read = level == 0 || n < budget ? n : budget;
    return Share{read, read > 0 ? budget / read : 0};
}

// A block type: its length from its head, and its cells in order.
template <class M>
typename M::Hash block_hash(const Cell& value, uint32_t level, int64_t budget, Walk& walk) {
    M mix;
    mix.add(type_of(value));
    SeriesBuffer* b = memory::buffer_of(cell_node(value));
    int64_t total = int64_t(b->cell_count());
    int64_t head = series::head_inside(value, total);
    int64_t length = total - head;
    mix.add64(uint64_t(length));
    Share s = share(length, level, budget);
    // Nothing below allocates: the cells stay where they are.
    const Cell* cells = b->cells() + head;
    for (int64_t i = 0; i < s.read; ++i) mix.add(value_hash<M>(cells[i], Met::cell, level + 1, s.each, walk));
    return mix.done();
}

// An object! or error!: its field count, and its fields in order, the
// canonical symbol of each word and its value.
template <class M>
typename M::Hash fields_hash(const Cell& value, uint32_t level, int64_t budget, Walk& walk) {
    M mix;
    mix.add(type_of(value));
    NodeId ctx = value.data1;
    uint32_t count = context::word_count(ctx);
    mix.add(count);
    Share s = share(count, level, budget);
    const Cell* values = context::values_of(*context::cell_of(ctx));
    for (int64_t i = 0; i < s.read; ++i) {
        mix.add(canonical(context::word_at(ctx, int32_t(i)).data2));
        mix.add(value_hash<M>(values[i], Met::cell, level + 1, s.each, walk));
    }
    return mix.done();
}

// A map!: its count of pairs not removed and the sum of its pairs' hashes,
// which no order changes. A map whose pairs the budget cannot all read
// counts by its count alone (a part of its pairs would depend on their
// order).
template <class M>
typename M::Hash map_hash(const Cell& value, uint32_t level, int64_t budget, Walk& walk) {
    M mix;
    mix.add(TYPE_MAP);
    int32_t count = map::key_count(value);
    mix.add(uint32_t(count));
    Share s = share(count, level, budget);
    if (count > 0 && s.read == count) {
        SeriesBuffer* b = map::buffer(value);
        const Cell* cells = b->cells();
        uint64_t n = b->cell_count();
        typename M::Hash sum{};
        uint32_t numbers = walk.numbers;
        for (uint64_t i = 0; i + 1 < n; i += 2) {
            if (map::removed(cells[i + 1])) continue;
            // The numbers of a pair take their parts from a seed of its key
            // (by its shape: equal keys give one seed), not from the pairs
            // met before it, which equal maps may hold in another order.
            if (walk.parts || M::LANES > 1) {
                Walk shape;
                shape.parts = true;
                shape.part = Walk::SHAPE;
                walk.numbers = value_hash<Mix>(cells[i], Met::map_key, level + 1, s.each, shape)[0];
            }
            M pair;
            pair.add(value_hash<M>(cells[i], Met::map_key, level + 1, s.each, walk));
            pair.add(value_hash<M>(cells[i + 1], Met::map_value, level + 1, s.each, walk));
            typename M::Hash h = pair.done();
            for (uint32_t lane = 0; lane < M::LANES; ++lane) sum[lane] += h[lane];
        }
        walk.numbers = numbers;
        mix.add(sum);
    }
    return mix.done();
}

// An image!: its shape and its pixel bytes, from the first pixel whatever
// its position (the comparison ignores it).
template <class M>
typename M::Hash image_hash(const Cell& value, int64_t budget) {
    M mix;
    mix.add(TYPE_IMAGE);
    mix.add(image::width(value));
    int64_t pixels = image::pixel_count(value);
    NodeId record = value.data2;
    const uint8_t* p = record ? image::pixels_of(record) : nullptr;
    if (!p) {
        mix.add(0);
        mix.add64(uint64_t(pixels));
        return mix.done();
    }
    mix.add(1);
    add_bytes(mix, p, pixels * 4, budget);
    return mix.done();
}

template <class M>
typename M::Hash container_hash(const Cell& value, uint32_t level, int64_t budget, Walk& walk) {
    uint32_t type = type_of(value);
    if (type == TYPE_MAP) return map_hash<M>(value, level, budget, walk);
    if (type == TYPE_OBJECT || type == TYPE_ERROR) return fields_hash<M>(value, level, budget, walk);
    if (type == TYPE_IMAGE) return image_hash<M>(value, budget);
    return block_hash<M>(value, level, budget, walk);
}

template <class M = Mix>
typename M::Hash walk_hashes(const Cell& value, Walk& walk) {
    return hashed_by_content(type_of(value)) ? container_hash<M>(value, 0, BUDGET, walk)
                                             : value_hash<M>(value, Met::cell, 0, BUDGET, walk);
}
uint32_t walk_hash(const Cell& value, Walk& walk) { return walk_hashes(value, walk)[0]; }

// The lookup hashes of a walk's numbers: the first walk's (given) and one
// for each mix of its counted numbers near an edge in their other grains,
// when there are no more than `most` of them.
void flipped_hashes(const Cell& value, const Walk& first, uint32_t hash, ContentHashes& out, uint32_t most) {
    out.hash[0] = hash;
    out.count = 1;
    out.numbers = first.counted;
    out.unsettled = first.edges > most;
    if (out.unsettled) return;
    for (uint32_t flips = 1; flips < (uint32_t(1) << first.edges); ++flips) {
        Walk again;
        again.looking = true;
        again.parts = first.parts;
        again.part = first.part;
        again.flips = flips;
        out.hash[out.count++] = walk_hash(value, again);
    }
}

}  // namespace

void content_hashes(const Cell& value, ContentHashes& out, bool count_loose) {
    Walk walk;
    walk.looking = true;
    uint32_t loose = 0;
    if (count_loose) walk.loose = &loose;
    uint32_t hash = walk_hash(value, walk);
    out.loose = loose > CONTENT_EDGES;
    flipped_hashes(value, walk, hash, out, CONTENT_EDGES);
    if (!out.unsettled) return;
    // Unsettled (rare): the numbers near an edge in each part, for a
    // lookup by parts.
    Walk by_part;
    by_part.looking = true;
    by_part.parts = true;
    by_part.part_edges = out.part_edges;
    for (uint32_t& e : out.part_edges) e = 0;
    walk_hash(value, by_part);
}

bool content_loosely_unsettled(const Cell& value) {
    Walk walk;
    walk.looking = true;
    uint32_t loose = 0;
    walk.loose = &loose;
    walk_hash(value, walk);
    return loose > CONTENT_EDGES;
}

uint32_t content_hash(const Cell& value) {
    Walk walk;
    return walk_hash(value, walk);
}

uint32_t content_part_hash(const Cell& value, uint32_t part) {
    Walk walk;
    walk.parts = true;
    walk.part = part;
    return walk_hash(value, walk);
}

uint32_t content_part_hashes_all(const Cell& value, uint32_t* out) {
    Walk walk;
    AllParts::Hash all = walk_hashes<AllParts>(value, walk);
    for (uint32_t part = 0; part < CONTENT_PARTS; ++part) out[part] = all[part];
    return walk.parts_met;
}

void content_part_hashes(const Cell& value, uint32_t part, ContentHashes& out) {
    Walk walk;
    walk.looking = true;
    walk.parts = true;
    walk.part = part;
    uint32_t hash = walk_hash(value, walk);
    flipped_hashes(value, walk, hash, out, CONTENT_PART_EDGES);
}

}  // namespace kel::hashtable
