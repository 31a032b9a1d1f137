// Shared by the lexer tests: loading and scanning texts, the values shown as
// compact text (a test-side rendering, independent of the mold actions), and
// syntax errors caught with their arguments.
#pragma once
#include <gtest/gtest.h>

#include <cinttypes>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>

#include "runtime/datatypes/datatype.h"
#include "runtime/datatypes/string.h"
#include "runtime/datatypes/symbol.h"
#include "runtime/io/lexer.h"
#include "runtime/memory/roots.h"
#include "runtime/memory/stack.h"
#include "tests/support.h"

namespace kel::test {

// Fixture for the lexer tests; SetUpTestSuite calls boot() once before the suite's first test, so
// every test in the suite runs on the same booted runtime.
class Lexer : public ::testing::Test {
protected:
    static void SetUpTestSuite() { boot(); }
};

// Reinterprets the view's characters as bytes without copying; a string_view need not end in a
// NUL, so every caller passes the length separately.
inline const uint8_t* bytes_of(std::string_view text) { return reinterpret_cast<const uint8_t*>(text.data()); }

// The values of a text, loaded into a block.
inline Cell load_text(std::string_view text, lexer::Options o = {}) {
    // out starts as none and scan writes the loaded values into it; a syntax error leaves through
    // scan, and callers catch it with error_of.
    Cell out = make_none();
    lexer::scan(&out, bytes_of(text), int64_t(text.size()), o);
    return out;
}

// The type scan mode answers for a text (one token, no values).
inline int32_t scan_type(std::string_view text) {
    lexer::Options o;
    o.scan = true;
    o.one = true;
    // No output cell is given, since scan mode builds no values; only the type field of the result
    // is kept, and the one option stops after the first token.
    return lexer::scan(nullptr, bytes_of(text), int64_t(text.size()), o).type;
}

inline std::string utf8_of(const Cell& str) {
    Cell s = str;
    SeriesBuffer* b = string::buffer(s);
    uint32_t unit = b->unit();
    std::string out;
    // Reading starts at the buffer offset plus the cell's index (data1 read as signed 32 bits)
    // times the unit, and advances one unit per character up to tail; with unit 2, offset 0 and
    // index 3 it starts at byte 6.
    for (uint64_t i = b->offset + uint64_t(int32_t(s.data1)) * unit; i < b->tail; i += unit) {
        uint32_t cp = string::get_char(b->data() + i, unit);
        // ASCII passes through as is, and any other code point becomes <U+hex> with at least four
        // digits: 233 gives "<U+00E9>" and 128512 gives "<U+1F600>", which fits the 16-byte
        // buffer.
        if (cp < 0x80)
            out += char(cp);
        else {
            char buf[16];
            std::snprintf(buf, sizeof buf, "<U+%04X>", cp);
            out += buf;
        }
    }
    return out;
}

inline std::string spelling_of(const Cell& w) {
    uint32_t n = 0;
    const uint8_t* p = symbol::spelling(int32_t(w.data2), &n);
    // The symbol's spelling comes back as a pointer and a length with no terminating NUL, so the
    // string is built from exactly n bytes.
    return std::string(reinterpret_cast<const char*>(p), n);
}

// Declared ahead because show and show_cells call each other for nested blocks, parens, paths and
// maps.
inline std::string show(const Cell& c);

// Values run from the cell's index to the end of its buffer, joined by sep; a value carrying
// CELL_NEW_LINE gets the two characters backslash and n before it, so "[a\nb]" shows as "[a \nb]".
inline std::string show_cells(const Cell& blk, const char* sep) {
    SeriesBuffer* b = memory::buffer_of(cell_node(blk));
    std::string out;
    for (uint64_t i = uint64_t(int32_t(blk.data1)); i < b->cell_count(); i++) {
        if (i > uint64_t(int32_t(blk.data1))) out += sep;
        Cell v = b->cells()[i];
        if (v.header & CELL_NEW_LINE) out += "\\n";
        out += show(v);
        // The buffer is looked up again from the node after each value, so the next bound and cell
        // are read from the node's current buffer and not from the pointer taken before show ran.
        b = memory::buffer_of(cell_node(blk));
    }
    return out;
}

inline std::string show_double(double d) {
    // NaN and the infinities get fixed spellings, so the shown text does not depend on how
    // snprintf writes them or on the sign of a NaN.
    if (std::isnan(d)) return "NaN";
    if (std::isinf(d)) return d < 0 ? "-inf" : "inf";
    char buf[40];
    // %.17g prints enough digits to tell any two doubles apart: 0.5 gives "0.5", while 0.1 gives
    // "0.10000000000000001".
    std::snprintf(buf, sizeof buf, "%.17g", d);
    return buf;
}

// Type names by id, whether or not the type's module is registered.
inline std::string type_name(uint32_t t) {
    // The table is indexed by type id, and slot 0 is empty.
    static const char* const names[] = {
        "",          "datatype!", "unset!",    "none!",       "logic!",    "block!",   "paren!",   "string!",
        "file!",     "url!",      "char!",     "integer!",    "float!",    "symbol!",  "context!", "word!",
        "set-word!", "lit-word!", "get-word!", "refinement!", "issue!",    "native!",  "action!",  "op!",
        "function!", "path!",     "lit-path!", "set-path!",   "get-path!", "routine!", "bitset!",  "triple!",
        "object!",   "typeset!",  "error!",    "vector!",     "hash!",     "pair!",    "percent!", "tuple!",
        "map!",      "binary!",   "series!",   "time!",       "tag!",      "email!",   "handle!",  "date!",
        "port!",     "money!",    "ref!",      "point2D!",    "point3D!",  "image!",   "event!"};
    // An id past the table's 55 names is shown as "type" plus its number, for example "type60".
    return t < sizeof names / sizeof names[0] ? names[t] : "type" + std::to_string(t);
}

// A compact text for every type the lexer makes.
inline std::string show(const Cell& c) {
    switch (type_of(c)) {
    case TYPE_UNSET:
        return "unset";
    case TYPE_NONE:
        return "none";
    case TYPE_LOGIC:
        return c.data1 ? "true" : "false";
    case TYPE_DATATYPE:
        return type_name(c.data1);
    case TYPE_INTEGER:
        return std::to_string(int32_t(c.data2));
    case TYPE_FLOAT:
        return show_double(cell_double(c));
    case TYPE_PERCENT:
        return show_double(cell_double(c)) + "%";
    case TYPE_TIME:
        return "time:" + show_double(cell_double(c));
    case TYPE_CHAR:
        return "char:" + std::to_string(c.data2);
    case TYPE_PAIR:
        return std::to_string(int32_t(c.data2)) + "x" + std::to_string(int32_t(c.data3));
    case TYPE_TUPLE: {
        // The tuple's length comes from header bits 19 to 22, and its bytes from the 12 bytes that
        // start at data1; with length 3 and bytes 1, 2, 3 the tuple shows as "1.2.3".
        int n = int((c.header >> 19) & 0xF);
        uint8_t bytes[12];
        std::memcpy(bytes, &c.data1, 12);
        std::string out;
        for (int i = 0; i < n; i++) out += (i ? "." : "") + std::to_string(bytes[i]);
        return out;
    }
    case TYPE_POINT2D:
    case TYPE_POINT3D: {
        float f[3];
        // Point coordinates are stored as floats in the 12 bytes from data1; a 2D point shows only
        // the first two.
        std::memcpy(f, &c.data1, 12);
        int n = type_of(c) == TYPE_POINT2D ? 2 : 3;
        std::string out = "point:";
        for (int i = 0; i < n; i++) out += (i ? "," : "") + show_double(double(f[i]));
        return out;
    }
    case TYPE_WORD:
        return spelling_of(c);
    case TYPE_SET_WORD:
        return spelling_of(c) + ":";
    case TYPE_GET_WORD:
        return ":" + spelling_of(c);
    case TYPE_LIT_WORD:
        return "'" + spelling_of(c);
    case TYPE_REFINEMENT:
        return "/" + spelling_of(c);
    case TYPE_ISSUE:
        return "#" + spelling_of(c);
    case TYPE_STRING:
        return "\"" + utf8_of(c) + "\"";
    case TYPE_FILE:
        return "file:" + utf8_of(c);
    case TYPE_URL:
        return "url:" + utf8_of(c);
    case TYPE_TAG:
        return "tag:" + utf8_of(c);
    case TYPE_EMAIL:
        return "email:" + utf8_of(c);
    case TYPE_REF:
        return "ref:" + utf8_of(c);
    case TYPE_BINARY: {
        SeriesBuffer* b = memory::buffer_of(cell_node(c));
        std::string out = "#{";
        char buf[4];
        for (uint64_t i = b->offset; i < b->tail; i++) {
            std::snprintf(buf, sizeof buf, "%02X", b->data()[i]);
            out += buf;
        }
        return out + "}";
    }
    case TYPE_BLOCK:
        return "[" + show_cells(c, " ") + "]";
    case TYPE_PAREN:
        return "(" + show_cells(c, " ") + ")";
    case TYPE_MAP:
        // The map's node (data2) is viewed as a block at index 0, so its pairs print as a flat
        // block; "#[a 1]" shows as "#[a: 1]" because each key is a set-word.
        return "#[" + show_cells(Cell{TYPE_BLOCK, 0, c.data2, 0}, " ") + "]";
    case TYPE_PATH:
        return "path:" + show_cells(c, "/");
    case TYPE_LIT_PATH:
        return "lit-path:" + show_cells(c, "/");
    case TYPE_GET_PATH:
        return "get-path:" + show_cells(c, "/");
    case TYPE_SET_PATH:
        return "set-path:" + show_cells(c, "/");
    default:
        // Any type without its own case shows as its type name.
        return type_name(type_of(c));
    }
}

// The values of a block without its brackets.
inline std::string shown(std::string_view text, lexer::Options o = {}) {
    Cell blk = load_text(text, o);
    // The loaded block stays rooted while it is shown.
    Rooted keep(blk);
    // A result that is not a block, or one loaded with one and no wrap, is the single value itself
    // and keeps its brackets: "[1 2] 3" with one shows "[1 2]".
    if (type_of(blk) != TYPE_BLOCK || (o.one && !o.wrap)) return show(blk);
    return show_cells(blk, " ");
}

// A syntax error of loading a text: its id (-1 when none) and its arguments
// as text.
struct SyntaxError {
    int id = -1;
    std::string args[3];
};

inline std::string arg_text(const Cell& c) {
    if (type_of(c) == TYPE_STRING) return utf8_of(c);
    // A char argument becomes the single byte char(c.data2), so the code point of ']' in a missing
    // error gives "]".
    if (type_of(c) == TYPE_CHAR) return std::string(1, char(c.data2));
    return show(c);
}

inline SyntaxError error_of_text(std::string_view text, lexer::Options o = {}) {
    SyntaxError e;
    // The loaded value is dropped; error_of's result is negative when loading succeeded.
    e.id = error_of([&] { load_text(text, o); });
    if (e.id >= 0)
        for (int i = 0; i < error_in_flight().argc && i < 3; i++) e.args[i] = arg_text(error_in_flight().args[i]);
    return e;
}

}  // namespace kel::test

namespace kel::test {

// What loading a text gives: its values shown, or the error: "invalid <type>",
// "missing <char>", "malconstruct", "bad-char", or the error's code.
inline std::string outcome(std::string_view text, lexer::Options o = {}) {
    std::string r;
    Cell* top = stack::top();
    int e = error_of([&] { r = shown(text, o); });
    // The stack is cut back to its height before the load, which pops nothing when no error was
    // raised, so repeated calls do not grow the stack.
    stack::pop(uint32_t(stack::top() - top));  // the error value fire pushed
    if (e < 0) return r;
    switch (ErrorId(e)) {
    case ErrorId::syntax_invalid:
        // Argument 1 of an invalid error is a datatype shown by its name ("invalid path!"); for a
        // missing error it is the expected char ("missing ]").
        return "invalid " + arg_text(error_in_flight().args[1]);
    case ErrorId::syntax_missing:
        return "missing " + arg_text(error_in_flight().args[1]);
    case ErrorId::syntax_malconstruct:
        return "malconstruct";
    case ErrorId::syntax_bad_char:
        return "bad-char";
    case ErrorId::internal_not_done:
        return "not-done";
    default:
        return "error " + std::to_string(e);
    }
}

}  // namespace kel::test
