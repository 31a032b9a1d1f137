// Bucket flags, sizes and shared helpers of the hash table modules
// (hashtable.cpp, hashtable-values.cpp, hashtable-list.cpp,
// symbol-table.cpp, intmap.cpp). Not for other modules: they use
// runtime/hashing/hashtable.h.
#pragma once
#include <cstddef>
#include <cstdint>

#include <cstring>

#include "runtime/hashing/hashtable.h"
#include "runtime/memory/raw-array.h"
#include "runtime/text/case-folding.h"

namespace kel::hashtable::detail {

// Hashing ---------------------------------------------------------------------

// The seed of every hash (set_seed).
extern uint32_t hash_seed;

inline uint32_t rotl(uint32_t x, int r) { return (x << r) | (x >> (32 - r)); }

// The MurmurHash3 x86 32-bit body, one 4-byte block at a time.
struct Murmur {
    uint32_t h;
    void block(uint32_t k) {
        k *= 0xCC9E2D51u;
        k = rotl(k, 15);
        k *= 0x1B873593u;
        h ^= k;
        h = rotl(h, 13);
        h = h * 5 + 0xE6546B64u;
    }
    void tail(const uint8_t* p, size_t n) {
        uint32_t k = 0;
        switch (n & 3) {
        case 3:
            k ^= uint32_t(p[2]) << 16;
            [[fallthrough]];
        case 2:
            k ^= uint32_t(p[1]) << 8;
            [[fallthrough]];
        case 1:
            k ^= p[0];
            k *= 0xCC9E2D51u;
            k = rotl(k, 15);
            k *= 0x1B873593u;
            h ^= k;
        }
    }
    uint32_t finish(size_t n) { return hash_int(h ^ uint32_t(n)); }
};

inline uint32_t load32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// a-z raised in each byte of a little-endian word whose bytes are all below
// 0x80.
inline uint32_t upper_ascii_word(uint32_t w) {
    uint32_t above_z = w + 0x05050505u;  // high bit set where the byte > 'z'
    uint32_t from_a = w + 0x1F1F1F1Fu;  // high bit set where the byte >= 'a'
    uint32_t lower = (from_a ^ above_z) & 0x80808080u;
    return w & ~(lower >> 2);
}

// The hash of a text is a function of its code points alone (raised to upper
// case unless case-sensitive), so equal texts of any unit width hash alike:
// four code points in a row below 0x100 go into one Murmur block as its four
// bytes (a text of one-byte units is read a word at a time), else the first
// of them goes alone; fewer than four at the end go as one block when all
// are below 0x100. `read(i)` answers code point i; this goes on from `i`
// with the state `m`.
template <class Read>
[[gnu::always_inline]] inline uint32_t hash_code_points(Murmur m, Read read, uint64_t i, uint64_t count,
                                                        bool case_sensitive) {
    while (i < count) {
        uint64_t n = count - i < 4 ? count - i : 4;
        uint32_t first = 0, packed = 0;
        bool narrow = true;
        for (uint64_t k = 0; k < n; ++k) {
            uint32_t c = read(i + k);
            if (!case_sensitive) c = unicode::upper_char(c);
            if (k == 0) first = c;
            if (c >= 0x100) {
                narrow = false;
                break;
            }
            packed |= c << (8 * k);
        }
        if (narrow) {
            m.block(packed);
            i += n;
        } else {
            m.block(first);
            i += 1;
        }
    }
    return m.finish(size_t(count));
}

// The same over one-byte units: four ASCII units are one word (raised a word
// at a time), so a short key hashes in a few instructions and no call.
[[gnu::always_inline]] inline uint32_t hash_one_byte_text(const uint8_t* p, uint64_t count, bool case_sensitive) {
    Murmur m{hash_seed};
    uint64_t i = 0;
    for (; i + 4 <= count; i += 4) {
        uint32_t w = load32(p + i);
        if (!case_sensitive) {
            if (w & 0x80808080u) [[unlikely]]
                break;
            w = upper_ascii_word(w);
        }
        m.block(w);
    }
    uint64_t rest = count - i;
    if (rest < 4) {
        // The last one to three units as one block, as hash_code_points
        // packs them when they are below 0x100.
        uint32_t w = 0;
        switch (rest) {
        case 3:
            w |= uint32_t(p[i + 2]) << 16;
            [[fallthrough]];
        case 2:
            w |= uint32_t(p[i + 1]) << 8;
            [[fallthrough]];
        case 1:
            w |= p[i];
        }
        if (case_sensitive || !(w & 0x80808080u)) {
            if (rest) m.block(case_sensitive ? w : upper_ascii_word(w));
            return m.finish(size_t(count));
        }
    }
    return hash_code_points(
        m, [p](uint64_t k) { return uint32_t(p[k]); }, i, count, case_sensitive);
}

// Bucket states: 2 bits per bucket, 4 buckets per byte (16 per 32-bit
// little-endian word), bucket i in byte i >> 2 at bits (i & 3) * 2.
inline constexpr uint32_t LIVE = 0;
inline constexpr uint32_t DELETED = 1;
inline constexpr uint32_t EMPTY = 2;
inline constexpr uint8_t ALL_EMPTY = 0xAA;

inline uint32_t state(const uint8_t* flags, uint32_t i) { return (flags[i >> 2] >> ((i & 3) << 1)) & 3u; }
inline void set_state(uint8_t* flags, uint32_t i, uint32_t s) {
    uint32_t shift = (i & 3) << 1;
    flags[i >> 2] = uint8_t((flags[i >> 2] & ~(3u << shift)) | (s << shift));
}

inline uint8_t* flags_of(const Record* r) { return memory::buffer_of(r->flags)->data(); }
inline int32_t* keys_of(const Record* r) { return reinterpret_cast<int32_t*>(memory::buffer_of(r->keys)->data()); }
// Kinds 0 and 1 (hash! and map!) keep one 8-byte slot per bucket: the key's
// hash beside its reference, so a probe reads one slot (one cache line),
// compares a key only when the hashes agree, and a growth moves slots by the
// stored hash without reading a key again. A reference is a block position
// (>= 0), minus two minus a chain number (kind 0, <= -3), or one of the two
// states below; a fresh array is all 0xFF bytes, every slot empty.
struct Slot {
    uint32_t hash;
    int32_t ref;
};
static_assert(sizeof(Slot) == 8);
inline constexpr int32_t SLOT_EMPTY = -1;
inline constexpr int32_t SLOT_DELETED = -2;
inline bool slot_live(int32_t ref) { return ref >= 0 || ref < SLOT_DELETED; }
inline bool slot_chain(int32_t ref) { return ref < SLOT_DELETED; }
inline int32_t chain_ref(int32_t number) { return -2 - number; }
inline int32_t chain_number(int32_t ref) { return -2 - ref; }
inline Slot* slots_of(const Record* r) { return reinterpret_cast<Slot*>(memory::buffer_of(r->keys)->data()); }
// Kind 0 keeps an index array: for every block position the bucket that
// holds it and its place in that bucket's chain, so that a position
// leaves its group in constant time.
// One entry per block position (-1 in both words where none).
struct IndexEntry {
    int32_t bucket;  // 1-based number of the bucket that holds the position
    int32_t member;  // its place in the bucket's chain; -1 in a plain bucket
};
static_assert(sizeof(IndexEntry) == 8);

inline IndexEntry* index_of(const Record* r) {
    return reinterpret_cast<IndexEntry*>(memory::buffer_of(r->indexes)->data());
}
inline uint32_t index_length(const Record* r) {
    uint64_t n = memory::buffer_of(r->indexes)->size / sizeof(IndexEntry);
    return n > INT32_MAX ? INT32_MAX : uint32_t(n);
}
inline int32_t index_at(const Record* r, uint32_t position) {
    return position < index_length(r) ? index_of(r)[position].bucket : -1;
}
// Kind 0's chains: an int32 array of the positions of a group, kept in the
// table's chain list and named by their 1-based number there.
inline int32_t chain_count(const Record* r) { return array::length(r->chains); }
inline NodeId chain_at(const Record* r, int32_t number) {
    return NodeId(reinterpret_cast<int32_t*>(array::data(r->chains))[number - 1]);
}
inline int32_t* members(NodeId chain, int32_t* n) {
    *n = array::length(chain);
    return reinterpret_cast<int32_t*>(array::data(chain));
}
// The probe sequence of kinds 0-1: the hash's own bucket, then
// i = 5i + 1 + perturb, where perturb starts as the hash and loses 5 bits a
// step. Keys whose hashes share their low bits part on the higher ones
// within a few probes, so a hash may keep neighbouring keys in neighbouring
// buckets (integers hash to themselves: consecutive keys read consecutive
// slots); once perturb is spent the sequence visits every bucket, so
// `PROBE_EXTRA` probes past the bucket count reach them all.
struct Probe {
    uint32_t i;
    uint32_t perturb;
    uint32_t mask;
    Probe(uint32_t hash, uint32_t mask) : i(hash & mask), perturb(hash), mask(mask) {}
    void next() {
        perturb >>= 5;
        i = (i * 5 + 1 + perturb) & mask;
    }
    // The probe after the step-th one (0 the first) that reached bucket i.
    static Probe after(uint32_t hash, uint32_t mask, uint32_t i, uint32_t step) {
        Probe p(hash, mask);
        p.i = i;
        p.perturb = step >= 7 ? 0 : hash >> (5 * step);
        p.next();
        return p;
    }
};
inline constexpr uint32_t PROBE_EXTRA = 8;
// A zeroed record in a new byte series (its kind, 0, is the caller's to set).
NodeId new_record();
// A fresh slot array of n buckets, every slot empty.
NodeId new_slots(uint32_t buckets);
// Cells of the block from the start of its series.
inline Cell* cells_of(const Record* r) { return memory::buffer_of(r->block)->cells(); }
inline uint32_t cell_count_of(const Record* r) {
    uint64_t n = memory::buffer_of(r->block)->cell_count();
    return n > INT32_MAX ? INT32_MAX : uint32_t(n);
}

// The smallest power of two >= n, at least 4. A table beyond 2^30 buckets
// cannot be held: internal/no-memory.
uint32_t buckets_for(uint64_t n);
// trunc(buckets x 0.77 + 0.5), the bound after a resize.
inline uint32_t rounded_upper(uint32_t buckets) { return uint32_t(double(buckets) * LOAD + 0.5); }

// What a full table asks for: the same size (a rehash that drops deleted
// buckets) when fewer than half the buckets hold live entries, else double.
inline uint32_t grow_request(const Record* r) {
    return uint64_t(r->count) * 2 < r->buckets ? r->buckets - 1 : r->buckets + 1;
}

// Fresh flags (every bucket empty) and keys (zeroed) for n buckets.
NodeId new_flags(uint32_t buckets);
NodeId new_keys(uint32_t buckets);
// A fresh index array of a hash! table for n block positions, none indexed.
NodeId new_index(uint64_t positions);
// Kinds 0-1: the slots moved into a fresh array of n buckets by their stored
// hashes (deleted slots dropped, the index array of kind 0 following); no key
// is read or compared, since a table's groups are distinct.
void grow_slots(NodeId table, uint32_t buckets);

// MurmurHash3 of n bytes with A-Z lowered (no copy made): the hash of a
// symbol's name.
uint32_t hash_name(const uint8_t* bytes, size_t n);

// Three-way comparison through the compare slot of a's type; -2 (not
// comparable) when the type has none. Never raises, never allocates.
int32_t compare_cells(const Cell& a, const Cell& b, int32_t op);

}  // namespace kel::hashtable::detail
