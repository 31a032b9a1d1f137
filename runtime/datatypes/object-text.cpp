// object!'s form and mold: the fields, name ": " value (form_fields, which
// error!'s report uses too); mold writes them inside make object! [ ],
// indented.
#include <cstring>

#include "runtime/datatypes/actions.h"
#include "runtime/datatypes/context.h"
#include "runtime/datatypes/object-internal.h"
#include "runtime/datatypes/object.h"
#include "runtime/datatypes/series-repeat.h"
#include "runtime/datatypes/string.h"
#include "runtime/memory/cycle-guard.h"
#include "runtime/memory/roots.h"

namespace kel::object {

using detail::canonical;
using detail::ctx_of;
using detail::is_handler_symbol;
using detail::word_at;

namespace {

// Appends the text and charges its byte length against the limit; the answer can go below zero,
// which the field loop reads as a spent budget.
int64_t append_text(const Cell& buffer, const char* text, int64_t limit) {
    string::append_c_string(buffer, text);
    return limit - int64_t(std::strlen(text));
}

}  // namespace

// Writes each field as its word, ": " and the molded value, in context order, and answers the
// budget left. The field loop stops only between fields, so a field once started is written whole
// even when it overruns the limit.
int64_t form_fields(const Cell& obj_cell, const Cell& buffer, const MoldOptions& options, bool indent_each,
                    int32_t level, bool mold_mode) {
    Cell obj = obj_cell;
    // The copy stays a root across the molds below, which may allocate.
    Rooted keep(obj);
    int64_t limit = options.limit;
    uint32_t n = field_count(obj);
    NodeId ctx = ctx_of(obj);
    // An empty object is a level of nesting too (its mold is a block), so
    // its entry is pushed before the fields are counted: one past the limit
    // raises internal/too-deep. Popped however the walk ends.
    cycle_guard::Scope guard(ctx);
    if (n == 0) return limit;
    // Only and flat both turn off the per-field indentation that indent_each asks for.
    bool indent = indent_each && !options.flat && !options.only;
    const char* separator = options.flat ? " " : "\n";
    // In mold mode the fields start on a new line after the opening bracket, except when flat or
    // only.
    if (!options.flat && mold_mode && !options.only) limit = append_text(buffer, "\n", limit);
    for (uint32_t i = 0; i < n; ++i) {
        if (limit <= 0) break;
        Cell w = word_at(ctx, i);
        int32_t s = canonical(int32_t(w.data2));
        // Handler fields are skipped unless options.all is set.
        if (!options.all && is_handler_symbol(s)) continue;
        if (indent) limit = mold_indent(buffer, level, limit);
        // The context's word is retyped so it molds as a plain word.
        w.header = TYPE_WORD;
        MoldOptions word_options;
        word_options.limit = limit;
        limit = actions::mold(w, buffer, word_options);
        limit = append_text(buffer, ": ", limit);
        Cell* slot = context::values_of(*context::cell_of(ctx)) + i;
        // A slot whose type is 0 is rewritten as unset in the context itself, so the value molded
        // below is unset.
        if (type_of(*slot) == 0) *slot = make_unset();
        Cell v = *slot;
        // A word value gets a leading quote, so field b holding word c molds as b: 'c.
        if (type_of(v) == TYPE_WORD) limit = append_text(buffer, "'", limit);
        MoldOptions o = options;
        // Only governs this object's own brackets, so nested values mold in full, one indentation
        // level deeper.
        o.only = false;
        o.limit = limit;
        o.indent = level;
        limit = actions::mold(v, buffer, o);
        // When indenting, every field is followed by the separator, so the closing bracket starts
        // a line; otherwise it comes only between fields.
        if (indent || i + 1 < n) limit = append_text(buffer, separator, limit);
    }
    return limit;
}

// The false argument marks a form, not a mold, to the cycle check.
int64_t form(Cell value, Cell buffer, bool part, int64_t limit) {
    if (cycle_guard::detect(value, buffer, limit, false)) return limit;
    MoldOptions o;
    o.part = part;
    o.limit = limit;
    return form_fields(value, buffer, o, false, 0, false);
}

int64_t mold(Cell value, Cell buffer, const MoldOptions& options) {
    int64_t limit = options.limit;
    if (cycle_guard::detect(value, buffer, limit, true)) return limit;
    // The brackets are left out with only, leaving just the fields.
    if (!options.only) limit = append_text(buffer, "make object! [", limit);
    MoldOptions o = options;
    o.limit = limit;
    limit = form_fields(value, buffer, o, true, options.indent + 1, true);
    // A nested object indents its closing bracket to its own level.
    if (!options.flat && options.indent > 0) limit = mold_indent(buffer, options.indent, limit);
    if (!options.only) limit = append_text(buffer, "]", limit);
    return limit;
}

}  // namespace kel::object
