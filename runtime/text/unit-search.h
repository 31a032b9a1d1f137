// Searches over runs of units: the first position of a needle of code points,
// compared exactly or folded to upper case, and the first unit in a bitset's
// table.
//
// A needle search answers the first position at which the whole needle lies
// before the end, the one a position-by-position test would find. Over
// one-byte units it is a filter of sixteen positions at a time (the needle's
// first and last units tested as vectors against the one or two bytes that
// match each) and a check of each candidate unit by unit; text where the
// needle's ends are rare is passed at a fraction of a cycle a byte. A needle
// unit matched by three or more bytes uses the same
// check behind a scalar filter. Candidates that keep failing late (a text of
// near-matches) hand the rest of the search to one Knuth-Morris-Pratt pass,
// so the work stays linear in the text plus the needle whatever the input.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kel::unicode {

// What a one-byte unit compares as when case is ignored: its code point
// folded to upper case (folding can leave the byte range: 0xB5 folds to
// U+039C).
uint32_t fold_byte(uint8_t b);

// One Knuth-Morris-Pratt pass: the first index in [from, to) at which the m
// code points of the needle lie whole before `to`, or -1. unit(i) answers
// the text's code point at i as it compares (folded or not, as the needle).
template <class Unit>
int64_t kmp_find(Unit unit, int64_t from, int64_t to, const uint32_t* needle, int64_t m) {
    if (to - from < m) return -1;
    if (m <= 0) return from;
    std::vector<int64_t> fail(size_t(m), 0);
    for (int64_t i = 1, k = 0; i < m; ++i) {
        while (k && needle[i] != needle[k]) k = fail[size_t(k - 1)];
        if (needle[i] == needle[k]) ++k;
        fail[size_t(i)] = k;
    }
    int64_t k = 0;
    for (int64_t i = from; i < to; ++i) {
        uint32_t c = unit(i);
        while (k && c != needle[k]) k = fail[size_t(k - 1)];
        if (c == needle[k]) ++k;
        if (k == m) return i + 1 - m;
    }
    return -1;
}

// The first index in [from, to) of one-byte text at which the needle (m code
// points, already folded when fold is on) lies whole before `to`, or -1.
int64_t find_needle(const uint8_t* text, int64_t from, int64_t to, const uint32_t* needle, int64_t m, bool fold);

// A bitset's membership of the 256 byte values: bit (0x80 >> (b & 7)) of
// byte b >> 3.
struct ByteTable {
    uint8_t bits[32];
    bool has(uint8_t b) const { return (bits[b >> 3] >> (7 - (b & 7))) & 1; }
};

// The first index in [from, to) of one-byte text whose unit is in the table,
// or `to`.
int64_t find_in_table(const uint8_t* text, int64_t from, int64_t to, const ByteTable& table);

}  // namespace kel::unicode
