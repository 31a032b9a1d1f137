// string! swap, take and trim, and the character stripping that binary! trim
// shares.
#include <cstring>

#include "runtime/core/debug-assert.h"
#include "runtime/datatypes/actions.h"
#include "runtime/datatypes/none.h"
#include "runtime/datatypes/string-internal.h"
#include "runtime/datatypes/string-span.h"
#include "runtime/datatypes/string.h"
#include "runtime/memory/memory.h"
#include "runtime/memory/roots.h"

namespace kel::string {

namespace {

using series::Change;

// Whitespace of head and tail trimming and of /lines.
bool in_w(uint32_t c) {
    if (c >= 1 && c <= 32) return true;
    switch (c) {
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x180E:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200A;
    }
}

// Blanks inside lines.
bool in_b(uint32_t c) { return c == ' ' || c == '\t' || (c > 32 && in_w(c)); }

// The trims rewrite the units from the head in place: each keeps a write
// position that never passes the read position, so a unit is read before
// anything is written over it, and nothing is copied out of the series. A
// code point written back came from the string, so it fits its unit.

// The units from the head, to be rewritten in place (a view: good until the
// next call that may allocate or run Kel code).
template <uint32_t U>
struct Units {
    uint8_t* p;
    uint32_t at(int64_t i) const { return unicode::get_unit(p, U, uint64_t(i)); }
    void put(int64_t i, uint32_t c) const { unicode::set_unit(p, U, uint64_t(i), c); }
};

// Blanks removed from line starts and ends, and whitespace from the text's
// head and tail (with head or tail, only from there); a text that ended in
// whitespace holding a line feed keeps one line feed unless tail is asked.
// Answers the units kept.
template <uint32_t U>
int64_t trim_default(Units<U> t, int64_t count, bool head, bool tail) {
    int64_t start = 0, end = count;
    bool only_tail = tail && !head, only_head = head && !tail;
    if (!only_tail)
        while (start < end && in_w(t.at(start))) ++start;
    bool line_feed = false;
    if (!only_head)
        while (end > start && in_w(t.at(end - 1))) line_feed |= t.at(--end) == '\n';
    int64_t kept = 0;
    if (head || tail) {
        kept = end - start;
        std::memmove(t.p, t.p + start * U, size_t(kept) * U);
    } else {
        bool line_start = true;
        int64_t blanks = 0;  // blanks held back: dropped when a line feed follows
        for (int64_t i = start; i < end; ++i) {
            uint32_t c = t.at(i);
            if (c == '\n') {
                kept -= blanks;
                blanks = 0;
                t.put(kept++, c);
                line_start = true;
                continue;
            }
            if (in_b(c)) {
                if (line_start) continue;
                ++blanks;
            } else {
                blanks = 0;
                line_start = false;
            }
            t.put(kept++, c);
        }
    }
    if (line_feed && !tail) t.put(kept++, '\n');
    return kept;
}

// Every run of whitespace between two other characters made one space, and
// whitespace at the head and tail removed. Answers the units kept.
template <uint32_t U>
int64_t trim_lines(Units<U> t, int64_t count) {
    int64_t kept = 0;
    bool gap = false;
    for (int64_t i = 0; i < count; ++i) {
        uint32_t c = t.at(i);
        if (in_w(c)) {
            gap = kept != 0;
            continue;
        }
        if (gap) t.put(kept++, ' ');
        gap = false;
        t.put(kept++, c);
    }
    return kept;
}

// The characters a strip removes: a table of the code points below 256, and
// those above read from the set's text (or the one character given) when
// the set has any.
struct Members {
    bool low[256] = {};
    bool high = false;  // some member is 256 or more
    uint32_t single = 0;  // the member of a char! or integer! set
    const Span* text = nullptr;  // the members of a text set

    bool has(uint32_t c) const {
        if (c < 256) return low[c];
        if (!high) return false;
        if (!text) return c == single;
        for (int64_t i = 0; i < text->count; ++i)
            if (text->at(i) == c) return true;
        return false;
    }
};

template <uint32_t U>
int64_t strip(Units<U> t, int64_t count, const Members& m) {
    int64_t kept = 0;
    for (int64_t i = 0; i < count; ++i) {
        uint32_t c = t.at(i);
        if (!m.has(c)) t.put(kept++, c);
    }
    return kept;
}

// Runs the rewrite for the string's unit over its units from the head, then
// moves the tail to the units kept.
template <class Rewrite>
void rewrite_from_head(const Cell& s, Rewrite&& rewrite) {
    SeriesBuffer* b = memory::buffer_of(cell_node(s));
    int64_t head = detail::head_of(s);
    uint32_t unit = b->unit();
    uint32_t shift = unicode::unit_shift(unit);
    uint8_t* p = b->head_ptr() + (uint64_t(head) << shift);
    int64_t count = int64_t(b->used() >> shift) - head;
    int64_t kept = 0;
    switch (unit) {
    case 1:
        kept = rewrite(Units<1>{p}, count);
        break;
    case 2:
        kept = rewrite(Units<2>{p}, count);
        break;
    default:
        kept = rewrite(Units<4>{p}, count);
        break;
    }
    b->tail = b->offset + (uint64_t(head + kept) << shift);
}

}  // namespace

void strip_chars(const Cell& series, const Cell* set) {
    Members m;
    Cell text = none_value;
    if (!set) {
        for (uint32_t c : {9, 10, 13, 32}) m.low[c] = true;
    } else if (type_of(*set) == TYPE_CHAR || type_of(*set) == TYPE_INTEGER) {
        m.single = type_of(*set) == TYPE_CHAR ? set->data2 : uint32_t(cell_integer(*set));
        if (m.single < 256)
            m.low[m.single] = true;
        else
            m.high = true;
    } else {
        // A set may be the series itself from some index: it is still read
        // in place. Its units from its head are all members, so none is
        // kept, and a unit kept before it is written before it.
        text = *set;
        if (span_from_head(text).count == 0) return;
    }
    // Nothing below allocates: the views stay good.
    memory::Held held;
    Span members{};
    if (type_of(text) != TYPE_NONE) {
        members = span_from_head(text);
        for (int64_t i = 0; i < members.count; ++i) {
            uint32_t c = members.at(i);
            if (c < 256)
                m.low[c] = true;
            else
                m.high = true;
        }
        m.text = &members;
    }
    rewrite_from_head(series, [&](auto t, int64_t count) { return strip(t, count, m); });
    KEL_ASSERT(held.unchanged());
}

void trim(Cell* out, Cell* series_cell, const TrimOptions& o) {
    Cell s = *series_cell;
    Rooted keep(s);
    Cell with = o.with ? *o.with : none_value;
    Rooted keep_with(with);
    if (o.automatic) fire(ErrorId::internal_not_done);
    // The characters to strip come from a char!, an integer!, a string or a
    // binary!; any other value has no units to read.
    uint32_t wt = type_of(with);
    if (o.with && wt != TYPE_CHAR && wt != TYPE_INTEGER && wt != TYPE_BINARY && !series::is_string_type(wt))
        fire(ErrorId::script_invalid_arg, {with});
    bool told = series::check(s, Change::trim, nullptr, int32_t(detail::head_of(s)), 0) != 0;
    if (o.all || o.with)
        strip_chars(s, o.with ? &with : nullptr);
    else if (o.lines)
        rewrite_from_head(s, [](auto t, int64_t count) { return trim_lines(t, count); });
    else
        rewrite_from_head(s, [&](auto t, int64_t count) { return trim_default(t, count, o.head, o.tail); });
    if (told) series::check(s, Change::trimmed, nullptr, int32_t(detail::head_of(s)), 0);
    *out = s;
}

void swap(Cell* out, Cell* series1, Cell* series2) {
    Cell a = *series1;
    Rooted keep_a(a);
    Cell b = *series2;
    Rooted keep_b(b);
    uint32_t tb = type_of(b);
    if (!series::is_string_type(tb) && tb != TYPE_BINARY) fire(ErrorId::script_invalid_arg, {b});
    int64_t ha = detail::head_of(a), hb = detail::head_of(b);
    if (ha >= detail::units_of(a) || hb >= detail::units_of(b)) {
        *out = a;
        return;
    }
    uint32_t ca = span_from_head(a).at(0);
    uint32_t cb = span_from_head(b).at(0);
    // A binary! holds bytes: a code point beyond 255 cannot go in.
    if ((type_of(a) == TYPE_BINARY && cb > 0xFF) || (tb == TYPE_BINARY && ca > 0xFF))
        fire(ErrorId::script_invalid_arg, {b});
    bool told_a = series::check(a, Change::swap, &b, int32_t(ha), 1) != 0;
    bool told_b = series::check(b, Change::swap, &a, int32_t(hb), 1) != 0;
    // The owners' handlers may have changed either series.
    if (ha >= detail::units_of(a) || hb >= detail::units_of(b)) {
        *out = a;
        return;
    }
    ca = span_from_head(a).at(0);
    cb = span_from_head(b).at(0);
    if ((type_of(a) == TYPE_BINARY && cb > 0xFF) || (tb == TYPE_BINARY && ca > 0xFF))
        fire(ErrorId::script_invalid_arg, {b});
    auto put = [](const Cell& s, int64_t at, uint32_t cp) {
        SeriesBuffer* buf = memory::buffer_of(cell_node(s));
        uint8_t* p = buf->head_ptr() + (uint64_t(at) << unicode::unit_shift(buf->unit()));
        poke_char(buf, p, cp);
    };
    put(a, ha, cb);
    put(b, hb, ca);
    if (told_a) series::check(a, Change::swaped, &b, int32_t(ha), 1);
    if (told_b) series::check(b, Change::swaped, &a, int32_t(hb), 1);
    *out = a;
}

void take(Cell* out, Cell* series_cell, const TakeOptions& o) {
    Cell s = *series_cell;
    Rooted keep(s);
    if (!o.part && detail::units_of(s) - detail::head_of(s) <= 0) {
        *out = none_value;
        return;
    }
    auto series_take = reinterpret_cast<ActionSlot<ACTION_TAKE>::type>(datatype::slot(TYPE_SERIES, ACTION_TAKE));
    if (!series_take) fire(ErrorId::internal_not_done);
    Cell taken = none_value;
    actions::call_slot<ACTION_TAKE>(series_take, &taken, &s, o);
    if (!o.part && type_of(taken) != TYPE_NONE && detail::units_of(taken) == 1) {
        Rooted keep_taken(taken);
        Cell first = detail::at_position(taken, 0);
        Cell unit = none_value;
        actions::call_slot<ACTION_PICK>(series::pick, &unit, &first, 1, nullptr);
        taken = unit;
    }
    *out = taken;
}

}  // namespace kel::string
