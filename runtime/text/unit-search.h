// Searches over runs of units: the first position of a needle of code points,
// compared exactly or folded to upper case, and the first unit in a bitset's
// table.
//
// A needle search answers the first position at which the whole needle lies
// before the end, the one a position-by-position test would find. It is a
// filter of sixteen bytes of units at a time (the needle's first and last
// units tested as vectors against the units that match each: one or two
// bytes in one-byte text, the one unit in wider text compared exactly) and
// a check of each candidate unit by unit; text where the needle's ends are
// rare is passed at a fraction of a cycle a byte. Wider text compared
// folded, and a needle unit matched by three or more bytes, use the same
// check behind a scalar filter of the first unit. Candidates that keep
// failing late (a text of near-matches) hand the rest of the search to the
// Two-Way search, so the work stays linear in the text plus the needle
// whatever the input; a search whose candidates do not fail so (most of
// them) never prepares the Two-Way search, so a short text is searched at
// the cost of its filter. No search copies its needle or builds a table of
// its size: the needle's units are read where they lie.
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/text/case-folding.h"
#include "runtime/text/unicode.h"

namespace kel::unicode {

// What a one-byte unit compares as when case is ignored: its code point
// folded to upper case (folding can leave the byte range: 0xB5 folds to
// U+039C).
uint32_t fold_byte(uint8_t b);

// A needle read in place: the m code points of units of one, two or four
// bytes at p (a series' units from its head, or a single code point held by
// the caller), each folded to upper case when fold is on. It holds a raw
// address: good only until the next call that may allocate or run Kel code,
// like any view of a series' buffer.
struct Needle {
    const uint8_t* p;
    int64_t m;
    uint32_t unit;
    bool fold;

    uint32_t at(int64_t i) const {
        uint32_t c = get_unit(p, unit, uint64_t(i));
        return fold ? upper_char(c) : c;
    }
};

// The Two-Way factorization of a needle (Crochemore and Perrin): the
// position of a critical factorization, the period to shift by after a
// whole match, and whether the needle repeats with that period (then the
// search remembers how much of the needle's head a shift keeps matched).
// Found in linear time and no memory; a search by it compares each text
// position a bounded number of times, so it is linear in the text plus the
// needle whatever either holds, and needs no table of the needle's size.
struct TwoWay {
    int64_t suffix = 0;
    int64_t period = 1;
    bool periodic = true;
};

namespace detail {

// The start (minus one) and period of the needle's maximal suffix, by the
// code points' order or, with `reversed`, the reverse order.
inline void maximal_suffix(const Needle& x, bool reversed, int64_t& start, int64_t& period) {
    int64_t ms = -1, j = 0, k = 1, p = 1;
    while (j + k < x.m) {
        uint32_t a = x.at(j + k), b = x.at(ms + k);
        if (reversed ? b < a : a < b) {
            j += k;
            k = 1;
            p = j - ms;
        } else if (a == b) {
            if (k != p) {
                ++k;
            } else {
                j += p;
                k = 1;
            }
        } else {
            ms = j++;
            k = p = 1;
        }
    }
    start = ms;
    period = p;
}

}  // namespace detail

inline TwoWay factorize(const Needle& x) {
    TwoWay f;
    if (x.m <= 0) return f;
    int64_t ms, p, ms_rev, p_rev;
    detail::maximal_suffix(x, false, ms, p);
    detail::maximal_suffix(x, true, ms_rev, p_rev);
    f.suffix = ms > ms_rev ? ms + 1 : ms_rev + 1;
    f.period = ms > ms_rev ? p : p_rev;
    f.periodic = f.period + f.suffix <= x.m;
    for (int64_t i = 0; f.periodic && i < f.suffix; ++i) f.periodic = x.at(i) == x.at(i + f.period);
    if (!f.periodic) f.period = (f.suffix > x.m - f.suffix ? f.suffix : x.m - f.suffix) + 1;
    return f;
}

namespace detail {

// two_way_find for a needle of NU-byte units at np, folded when FOLD is on.
template <uint32_t NU, bool FOLD, class Unit>
int64_t two_way_find_of(Unit unit, int64_t from, int64_t to, const uint8_t* np, int64_t m, const TwoWay& f) {
    auto wanted = [np](int64_t i) {
        uint32_t c = get_unit(np, NU, uint64_t(i));
        return FOLD ? upper_char(c) : c;
    };
    const int64_t suffix = f.suffix, period = f.period, end = to - m;
    const bool periodic = f.periodic;
    int64_t kept = 0;  // the needle's head known to match after a periodic shift
    uint32_t pivot = wanted(suffix);  // the first unit compared at each position
    for (int64_t j = from; j <= end;) {
        // While the first compared unit differs the search moves by one:
        // those positions are passed reading the text alone.
        if (kept == 0) {
            while (unit(j + suffix) != pivot)
                if (++j > end) return -1;
        }
        int64_t i = suffix > kept ? suffix : kept;
        while (i < m && wanted(i) == unit(i + j)) ++i;
        if (i < m) {
            j += i - suffix + 1;
            kept = 0;
            continue;
        }
        int64_t low = periodic ? kept : 0;
        i = suffix - 1;
        while (i >= low && wanted(i) == unit(i + j)) --i;
        if (i < low) return j;
        j += period;
        if (periodic) kept = m - period;
    }
    return -1;
}

}  // namespace detail

// The first index in [from, to) at which the whole needle lies before `to`,
// or -1, by the needle's factorization. unit(i) answers the text's code point
// at i as it compares (folded or not, as the needle).
template <class Unit>
int64_t two_way_find(Unit unit, int64_t from, int64_t to, const Needle& x, const TwoWay& f) {
    int64_t m = x.m;
    if (to - from < m) return -1;
    if (m <= 0) return from;
    switch (x.unit) {
    case 1:
        return x.fold ? detail::two_way_find_of<1, true>(unit, from, to, x.p, m, f)
                      : detail::two_way_find_of<1, false>(unit, from, to, x.p, m, f);
    case 2:
        return x.fold ? detail::two_way_find_of<2, true>(unit, from, to, x.p, m, f)
                      : detail::two_way_find_of<2, false>(unit, from, to, x.p, m, f);
    default:
        return x.fold ? detail::two_way_find_of<4, true>(unit, from, to, x.p, m, f)
                      : detail::two_way_find_of<4, false>(unit, from, to, x.p, m, f);
    }
}

// The first index in [from, to) of text of `text_unit`-byte units (1, 2 or
// 4) at which the needle lies whole before `to`, or -1; the text is folded
// when the needle is.
int64_t find_needle(const uint8_t* text, uint32_t text_unit, int64_t from, int64_t to, const Needle& needle);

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
