// error!: the catalog and prototype objects, making errors, the report,
// mold and comparison.
#include "runtime/datatypes/error.h"

#include "runtime/evaluator/call-stack.h"

#include <cstring>
#include <iterator>

#include "runtime/core/fire.h"
#include "runtime/core/system.h"
#include "runtime/datatypes/actions.h"
#include "runtime/datatypes/block.h"
#include "runtime/datatypes/context.h"
#include "runtime/datatypes/object.h"
#include "runtime/datatypes/runtime-words.h"
#include "runtime/datatypes/series-repeat.h"
#include "runtime/datatypes/string.h"
#include "runtime/datatypes/symbol.h"
#include "runtime/datatypes/word.h"
#include "runtime/hashing/symbol-table.h"
#include "runtime/memory/cycle-guard.h"
#include "runtime/memory/heap-parts.h"
#include "runtime/memory/kept-error-in-flight.h"
#include "runtime/memory/roots.h"
#include "runtime/memory/stack.h"
#include "runtime/platform/console.h"

namespace kel::error {

namespace {

Cell* catalog_cell = nullptr;
Cell* prototype_cell = nullptr;

const char* const field_names[FIELD_COUNT] = {"code", "type", "id",    "arg1",  "arg2",
                                              "arg3", "near", "where", "stack", "files"};

// The internal/no-memory error made ahead (see take_ready); none when none
// is ready.
Cell* ready_cell = nullptr;

// A string made ahead for a report whose own string memory refuses: an
// uncaught no-memory at the edge of memory is still reported (none when
// none is ready).
Cell* report_text_cell = nullptr;

// system/state, once the boot environment has installed it (none before).
Cell* state_cell = nullptr;

// system/state/stack-trace as the Stack line and try/keep read it: 1 until
// system/state exists; anything but an integer reads as 0 (no Stack line).
int32_t stack_trace() {
    if (!state_cell || type_of(*state_cell) != TYPE_OBJECT) return 1;
    Cell depth = object::field_value(*state_cell, {"stack-trace"});
    return type_of(depth) == TYPE_INTEGER ? cell_integer(depth) : 0;
}

NodeId ctx_of(const Cell& obj) { return obj.data1; }

// Whether the error made ahead is being handled now (ReadyInHand): a
// no-memory raised meanwhile must not take it, which would write its own
// place over the one handled.
bool ready_in_hand = false;

// While it lives, the error given is being handled (its stack captured, its
// report formed): when it is the no-memory error made ahead, take_ready
// hands it to no other raise.
class ReadyInHand {
public:
    explicit ReadyInHand(const Cell& err) : saved_(ready_in_hand) {
        if (ready_cell && type_of(err) == TYPE_ERROR && type_of(*ready_cell) == TYPE_ERROR &&
            ctx_of(err) == ctx_of(*ready_cell))
            ready_in_hand = true;
    }
    ~ReadyInHand() { ready_in_hand = saved_; }
    ReadyInHand(const ReadyInHand&) = delete;
    ReadyInHand& operator=(const ReadyInHand&) = delete;

private:
    bool saved_;
};

// Runs body; when it raises an error, the error in flight and the height
// up to which the call records stay kept for a Stack line are put back as
// they were: the error being handled stays the one in flight. Answers
// whether body ended normally.
template <class Body>
bool ran_whole(Body&& body) {
    KeptErrorInFlight kept;
    uint32_t kept_calls = stack::calls.kept;
    if (!catch_error(body)) return true;
    kept.put_back();
    stack::calls.kept = kept_calls;
    return false;
}

Cell global(const char* name) { return word::make(symbol::make(name)); }

// A field of an object by position.
Cell field_at(const Cell& obj, uint32_t i) { return context::values_of(*context::cell_of(ctx_of(obj)))[i]; }
Cell word_at(const Cell& obj, uint32_t i) { return context::word_at(ctx_of(obj), int32_t(i)); }

// A string made from a C string, on the argument stack.
Cell* push_text(const char* text) {
    Cell* s = stack::push(make_none());
    string::ks_make_at(*s, int32_t(std::strlen(text)));
    string::append_c_string(*s, text);
    return s;
}

// The template value of a catalog entry.
Cell template_of(const ErrorIdInfo& info) {
    switch (info.kind) {
    case TemplateKind::text:
        return *push_text(info.items[0].text);
    case TemplateKind::word:
        return global(info.items[0].text);
    case TemplateKind::block: {
        Cell* blk = stack::push(make_none());
        block::make_at(*blk, info.item_count);
        blk->header = TYPE_BLOCK;
        for (uint8_t i = 0; i < info.item_count; ++i) {
            const TemplateItem& item = info.items[i];
            stack::Mark mark;
            Cell v = item.kind == TemplateItemKind::text ? *push_text(item.text) : global(item.text);
            if (item.kind == TemplateItemKind::get_word) v.header = TYPE_GET_WORD;
            block::append_cell(*blk, v);
        }
        return *blk;
    }
    }
    return make_none();
}

// An object of the fields given as (name, value) pairs, set in order.
void add_field(Cell& obj, const char* name, const Cell& value) {
    context::add_or_set(ctx_of(obj), symbol::make(name), value);
}

void build_catalog() {
    stack::Mark mark;
    Cell* errors = stack::push(make_none());
    object::make_at(*errors, 10);
    errors->data2 = uint32_t(object::new_class_id());
    for (int c = 0; c < 10; ++c) {
        const ErrorCategoryInfo& info = error_categories[c];
        Cell* category = stack::push(make_none());
        object::make_at(*category, uint32_t(info.id_count) + 2);
        category->data2 = uint32_t(object::new_class_id());
        object::store_owner(*category);
        add_field(*category, "code", make_integer(c * 100));
        add_field(*category, "type", *push_text(info.type_text));
        for (uint8_t i = 0; i < info.id_count; ++i) add_field(*category, info.ids[i].word, template_of(info.ids[i]));
        add_field(*errors, info.word, *category);
    }
    object::store_owner(*errors);
    catalog_cell = roots::append(*errors);
    Cell* proto = stack::push(make_none());
    object::make_at(*proto, FIELD_COUNT);
    proto->data2 = uint32_t(object::new_class_id());
    for (const char* name : field_names) add_field(*proto, name, make_none());
    object::store_owner(*proto);
    prototype_cell = roots::append(*proto);
}

// The category object of a type word (case-insensitive), its position, or
// none and -1. A script may set a category to anything: one that is no
// object is no category.
Cell category_of(int32_t type_symbol, int32_t* position) {
    int32_t i = object::find_field(*catalog_cell, type_symbol);
    Cell category = i < 0 ? make_none() : field_at(*catalog_cell, uint32_t(i));
    if (type_of(category) != TYPE_OBJECT) i = -1;
    if (position) *position = i;
    return i < 0 ? make_none() : category;
}

// The position of an id's template in its category, the category looked up
// by the type word (both case-insensitive) and stored in `category`; -1 when
// the catalog holds no such category or the category no such id.
int32_t entry_of(const Cell& type, const Cell& id, Cell* category) {
    int32_t c = -1;
    *category = type_of(type) == TYPE_WORD ? category_of(int32_t(type.data2), &c) : make_none();
    if (c < 0 || type_of(id) != TYPE_WORD) return -1;
    int32_t p = object::find_field(*category, int32_t(id.data2));
    return p < 2 ? -1 : p;
}

// The word of an identity the catalog lacks: the type when it names no
// category, else the id.
Cell missing_word(const Cell& type, const Cell& id) {
    int32_t c = -1;
    if (type_of(type) == TYPE_WORD) category_of(int32_t(type.data2), &c);
    return c < 0 ? type : id;
}

[[noreturn]] void invalid_spec_field(words::Word which) {
    fire(ErrorId::script_invalid_spec_field, {words::word(which)});
}

// Sets code from the category and id positions.
// (identity_code forms the same number.)
void set_code(const Cell& err, int32_t category, int32_t position) {
    set_field(err, CODE, make_integer(category * 100 + position - 2));
}

// type and id name a category and one of its ids (case-insensitive); sets
// code. Otherwise raises invalid-spec-field with `type` or `id`.
void check_identity(const Cell& err) {
    Cell type = field(err, TYPE);
    Cell id = field(err, ID);
    int32_t code = identity_code(type, id);
    if (code < 0) {
        // Name the field at fault: the type when it names no category.
        int32_t c = -1;
        if (type_of(type) == TYPE_WORD) category_of(int32_t(type.data2), &c);
        invalid_spec_field(c < 0 ? words::Word::type : words::Word::id);
    }
    set_field(err, CODE, make_integer(code));
}

void make_from_code(const Cell& err, const Cell& spec) {
    int32_t n = cell_integer(spec);
    set_field(err, CODE, spec);
    if (n < 0 || n / 100 >= 10) fire(ErrorId::script_out_of_range, {spec});
    int32_t c = n / 100;
    Cell type = word_at(*catalog_cell, uint32_t(c));
    type.header = TYPE_WORD;
    set_field(err, TYPE, type);
    Cell category = field_at(*catalog_cell, uint32_t(c));
    uint32_t p = uint32_t(n % 100) + 2;
    if (type_of(category) != TYPE_OBJECT || p >= object::field_count(category))
        fire(ErrorId::script_out_of_range, {spec});
    Cell id = word_at(category, p);
    id.header = TYPE_WORD;
    set_field(err, ID, id);
}

void make_from_words(const Cell& err, const Cell& spec) {
    int32_t length = block::ks_length(spec);
    const Cell first = block::ks_abs_at(spec, int32_t(spec.data1))[0];
    int32_t c = -1;
    Cell category = category_of(int32_t(first.data2), &c);
    if (c < 0) invalid_spec_field(words::Word::type);
    set_field(err, TYPE, first);
    if (length < 2) invalid_spec_field(words::Word::id);
    const Cell second = block::ks_abs_at(spec, int32_t(spec.data1))[1];
    if (type_of(second) != TYPE_WORD) fire(ErrorId::script_invalid_arg, {second});
    int32_t p = object::find_field(category, int32_t(second.data2));
    if (p < 2) invalid_spec_field(words::Word::id);
    set_field(err, ID, second);
    set_code(err, c, p);
}

// Appends a value formed or molded (/flat) within a budget; answers the
// budget less the units written.
int64_t append_value(const Cell& buffer, const Cell& value, bool formed, int64_t budget, bool only) {
    if (formed) return actions::form(value, buffer, true, budget);
    MoldOptions o;
    o.flat = true;
    o.only = only;
    o.part = true;
    o.limit = budget;
    return actions::mold(value, buffer, o);
}

int64_t units_of(const Cell& buffer) {
    SeriesBuffer* b = string::buffer(buffer);
    return int64_t(b->used() / b->unit());
}

int64_t append_text(const Cell& buffer, const char* text, int64_t limit) {
    string::append_c_string(buffer, text);
    return limit - int64_t(std::strlen(text));
}

// The built-in catalog entry of the error's code when its type and id are
// that entry's words; nullptr otherwise.
const ErrorIdInfo* builtin_entry(const Cell& err) {
    Cell code = field(err, CODE);
    if (type_of(code) != TYPE_INTEGER || cell_integer(code) < 0 || cell_integer(code) > 0xFFFF) return nullptr;
    const ErrorIdInfo* info = error_id_info(ErrorId(uint16_t(cell_integer(code))));
    if (!info) return nullptr;
    Cell type = field(err, TYPE), id = field(err, ID);
    if (type_of(type) != TYPE_WORD || type_of(id) != TYPE_WORD) return nullptr;
    bool same = symbol::resolve(int32_t(type.data2)) ==
            symbol::resolve(int32_t(global(error_categories[uint16_t(info->id) / 100].word).data2)) &&
        symbol::resolve(int32_t(id.data2)) == symbol::resolve(int32_t(global(info->word).data2));
    return same ? info : nullptr;
}

// Turns the error into internal/invalid-error whose argument is `what`.
void make_invalid(const Cell& err, const Cell& what) {
    set_field(err, ARG1, what);
    set_field(err, TYPE, words::word(words::Word::internal));
    set_field(err, ID, words::word(words::Word::invalid_error));
}

int64_t reduce_template(const Cell& tmpl, const Cell& buffer, const Cell& err, int64_t limit) {
    Cell blk = tmpl;
    Rooted keep(blk);
    bool syntax = symbol::resolve(int32_t(field(err, TYPE).data2)) ==
        symbol::resolve(int32_t(words::word(words::Word::syntax).data2));
    int32_t length = block::ks_length(blk);
    for (int32_t i = 0; i < length; ++i) {
        Cell item = block::ks_abs_at(blk, int32_t(blk.data1) + i)[0];
        uint32_t t = type_of(item);
        if (t == TYPE_STRING) {
            int64_t before = units_of(buffer);
            string::copy_into(buffer, item, -1, true);
            limit -= units_of(buffer) - before;
        } else if (t == TYPE_WORD || t == TYPE_GET_WORD) {
            Cell value = object::field_value(err, {int32_t(item.data2)});
            int64_t before = units_of(buffer);
            append_value(buffer, value, syntax, 80, false);
            limit -= units_of(buffer) - before;
        }
        if (i + 1 < length) limit = append_text(buffer, " ", limit);
    }
    return limit;
}

int64_t error_mold(Cell value, Cell buffer, const MoldOptions& options) {
    int64_t limit = options.limit;
    if (cycle_guard::detect(value, buffer, limit, true)) return limit;
    if (!options.only) limit = append_text(buffer, "make error! [", limit);
    MoldOptions o = options;
    o.limit = limit;
    limit = object::form_fields(value, buffer, o, true, options.indent + 1, true);
    if (options.indent > 0) limit = mold_indent(buffer, options.indent, limit);
    if (!options.only) limit = append_text(buffer, "]", limit);
    return limit;
}

}  // namespace

const Cell& catalog() { return *catalog_cell; }
const Cell& prototype() { return *prototype_cell; }

Cell field(const Cell& err, Field f) { return field_at(err, f); }
void set_field(const Cell& err, Field f, const Cell& value) {
    context::values_of(*context::cell_of(ctx_of(err)))[f] = value;
}

ErrorId id_of(const Cell& err) { return ErrorId(uint16_t(cell_integer(field(err, CODE)))); }

uint32_t hash_key(const Cell& err) {
    if (context::word_count(ctx_of(err)) <= ID) return 0;
    Cell id = field(err, ID);
    return word::is_any_word(type_of(id)) ? uint32_t(symbol::resolve(word::symbol_of(id))) : 0;
}

void set_where(const Cell& err, const Cell& value) {
    if (type_of(field(err, WHERE)) == TYPE_NONE) set_field(err, WHERE, value);
}

Cell install_state(const Cell& state) {
    if (!state_cell) state_cell = roots::append(make_none());
    Cell previous = *state_cell;
    *state_cell = state;
    return previous;
}

void capture_stack(const Cell& err_cell) {
    Cell err = err_cell;
    if (type_of(err) != TYPE_ERROR) return;
    Cell at = field(err, STACK);
    if (type_of(at) != TYPE_INTEGER || cell_integer(at) < 0) return;
    Rooted keep(err);
    ReadyInHand in_hand(err);
    stack::Mark mark;
    // Memory refused on the way ends the capture with what it has (the
    // block of the words collected so far, or none), never the error.
    Cell* calls = stack::push(make_none());
    ran_whole([&] {
        block::make_at(*calls, 20);
        calls->header = TYPE_BLOCK;
        int32_t depth = stack_trace();
        stack::collect_call_words(depth > 0 ? depth : 1, *calls, uint32_t(cell_integer(at)));
    });
    set_field(err, STACK, type_of(*calls) == TYPE_BLOCK ? *calls : make_none());
    // The scripts being run (do of a file), innermost last.
    ran_whole([&] {
        Cell files = object::field_value(state_cell ? *state_cell : make_none(), {"source-files"});
        if (type_of(files) == TYPE_BLOCK && !block::ks_tail_q(files))
            set_field(err, FILES, *block::push_copy(files, false, false));
    });
}

Cell call_arg_word(int n) {
    Cell w = stack::call_arg_word(n);
    return type_of(w) == TYPE_WORD ? w : words::word(words::Word::anon);
}

namespace {

// Whether the prototype holds no function: a copy of its values needs no
// function bound again to the copy.
bool prototype_plain() {
    const Cell* values = context::values_of(*context::cell_of(ctx_of(*prototype_cell)));
    bool function = false;
#pragma GCC unroll 10
    for (uint32_t i = 0; i < FIELD_COUNT; ++i) function |= type_of(values[i]) == TYPE_FUNCTION;
    return !function;
}

// The prototype's copy, typed as an error of its own. The prototype's
// context shares its word table from the first copy on; while it has its
// ten fields and holds no function, the copy is that table and a copy of
// the values, as object::clone makes it.
void clone_prototype(Cell* err) {
    NodeId proto = ctx_of(*prototype_cell);
    NodeId ctx = context::word_count(proto) == FIELD_COUNT && prototype_plain() ? context::copy_sharing(proto) : 0;
    if (ctx) {
        *err = Cell{TYPE_ERROR, ctx, uint32_t(object::ERROR_CLASS_ID), 0};
        object::store_owner(*err);
        return;
    }
    // The prototype has no change handlers: its copy keeps none.
    object::clone(err, *prototype_cell, false, nullptr, false);
    err->header = TYPE_ERROR;
    err->data2 = uint32_t(object::ERROR_CLASS_ID);
    err->data3 = 0;
    object::store_owner(*err);
}

// near: where the error is made, the expression being evaluated. A raise
// sets only where and stack, so an error raised again keeps the place it
// was made at. (A paren is evaluated as a block: its position is a near
// too.)
void set_near(const Cell& err) {
    if (object::evaluator_services().position) {
        const Cell& at = object::evaluator_services().position();
        if (type_of(at) == TYPE_BLOCK || type_of(at) == TYPE_PAREN) set_field(err, NEAR, at);
    }
}

}  // namespace

namespace {

// The identity identity_code found last: the symbols of its words, the
// category's position in the catalog and the id's in the category. Only a
// guess, taken when the catalog's word at that position and the category's
// word at that one have those very symbols: an object holds one word per
// canonical symbol, so the search would find them there.
struct IdentityGuess {
    uint32_t type = 0, id = 0;
    int32_t category = -1, position = -1;
} identity_guess;

// Whether the object's word at position i has the symbol.
bool word_is(const Cell& obj, int32_t i, uint32_t symbol) {
    const SeriesBuffer* words = hashtable::get_ctx_words(*context::cell_of(ctx_of(obj)));
    return uint32_t(i) < words->cell_count() && words->cells()[i].data2 == symbol;
}

bool guess_holds(const Cell& type, const Cell& id) {
    const IdentityGuess& g = identity_guess;
    if (type.data2 != g.type || id.data2 != g.id || g.category < 0 || !word_is(*catalog_cell, g.category, g.type))
        return false;
    Cell category = field_at(*catalog_cell, uint32_t(g.category));
    return type_of(category) == TYPE_OBJECT && word_is(category, g.position, g.id);
}

}  // namespace

int32_t identity_code(const Cell& type, const Cell& id) {
    if (type_of(type) != TYPE_WORD || type_of(id) != TYPE_WORD) return -1;
    if (guess_holds(type, id)) return identity_guess.category * 100 + identity_guess.position - 2;
    int32_t c = -1;
    Cell category = category_of(int32_t(type.data2), &c);
    if (c < 0) return -1;
    int32_t p = object::find_field(category, int32_t(id.data2));
    if (p < 2) return -1;
    if (type_of(category) == TYPE_OBJECT) identity_guess = IdentityGuess{type.data2, id.data2, c, p};
    return c * 100 + p - 2;
}

Cell* make_identified(int32_t code, const Cell& type, const Cell& id, const Cell* args, int32_t assigned) {
    Cell* err = stack::push(make_none());
    clone_prototype(err);
    NodeId ctx = ctx_of(*err);
    Cell* values = context::values_of(*context::cell_of(ctx));
    const Cell stored[5] = {type, id, args[0], args[1], args[2]};
    uint32_t n = assigned < 0 ? 0 : assigned > 5 ? 5 : uint32_t(assigned);
    for (uint32_t i = 0; i < n; ++i) values[TYPE + i] = stored[i];
    static_assert(ARG3 < context::MAX_SHARED_WORDS);
    context::cell_of(ctx)->data3 |= ((1u << n) - 1) << TYPE;  // the changed flags of those stored
    if (n < 5) return err;
    values[CODE] = make_integer(code);
    set_near(*err);
    return err;
}

static void make(Cell* out, Cell* proto, Cell* spec_cell, uint32_t) {
    (void)proto;
    stack::Mark mark;
    Cell spec = *spec_cell;
    Rooted keep(spec);
    if (type_of(spec) == TYPE_STRING) {
        Cell message = spec;
        Cell* err = create_from_words(words::word(words::Word::user), global("message"), &message, 1);
        *out = *err;
        return;
    }
    uint32_t t = type_of(spec);
    if (t != TYPE_INTEGER && t != TYPE_BLOCK) fire(ErrorId::script_bad_make_arg, {datatype::make(TYPE_ERROR), spec});
    Cell* err = stack::push(make_none());
    clone_prototype(err);
    if (t == TYPE_INTEGER) {
        make_from_code(*err, spec);
    } else {
        Cell first = block::ks_length(spec) > 0 ? block::ks_abs_at(spec, int32_t(spec.data1))[0] : make_none();
        if (type_of(first) == TYPE_WORD) {
            make_from_words(*err, spec);
        } else if (type_of(first) == TYPE_SET_WORD) {
            context::bind(spec, ctx_of(*err), true);
            if (object::evaluator_services().evaluate) object::evaluator_services().evaluate(spec);
            check_identity(*err);
        } else {
            fire(ErrorId::internal_invalid_error);
        }
    }
    set_near(*err);
    *out = *err;
}

Cell* create_from_words(const Cell& category, const Cell& id, const Cell* args, int count) {
    Cell* spec = stack::push(make_none());
    block::make_at(*spec, 2);
    spec->header = TYPE_BLOCK;
    block::append_cell(*spec, category);
    block::append_cell(*spec, id);
    Cell* err = stack::push(make_none());
    Cell proto = datatype::make(TYPE_ERROR);
    actions::make(err, &proto, spec);
    for (int i = 0; i < count && i < 3; ++i) set_field(*err, Field(ARG1 + i), args[i]);
    *spec = *err;
    stack::pop(1);
    return spec;
}

namespace {

// The words create gives an error's type and id, kept by code for the run
// (a run is a generation: one begins when the error module installs its
// services, and words kept in an earlier one are made again): each is the
// global word of its catalog name, and the global context's words keep
// their index, so the first error of an id makes them and the later ones
// copy them.
struct IdWords {
    Cell type{};
    Cell id{};
    uint32_t generation = 0;
};
IdWords id_words[1000];
uint32_t words_generation = 1;  // an entry of generation 0 was never made

// The catalog as create_from_words reads it: the category's word at its
// position in the catalog and the id's word at its position in the
// category, as the code numbers them (a catalog a script changed is read
// by name).
bool catalogued_at(uint32_t code, const IdWords& w) {
    uint32_t c = code / 100, p = code % 100 + 2;
    if (!word_is(*catalog_cell, int32_t(c), w.type.data2)) return false;
    Cell category = field_at(*catalog_cell, c);
    return type_of(category) == TYPE_OBJECT && word_is(category, int32_t(p), w.id.data2);
}

// What create_from_words makes of two words that name an entry of the
// catalog, without the spec block it reads them from: the prototype's copy,
// its identity, its near, its arguments.
Cell* make_with(int32_t code, const Cell& type, const Cell& id, const Cell* args, int count) {
    Cell* err = stack::push(make_none());
    clone_prototype(err);
    set_field(*err, TYPE, type);
    set_field(*err, ID, id);
    set_field(*err, CODE, make_integer(code));
    set_near(*err);
    for (int i = 0; i < count && i < 3; ++i) set_field(*err, Field(ARG1 + i), args[i]);
    return err;
}

// An error of the runtime's own when a script changed the catalog: its
// words looked up by name. This never raises (every error the runtime
// raises is made here, so raising would only come back): where the
// catalog no longer holds the entry (the category gone or no object, the
// id gone) the error is internal/invalid-error naming the missing word in
// arg1, as its report would make it; and where the internal category is
// unusable too, the error of the code's built-in entry.
Cell* create_by_name(uint32_t code, const Cell& type, const Cell& id, const Cell* args, int count) {
    int32_t found = identity_code(type, id);
    if (found >= 0) return make_with(found, type, id, args, count);
    Cell missing = missing_word(type, id);
    Cell internal = words::word(words::Word::internal);
    Cell invalid = words::word(words::Word::invalid_error);
    int32_t invalid_code = identity_code(internal, invalid);
    if (invalid_code < 0) return make_with(int32_t(code), type, id, args, count);
    Cell* err = make_with(invalid_code, internal, invalid, args, count);
    set_field(*err, ARG1, missing);
    return err;
}

}  // namespace

Cell* create(ErrorId id, const Cell* args, int count) {
    const ErrorCategoryInfo& category = error_categories[uint16_t(id) / 100];
    const char* id_word = error_id_word(id);
    uint32_t code = uint16_t(id);
    if (!id_word || code >= std::size(id_words)) [[unlikely]]
        return create_from_words(global(category.word), global(id_word ? id_word : "invalid-error"), args, count);
    IdWords& w = id_words[code];
    if (w.generation != words_generation) [[unlikely]] {
        w.type = global(category.word);
        w.id = global(id_word);
        w.generation = words_generation;
    }
    if (!catalogued_at(code, w)) [[unlikely]]
        return create_by_name(code, w.type, w.id, args, count);
    return make_with(int32_t(code), w.type, w.id, args, count);
}

namespace {

// The type text and the message template of an error's report, from the
// catalog. A type that names no category (or one that is no object) or an
// id its category does not hold turns the error into internal/invalid-error
// whose arg1 is that word; and where the catalog's internal category cannot
// give that entry either, the report takes the built-in entry of the
// error's code (or of internal/invalid-error, for a code that has none).
void entry_for_report(const Cell& err, Cell& type_text, Cell& tmpl) {
    Cell category = make_none();
    Rooted keep(category);
    const ErrorIdInfo* info = nullptr;
    int32_t p = entry_of(field(err, TYPE), field(err, ID), &category);
    if (p < 0) {
        Cell missing = missing_word(field(err, TYPE), field(err, ID));
        p = entry_of(words::word(words::Word::internal), words::word(words::Word::invalid_error), &category);
        if (p < 0) info = builtin_entry(err);
        if (p >= 0 || !info) make_invalid(err, missing);
    }
    if (p >= 0) {
        type_text = field_at(category, 1);
        tmpl = field_at(category, uint32_t(p));
        return;
    }
    if (!info) info = error_id_info(ErrorId::internal_invalid_error);
    type_text = *push_text(error_categories[uint16_t(info->id) / 100].type_text);
    tmpl = template_of(*info);
}

}  // namespace

namespace {

// Appends the text formed from the category's type text, as the report
// opens with it; answers the budget left.
int64_t append_type_text(const Cell& buffer, const Cell& type_text, int64_t limit) {
    int64_t before = units_of(buffer);
    if (type_of(type_text) == TYPE_STRING) string::copy_into(buffer, type_text, -1, true);
    return limit - (units_of(buffer) - before);
}

// The report's lines after the message, each formed on its own: Where,
// Near and, when enabled, Stack and Files. Each appends its line (nothing
// for a line the error does not have) and answers the budget left.
int64_t append_where(const Cell& err, const Cell& buffer, int64_t limit) {
    limit = append_text(buffer, "\n*** Where: ", limit);
    Cell where = field(err, WHERE);
    int64_t before = units_of(buffer);
    if (type_of(where) == TYPE_WORD)
        actions::form(where, buffer, false, INT32_MAX);
    else if (type_of(where) == TYPE_STRING)
        string::copy_into(buffer, where, -1, true);
    else
        string::append_c_string(buffer, "???");
    return limit - (units_of(buffer) - before);
}

int64_t append_near(const Cell& err, const Cell& buffer, int64_t limit) {
    limit = append_text(buffer, "\n*** Near : ", limit);
    int64_t before = units_of(buffer);
    append_value(buffer, field(err, NEAR), false, 40, true);
    return limit - (units_of(buffer) - before);
}

int64_t append_stack(const Cell& err, const Cell& buffer, int64_t limit) {
    int32_t depth = stack_trace();
    Cell calls = field(err, STACK);
    if (depth <= 0 || (type_of(calls) != TYPE_BLOCK && type_of(calls) != TYPE_INTEGER)) return limit;
    limit = append_text(buffer, "\n*** Stack: ", limit);
    int64_t before = units_of(buffer);
    if (type_of(calls) == TYPE_BLOCK)
        actions::form(calls, buffer, false, INT32_MAX);
    else  // the height of the call stack when the error was raised: the calls that led there, by name
        stack::form_calls(depth, uint32_t(cell_integer(calls)), buffer, INT32_MAX);
    return limit - (units_of(buffer) - before);
}

int64_t append_files(const Cell& err, const Cell& buffer, int64_t limit) {
    if (type_of(field(err, FILES)) != TYPE_BLOCK) return limit;
    limit = append_text(buffer, "\n*** Files: ", limit);
    int64_t before = units_of(buffer);
    append_value(buffer, field(err, FILES), false, 40, true);
    return limit - (units_of(buffer) - before);
}

using PlaceLine = int64_t (*)(const Cell&, const Cell&, int64_t);
constexpr PlaceLine place_lines[] = {append_where, append_near, append_stack, append_files};

int64_t append_place(const Cell& err, const Cell& buffer, int64_t limit) {
    for (PlaceLine line : place_lines) limit = line(err, buffer, limit);
    return limit;
}

}  // namespace

// The report: "*** <Type text>: <message>", the Where and Near lines and,
// when enabled, Stack and Files. Unknown categories or ids and a message
// template that is no string or block turn the error into
// internal/invalid-error (in the error object itself). The error is on the
// cycle guard while its arguments are formed: one that holds itself, or an
// error that holds it, forms as "...".
static int64_t form(Cell value, Cell buffer, bool, int64_t limit) {
    if (cycle_guard::detect(value, buffer, limit, false)) return limit;
    Cell err = value;
    Rooted keep(err);
    cycle_guard::Scope walking(ctx_of(err));
    stack::Mark mark;  // a built-in entry's texts
    limit = append_text(buffer, "*** ", limit);
    Cell type_text = make_none(), tmpl = make_none();
    Rooted keep_text(type_text), keep_template(tmpl);
    entry_for_report(err, type_text, tmpl);
    if (type_of(tmpl) == TYPE_WORD) tmpl = object::field_value(err, {int32_t(tmpl.data2)});
    limit = append_type_text(buffer, type_text, limit);
    limit = append_text(buffer, ": ", limit);
    if (type_of(tmpl) == TYPE_STRING) {
        int64_t before = units_of(buffer);
        string::copy_into(buffer, tmpl, -1, true);
        limit -= units_of(buffer) - before;
    } else if (type_of(tmpl) == TYPE_BLOCK) {
        limit = reduce_template(tmpl, buffer, err, limit);
    } else {
        make_invalid(err, field(err, TYPE));
    }
    return append_place(err, buffer, limit);
}

static int64_t mold(Cell value, Cell buffer, const MoldOptions& options) { return error_mold(value, buffer, options); }

static int32_t compare(const Cell& value1, const Cell& value2, int32_t op) {
    if (type_of(value2) != TYPE_ERROR) return COMP_NOT_COMPARABLE;
    return object::compare_fields(value1, value2, op);
}

namespace {

// Runs body, which writes into the text; when it raises an error, the text
// is cut back to what it held before (and the rest is put back as
// ran_whole does). Answers whether body ended normally.
template <class Body>
bool written_whole(const Cell& text, Body&& body) {
    int64_t before = units_of(text);
    if (ran_whole(body)) return true;
    string::truncate_at(string::buffer(text), int32_t(before));
    return false;
}

}  // namespace

Cell* report(const Cell& err) {
    Cell e = err;
    Rooted keep(e);
    ReadyInHand in_hand(e);
    Cell* s = stack::push(make_none());
    if (!ran_whole([&] { string::ks_make_at(*s, 80); })) {
        // No memory for the text: the one made ahead, emptied, takes the
        // report as far as its room goes.
        if (!report_text_cell || type_of(*report_text_cell) != TYPE_STRING) fire(ErrorId::internal_no_memory);
        *s = *report_text_cell;
        string::truncate_at(string::buffer(*s), 0);
    }
    if (written_whole(*s, [&] { form(e, *s, false, INT32_MAX); })) return s;
    // Memory may be what is missing (an uncaught no-memory once the first
    // refusal's room was spent): the room held back for this is given, once.
    if (memory::give_back_report_reserve() && written_whole(*s, [&] { form(e, *s, false, INT32_MAX); })) return s;
    // The report cannot be formed (an argument nested past the nesting
    // limit, say): the error is still the one reported, by its type text
    // and id, with its place when that can be formed.
    stack::Mark mark;
    Cell type_text = make_none(), tmpl = make_none();
    Rooted keep_text(type_text), keep_template(tmpl);
    bool header = written_whole(*s, [&] {
        append_text(*s, "*** ", 0);
        entry_for_report(e, type_text, tmpl);
        append_type_text(*s, type_text, 0);
        append_text(*s, ": ", 0);
        actions::form(field(e, ID), *s, false, INT32_MAX);
    });
    // With no memory at all, the catalog's own texts: they need only the
    // room the string has.
    if (!header && type_of(field(e, CODE)) == TYPE_INTEGER) {
        ErrorId id = id_of(e);
        const char* word = error_id_word(id);
        auto category = unsigned(category_of(id));
        if (word && category < std::size(error_categories))
            written_whole(*s, [&] {
                for (const char* piece : {"*** ", error_categories[category].type_text, ": ", word})
                    append_text(*s, piece, 0);
            });
    }
    // Each line of the place on its own: one that cannot be formed (a Near
    // holding a value whose form fails) leaves out that line alone.
    for (PlaceLine line : place_lines) written_whole(*s, [&] { line(e, *s, INT32_MAX); });
    return s;
}

// Path access as for an object!, except that the stack field cannot be set
// (script/invalid-path-set).
static void eval_path(Cell* out, Cell* parent, Cell* element, Cell* value, const PathStep& step) {
    Cell path = step.path ? *step.path : make_none();
    if (type_of(*element) == TYPE_WORD && words::is(int32_t(element->data2), words::Sym::stack))
        fire(ErrorId::script_invalid_path_set, {path});
    set_pending(object::eval_path(out, *parent, *element, value, path, step.get, step.last));
}

void init() {
    datatype::register_type(datatype::Record(TYPE_ERROR, TYPE_OBJECT, "error!")
                                .own<ACTION_MAKE>(make)
                                .own<ACTION_FORM>(form)
                                .own<ACTION_MOLD>(mold)
                                .own<ACTION_COMPARE>(compare)
                                .own<ACTION_EVAL_PATH>(eval_path)
                                .inherit_all<ACTION_REFLECT, ACTION_COPY, ACTION_FIND, ACTION_SELECT>());
}

void print(ErrorId id, const Cell* args, int count) {
    stack::Mark mark;
    {
        // Made and printed inside a native frame named `<body>`.
        stack::OpenFrame frame(words::word(words::Word::body), stack::KIND_NATIVE);
        Cell err = *create(id, args, count);
        print_report(err);
        frame.reset();
    }
}

void print_report(const Cell& err) {
    stack::Mark mark;
    Cell* text = report(err);
    SeriesBuffer* b = string::buffer(*text);
    console::write_units(b->head_ptr(), b->used(), b->unit(), true);
}

namespace {

// Makes a no-memory error for the ready cell; none when that fails (no
// memory left for it either). The error in flight is kept.
Cell make_ready() {
    Cell made = make_none();
    Rooted keep_made(made);
    KeptErrorInFlight saved;
    uint32_t code = protect(catch_level::ERRORS, [&] {
        stack::Mark mark;
        made = *create(ErrorId::internal_no_memory, nullptr, 0);
        set_field(made, NEAR, make_none());
    });
    if (code != 0) {
        if (code != thrown::ERROR) system_throw(code);
        handled();
        made = make_none();
    }
    saved.put_back();
    return made;
}

}  // namespace

Cell take_ready(ErrorId id) {
    // The one made ahead is being handled: this raise makes its own value,
    // or has none (its catcher puts the handled one back).
    if (id != ErrorId::internal_no_memory || !ready_cell || type_of(*ready_cell) != TYPE_ERROR || ready_in_hand)
        return make_none();
    Cell err = *ready_cell;
    // Fields as a new error has them; near where it is raised.
    for (Field f : {ARG1, ARG2, ARG3, NEAR, WHERE, STACK, FILES}) set_field(err, f, make_none());
    set_near(err);
    return err;
}

void handed_over(const Cell& value) {
    if (!ready_cell || type_of(value) != TYPE_ERROR || type_of(*ready_cell) != TYPE_ERROR ||
        ctx_of(value) != ctx_of(*ready_cell))
        return;
    // When no new one can be made, the one handed over stays ready: the
    // next no-memory shares it rather than reaching its catcher without a
    // value. The refusal of the making itself must not take it: that would
    // put the place of this very call in the error just handed over.
    Cell made = make_none();
    {
        ReadyInHand in_hand(value);
        made = make_ready();
    }
    if (type_of(made) == TYPE_ERROR) *ready_cell = made;
}

// Made once the global context and the runtime word table exist.
namespace {

void install_services() {
    ++words_generation;
    ErrorServices& sv = error_services();
    // The value alone: the error in flight keeps it.
    sv.make = [](ErrorId id, const Cell* args, int count) {
        stack::Mark mark;
        return *create(id, args, count);
    };
    sv.take_ready = take_ready;
    sv.print_report = print_report;
}

}  // namespace

namespace {

// The report's string made ahead, once per run (a heap image keeps none).
void make_report_text() {
    if (!report_text_cell) report_text_cell = roots::append(make_none());
    string::ks_make_at(*report_text_cell, 512);
}

}  // namespace

void build() {
    if (catalog_cell) return;
    build_catalog();
    install_services();
    ready_cell = roots::append(make_none());
    *ready_cell = make_ready();
    make_report_text();
}

void save(heap_parts::State& state) {
    state.error_catalog = roots::index_of(catalog_cell);
    state.error_prototype = roots::index_of(prototype_cell);
    state.error_ready = roots::index_of(ready_cell);
}

void attach(const heap_parts::State& state) {
    catalog_cell = roots::root_cell(state.error_catalog);
    prototype_cell = roots::root_cell(state.error_prototype);
    ready_cell = roots::root_cell(state.error_ready);
    install_services();
    make_report_text();
}

}  // namespace kel::error
