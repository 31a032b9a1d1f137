// Matching one literal rule, datatype rules, repetitions of one literal and
// `to`/`thru` searches for one literal.
//
// The loops read the input's units (or cells) through a view taken after the
// last allocation; nothing in them allocates or runs Kel code. A search for
// a string-like or binary! value, a char! or a bitset! runs over the
// compared units (folded to upper case unless the comparison is strict) with
// the searches of runtime/text/unit-search.h: vector filters and the
// Two-Way search behind them, linear in the input plus the rule and reading
// the rule's units where they lie; the first match found is the first
// position where the value matches.
#include <cstring>

#include "runtime/core/debug-assert.h"
#include "runtime/datatypes/actions.h"
#include "runtime/datatypes/binary.h"
#include "runtime/datatypes/bitset.h"
#include "runtime/datatypes/block.h"
#include "runtime/datatypes/context.h"
#include "runtime/datatypes/datatype.h"
#include "runtime/datatypes/none.h"
#include "runtime/datatypes/series-units.h"
#include "runtime/datatypes/series.h"
#include "runtime/datatypes/string.h"
#include "runtime/datatypes/typeset.h"
#include "runtime/datatypes/unset.h"
#include "runtime/io/lexer.h"
#include "runtime/memory/memory.h"
#include "runtime/memory/roots.h"
#include "runtime/memory/stack.h"
#include "runtime/parse/engine.h"
#include "runtime/parse/one-byte-text.h"
#include "runtime/text/case-folding.h"
#include "runtime/text/unicode.h"
#include "runtime/text/unit-search.h"

namespace kel::parser {

namespace {

// The units of the input's series from its start (a view: good until the
// next allocation).
struct Units {
    const uint8_t* p;
    uint32_t unit;
    uint32_t at(int64_t i) const { return unicode::get_unit(p, unit, uint64_t(i)); }
};

Units units_of(const Cell& s) {
    SeriesBuffer* b = memory::buffer_of(cell_node(s));
    return Units{b->head_ptr(), b->unit()};
}

bool in_bitset(const Cell& bits, uint32_t c) { return bits_of(bits).has(c); }

// Units from `at` while they are in the bitset, up to `end`: the first unit
// not in it, or `end`.
int64_t span_in_bitset(const Units& u, const Bits& bits, int64_t at, int64_t end) {
    if (u.unit == 1) return span_of_bytes(u.p, bits, at, end);
    while (at < end && bits.has(u.at(at))) ++at;
    return at;
}

inline uint32_t fold(uint32_t c, bool strict) { return strict ? c : unicode::upper_char(c); }

bool is_text_rule(uint32_t t) { return series::is_string_type(t); }

// Units of a series value from its head.
int32_t length_from_head(const Cell& v) {
    int32_t n = series::ks_abs_length(v) - int32_t(v.data1);
    return n < 0 ? 0 : n;
}

// The bytes a string-like or binary! rule matches in binary! input.
int32_t byte_length(const Cell& rule) {
    if (type_of(rule) == TYPE_BINARY) return length_from_head(rule);
    return int32_t(binary::measure(rule, -1, false));
}

bool block_match(const Cell& cell, const Cell& rule, int32_t op) {
    uint32_t rt = type_of(rule);
    int32_t o = op;
    if (rt == TYPE_LIT_WORD || rt == TYPE_LIT_PATH) o = op == COMP_STRICT_EQUAL ? COMP_CASE_MATCH : COMP_MATCH;
    return actions::compare(cell, rule, o);
}

// The series whose units from its head are the compared units of a
// string-like or binary! rule in the input's terms: the rule itself when its
// units are those (a string-like rule in text input, a binary! in binary!
// input), else a series made for the search: a tag! with its brackets, the
// UTF-8 bytes of text searched in binary! input. False when the rule cannot
// match this input at all. The made series may collect: the rule is read
// from `rule`, which the caller holds.
bool needle_series(const Engine& e, const Cell& rule, Cell& out) {
    uint32_t rt = type_of(rule);
    bool tag = rt == TYPE_TAG;
    if (e.kind == Kind::bytes) {
        if (rt == TYPE_BINARY) {
            out = rule;
            return true;
        }
        int64_t n = binary::measure(rule, -1, false) + (tag ? 2 : 0);
        binary::make_at(out, uint64_t(n > 0 ? n : 1));
        SeriesBuffer* b = memory::buffer_of(cell_node(out));
        uint8_t* p = b->head_ptr();
        if (tag) *p++ = '<';
        p += binary::write(p, rule, -1, false);
        if (tag) *p++ = '>';
        b->tail = b->offset + uint64_t(n);
        return true;
    }
    if (rt == TYPE_BINARY) return false;
    if (!tag) {
        out = rule;
        return true;
    }
    string::ks_make_at(out, length_from_head(rule) + 2);
    string::append_char(memory::buffer_of(cell_node(out)), '<');
    string::copy_into(out, rule, -1, true);
    string::append_char(memory::buffer_of(cell_node(out)), '>');
    return true;
}

// The needle read in place from a series' units from its head.
unicode::Needle needle_in(const Cell& s, bool fold) {
    SeriesBuffer* b = memory::buffer_of(cell_node(s));
    int64_t units = series::total_units(b);
    int64_t from = series::head_inside(s, units);
    return unicode::Needle{b->head_ptr() + (uint64_t(from) << unicode::unit_shift(b->unit())), units - from, b->unit(),
                           fold};
}

// The first position in [from, limit) at which the needle lies whole before
// limit, or -1.
int64_t search_needle(const Engine& e, const unicode::Needle& needle, int32_t from, int32_t limit) {
    Units u = units_of(e.input);
    return unicode::find_needle(u.p, u.unit, from, limit, needle);
}

// The bitset's membership of the byte values.
unicode::ByteTable byte_table(const Bits& bits) {
    unicode::ByteTable t;
    uint64_t n = bits.count / 8 < 32 ? bits.count / 8 : 32;
    std::memcpy(t.bits, bits.p, n);
    std::memset(t.bits + n, bits.complement ? 0xFF : 0, 32 - n);
    return t;
}

[[gnu::noinline]] bool match_literal_general(Engine& e, const Cell& rule, uint32_t rt);

}  // namespace

bool match_literal(Engine& e, const Cell& rule) {
    uint32_t rt = type_of(rule);
    int m = match_one_byte_text(e, memory::buffer_of(cell_node(e.input)), rule, rt);
    if (m >= 0) return m == 1;
    return match_literal_general(e, rule, rt);
}

namespace {

bool match_literal_general(Engine& e, const Cell& rule, uint32_t rt) {
    if (at_end(e)) {
        return e.kind == Kind::text && (rt == TYPE_STRING || rt == TYPE_FILE || rt == TYPE_URL) &&
            length_from_head(rule) == 0;
    }
    int32_t advance = 0;
    bool matched = false;
    Cell in = e.input;
    switch (e.kind) {
    case Kind::bytes:
        if (rt == TYPE_BITSET) {
            matched = binary::byte_in_bitset(in, rule);
            advance = 1;
        } else {
            matched = binary::match(in, rule, e.op);
            // The bytes matched: a string's UTF-8 form, never its code points.
            if (matched) advance = rt == TYPE_CHAR ? 1 : byte_length(rule);
        }
        break;
    case Kind::text:
        // One unit against a char! or bitset! (the position is before the
        // tail here), read in place.
        if (rt == TYPE_BITSET) {
            matched = in_bitset(rule, units_of(in).at(head(e)));
            advance = 1;
        } else if (rt == TYPE_CHAR) {
            bool strict = e.op == COMP_STRICT_EQUAL;
            matched = fold(units_of(in).at(head(e)), strict) == fold(rule.data2, strict);
            advance = 1;
        } else {
            // One-byte text against a one-byte string was matched in place
            // (one-byte-text.h): here the texts are wider, or a tag!.
            matched = string::match_value(in, rule, e.op);
            if (matched) advance = length_from_head(rule) + (rt == TYPE_TAG ? 2 : 0);
        }
        break;
    case Kind::block:
        matched = block_match(*block::ks_abs_at(e.input, head(e)), rule, e.op);
        advance = 1;
        break;
    }
    if (matched) {
        int64_t to = int64_t(head(e)) + advance;
        int32_t tail = input_tail(e);
        set_head(e, to > tail ? tail : int32_t(to));
    }
    return matched;
}

}  // namespace

bool match_type(Engine& e, const Cell& rule) {
    if (at_end(e)) return false;
    bool is_typeset = type_of(rule) == TYPE_TYPESET;
    auto fits = [&](uint32_t t) { return is_typeset ? typeset::has(rule, t) : t == datatype::type_of_value(rule); };
    if (e.kind == Kind::block) {
        if (!fits(type_of(*block::ks_abs_at(e.input, head(e))))) return false;
        set_head(e, head(e) + 1);
        return true;
    }
    // binary! input: one token scanned by the lexer, nothing loaded.
    lexer::Options o;
    o.one = true;
    o.scan = true;
    Cell from = e.input;
    lexer::Result r = lexer::scan_binary(nullptr, from, int64_t(limit_of(e)) - head(e), o);
    if (r.type <= 0 || r.consumed <= 0 || !fits(uint32_t(r.type))) return false;
    int64_t to = int64_t(head(e)) + r.consumed;
    int32_t tail = input_tail(e);
    set_head(e, to > tail ? tail : int32_t(to));
    return true;
}

namespace {
[[gnu::noinline]] bool loop_token_general(Engine& e, const Cell& rule, int32_t min, int32_t max, uint32_t rt);
}  // namespace

bool loop_token(Engine& e, const Cell& rule, int32_t min, int32_t max) {
    uint32_t rt = type_of(rule);
    int m = loop_one_byte_text(e, memory::buffer_of(cell_node(e.input)), rule, rt, min, max);
    if (m >= 0) return m == 1;
    return loop_token_general(e, rule, min, max, rt);
}

namespace {
bool loop_token_general(Engine& e, const Cell& rule, int32_t min, int32_t max, uint32_t rt) {
    int32_t tail = input_tail(e);
    int32_t at = head(e);
    if (tail - at <= 0 || tail - at < min) return min <= 0;
    int32_t limit = limit_of(e);
    int64_t count = 0;
    auto room = [&] { return at < limit && (max < 0 || count < max); };
    if (e.kind != Kind::block && (rt == TYPE_CHAR || rt == TYPE_BITSET)) {
        Units u = units_of(e.input);
        bool strict = e.op == COMP_STRICT_EQUAL || e.kind == Kind::bytes;
        if (rt == TYPE_CHAR) {
            uint32_t want = fold(rule.data2, strict);
            while (room() && fold(u.at(at), strict) == want) ++at, ++count;
        } else {
            int64_t end = max < 0 || int64_t(limit) - at <= max ? limit : int64_t(at) + max;
            int64_t stop = span_in_bitset(u, bits_of(rule), at, end);
            count = stop - at;
            at = int32_t(stop);
        }
    } else if (e.kind != Kind::block) {
        if (!is_text_rule(rt) && rt != TYPE_BINARY) return min == 0;
        if (length_from_head(rule) == 0) return true;
        for (;;) {
            if (!room()) break;
            Cell in = e.input;
            in.data1 = uint32_t(at);
            bool ok = e.kind == Kind::bytes ? binary::match(in, rule, e.op) : string::match_value(in, rule, e.op);
            if (!ok) break;
            at += e.kind == Kind::bytes ? byte_length(rule) : length_from_head(rule) + (rt == TYPE_TAG ? 2 : 0);
            if (at > tail) at = tail;
            ++count;
        }
    } else {
        while (room() && block_match(*block::ks_abs_at(e.input, at), rule, e.op)) ++at, ++count;
    }
    set_head(e, at);
    return count >= min;
}

}  // namespace

bool find_token(Engine& e, const Cell& rule, bool thru) {
    uint32_t rt = type_of(rule);
    int32_t from = head(e);
    int32_t limit = limit_of(e);
    int64_t found = -1;
    int32_t length = 1;
    if (e.kind == Kind::block) {
        for (int32_t i = from; i < limit; ++i)
            if (block_match(*block::ks_abs_at(e.input, i), rule, e.op)) {
                found = i;
                break;
            }
    } else if (rt == TYPE_CHAR) {
        bool strict = e.op == COMP_STRICT_EQUAL || e.kind == Kind::bytes;
        uint32_t want = rule.data2;
        found = search_needle(e, unicode::Needle{reinterpret_cast<const uint8_t*>(&want), 1, 4, !strict}, from, limit);
    } else if (rt == TYPE_BITSET) {
        Units u = units_of(e.input);
        Bits bits = bits_of(rule);
        if (u.unit == 1) {
            int64_t i = from < limit ? unicode::find_in_table(u.p, from, limit, byte_table(bits)) : limit;
            if (i < limit) found = i;
        } else {
            for (int32_t i = from; i < limit; ++i)
                if (bits.has(u.at(i))) {
                    found = i;
                    break;
                }
        }
    } else if (is_text_rule(rt) || rt == TYPE_BINARY) {
        Cell held = rule;
        Rooted keep_rule(held);
        Cell text = none_value;
        Rooted keep_text(text);
        if (needle_series(e, held, text)) {
            // Text input compares folded unless strict; bytes exactly.
            bool strict = e.op == COMP_STRICT_EQUAL || e.kind == Kind::bytes;
            // The needle is a view of the text: nothing allocates while it
            // is read.
            memory::Held held_view;
            unicode::Needle needle = needle_in(text, !strict);
            length = int32_t(needle.m);
            found = search_needle(e, needle, from, limit);
            KEL_ASSERT(held_view.unchanged());
        }
    }
    if (found < 0) {
        // A literal matched across the part limit earlier: the search has
        // nothing left to pass and matches where it stands.
        return e.part > 0 && from > limit;
    }
    set_head(e, int32_t(found) + (thru ? length : 0));
    return true;
}

}  // namespace kel::parser
