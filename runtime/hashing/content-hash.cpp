// Hashes by content (content-hash.h): each case follows the compare function
// of its type (block-compare.cpp, object.cpp compare_fields, map-compare.cpp,
// image-actions.cpp) and the compare functions of the values they hold.
#include "runtime/hashing/content-hash.h"

#include <cstring>

#include "runtime/core/type-classes.h"
#include "runtime/core/type-families.h"
#include "runtime/datatypes/context.h"
#include "runtime/datatypes/date.h"
#include "runtime/datatypes/float.h"
#include "runtime/datatypes/image-store.h"
#include "runtime/datatypes/image.h"
#include "runtime/datatypes/map.h"
#include "runtime/datatypes/money.h"
#include "runtime/datatypes/series-units.h"
#include "runtime/datatypes/symbol.h"
#include "runtime/hashing/hashtable.h"
#include "runtime/hashing/value-grains.h"
#include "runtime/memory/memory.h"
#include "runtime/text/case-folding.h"
#include "runtime/text/unicode.h"

namespace kel::hashtable {

namespace {

// Containers met this deep (the value hashed is level 0) count by their type
// and size alone: the bound on the walk, and what ends a value that contains
// itself.
constexpr uint32_t LEVELS = 3;
// Cells of a block, or fields of an object, read at each level; a longer
// value adds its first ones and its length.
constexpr int64_t CELLS_READ[LEVELS] = {64, 16, 8};
// Pairs of a map read at each level. A map's pairs come in any order, so a
// map with more pairs counts by its count alone.
constexpr int64_t PAIRS_READ[LEVELS] = {32, 8, 4};
// Code points read at each end of a text compared by its type's comparison,
// and from the start of a text in a map's value.
constexpr int64_t TEXT_ENDS = 16;
constexpr int64_t LOOSE_TEXT = 32;
// Bytes read at each end of a binary's bytes and of an image's pixels.
constexpr int64_t BYTE_ENDS = 64;
constexpr int64_t PIXEL_BYTE_ENDS = 256;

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
struct Mix {
    uint32_t h = 0x2F1B5C7Du;
    void add(uint32_t k) {
        k *= 0xCC9E2D51u;
        k = (k << 15) | (k >> 17);
        k *= 0x1B873593u;
        h ^= k;
        h = (h << 13) | (h >> 19);
        h = h * 5 + 0xE6546B64u;
    }
    void add64(uint64_t k) {
        add(uint32_t(k));
        add(uint32_t(k >> 32));
    }
    uint32_t done() const { return hash_int(h); }
};

// The first number a walk meets where numbers compare with a tolerance (a
// block's cells, an object's fields, the value of a map's chosen pair).
// Numbers there count by their class alone, so rows that differ only by
// their numbers would all share one hash; the lead's grain (value-grains.h)
// parts them while equal values still meet: two equal values have their
// lead at one place, equal within the tolerance, so in one grain or in
// grains next to each other, which a lookup probes (content_hashes).
struct Lead {
    bool found = false;
    double value = 0;
    void take(double d) {
        if (found) return;
        found = true;
        value = d;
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

// A text as its type's comparison sees it: equal texts have one length
// and the same letters ignoring case (each code point upper-cased, as the
// comparison folds them), so the length and the letters at both ends.
void add_text(Mix& mix, const Cell& text) {
    Units u = units_of(text);
    mix.add(uint32_t(u.count));
    int64_t first = u.count < TEXT_ENDS ? u.count : TEXT_ENDS;
    for (int64_t i = 0; i < first; ++i) mix.add(unicode::upper_char(unicode::get_unit(u.p, u.unit, uint64_t(i))));
    int64_t from = u.count - TEXT_ENDS > first ? u.count - TEXT_ENDS : first;
    for (int64_t i = from; i < u.count; ++i) mix.add(unicode::upper_char(unicode::get_unit(u.p, u.unit, uint64_t(i))));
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
// another type ignoring case, and a symbol the text of its spelling: the
// first code points, upper-cased.
void add_loose_text(Mix& mix, const Cell& value) {
    if (type_of(value) == TYPE_SYMBOL) {
        SeriesBuffer* b = memory::buffer_of(value.data3);
        const uint8_t* p = b->head_ptr();
        int64_t n = int64_t(b->used());
        for (int64_t read = 0; read < LOOSE_TEXT && n > 0; ++read) {
            int64_t length;
            mix.add(unicode::upper_char(utf8_at(p, n, &length)));
            p += length;
            n -= length;
        }
        return;
    }
    Units u = units_of(value);
    int64_t n = u.count < LOOSE_TEXT ? u.count : LOOSE_TEXT;
    for (int64_t i = 0; i < n; ++i) mix.add(unicode::upper_char(unicode::get_unit(u.p, u.unit, uint64_t(i))));
}

// n bytes at both ends of [p, p + n), and n.
void add_byte_ends(Mix& mix, const uint8_t* p, int64_t n, int64_t ends) {
    mix.add64(uint64_t(n));
    int64_t first = n < ends ? n : ends;
    for (int64_t i = 0; i < first; ++i) mix.add(p[i]);
    int64_t from = n - ends > first ? n - ends : first;
    for (int64_t i = from; i < n; ++i) mix.add(p[i]);
}

// Values --------------------------------------------------------------------

uint32_t container_hash(const Cell& value, uint32_t level, Lead& lead);

// A value met inside a container at `level`, by how it is compared there.
uint32_t value_hash(const Cell& c, Met met, uint32_t level, Lead& lead) {
    uint32_t type = type_of(c);
    if (met == Met::map_value) {
        // compare_values without a block's type filter: integer! equals
        // char!, float!, percent!, time! and money!; a text equals a text of
        // any type (and a symbol! its spelling); pair! equals point2D!.
        switch (type) {
        case TYPE_INTEGER:
        case TYPE_CHAR:
            lead.take(double(int32_t(c.data2)));
            return NUMBER_CLASS;
        case TYPE_FLOAT:
        case TYPE_PERCENT:
        case TYPE_TIME:
            lead.take(cell_double(c));
            return NUMBER_CLASS;
        case TYPE_MONEY:
            lead.take(money::to_float(c));
            return NUMBER_CLASS;
        case TYPE_SYMBOL: {
            Mix mix;
            mix.add(TEXT_CLASS);
            add_loose_text(mix, c);
            return mix.done();
        }
        case TYPE_PAIR:
        case TYPE_POINT2D:
            return PAIR_CLASS;
        default:
            if (type_families::is_any_string(type)) {
                Mix mix;
                mix.add(TEXT_CLASS);
                add_loose_text(mix, c);
                return mix.done();
            }
            break;
        }
    } else if (met == Met::map_key) {
        // Keys equal by strict equality within one type: the numbers exactly.
        switch (type) {
        case TYPE_INTEGER:
        case TYPE_CHAR:
            return hash_int(type ^ (c.data2 * 0x9E3779B1u));
        case TYPE_FLOAT:
        case TYPE_PERCENT:
        case TYPE_TIME: {
            Mix mix;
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
        lead.take(type == TYPE_INTEGER ? double(int32_t(c.data2)) : cell_double(c));
        return NUMBER_CLASS;
    }
    if (type_families::is_all_word(type)) return hash_int(WORD_CLASS ^ (canonical(c.data2) * 0x9E3779B1u));
    if (hashed_by_content(type)) return container_hash(c, level, lead);
    Mix mix;
    mix.add(type);
    if (type_families::is_any_string(type)) {
        add_text(mix, c);
        return mix.done();
    }
    switch (type) {
    case TYPE_TIME:
    case TYPE_POINT2D:
    case TYPE_POINT3D:
        // Tolerant: no value would keep neighbours that compare equal in one
        // bucket.
    case TYPE_EVENT:  // every event equals every other
    case TYPE_SYMBOL:
    case TYPE_BITSET:
    case TYPE_CONTEXT:
        break;
    case TYPE_DATE:
        // The day compares exactly; the time within a tolerance.
        mix.add(uint32_t(date::day_key(c)));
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
        add_byte_ends(mix, b->head_ptr() + head, total - head, BYTE_ENDS);
        break;
    }
    default:
        // Compared by the words hash_value hashes: logic!, none!, unset!,
        // datatype!, typeset!, tuple!, pair!, money!, handle! ...
        mix.add(hash_value(c, false));
        break;
    }
    return mix.done();
}

// A block type: its length from its head, and its first cells in order.
uint32_t block_hash(const Cell& value, uint32_t level, Lead& lead) {
    Mix mix;
    mix.add(type_of(value));
    SeriesBuffer* b = memory::buffer_of(cell_node(value));
    int64_t total = int64_t(b->cell_count());
    int64_t head = series::head_inside(value, total);
    int64_t length = total - head;
    mix.add64(uint64_t(length));
    if (level < LEVELS) {
        int64_t n = length < CELLS_READ[level] ? length : CELLS_READ[level];
        // Nothing below allocates: the cells stay where they are.
        const Cell* cells = b->cells() + head;
        for (int64_t i = 0; i < n; ++i) mix.add(value_hash(cells[i], Met::cell, level + 1, lead));
    }
    return mix.done();
}

// An object! or error!: its field count, and its first fields in order, the
// canonical symbol of each word and its value.
uint32_t fields_hash(const Cell& value, uint32_t level, Lead& lead) {
    Mix mix;
    mix.add(type_of(value));
    NodeId ctx = value.data1;
    uint32_t count = context::word_count(ctx);
    mix.add(count);
    if (level < LEVELS) {
        int64_t n = count < CELLS_READ[level] ? int64_t(count) : CELLS_READ[level];
        const Cell* values = context::values_of(*context::cell_of(ctx));
        for (int64_t i = 0; i < n; ++i) {
            mix.add(canonical(context::word_at(ctx, int32_t(i)).data2));
            mix.add(value_hash(values[i], Met::cell, level + 1, lead));
        }
    }
    return mix.done();
}

// A map!: its count of pairs not removed and the sum of its pairs' hashes,
// which no order changes. Its lead is that of the pair whose key hashes
// lowest, when no other key hashes as low (equal maps hold equal keys).
uint32_t map_hash(const Cell& value, uint32_t level, Lead& lead) {
    Mix mix;
    mix.add(TYPE_MAP);
    int32_t count = map::key_count(value);
    mix.add(uint32_t(count));
    if (level < LEVELS && count > 0 && count <= PAIRS_READ[level]) {
        SeriesBuffer* b = map::buffer(value);
        const Cell* cells = b->cells();
        uint64_t n = b->cell_count();
        uint32_t sum = 0;
        uint32_t lowest = 0;
        uint64_t chosen = n;  // the pair of the lowest key hash; n when none or shared
        for (uint64_t i = 0; i + 1 < n; i += 2) {
            if (map::removed(cells[i + 1])) continue;
            Lead unused;
            uint32_t key = value_hash(cells[i], Met::map_key, level + 1, unused);
            Mix pair;
            pair.add(key);
            pair.add(value_hash(cells[i + 1], Met::map_value, level + 1, unused));
            sum += pair.done();
            if (chosen == n || key < lowest) {
                lowest = key;
                chosen = i;
            } else if (key == lowest) {
                chosen = n + 1;  // shared: no pair leads
            }
        }
        mix.add(sum);
        if (chosen < n && !lead.found) value_hash(cells[chosen + 1], Met::map_value, level + 1, lead);
    }
    return mix.done();
}

// An image!: its shape and its pixel bytes at both ends, from the first
// pixel whatever its position (the comparison ignores it).
uint32_t image_hash(const Cell& value) {
    Mix mix;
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
    add_byte_ends(mix, p, pixels * 4, PIXEL_BYTE_ENDS);
    return mix.done();
}

uint32_t container_hash(const Cell& value, uint32_t level, Lead& lead) {
    uint32_t type = type_of(value);
    if (type == TYPE_MAP) return map_hash(value, level, lead);
    if (type == TYPE_OBJECT || type == TYPE_ERROR) return fields_hash(value, level, lead);
    if (type == TYPE_IMAGE) return image_hash(value);
    return block_hash(value, level, lead);
}

uint32_t with_grain(uint32_t shape, uint32_t grain) {
    Mix mix;
    mix.add(shape);
    mix.add(grain);
    return mix.done();
}

}  // namespace

uint32_t content_hashes(const Cell& value, OtherHashes* others) {
    Lead lead;
    uint32_t shape =
        hashed_by_content(type_of(value)) ? container_hash(value, 0, lead) : value_hash(value, Met::cell, 0, lead);
    if (!lead.found) return shape;
    Cell number = float_::make_cell(lead.value);
    if (others) {
        OtherHashes grains;
        add_other_hashes(number, grains);
        for (uint32_t k = 0; k < grains.count; ++k) others->hash[others->count++] = with_grain(shape, grains.hash[k]);
    }
    return with_grain(shape, tolerant_hash(number));
}

uint32_t content_hash(const Cell& value) { return content_hashes(value, nullptr); }

}  // namespace kel::hashtable
