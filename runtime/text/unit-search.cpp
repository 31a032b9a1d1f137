// Searches over runs of units (see unit-search.h).
#include "runtime/text/unit-search.h"

#include <array>
#include <cstring>
#include <type_traits>
#include <utility>
#include <vector>

#include "runtime/text/case-folding.h"

namespace kel::unicode {

namespace {

const std::array<uint32_t, 256>& folded_bytes() {
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t b = 0; b < 256; ++b) t[b] = upper_char(b);
        return t;
    }();
    return table;
}

// The units that compare equal to a needle's code point: up to two kept in
// `units`, their number in `count` (3 meaning three or more).
struct Matches {
    uint32_t units[2] = {0, 0};
    int count = 0;
};

// The bytes whose folded code point is each value: by value below 256, and
// the few folds past the byte range in a short list.
struct FoldedMatches {
    std::array<Matches, 256> small;
    std::vector<std::pair<uint32_t, Matches>> large;
};

void add_match(Matches& m, uint32_t u) {
    if (m.count < 2) m.units[m.count] = u;
    if (m.count < 3) ++m.count;
}

const FoldedMatches& folded_matches() {
    static const FoldedMatches table = [] {
        FoldedMatches t{};
        const std::array<uint32_t, 256>& folded = folded_bytes();
        for (uint32_t b = 0; b < 256; ++b) {
            uint32_t v = folded[b];
            if (v < 256) {
                add_match(t.small[v], uint8_t(b));
                continue;
            }
            size_t i = 0;
            while (i < t.large.size() && t.large[i].first != v) ++i;
            if (i == t.large.size()) t.large.push_back({v, Matches{}});
            add_match(t.large[i].second, uint8_t(b));
        }
        return t;
    }();
    return table;
}

// The bytes equal to a code point, folded to upper case when fold is on.
Matches matches_of(uint32_t want, bool fold) {
    Matches m;
    if (!fold) {
        if (want < 256) add_match(m, want);
        return m;
    }
    const FoldedMatches& t = folded_matches();
    if (want < 256) return t.small[want];
    for (const auto& [v, found] : t.large)
        if (v == want) return found;
    return m;
}

// The one unit no wider than `most` equal to a code point compared exactly.
Matches exact_match(uint32_t want, uint32_t most) {
    Matches m;
    if (want <= most) add_match(m, want);
    return m;
}

}  // namespace

uint32_t fold_byte(uint8_t b) { return folded_bytes()[b]; }

namespace {

// A unit of TU bytes.
template <uint32_t TU>
using UnitOf = std::conditional_t<TU == 1, uint8_t, std::conditional_t<TU == 2, uint16_t, uint32_t>>;

// The code point at unit i of text of TU-byte units as it compares: folded
// to upper case when FOLD is on (one-byte units through `folded`, the
// table of folded_bytes, found once by the caller).
template <uint32_t TU, bool FOLD>
[[gnu::always_inline]] inline uint32_t compared_unit(const uint8_t* text, int64_t i, const uint32_t* folded) {
    uint32_t c = get_unit(text, TU, uint64_t(i));
    if (!FOLD) return c;
    return TU == 1 ? folded[c] : upper_char(c);
}

// The Two-Way search of text of TU-byte units from j on (the filter's
// candidates kept failing late), out of the filter's way.
template <uint32_t TU, bool FOLD>
[[gnu::noinline]] int64_t find_rest(const uint8_t* text, int64_t j, int64_t to, const Needle& needle) {
    const uint32_t* folded = folded_bytes().data();
    auto unit = [text, folded](int64_t i) { return compared_unit<TU, FOLD>(text, i, folded); };
    return two_way_find(unit, j, to, needle, factorize(needle));
}

// The filter over sixteen bytes of units, TU bytes a lane (GCC/Clang vector
// extension: SSE2 on x86-64, NEON on AArch64): the lanes whose
// unit at x matches a0 or a1 and whose unit at y (the needle's length less
// one further on) matches b0 or b1, as all ones.
template <uint32_t TU>
struct LanesType;
template <>
struct LanesType<1> {
    typedef uint8_t type __attribute__((vector_size(16)));
};
template <>
struct LanesType<2> {
    typedef uint16_t type __attribute__((vector_size(16)));
};
template <>
struct LanesType<4> {
    typedef uint32_t type __attribute__((vector_size(16)));
};
template <uint32_t TU>
using LanesOf = typename LanesType<TU>::type;
using Halves = uint64_t __attribute__((vector_size(16)));

template <uint32_t TU>
[[gnu::always_inline]] inline Halves lanes_hit(const uint8_t* x, const uint8_t* y, LanesOf<TU> a0, LanesOf<TU> a1,
                                               LanesOf<TU> b0, LanesOf<TU> b1) {
    LanesOf<TU> u, v;
    std::memcpy(&u, x, sizeof u);
    std::memcpy(&v, y, sizeof v);
    return (Halves)(((u == a0) | (u == a1)) & ((v == b0) | (v == b1)));
}

// The first block start from j on, stepping a block of sixteen bytes of
// units at a time up to `end` (a whole number of blocks past j), at which
// some lane passes the filter, or end. The loop alone, called once for each
// block with candidates: it calls nothing and takes no local's address, so
// the position and the filter's vectors stay in registers (inside the
// candidates' loop they were kept on the stack). It tests two blocks a turn,
// then finds which of them hit.
template <uint32_t TU>
[[gnu::noinline]] int64_t pass_blocks(const uint8_t* x, const uint8_t* y, int64_t j, int64_t end, LanesOf<TU> a0,
                                      LanesOf<TU> a1, LanesOf<TU> b0, LanesOf<TU> b1) {
    constexpr int64_t lanes = 16 / TU;
    for (; end - j >= 2 * lanes; j += 2 * lanes) {
        Halves hit = lanes_hit<TU>(x + j * TU, y + j * TU, a0, a1, b0, b1) |
            lanes_hit<TU>(x + j * TU + 16, y + j * TU + 16, a0, a1, b0, b1);
        if ((hit[0] | hit[1]) != 0) break;
    }
    for (; j != end; j += lanes) {
        Halves hit = lanes_hit<TU>(x + j * TU, y + j * TU, a0, a1, b0, b1);
        if ((hit[0] | hit[1]) != 0) break;
    }
    return j;
}

// find_needle for text of TU-byte units and a needle of NU-byte units,
// folded when FOLD is on.
template <uint32_t TU, uint32_t NU, bool FOLD>
[[gnu::noinline]] int64_t find_needle_of(const uint8_t* text, int64_t from, int64_t to, const Needle& needle) {
    int64_t m = needle.m;
    if (to - from < m) return -1;
    if (m <= 0) return from;
    const uint8_t* np = needle.p;
    const uint32_t* folded = folded_bytes().data();
    auto unit = [text, folded](int64_t i) { return compared_unit<TU, FOLD>(text, i, folded); };
    auto wanted = [np, folded](int64_t i) { return compared_unit<NU, FOLD>(np, i, folded); };
    uint32_t head = wanted(0);
    // Units compared by the checks of failed candidates: past a bound
    // proportional to the text passed, the rest goes to the Two-Way search.
    int64_t work = 0;
    int64_t last_start = to - m;  // the last position the needle fits at
    auto check = [&](int64_t j) {
        int64_t i = 1;
        while (i < m && unit(j + i) == wanted(i)) ++i;
        work += i;
        return i == m;
    };
    auto too_much = [&](int64_t j) { return work > 2 * (j - from) + 4 * m + 256; };
    auto rest = [&](int64_t j) { return find_rest<TU, FOLD>(text, j, to, needle); };
    int64_t j = from;
    // The vector filter, where the units matching the needle's ends are
    // known: one-byte text (the bytes folding to each, at most two of them),
    // or wider text compared exactly (the one unit equal to each).
    if (TU == 1 || !FOLD) {
        Matches first, last;
        if (TU == 1) {
            first = matches_of(head, FOLD);
            last = matches_of(wanted(m - 1), FOLD);
        } else {
            first = exact_match(head, UnitOf<TU>(~0u));
            last = exact_match(wanted(m - 1), UnitOf<TU>(~0u));
        }
        if (first.count == 0 || last.count == 0) return -1;
        if (first.count <= 2 && last.count <= 2) {
            using Lanes = LanesOf<TU>;
            constexpr int64_t lanes = 16 / TU;
            Lanes a0 = Lanes{} + UnitOf<TU>(first.units[0]), a1 = Lanes{} + UnitOf<TU>(first.units[first.count - 1]);
            Lanes b0 = Lanes{} + UnitOf<TU>(last.units[0]), b1 = Lanes{} + UnitOf<TU>(last.units[last.count - 1]);
            const uint8_t* y = text + (m - 1) * TU;
            int64_t end = last_start - j + 1 >= lanes ? j + (last_start - j + 1) / lanes * lanes : j;
            while ((j = pass_blocks<TU>(text, y, j, end, a0, a1, b0, b1)) != end) {
                Halves hit = lanes_hit<TU>(text + j * TU, y + j * TU, a0, a1, b0, b1);
                for (int h = 0; h < 2; ++h) {
                    for (uint64_t bits = hit[h]; bits;) {
                        int lane = __builtin_ctzll(bits) / int(8 * TU);
                        bits &= ~(((uint64_t(1) << (8 * TU)) - 1) << (8 * TU * lane));
                        int64_t at = j + lanes / 2 * h + lane;
                        if (check(at)) return at;
                        if (too_much(at)) return rest(at + 1);
                    }
                }
                j += lanes;
            }
        }
    }
    for (; j <= last_start; ++j) {
        if (unit(j) != head) continue;
        if (check(j)) return j;
        if (too_much(j)) return rest(j + 1);
    }
    return -1;
}

// find_needle for text of TU-byte units.
template <uint32_t TU>
int64_t find_needle_in(const uint8_t* text, int64_t from, int64_t to, const Needle& needle) {
    switch (needle.unit) {
    case 1:
        return needle.fold ? find_needle_of<TU, 1, true>(text, from, to, needle)
                           : find_needle_of<TU, 1, false>(text, from, to, needle);
    case 2:
        return needle.fold ? find_needle_of<TU, 2, true>(text, from, to, needle)
                           : find_needle_of<TU, 2, false>(text, from, to, needle);
    default:
        return needle.fold ? find_needle_of<TU, 4, true>(text, from, to, needle)
                           : find_needle_of<TU, 4, false>(text, from, to, needle);
    }
}

}  // namespace

int64_t find_needle(const uint8_t* text, uint32_t text_unit, int64_t from, int64_t to, const Needle& needle) {
    switch (text_unit) {
    case 1:
        return find_needle_in<1>(text, from, to, needle);
    case 2:
        return find_needle_in<2>(text, from, to, needle);
    default:
        return find_needle_in<4>(text, from, to, needle);
    }
}

int64_t find_in_table(const uint8_t* text, int64_t from, int64_t to, const ByteTable& table) {
    while (from < to && !table.has(text[from])) ++from;
    return from;
}

}  // namespace kel::unicode
