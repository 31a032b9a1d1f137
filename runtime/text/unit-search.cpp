// Searches over runs of one-byte units (see unit-search.h).
#include "runtime/text/unit-search.h"

#include <array>
#include <cstring>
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

// Sixteen units, compared lane by lane (GCC/Clang vector extension: SSE2 on
// x86-64, NEON on AArch64).
using Lanes = uint8_t __attribute__((vector_size(16)));

inline Lanes load(const uint8_t* p) {
    Lanes v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline Lanes splat(uint8_t b) { return Lanes{} + b; }

// The bytes that compare equal to a needle's code point: up to two kept in
// `bytes`, their number in `count` (3 meaning three or more).
struct Matches {
    uint8_t bytes[2] = {0, 0};
    int count = 0;
};

// The bytes whose folded code point is each value: by value below 256, and
// the few folds past the byte range in a short list.
struct FoldedMatches {
    std::array<Matches, 256> small;
    std::vector<std::pair<uint32_t, Matches>> large;
};

void add_match(Matches& m, uint8_t b) {
    if (m.count < 2) m.bytes[m.count] = b;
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

Matches matches_of(uint32_t want, bool fold) {
    Matches m;
    if (!fold) {
        if (want < 256) add_match(m, uint8_t(want));
        return m;
    }
    const FoldedMatches& t = folded_matches();
    if (want < 256) return t.small[want];
    for (const auto& [v, found] : t.large)
        if (v == want) return found;
    return m;
}

}  // namespace

uint32_t fold_byte(uint8_t b) { return folded_bytes()[b]; }

namespace {

// The Two-Way search of one-byte text from j on (the filter's candidates
// kept failing late), out of the filter's way.
template <bool FOLD>
[[gnu::noinline]] int64_t find_rest(const uint8_t* text, int64_t j, int64_t to, const Needle& needle) {
    const std::array<uint32_t, 256>& folded = folded_bytes();
    auto unit = [&](int64_t i) -> uint32_t { return FOLD ? folded[text[i]] : text[i]; };
    return two_way_find(unit, j, to, needle, factorize(needle));
}

// find_needle for a needle of NU-byte units, folded when FOLD is on.
template <uint32_t NU, bool FOLD>
int64_t find_needle_of(const uint8_t* text, int64_t from, int64_t to, const Needle& needle) {
    int64_t m = needle.m;
    if (to - from < m) return -1;
    if (m <= 0) return from;
    const std::array<uint32_t, 256>& folded = folded_bytes();
    const uint8_t* np = needle.p;
    auto unit = [&](int64_t i) -> uint32_t { return FOLD ? folded[text[i]] : text[i]; };
    auto wanted = [&](int64_t i) -> uint32_t {
        uint32_t c = get_unit(np, NU, uint64_t(i));
        if (!FOLD) return c;
        return NU == 1 ? folded[c] : upper_char(c);
    };
    uint32_t head = wanted(0);
    Matches first = matches_of(head, FOLD);
    Matches last = matches_of(wanted(m - 1), FOLD);
    if (first.count == 0 || last.count == 0) return -1;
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
    auto rest = [&](int64_t j) { return find_rest<FOLD>(text, j, to, needle); };
    int64_t j = from;
    if (first.count <= 2 && last.count <= 2) {
        Lanes a0 = splat(first.bytes[0]), a1 = splat(first.bytes[first.count - 1]);
        Lanes b0 = splat(last.bytes[0]), b1 = splat(last.bytes[last.count - 1]);
        for (; j + 15 <= last_start; j += 16) {
            Lanes x = load(text + j), y = load(text + j + m - 1);
            auto hit = ((x == a0) | (x == a1)) & ((y == b0) | (y == b1));
            uint64_t half[2];
            std::memcpy(half, &hit, sizeof half);
            if ((half[0] | half[1]) == 0) [[likely]]
                continue;
            for (int h = 0; h < 2; ++h) {
                for (uint64_t bits = half[h]; bits;) {
                    int lane = __builtin_ctzll(bits) >> 3;
                    bits &= ~(0xFFull << (8 * lane));
                    int64_t at = j + 8 * h + lane;
                    if (check(at)) return at;
                    if (too_much(at)) return rest(at + 1);
                }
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

}  // namespace

int64_t find_needle(const uint8_t* text, int64_t from, int64_t to, const Needle& needle) {
    switch (needle.unit) {
    case 1:
        return needle.fold ? find_needle_of<1, true>(text, from, to, needle)
                           : find_needle_of<1, false>(text, from, to, needle);
    case 2:
        return needle.fold ? find_needle_of<2, true>(text, from, to, needle)
                           : find_needle_of<2, false>(text, from, to, needle);
    default:
        return needle.fold ? find_needle_of<4, true>(text, from, to, needle)
                           : find_needle_of<4, false>(text, from, to, needle);
    }
}

int64_t find_in_table(const uint8_t* text, int64_t from, int64_t to, const ByteTable& table) {
    while (from < to && !table.has(text[from])) ++from;
    return from;
}

}  // namespace kel::unicode
