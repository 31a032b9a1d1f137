// string! form and mold. form copies the code points; mold writes the text
// between double quotes or braces with the control characters and the
// delimiters escaped by caret sequences. Also the escape of one code point,
// which char! mold writes too (runtime/datatypes/char-escape), and the form
// of any value into a string, which to string! and the natives use.
#include <cstring>

#include "runtime/core/fire.h"
#include "runtime/datatypes/actions.h"
#include "runtime/datatypes/char-escape.h"
#include "runtime/datatypes/series.h"
#include "runtime/datatypes/string-internal.h"
#include "runtime/datatypes/string-span.h"
#include "runtime/datatypes/string.h"
#include "runtime/memory/roots.h"

namespace kel::string {

int64_t form_value(const Cell& value, const Cell& target, bool part, int64_t limit) {
    uint32_t type = type_of(value);
    if (auto fn = reinterpret_cast<ActionSlot<ACTION_FORM>::type>(datatype::slot(type, ACTION_FORM)))
        return actions::call_slot<ACTION_FORM>(fn, value, target, part, limit);
    switch (type) {
    case TYPE_CHAR:
        if (!part || limit > 0) append_char(buffer(target), value.data2);
        return limit - 1;
    default:
        if (series::is_string_type(type)) return form(value, target, part, limit);
        fire(ErrorId::script_expect_arg, {make_integer(ACTION_FORM), datatype::make(type), make_none()});
    }
}

int64_t form(Cell value, Cell target, bool part, int64_t limit) {
    Rooted keep(value);
    int64_t length = span_from_head(value).count;
    if (!part)
        copy_into(target, value, -1, true);
    else if (limit > 0)
        copy_into(target, value, limit >= length ? -1 : int32_t(limit), true);
    return limit - length;
}

void mold_char(const Cell& target, uint32_t cp, bool all) { char_escape::mold_char(target, cp, all); }

namespace {

// The molded text of a string's first `extent` units, handed to `out` as
// plain code points (`out.put`) and escapes (`out.escape`): quoted, or in
// braces where `unmatched` is the first "{" that has no partner in the
// extent (extent when every one has).
template <class Out>
void mold_text(const Span& text, int64_t extent, bool braces, int64_t unmatched, bool all, Out& out) {
    char esc[char_escape::MAX_ESCAPE];
    auto plain = [&](uint32_t c) {
        // Printable ASCII but the caret and the double quote is itself.
        if (c >= 0x20 && c < 0x7F && c != '^' && c != '"')
            out.put(c);
        else if (int n = char_escape::escape(c, all, esc))
            out.escape(esc, n);
        else
            out.put(c);
    };
    if (!braces) {
        out.put('"');
        for (int64_t i = 0; i < extent; ++i) plain(text.at(i));
        out.put('"');
        return;
    }
    out.put('{');
    int64_t depth = 0;
    for (int64_t i = 0; i < extent; ++i) {
        uint32_t c = text.at(i);
        if (c == '{') {
            // Every "{" before the first unmatched one has its partner.
            if (i < unmatched) {
                ++depth;
                out.put('{');
            } else {
                out.escape("^{", 2);
            }
        } else if (c == '}') {
            if (depth > 0) {
                --depth;
                out.put('}');
            } else {
                out.escape("^}", 2);
            }
        } else if (c == '"') {
            out.put('"');
        } else {
            plain(c);
        }
    }
    out.put('}');
}

// Counts the units mold_text writes and the unit they need at the tail of
// a string (appending widens a one-byte string above 0x7F).
struct Measure {
    uint64_t count = 0;
    uint32_t unit = 1;
    void put(uint32_t c) {
        ++count;
        if (c > 0xFFFF)
            unit = 4;
        else if (c > 0x7F && unit < 2)
            unit = 2;
    }
    void escape(const char*, int n) { count += uint64_t(n); }
};

// Writes the units at p, in a buffer that already has the room and the unit.
struct Write {
    uint8_t* p;
    uint32_t unit;
    void put(uint32_t c) {
        unicode::set_unit(p, unit, 0, c);
        p += unit;
    }
    void escape(const char* text, int n) {
        for (int i = 0; i < n; ++i) put(uint8_t(text[i]));
    }
};

}  // namespace

int64_t mold(Cell value, Cell target, const MoldOptions& options) {
    Rooted keep_value(value);
    Rooted keep_target(target);
    Span whole = span_from_head(value);
    int64_t extent = whole.count;
    if (options.part && options.limit != 0) {
        int64_t budget = options.limit < 0 ? 0 : options.limit;
        if (budget < extent) extent = budget;
    }
    // One pass for the form: quotes, line feeds and the first "{" without a
    // partner. Matching "{" with "}" as a stack would, the unmatched ones are
    // what the stack holds at the end, and the first of them is the last "{"
    // pushed on an empty stack when the stack does not end empty.
    int64_t quotes = 0, lines = 0, depth = 0, bottom = extent;
    for (int64_t i = 0; i < extent; ++i) {
        uint32_t c = whole.at(i);
        quotes += c == '"';
        lines += c == '\n';
        if (c == '{') {
            if (depth++ == 0) bottom = i;
        } else if (c == '}' && depth > 0) {
            --depth;
        }
    }
    int64_t unmatched = depth > 0 ? bottom : extent;
    bool braces = lines >= 3 || quotes > 0 || whole.count >= 50;
    // The text is measured, the target made ready once (widened to the unit
    // the text needs, grown to hold it), and the text written in place: a
    // copy of the source's code points and a target grown by doubling took
    // seven bytes a character of a long string.
    Measure size;
    mold_text(whole, extent, braces, unmatched, options.all, size);
    SeriesBuffer* b = buffer(target);
    if (size.unit > b->unit()) b = widen_to(b, b->unit(), size.unit);
    uint32_t unit = b->unit();
    uint64_t need = b->tail + size.count * unit;
    // A long text takes exactly its room; short ones keep the doubling that
    // a target molding many values relies on.
    b = memory::grow_series(b, need, need > 2 * b->size ? need : 0);
    Write out{b->tail_ptr(), unit};
    mold_text(span_from_head(value), extent, braces, unmatched, options.all, out);  // the value may have moved
    b->tail += size.count * unit;
    return options.limit - extent - 2;
}

}  // namespace kel::string
