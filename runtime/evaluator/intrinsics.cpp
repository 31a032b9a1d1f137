// The intrinsics' table, marks and dispatch (intrinsics.h).
#include "runtime/evaluator/intrinsics.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "runtime/core/type-families.h"
#include "runtime/datatypes/block.h"
#include "runtime/datatypes/context.h"
#include "runtime/datatypes/symbol.h"
#include "runtime/evaluator/callee-frame.h"
#include "runtime/evaluator/code-verifier.h"
#include "runtime/evaluator/interpreter-state.h"
#include "runtime/evaluator/intrinsics-internal.h"
#include "runtime/evaluator/walker-resume.h"
#include "runtime/memory/code-barrier.h"
#include "runtime/memory/cxx-buffers.h"
#include "runtime/memory/stack.h"

namespace kel::intrinsics {

bool enabled = true;
bool live[COUNT] = {};

#define KEL_INTRINSIC_ROW(id, word, library_file, cpp_file, copies, fingerprint, ...) \
    {word, library_file, cpp_file, copies, fingerprint},
const Row rows[COUNT] = {{nullptr, nullptr, nullptr, "", 0}, KEL_INTRINSIC_TABLE(KEL_INTRINSIC_ROW)};
#undef KEL_INTRINSIC_ROW

namespace detail {
Watched watched[COUNT][MAX_WATCHED];
int32_t watched_count[COUNT] = {};
}  // namespace detail

namespace {

// The nodes of the blocks of each installed intrinsic's Kel body and of the
// bodies of the functions its C++ copies (one such body may be in several
// lists: `empty?`'s in rejoin's and split's). Those of the bodies collect
// makes for keep are not kept: a flagged block found in no list is one of
// them.
std::vector<NodeId> body_nodes[COUNT];

void body_written(NodeId node) {
    bool listed = false;
    for (int32_t id = 1; id < COUNT; ++id)
        for (NodeId n : body_nodes[id])
            if (n == node) {
                live[id] = false;
                listed = true;
                break;
            }
    if (!listed) live[KEEP] = false;
}

// Flags every block, paren and path of the body (a library body is a tree;
// a block met again is skipped all the same) and records their nodes in
// `nodes`, a block another intrinsic's list holds already included. Without
// a list (keep's body) a block flagged before is skipped.
void flag_body(const Cell& body, std::vector<NodeId>* nodes) {
    std::vector<NodeId> work{cell_node(body)};
    while (!work.empty()) {
        NodeId node = work.back();
        work.pop_back();
        SeriesBuffer* b = memory::buffer_of(node);
        if (nodes ? std::find(nodes->begin(), nodes->end(), node) != nodes->end() : (b->flags & code::INTRINSIC_BODY))
            continue;
        // The code verifier's snapshot goes with the barrier's flag: taken
        // now (a body run before and written since, as the library's
        // insulation rebinds it, has the flag cleared and a stale one).
        if (code_verifier::active) code_verifier::enter(node);
        b->flags |= code::INTRINSIC_BODY | code::DECODED_CODE;
        if (nodes) nodes->push_back(node);
        const Cell* cells = b->cells();
        int64_t n = int64_t(b->cell_count());
        for (int64_t i = 0; i < n; ++i)
            if (type_families::is_any_block(type_of(cells[i])) && cells[i].data2) work.push_back(cell_node(cells[i]));
    }
}

// Records the global datatype and typeset words the body reads (a word or
// get-word of the global context, in the body or the blocks, parens and
// paths in it); false when there are more than the room for them.
bool watch_words(Id id, const Cell& body) {
    detail::watched_count[id] = 0;
    NodeId global = context::global();
    std::vector<Cell> work{body};
    while (!work.empty()) {
        Cell series = work.back();
        work.pop_back();
        int64_t n = int64_t(block::buffer(series)->cell_count());
        for (int64_t i = 0; i < n; ++i) {
            Cell c = block::buffer(series)->cells()[i];
            uint32_t t = type_of(c);
            if (type_families::is_any_block(t)) {
                work.push_back(c);
                continue;
            }
            if ((t != TYPE_WORD && t != TYPE_GET_WORD) || c.data1 != global) continue;
            Cell as_word = c;
            as_word.header = TYPE_WORD;
            const Cell* value = interpreter::peek(as_word);
            if (!value || (type_of(*value) != TYPE_DATATYPE && type_of(*value) != TYPE_TYPESET)) continue;
            int32_t& count = detail::watched_count[id];
            if (count == detail::MAX_WATCHED) return false;
            detail::watched[id][count++] = detail::Watched{as_word, *value};
        }
    }
    return true;
}

}  // namespace

void mark(const Cell& fn, Id id) {
    interpreter::more_of(fn)[2] = make_integer(id);
    Cell body = interpreter::more_of(fn)[0];
    if (type_of(body) == TYPE_BLOCK) flag_body(body, id == KEEP ? nullptr : &body_nodes[id]);
}

void install(Id id, const Cell& fn) {
    if (type_of(fn) != TYPE_FUNCTION) return;
    Cell body = interpreter::more_of(fn)[0];
    if (type_of(body) != TYPE_BLOCK) return;
    if (!detail::fingerprint_matches(id, fn)) return;
    bool shaped = false;
    switch (id) {
#define KEL_INTRINSIC_INSTALL(id, word, library_file, cpp_file, copies, fingerprint, install, plain, run) \
    case id:                                                                                              \
        shaped = detail::install(body);                                                                   \
        break;
        KEL_INTRINSIC_TABLE(KEL_INTRINSIC_INSTALL)
#undef KEL_INTRINSIC_INSTALL
    default:
        break;
    }
    shaped = shaped && watch_words(id, body);
    if (id == COLLECT) live[KEEP] = shaped;
    if (!shaped) return;
    code::on_intrinsic_written = body_written;
    const char* setting = std::getenv("KEL_INTRINSICS");
    enabled = !(setting && std::strcmp(setting, "0") == 0);
    mark(fn, id);
    // A write into the body of a function the C++ copies changes what the
    // Kel body does as much as one into its own.
    detail::Named copies[detail::MAX_COPIED];
    for (int32_t i = 0, n = detail::copied(id, fn, copies); i < n; ++i) {
        if (type_of(copies[i].value) != TYPE_FUNCTION) continue;
        Cell copied_body = interpreter::more_of(copies[i].value)[0];
        if (type_of(copied_body) == TYPE_BLOCK) flag_body(copied_body, &body_nodes[id]);
    }
    if (id == CAUSE_ERROR) detail::cause_error_marked();
    live[id] = true;
}

void install_all(Cell (*global)(const char* word)) {
    for (int32_t id = 1; id < COUNT; ++id)
        if (rows[id].word) install(Id(id), global(rows[id].word));
}

namespace {

// Whether each row has a body run before the library function's set-up
// (most decline there and run only after it).
#define KEL_INTRINSIC_HAS_PLAIN(id, word, library_file, cpp_file, copies, fingerprint, install, plain, run) \
    &detail::plain != &detail::declines,
const bool has_plain[COUNT] = {false, KEL_INTRINSIC_TABLE(KEL_INTRINSIC_HAS_PLAIN)};
#undef KEL_INTRINSIC_HAS_PLAIN

}  // namespace

// The C++ bodies run as a native's do, under the boundary that turns a
// refused C++ block into internal/no-memory while the function's frame is
// open (cxx-buffers.h).
bool run_plain(int32_t id, uint32_t& status) {
    if (id <= 0 || id >= COUNT || !has_plain[id] || !detail::ready(id)) return false;
    return memory::raising_refusals([&] {
        switch (id) {
#define KEL_INTRINSIC_PLAIN(id, word, library_file, cpp_file, copies, fingerprint, install, plain, run) \
    case id:                                                                                            \
        return detail::plain(status);
            KEL_INTRINSIC_TABLE(KEL_INTRINSIC_PLAIN)
#undef KEL_INTRINSIC_PLAIN
        default:
            return false;
        }
    });
}

bool run(int32_t id, uint32_t& status) {
    if (!detail::ready(id)) return false;
    return memory::raising_refusals([&] {
        switch (id) {
#define KEL_INTRINSIC_RUN(id, word, library_file, cpp_file, copies, fingerprint, install, plain, run) \
    case id:                                                                                          \
        return detail::run(status);
            KEL_INTRINSIC_TABLE(KEL_INTRINSIC_RUN)
#undef KEL_INTRINSIC_RUN
        default:
            return false;
        }
    });
}

namespace detail {

bool take_word(const Cell& code, int32_t index, uint32_t type, const char* spelling, Named& out) {
    SeriesBuffer* b = memory::buffer_of(cell_node(code));
    int64_t at = int64_t(int32_t(code.data1)) + index;
    if (at < 0 || at >= int64_t(b->cell_count())) return false;
    Cell w = b->cells()[at];
    if (type_of(w) != type) return false;
    uint32_t length = 0;
    const uint8_t* name = symbol::spelling(int32_t(w.data2), &length);
    if (length != std::strlen(spelling) || std::memcmp(name, spelling, length) != 0) return false;
    out.word = w;
    Cell as_word = w;
    as_word.header = TYPE_WORD;
    // (A word of the function's own context has no value outside a call.)
    bool has_values = w.data1 && int32_t(w.data3) >= 0 && context::cell_of(w.data1)->data2;
    out.value = has_values ? *context::get(as_word) : make_none();
    return true;
}

bool take_block(const Cell& code, int32_t index, Cell& out) {
    SeriesBuffer* b = memory::buffer_of(cell_node(code));
    int64_t at = int64_t(int32_t(code.data1)) + index;
    if (at < 0 || at >= int64_t(b->cell_count()) || type_of(b->cells()[at]) != TYPE_BLOCK) return false;
    out = b->cells()[at];
    return true;
}

uint32_t call_as_code(const Named& name, const Cell* args, int32_t count) {
    const Cell& fn = name.value;
    interpreter::CalleeFrame call(fn, name.word, interpreter::Opener::CODE);
    uint32_t t = type_of(fn);
    if (t != TYPE_NATIVE && t != TYPE_ACTION) {
        interpreter::Refinements refinements;
        if (uint32_t s = interpreter::call_with_values(fn, args, count, refinements, true)) return s;
        call.finish();
        return 0;
    }
    // A native or action: its arguments up to the first refinement, each
    // checked as the plain call checks it.
    NodeId cache = interpreter::arity_cache(fn);
    for (int32_t e = 0; e < count; ++e) {
        Cell entry = *interpreter::code_at(cache, e);
        Cell* value = stack::push(args[e]);
        if (!interpreter::accepts(entry, type_of(*value))) [[unlikely]]
            return interpreter::raise_argument_type(fn, name.word, *value, e);
    }
    if (uint32_t s = interpreter::run_callee_plain(fn)) return s;
    call.finish();
    return 0;
}

}  // namespace detail

}  // namespace kel::intrinsics
