// Literal rules over one-byte text input, read in place: one char!, bitset!
// or string-like literal at the position, and runs of a char! or bitset!.
// Inline, so that the engine's untraced paths match a literal without a call;
// each answers what the general matchers of literals.cpp answer, or -1 when
// the rule or the input is of a kind they leave to those matchers. Nothing
// here allocates: the views taken stay good for the whole call.
#pragma once
#include <cstdint>
#include <cstring>

#include "runtime/datatypes/datatype.h"
#include "runtime/datatypes/series-units.h"
#include "runtime/parse/engine.h"
#include "runtime/text/case-folding.h"
#include "runtime/text/unit-search.h"

namespace kel::parser {

// A bitset's bits (a view, good until the next allocation): a code point
// past its bits is in it only when the bitset is complemented.
struct Bits {
    const uint8_t* p;
    uint64_t count;
    bool complement;
    [[gnu::always_inline]] bool has(uint32_t c) const {
        return c >= count ? complement : (p[c >> 3] & (0x80u >> (c & 7))) != 0;
    }
};

[[gnu::always_inline]] inline Bits bits_of(const Cell& bitset) {
    SeriesBuffer* b = memory::buffer_of(cell_node(bitset));
    return Bits{b->head_ptr(), b->used() * 8, (b->flags & series_flag::COMPLEMENT) != 0};
}

// Sixteen bytes, compared lane by lane (GCC/Clang vector extension: SSE2 on
// x86-64, NEON on AArch64).
using ByteLanes = uint8_t __attribute__((vector_size(16)));

// One-byte units from `at` while they are in the bitset, up to `end`: the
// first unit not in it, or `end`. The bits are read in place. A complemented
// bitset whose bits end below 256 (such as `complement charset " ^/"`) holds
// every byte from its bit count up: sixteen bytes at a time are passed while
// all of them lie there, and only the bytes below are tested one by one.
[[gnu::always_inline]] inline int64_t span_of_bytes(const uint8_t* p, const Bits& bits, int64_t at, int64_t end) {
    if (bits.count >= 256) {
        while (at < end && (bits.p[p[at] >> 3] & (0x80u >> (p[at] & 7)))) ++at;
        return at;
    }
    if (bits.complement) {
        ByteLanes low = ByteLanes{} + uint8_t(bits.count);
        while (end - at >= 16) {
            ByteLanes x;
            std::memcpy(&x, p + at, sizeof x);
            auto below = x < low;
            uint64_t half[2];
            std::memcpy(half, &below, sizeof half);
            if ((half[0] | half[1]) == 0) {
                at += 16;
                continue;
            }
            at += half[0] ? __builtin_ctzll(half[0]) >> 3 : 8 + (__builtin_ctzll(half[1]) >> 3);
            if (!bits.has(p[at])) return at;
            ++at;
        }
    }
    while (at < end && bits.has(p[at])) ++at;
    return at;
}

// A unit compared with a code point as the comparison does: equal, or
// (unless strict) equal once both are folded to upper case.
inline bool same_unit(uint32_t c, uint32_t want, bool strict) {
    return c == want || (!strict && unicode::upper_char(c) == unicode::upper_char(want));
}

// The position's limit over one-byte text of `tail` units: the tail, or the
// part limit when that comes first (base input only).
inline int32_t one_byte_limit(const Engine& e, int32_t tail) {
    if (e.part > 0 && e.part < tail && series_tail() - e.series_base == 1) [[unlikely]]
        return e.part;
    return tail;
}

// One char!, bitset! or string-like (not tag!) literal of type rt at the
// position of the input, whose buffer is `ib`: 1 on a match (the position
// moved past it), 0 on a miss, -1 when the input is not one-byte text, the
// rule is of another kind, or the position is at the end.
[[gnu::always_inline]] inline int match_one_byte_text(Engine& e, SeriesBuffer* ib, const Cell& rule, uint32_t rt) {
    if (e.kind != Kind::text || ib->unit() != 1) return -1;
    int32_t tail = int32_t(ib->used());
    int32_t at = head(e);
    if (at >= one_byte_limit(e, tail)) return -1;
    const uint8_t* p = ib->head_ptr();
    bool strict = e.op == COMP_STRICT_EQUAL;
    int32_t n = 1;
    switch (rt) {
    case TYPE_CHAR:
        if (!same_unit(p[at], rule.data2, strict)) return 0;
        break;
    case TYPE_BITSET:
        if (!bits_of(rule).has(p[at])) return 0;
        break;
    case TYPE_TAG:
        return -1;
    default: {
        if (!series::is_string_type(rt)) return -1;
        SeriesBuffer* rb = memory::buffer_of(cell_node(rule));
        if (rb->unit() != 1) return -1;
        int64_t rule_units = int64_t(rb->used());
        int64_t from = series::head_inside(rule, rule_units);
        int64_t m = rule_units - from;
        if (m > int64_t(tail) - at) return 0;
        const uint8_t* a = p + at;
        const uint8_t* b = rb->head_ptr() + from;
        int64_t i = 0;
        while (i < m && a[i] == b[i]) ++i;
        if (i < m && strict) return 0;
        for (; i < m; ++i)
            if (a[i] != b[i] && unicode::fold_byte(a[i]) != unicode::fold_byte(b[i])) return 0;
        // The units from the rule's head.
        int64_t left = rule_units - int32_t(rule.data1);
        n = left < 0 ? 0 : int32_t(left);
        break;
    }
    }
    int64_t to = int64_t(at) + n;
    set_head(e, to > tail ? tail : int32_t(to));
    return 1;
}

// Repetitions (min..max, max -1 unbounded) of a char! or bitset! of type rt
// from the position of the input, whose buffer is `ib`: 1 when the count lies
// within the bounds, 0 when not (the position moved past the run either
// way, as the general loop leaves it), -1 when the input is not one-byte
// text or the rule is no char! or bitset!.
[[gnu::always_inline]] inline int loop_one_byte_text(Engine& e, SeriesBuffer* ib, const Cell& rule, uint32_t rt,
                                                     int32_t min, int32_t max) {
    if (e.kind != Kind::text || ib->unit() != 1 || (rt != TYPE_BITSET && rt != TYPE_CHAR)) return -1;
    int32_t tail = int32_t(ib->used());
    int32_t at = head(e);
    if (tail - at <= 0 || tail - at < min) return min <= 0;
    int32_t limit = one_byte_limit(e, tail);
    int64_t end = max < 0 || int64_t(limit) - at <= max ? limit : int64_t(at) + max;
    const uint8_t* p = ib->head_ptr();
    int64_t stop = at;
    if (rt == TYPE_BITSET) {
        stop = span_of_bytes(p, bits_of(rule), at, end);
    } else {
        bool strict = e.op == COMP_STRICT_EQUAL;
        uint32_t want = rule.data2;
        while (stop < end && same_unit(p[stop], want, strict)) ++stop;
    }
    set_head(e, int32_t(stop));
    return stop - at >= min;
}

}  // namespace kel::parser
