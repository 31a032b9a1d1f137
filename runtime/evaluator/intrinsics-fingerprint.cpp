// The fingerprints of the intrinsics' Kel bodies and the refusal of a body
// that changed (intrinsics.h).
//
// The shape check of each C++ body reads only the cells it names frames
// after; the fingerprint covers the rest: any edit of the library's spec or
// body (a rule of split's parse, the tail of rejoin, a type an argument
// takes), or of the spec or body of a library function whose behaviour the
// C++ copies in place of calling it (rejoin's and split's `empty?`), changes
// it, and the function keeps its Kel body until the C++ is brought in line
// and the table's fingerprint set anew. Bindings are left out (they differ
// between a build and its heap image, and make rebinds cause-error's spec
// block), so are the specs' help texts.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/core/type-families.h"
#include "runtime/datatypes/series-units.h"
#include "runtime/datatypes/symbol.h"
#include "runtime/evaluator/intrinsics-internal.h"
#include "runtime/text/unicode.h"

namespace kel::intrinsics {

namespace {

class Fnv {
public:
    void byte(uint8_t b) {
        hash_ ^= b;
        hash_ *= 0x100000001b3ull;
    }
    void word(uint32_t w) {
        for (int i = 0; i < 4; ++i) byte(uint8_t(w >> (8 * i)));
    }
    uint64_t value() const { return hash_; }

private:
    uint64_t hash_ = 0xcbf29ce484222325ull;
};

// Adds the cells of a block from its head, each block, paren and path in it
// followed into (a library body is a tree: a block met again, which a tree
// never holds, adds its type alone), with each cell's type; words by
// spelling, strings by characters, scalars by value. With `skip_texts`
// (the spec's own level) strings are left out.
void add_cells(Fnv& h, const Cell& series, bool skip_texts, std::vector<NodeId>& seen) {
    NodeId node = cell_node(series);
    for (NodeId n : seen)
        if (n == node) return;
    seen.push_back(node);
    SeriesBuffer* b = memory::buffer_of(node);
    int64_t n = int64_t(b->cell_count());
    int64_t from = series::head_inside(series, n);
    h.word(uint32_t(n - from));
    for (int64_t i = from; i < n; ++i) {
        Cell c = memory::buffer_of(node)->cells()[i];
        uint32_t t = type_of(c);
        if (skip_texts && t == TYPE_STRING) continue;
        h.word(t);
        if (type_families::is_all_word(t)) {
            uint32_t length = 0;
            const uint8_t* name = symbol::spelling(int32_t(c.data2), &length);
            h.word(length);
            for (uint32_t k = 0; k < length; ++k) h.byte(name[k]);
        } else if (type_families::is_any_block(t)) {
            add_cells(h, c, false, seen);
            h.word(0xFFFFFFFFu);  // the block's end
        } else if (type_families::is_any_string(t) || t == TYPE_BINARY) {
            SeriesBuffer* s = memory::buffer_of(cell_node(c));
            int64_t units = series::total_units(s);
            int64_t at = series::head_inside(c, units);
            h.word(uint32_t(units - at));
            for (; at < units; ++at) h.word(unicode::get_unit(s->head_ptr(), s->unit(), uint64_t(at)));
        } else if (t == TYPE_INTEGER || t == TYPE_CHAR || t == TYPE_LOGIC || t == TYPE_FLOAT || t == TYPE_PERCENT ||
                   t == TYPE_PAIR || t == TYPE_TIME) {
            // Its value is in payload words 2 and 3. (The library's bodies
            // hold no other kind of value; another adds its type alone.)
            h.word(c.data2);
            h.word(c.data3);
        }
    }
}

// A function's spec (its help texts left out) and body.
void add_function(Fnv& h, const Cell& fn) {
    std::vector<NodeId> seen;
    add_cells(h, Cell{TYPE_BLOCK, 0, fn.data2, 0}, true, seen);
    Cell body = interpreter::more_of(fn)[0];
    if (type_of(body) == TYPE_BLOCK) add_cells(h, body, false, seen);
}

// The first word spelled `spelling` in the code from its head, the blocks,
// parens and paths in it followed into (to a depth no library body nears:
// a block that held itself ends the search), as detail::take_word reads it.
bool find_word(const Cell& code, const char* spelling, int32_t depth, detail::Named& out) {
    if (depth > 16) return false;
    int64_t head = int32_t(code.data1);
    int64_t n = int64_t(memory::buffer_of(cell_node(code))->cell_count()) - head;
    for (int32_t i = 0; i < n; ++i) {
        if (detail::take_word(code, i, TYPE_WORD, spelling, out)) return true;
        Cell c = memory::buffer_of(cell_node(code))->cells()[head + i];
        if (type_families::is_any_block(type_of(c)) && c.data2 && find_word(c, spelling, depth + 1, out)) return true;
    }
    return false;
}

std::string refusals[COUNT];

}  // namespace

int32_t detail::copied(int32_t id, const Cell& fn, Named (&out)[MAX_COPIED]) {
    Cell body = interpreter::more_of(fn)[0];
    int32_t count = 0;
    const char* word = rows[id].copies;
    while (*word && count < MAX_COPIED) {
        const char* end = std::strchr(word, ' ');
        std::string spelling = end ? std::string(word, end) : std::string(word);
        Named& found = out[count++];
        if (type_of(body) != TYPE_BLOCK || !find_word(body, spelling.c_str(), 0, found)) found = Named{};
        word = end ? end + 1 : word + spelling.size();
    }
    return count;
}

uint64_t fingerprint(int32_t id, const Cell& fn) {
    Fnv h;
    add_function(h, fn);
    detail::Named copies[detail::MAX_COPIED];
    for (int32_t i = 0, n = detail::copied(id, fn, copies); i < n; ++i) {
        const Cell& value = copies[i].value;
        h.word(type_of(value));
        if (type_of(value) == TYPE_FUNCTION) add_function(h, value);
    }
    return h.value();
}

bool detail::fingerprint_matches(int32_t id, const Cell& fn) {
    uint64_t found = fingerprint(id, fn);
    const Row& row = rows[id];
    if (found == row.fingerprint) return true;
    std::string copies =
        *row.copies ? std::string(", with those of the library functions its C++ copies (") + row.copies + ")," : "";
    char text[768];
    std::snprintf(text, sizeof text,
                  "the intrinsic %s is off: its Kel spec and body in %s%s have the fingerprint 0x%016llx, not the "
                  "0x%016llx its C++ body in %s follows. Bring the C++ in line with the Kel body, then set that "
                  "row's fingerprint in KEL_INTRINSIC_TABLE (runtime/evaluator/intrinsics.h) to 0x%016llx.",
                  row.word, row.library_file, copies.c_str(), (unsigned long long)found,
                  (unsigned long long)row.fingerprint, row.cpp_file, (unsigned long long)found);
    refusals[id] = text;
    return false;
}

const char* refusal(int32_t id) { return id > 0 && id < COUNT ? refusals[id].c_str() : ""; }

}  // namespace kel::intrinsics
