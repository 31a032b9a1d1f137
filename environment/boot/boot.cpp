#include "environment/boot/boot.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

#include "environment/boot/boot-image.h"
#include "environment/boot/library-image.h"
#include "environment/boot/library-steps.h"
#include "environment/boot/routine-table.h"
#include "runtime/core/exit-status.h"
#include "runtime/core/fire.h"
#include "runtime/core/system.h"
#include "runtime/core/type-families.h"
#include "runtime/datatypes/block.h"
#include "runtime/datatypes/context.h"
#include "runtime/datatypes/datatype.h"
#include "runtime/datatypes/function.h"
#include "runtime/datatypes/native.h"
#include "runtime/datatypes/none.h"
#include "runtime/datatypes/object.h"
#include "runtime/datatypes/symbol.h"
#include "runtime/datatypes/typeset.h"
#include "runtime/datatypes/url.h"
#include "runtime/datatypes/word.h"
#include "runtime/evaluator/dispatch.h"
#include "runtime/evaluator/exits.h"
#include "runtime/evaluator/interpreter-state.h"
#include "runtime/evaluator/interpreter.h"
#include "runtime/evaluator/library-code.h"
#include "runtime/evaluator/native-services.h"
#include "runtime/evaluator/natives.h"
#include "runtime/evaluator/plans.h"
#include "runtime/evaluator/routines.h"
#include "runtime/io/clipboard.h"
#include "runtime/io/kelbin/kelbin.h"
#include "runtime/io/lexer.h"
#include "runtime/memory/code-barrier.h"
#include "runtime/memory/heap-image.h"
#include "runtime/memory/heap-parts.h"
#include "runtime/memory/memory.h"
#include "runtime/memory/roots.h"
#include "runtime/memory/stack.h"

namespace kel::boot {

namespace {

Times split;

// Names of the types whose modules have not registered (their datatype!
// values exist all the same, so that specs and typesets can name them).
constexpr const char* TYPE_NAMES[TYPE_EVENT + 1] = {
    "",          "datatype!", "unset!",    "none!",       "logic!",    "block!",   "paren!",   "string!",
    "file!",     "url!",      "char!",     "integer!",    "float!",    "symbol!",  "context!", "word!",
    "set-word!", "lit-word!", "get-word!", "refinement!", "issue!",    "native!",  "action!",  "op!",
    "function!", "path!",     "lit-path!", "set-path!",   "get-path!", "routine!", "bitset!",  "triple!",
    "object!",   "typeset!",  "error!",    "vector!",     "hash!",     "pair!",    "percent!", "tuple!",
    "map!",      "binary!",   "series!",   "time!",       "tag!",      "email!",   "handle!",  "date!",
    "port!",     "money!",    "ref!",      "point2D!",    "point3D!",  "image!",   "event!"};

// The global word of type t's name.
Cell type_word(uint32_t t) {
    if (const Cell* w = datatype::word(t)) return *w;
    return context::add_global(symbol::make(TYPE_NAMES[t]), false, true);
}

// Every type but symbol!, context!, triple! and series!: what any-type!
// holds until the typesets statement sets it again.
Cell any_type() {
    Cell any = typeset::make_empty();
    for (uint32_t t = 2; t <= TYPE_EVENT; ++t)
        if (t != TYPE_SYMBOL && t != TYPE_CONTEXT && t != TYPE_TRIPLE && t != TYPE_SERIES) typeset::set_bit(any, t);
    typeset::set_bit(any, TYPE_DATATYPE);
    return any;
}

Cell any_type_word() { return context::add_global(symbol::make("any-type!"), false, true); }

// Stage 8 on the source path: every datatype word but datatype! (the
// library's first statement sets it) gets its datatype; any-type! gets every
// type, so that specs made before the typesets resolve it (the typesets
// statement sets it again).
void make_type_words() {
    for (uint32_t t = 2; t <= TYPE_EVENT; ++t) {
        Cell word = type_word(t);
        context::set(word, datatype::make(t));
    }
    Cell word = any_type_word();
    context::set(word, any_type());
}

// The library's own code: functions made now carry the library flag, and
// frames opened by its statements are not marked as interpreted code.
struct LibraryCode {
    uint32_t flags = function::set_made_flags(interpreter::FLAG_SYSTEM);
    interpreter::FramesMarked frames{0};
    ~LibraryCode() { function::set_made_flags(flags); }
};

// The blocks of the library's text entries come from the boot image (its
// literals, one per text entry in manifest order) or, on the source path,
// from lexing the embedded text. Every block the library's source holds is
// library code (runtime/evaluator/library-code.h).
struct LibrarySource {
    bool image;
    int64_t literal = 0;

    void block(Cell* out, const library::Piece& piece) {
        int64_t start = now_ns();
        if (image) {
            *out = *roots::get_root(literal++);
        } else {
            lexer::scan(out, piece.text, piece.size, lexer::Options{});
        }
        // The image's blocks were made marked already: this returns at once.
        interpreter::mark_library_code(*out);
        (image ? split.decode : split.lex) += now_ns() - start;
    }
};

// The index of the manifest's BUILT_STEP: the statements before it are what
// the boot heap image holds.
int built_piece() {
    for (int i = 0; i < library::piece_count; ++i)
        if (std::strcmp(library::pieces[i].step, library::BUILT_STEP) == 0) return i;
    return 0;
}

// The literals of the text entries before the piece.
int64_t texts_before(int piece) {
    int64_t texts = 0;
    for (int i = 0; i < piece; ++i) texts += library::pieces[i].text != nullptr;
    return texts;
}

// Evaluates the library's pieces [first, end).
void evaluate_library(bool image, int first, int end) {
    LibraryCode library_code;
    LibrarySource source{image, texts_before(first)};
    for (int i = first; i < end; ++i) {
        const library::Piece& piece = library::pieces[i];
        stack::Mark mark;
        Cell* data = nullptr;
        if (piece.text) {
            data = stack::push(make_none());
            source.block(data, piece);
        }
        int64_t start = now_ns();
        if (piece.step[0]) {
            library::run_step(piece.step, data);
        } else {
            // A break or return at a statement's top level has no target: it
            // is raised as an error where it happens.
            uint32_t status = interpreter::eval(*data, false);
            if (interpreter::leaves_by_error_or_throw(status)) interpreter::throw_status(status);
        }
        split.eval += now_ns() - start;
    }
}

// The library evaluated with plans off: it runs most of its blocks once, and
// plans made for the few it runs twice would cost more than they save.
void evaluate_library_unplanned(bool image, int first, int end) {
    plans::Off plans_off;
    evaluate_library(image, first, end);
}

// What the C++ state held when the boot heap image was written, that
// start-up sets again after restoring it: the literal block's and the
// insulation snapshot's root cells, the literal base and the last class id
// given.
struct BuiltState {
    int64_t literal_block = -1;
    int64_t snapshot_holder = -1;
    uint32_t literal_base = 0;
    int32_t last_class_id = 0;
    heap_parts::State parts{};
};

// The literals of the image: one per text entry, then the routines' specs.
uint32_t image_texts() { return uint32_t(texts_before(library::piece_count)); }

// Stage 8 from the KELBIN image: the type, native and action words, the
// library's blocks and the routines' spec blocks.
void load_image(const Image& image) {
    uint32_t texts = image_texts();
    kelbin::boot_load(image.data, image.size, false, texts);
    routines::give_spec_blocks(*roots::get_root(texts));
}

// The insulation snapshot: a context of its own holding, for every global
// word that is a function, native, action, op or routine just before launch,
// that value. Library function bodies are rebound to it.
Cell* snapshot_holder = nullptr;

NodeId take_snapshot() {
    NodeId global = context::global();
    uint32_t n = context::word_count(global);
    NodeId snap = context::make(n, false, false, 0, context::KIND_GLOBAL);
    Cell holder{TYPE_WORD, snap, 0, context::NO_INDEX};
    snapshot_holder = roots::append(holder);
    for (uint32_t i = 0; i < n; ++i) {
        Cell value = context::values_of(*context::cell_of(global))[i];
        if (!type_families::is_any_function(type_of(value))) continue;
        int32_t symbol = int32_t(context::word_at(global, int32_t(i)).data2);
        int32_t index = context::add_word(snap, symbol);
        context::values_of(*context::cell_of(snap))[index] = value;
    }
    return snap;
}

bool global_marked(const Cell& block) {
    SeriesBuffer* b = memory::buffer_of(cell_node(block));
    int32_t head = int32_t(block.data1);
    if (head < 0 || uint64_t(head) >= b->cell_count()) return false;
    const Cell& first = b->cells()[head];
    if (type_of(first) != TYPE_ISSUE) return false;
    uint32_t n = 0;
    const uint8_t* s = symbol::spelling(int32_t(first.data2), &n);
    return n == 6 && std::memcmp(s, "global", 6) == 0;
}

struct Rebinder {
    NodeId global = context::global();
    NodeId snap;
    // Nodes visited, indexed by node id (ids are dense: a bit per node is
    // smaller and faster than hashing each one).
    std::vector<bool> seen;
    std::vector<bool> seen_values;

    static bool first_visit(std::vector<bool>& visited, NodeId node) {
        if (node >= visited.size()) visited.resize(std::max<size_t>(size_t(node) + 1, visited.size() * 2));
        if (visited[node]) return false;
        visited[node] = true;
        return true;
    }

    // The snapshot's index for each symbol id, looked up once (by alias, so
    // every case variant finds the same word). Entries hold index + 2 (0:
    // not looked up yet).
    std::vector<int32_t> by_symbol;

    int32_t snapshot_index(uint32_t symbol) {
        if (symbol >= by_symbol.size()) by_symbol.resize(std::max<size_t>(symbol + 1, by_symbol.size() * 2));
        int32_t& known = by_symbol[symbol];
        if (!known) known = context::find_word(snap, int32_t(symbol), true) + 2;
        return known - 2;
    }

    void word(Cell& w) {
        if (w.data1 != global) return;
        int32_t index = snapshot_index(w.data2);
        if (index < 0) return;
        w.data1 = snap;
        w.data3 = uint32_t(index);
    }

    // Words and get-words of the block and of every block, paren and path in
    // it, and the first word of each path; a block marked #global keeps its
    // binding (its words are looked up when it runs). Nothing here allocates
    // series: the buffer stays where it is for the walk.
    void block(NodeId node) {
        if (!first_visit(seen, node)) return;
        code::written(node);
        SeriesBuffer* b = memory::buffer_of(node);
        for (Cell* c = b->cells(); c < b->cells_tail(); ++c) {
            switch (type_of(*c)) {
            case TYPE_WORD:
            case TYPE_GET_WORD:
                word(*c);
                break;
            case TYPE_PATH:
            case TYPE_GET_PATH:
            case TYPE_SET_PATH:
            case TYPE_LIT_PATH: {
                NodeId p = cell_node(*c);
                SeriesBuffer* pb = memory::buffer_of(p);
                if (pb->cell_count() > 0) {
                    code::written(p);
                    Cell* head = pb->cells();
                    if (type_of(*head) == TYPE_WORD || type_of(*head) == TYPE_GET_WORD) word(*head);
                }
                block(p);
                break;
            }
            case TYPE_BLOCK:
            case TYPE_PAREN:
                if (!global_marked(*c)) block(cell_node(*c));
                break;
            default:
                break;
            }
        }
    }

    // A library function's body; an object's fields, nested objects included;
    // the values of a block held by a word or a field (the view engine's list
    // of global event functions holds functions no word names).
    void value(const Cell& v) {
        if (type_of(v) == TYPE_FUNCTION && (v.header & interpreter::FLAG_SYSTEM)) {
            const Cell& body = memory::buffer_of(v.data3)->cells()[0];
            if (type_of(body) == TYPE_BLOCK) block(cell_node(body));
        } else if (type_of(v) == TYPE_OBJECT) {
            NodeId ctx = v.data1;
            if (!first_visit(seen, ctx)) return;
            uint32_t n = context::word_count(ctx);
            for (uint32_t i = 0; i < n; ++i) value(context::values_of(*context::cell_of(ctx))[i]);
        } else if (type_of(v) == TYPE_BLOCK) {
            NodeId node = cell_node(v);
            if (!first_visit(seen_values, node)) return;
            int32_t n = int32_t(memory::buffer_of(node)->cell_count());
            for (int32_t i = 0; i < n; ++i) value(memory::buffer_of(node)->cells()[i]);
        }
    }
};

void insulate() {
    Rebinder rebinder;
    rebinder.snap = take_snapshot();
    NodeId global = context::global();
    uint32_t n = context::word_count(global);
    for (uint32_t i = 0; i < n; ++i) rebinder.value(context::values_of(*context::cell_of(global))[i]);
}

// A script file runs as user code: do-file's body (and so the script's code
// it evaluates) is interpreted, not library code, once the insulation has
// rebound the body. Both copies of the value, the global word's and the
// snapshot's, lose the library flag.
void make_do_file_interpreted() {
    for (NodeId ctx : {context::global(), snapshot_holder->data1}) {
        int32_t index = context::find_word(ctx, symbol::make("do-file"), true);
        if (index < 0) continue;
        Cell& v = context::values_of(*context::cell_of(ctx))[index];
        if (type_of(v) == TYPE_FUNCTION) v.header &= ~interpreter::FLAG_SYSTEM;
    }
}

// The library up to its BUILT_STEP, then insulated: what the boot heap image
// holds.
void build_environment(bool image) {
    evaluate_library_unplanned(image, 0, built_piece());
    insulate();
    make_do_file_interpreted();
}

// Whether the boot heap image holds the environment this process would
// build: it holds the terminal platform's, and KEL_VIEW=record asks for the
// recording platform's.
bool heap_image_applies() {
    const char* view = std::getenv("KEL_VIEW");
    return kel_boot_heap_size > 0 && !(view && std::strcmp(view, "record") == 0);
}

// Puts back the environment the boot heap image holds, over the heap
// start_runtime left, and sets again the C++ state its statements set;
// false when the image was written over another heap (nothing changed
// then). A damaged image ends the process as a damaged KELBIN image does:
// the executable itself is damaged.
bool restore_built() {
    std::span<const uint8_t> extra;
    if (!heap_image_applies()) return false;
    switch (heap_image::restore(kel_boot_heap, size_t(kel_boot_heap_size), &extra)) {
    case heap_image::Restored::done:
        break;
    case heap_image::Restored::other_heap:
        return false;
    case heap_image::Restored::damaged:
        std::fflush(stdout);
        std::printf("Error: boot heap image corrupted!\n");
        std::fflush(stdout);
        end_process(exit_status::UNCAUGHT_ERROR);
    }
    BuiltState built;
    if (extra.size() != sizeof built) internal_fault();
    std::memcpy(&built, extra.data(), sizeof built);
    roots::reattach_literal_block(roots::root_cell(built.literal_block));
    roots::set_literal_base(built.literal_base);
    object::set_last_class_id(built.last_class_id);
    heap_parts::attach(built.parts);
    snapshot_holder = roots::root_cell(built.snapshot_holder);
    natives::reattach_registered();
    routines::give_spec_blocks(*roots::get_root(image_texts()));
    for (int i = 0, built = built_piece(); i < built; ++i) {
        const char* step = library::pieces[i].step;
        if (step[0] && !library::attach_step(step)) internal_fault();
    }
    return true;
}

// Calls the library function with the arguments, its frame named `name`;
// the arguments leave the stack again.
Cell call_library(const Cell& fn_cell, const char* name, std::initializer_list<Cell> args) {
    Cell fn = fn_cell;
    Rooted keep(fn);
    stack::Mark mark;
    for (const Cell& arg : args) stack::push(arg);
    Cell result = interpreter::call_function(fn, mark.base(), int32_t(args.size()), word::make(symbol::make(name)));
    return result;
}

// `do` of a file! or url!: the library's do-file as the snapshot holds it,
// with no trace callback. Called from library code too, the script still
// runs as user code.
void do_file(Cell* out, const Cell& file, const Cell& args) {
    interpreter::FramesMarked interpreted(stack::FRAME_INTERP);
    *out = call_library(insulated("do-file"), "do-file", {file, make_none(), args});
}

// `stats/show`: the library's show-memory-stats as the snapshot holds it,
// with the block of figures the native collected.
void show_memory_stats(const Cell& stats) {
    Cell fn = insulated("show-memory-stats");
    if (type_of(fn) != TYPE_FUNCTION) fire(ErrorId::internal_not_done);
    (void)call_library(fn, "show-memory-stats", {stats});
}

// The clipboard's reading of a local path: the library's to-kel-file as the
// snapshot holds it.
void to_kel_file(Cell* out, const Cell& path) { *out = call_library(insulated("to-kel-file"), "to-kel-file", {path}); }

// Library objects as the library made them, so that a script that sets the
// global words `preprocessor` or `url-parser` does not change what do/expand
// or a URL's port runs.
Cell* preprocessor_holder = nullptr;
Cell* url_parser_holder = nullptr;

// The function in the field of the held object.
Cell held_function(const Cell* holder, const char* field) {
    if (!holder || type_of(*holder) != TYPE_OBJECT) fire(ErrorId::internal_not_done);
    return object::field_value(*holder, {symbol::make(field)});
}

// do/expand: the preprocessor's `expand` with the block, no job and /clean
// off; the block is expanded in place.
void expand(const Cell& block) {
    (void)call_library(held_function(preprocessor_holder, "expand"), "expand", {block, make_none()});
}

// The URL parser's parse-url without /throw-error: the component object, or
// none for a URL it refuses.
void parse_url(Cell* out, const Cell& url) {
    *out = call_library(held_function(url_parser_holder, "parse-url"), "parse-url", {url});
}

[[noreturn]] void launch() {
    Cell console = *context::get(word::make(symbol::make("cli-console-ctx")));
    Rooted keep(console);
    if (type_of(console) != TYPE_OBJECT) system_quit(exit_status::NORMAL, 0);
    Cell name = word::make(symbol::make("launch"));
    Cell fn = object::field_value(console, {int32_t(name.data2)});
    Rooted keep_fn(fn);
    // The launch itself runs once: the script or the console's commands get
    // plans again (`_do-code`).
    plans::Off plans_off;
    (void)interpreter::call_function(fn, nullptr, 0, name);
    system_quit(exit_status::NORMAL, 0);
}

}  // namespace

int64_t now_ns() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

Times& times() { return split; }

Image embedded_image() { return Image{kel_boot_image, size_t(kel_boot_image_size)}; }

Cell insulated(const char* word) {
    if (!snapshot_holder) return make_none();
    NodeId snap = snapshot_holder->data1;
    int32_t index = context::find_word(snap, symbol::make(word), true);
    if (index < 0) return make_none();
    return context::values_of(*context::cell_of(snap))[index];
}

NodeId insulation_snapshot() { return snapshot_holder ? snapshot_holder->data1 : 0; }

void build() { build(embedded_image()); }

void build(const Image& image) {
    static bool built = false;
    if (built) return;
    built = true;
    uint64_t scans = lexer::runs();
    // The embedded image's environment as built, when its heap image fits;
    // else the KELBIN image's blocks, or the source path.
    bool restored = false;
    if (image.size > 0) {
        int64_t start = now_ns();
        restored = image.data == kel_boot_image && restore_built();
        if (!restored) {
            heap_parts::build();
            load_image(image);
        }
        split.decode += now_ns() - start;
    } else {
        // What the image's set records replace, spec texts lexed: timed as
        // the source path's lexing.
        int64_t start = now_ns();
        heap_parts::build();
        make_type_words();
        natives::make_words();
        actions::make_words();
        split.lex += now_ns() - start;
    }
    if (!restored) build_environment(image.size > 0);
    // What depends on the running process.
    evaluate_library_unplanned(image.size > 0, built_piece(), library::piece_count);
    natives::services().do_file = do_file;
    natives::services().show_memory_stats = show_memory_stats;
    clipboard::services().to_kel_file = to_kel_file;
    preprocessor_holder = roots::append(*context::get(word::make(symbol::make("preprocessor"))));
    natives::services().expand = expand;
    url_parser_holder = roots::append(*context::get(word::make(symbol::make("url-parser"))));
    url::services().parse_url = parse_url;
    split.scans = lexer::runs() - scans;
}

std::vector<uint8_t> make_heap_image(const Image& image) {
    heap_image::Fingerprint start = heap_parts::core_fingerprint();
    heap_parts::build();
    load_image(image);
    build_environment(true);
    // The blocks of the statements that ran are garbage now, but for what
    // their values hold.
    for (int64_t i = 0; i < texts_before(built_piece()); ++i) *roots::get_root(i) = make_none();
    BuiltState state;
    state.literal_block = roots::index_of(roots::literal_block_cell());
    state.snapshot_holder = roots::index_of(snapshot_holder);
    state.literal_base = roots::literal_base();
    state.last_class_id = object::last_class_id();
    state.parts = heap_parts::save();
    NodeId skip[] = {stack::state.block};
    return heap_image::write(start, skip, {reinterpret_cast<const uint8_t*>(&state), sizeof state});
}

std::vector<uint8_t> make_image() {
    make_type_words();
    natives::make_words();
    actions::make_words();
    kelbin::ImageWriter image;
    auto set = [&](Cell word, const Cell& value) {
        set_type(word, TYPE_SET_WORD);
        image.set(word, value);
    };
    for (uint32_t t = 2; t <= TYPE_EVENT; ++t) set(type_word(t), datatype::make(t));
    set(any_type_word(), any_type());
    for (int a = 1; a <= native::ACTION_TABLE_COUNT; ++a)
        if (const Cell* v = natives::registered(TYPE_ACTION, a))
            set(context::add_global(symbol::make(actions::action_name(a)), false, true), *v);
    for (int n = 1; n <= natives::TABLE_SIZE; ++n)
        if (const Cell* v = natives::registered(TYPE_NATIVE, n))
            set(context::add_global(symbol::make(natives::describe(n).word), false, true), *v);
    for (int i = 0; i < library::piece_count; ++i) {
        const library::Piece& piece = library::pieces[i];
        if (!piece.text) continue;
        stack::Mark mark;
        Cell* block = stack::push(make_none());
        lexer::scan(block, piece.text, piece.size, lexer::Options{});
        image.value(*block);
    }
    // The last literal: the routines' spec texts and their blocks.
    stack::Mark mark;
    Cell* pairs = block::push_only(1);
    for (const char* text : library::routine_spec_texts()) {
        Cell* s = library::push_utf8(text);
        block::append_cell(*pairs, *s);
        Cell* spec = stack::push(make_none());
        lexer::scan(spec, reinterpret_cast<const uint8_t*>(text), int64_t(std::strlen(text)), lexer::Options{});
        block::append_cell(*pairs, *spec);
    }
    image.value(*pairs);
    return image.finish();
}

void run() {
    {
        // Until the environment is whole no error can be made or reported:
        // memory refused meanwhile ends kel with status 94.
        memory::RefusalsEndProcess starting;
        build();
    }
    memory::begin_stress();
    if (std::getenv("KEL_BOOT_TIMES"))
        std::fprintf(stderr,
                     "runtime start %.3f ms, image decode %.3f ms, library evaluation %.3f ms, library lex %.3f ms, "
                     "texts lexed %llu\n",
                     double(split.runtime) / 1e6, double(split.decode) / 1e6, double(split.eval) / 1e6,
                     double(split.lex) / 1e6, static_cast<unsigned long long>(split.scans));
    launch();
}

}  // namespace kel::boot
