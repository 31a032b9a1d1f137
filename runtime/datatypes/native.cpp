// native!, action! and op!: making, reflection, texts and comparison.
#include "runtime/datatypes/native.h"

#include "runtime/core/fire.h"
#include "runtime/core/type-families.h"
#include "runtime/datatypes/actions.h"
#include "runtime/datatypes/block.h"
#include "runtime/datatypes/context.h"
#include "runtime/datatypes/runtime-words.h"
#include "runtime/datatypes/string.h"
#include "runtime/datatypes/symbol.h"
#include "runtime/evaluator/arity-cache.h"
#include "runtime/memory/roots.h"
#include "runtime/memory/stack.h"

namespace kel::native {

namespace {

// Appends the text and returns the remaining mold limit minus the count the caller passes, which
// is not measured from the text, so each caller passes its literal's length: 8 for "?native?", 4
// for "?op?", 14 for either "make ... [" opening.
int64_t append_text(const Cell& buffer, const char* text, int64_t limit, int64_t units) {
    string::append_c_string(buffer, text);
    return limit - units;
}

// Form ignores the value and the flag, so every native, action or op forms as one fixed
// placeholder.
int64_t native_form(Cell, Cell buffer, bool, int64_t limit) { return append_text(buffer, "?native?", limit, 8); }
int64_t action_form(Cell, Cell buffer, bool, int64_t limit) { return append_text(buffer, "?action?", limit, 8); }
int64_t op_form(Cell, Cell buffer, bool, int64_t limit) { return append_text(buffer, "?op?", limit, 4); }

// Threads one limit through three appends: the opening, the spec block from word 2, then the
// closing bracket. With a limit of 100, the opening leaves 86, the spec takes its own share, and
// "]" takes 1 more.
int64_t mold_made(const Cell& value, const Cell& buffer, const MoldOptions& options, const char* opening) {
    int64_t limit = append_text(buffer, opening, options.limit, 14);
    limit = mold_spec(value.data2, buffer, limit);
    return append_text(buffer, "]", limit, 1);
}

int64_t native_mold(Cell value, Cell buffer, const MoldOptions& options) {
    return mold_made(value, buffer, options, "make native! [");
}
int64_t action_mold(Cell value, Cell buffer, const MoldOptions& options) {
    return mold_made(value, buffer, options, "make action! [");
}

// An op wrapping a function molds as "make op! func " followed by its spec and, if the body is a
// block, its body. Any other wrapped callable gets its spec between brackets instead.
int64_t op_mold(Cell value, Cell buffer, const MoldOptions& options) {
    int64_t limit = append_text(buffer, "make op! ", options.limit, 9);
    if (wrapped_type(value) == TYPE_FUNCTION) {
        limit = append_text(buffer, "func ", limit, 5);
        limit = mold_spec(value.data2, buffer, limit);
        // Cell 0 of the function's more block, from word 3, is its body.
        Cell body = memory::buffer_of(value.data3)->cells()[0];
        // mold_spec molds any block node, so it serves for the body too. A body that is not a
        // block adds nothing.
        if (type_of(body) == TYPE_BLOCK) limit = mold_spec(cell_node(body), buffer, limit);
        return limit;
    }
    limit = append_text(buffer, "[", limit, 1);
    limit = mold_spec(value.data2, buffer, limit);
    return append_text(buffer, "]", limit, 1);
}

// Set once the library has given the type words of the specs their values.
bool caches_at_make = false;

// Never returns, so callers can read the spec's values just after their checks.
[[noreturn]] void bad_make(const Cell& proto, const Cell& spec) { fire(ErrorId::script_bad_make_arg, {proto, spec}); }

}  // namespace

// Builds a block cell at head 0 on the node, so the mold starts at the spec's first value. Only
// the limit is passed on; the other options keep their defaults.
int64_t mold_spec(NodeId spec, const Cell& buffer, int64_t limit) {
    MoldOptions o;
    o.limit = limit;
    return actions::mold(Cell{TYPE_BLOCK, 0, spec, 0}, buffer, o);
}

// make of native! and action! (the native table, runtime/evaluator/
// natives.cpp, makes its values with it at start-up): from a block of
// exactly [spec-block index]. Anything else (a spec that is not a block of
// two, a first value that is not a block, an index that is not an integer
// in range) raises script/bad-make-arg with the prototype and the spec.
static void make(Cell* out, Cell* proto, Cell* spec, uint32_t type) {
    // Highest valid table index: 62 for action!, 107 for native!.
    int32_t highest = type == TYPE_ACTION ? ACTION_TABLE_COUNT : NATIVE_COUNT;
    // The length check comes first, so the two reads below stay inside the block.
    if (type_of(*spec) != TYPE_BLOCK || block::ks_length(*spec) != 2) bad_make(*proto, *spec);
    // Reads from the block's own head index in word 1. For [[a b] 5], words is [a b] and index is
    // 5.
    const Cell* values = block::ks_abs_at(*spec, int32_t(spec->data1));
    const Cell words = values[0];
    const Cell index = values[1];
    if (type_of(words) != TYPE_BLOCK) bad_make(*proto, *spec);
    // Only 1 to highest is accepted; 0, a negative index, or 108 for a native raises the error.
    if (type_of(index) != TYPE_INTEGER || cell_integer(index) < 1 || cell_integer(index) > highest)
        bad_make(*proto, *spec);
    *out = from_spec(type, cell_integer(index), cell_node(words));
}

Cell from_spec(uint32_t type, int32_t index, NodeId spec) {
    // The result and the more block are kept on the stack while the block and the context are
    // allocated. Everything from the result up is popped before returning.
    Cell* result = stack::push(Cell{type, uint32_t(index), spec, 0});
    Cell* more = stack::push(make_none());
    // make_at gives the none cell room for two cells, and the header is then set to block!.
    block::make_at(*more, 2);
    more->header = TYPE_BLOCK;
    // Word 3 points at the more block before it is filled.
    result[0].data3 = cell_node(*more);
    Cell spec_block{TYPE_BLOCK, 0, spec, 0};
    // The context is made from the spec as a function kind. Its context! cell is copied in as cell
    // 0 of the more block.
    NodeId ctx = context::make_from_block(spec_block, true, false, context::KIND_FUNCTION);
    block::append_cell(*more, *context::cell_of(ctx));
    // Cell 1 holds the arity cache, none until it is built.
    block::append_cell(*more, make_none());
    // The cache is built only after fix_arities, since before that the type words in specs have no
    // values.
    if (caches_at_make) interpreter::build_arity_cache(result[0]);
    // The value is copied out before popping, because result points into the stack region being
    // released.
    Cell made = result[0];
    // Pops both pushed cells plus anything the calls left above them.
    stack::pop(uint32_t(stack::top() - result));
    return made;
}

// Calls arity_cache for every native, action or routine value among the global context's words,
// then sets the flag so later makes build the cache at once.
void fix_arities() {
    NodeId global = context::global();
    for (uint32_t i = 0; i < context::word_count(global); ++i) {
        Cell v = context::values_of(*context::cell_of(global))[i];
        uint32_t t = type_of(v);
        if (t == TYPE_NATIVE || t == TYPE_ACTION || t == TYPE_ROUTINE) interpreter::arity_cache(v);
    }
    caches_at_make = true;
}

bool arities_fixed() { return caches_at_make; }

void set_arities_fixed() { caches_at_make = true; }

// Counts argument words. A lit-word or get-word counts only when it is not first. A /local or
// /extern refinement or a set-word stops the scan, any other refinement rejects, and other values
// are skipped. [a b /local c] gives 2 (valid), ['a b] is rejected at once, and [a b c] gives 3
// (invalid).
bool op_valid_spec(NodeId spec) {
    SeriesBuffer* b = memory::buffer_of(spec);
    int arguments = 0;
    for (const Cell* c = b->cells(); c < b->cells_tail(); ++c) {
        switch (type_of(*c)) {
        case TYPE_WORD:
            ++arguments;
            break;
        case TYPE_LIT_WORD:
        case TYPE_GET_WORD:
            if (arguments == 0) return false;  // no quoted left argument
            ++arguments;
            break;
        case TYPE_REFINEMENT: {
            // Both sides go through resolve, so the refinement matches by resolved symbol.
            int32_t s = symbol::resolve(int32_t(c->data2));
            if (s == symbol::resolve(int32_t(words::refinement(words::Ref::local).data2)) ||
                s == symbol::resolve(int32_t(words::refinement(words::Ref::extern_).data2)))
                return arguments == 2;
            return false;
        }
        case TYPE_SET_WORD:
            return arguments == 2;
        default:
            break;
        }
    }
    return arguments == 2;
}

// make of op!: from a native, action, function or routine whose spec takes
// exactly two arguments, the first not quoted, and no refinement.
static void op_make(Cell* out, Cell*, Cell* spec, uint32_t) {
    uint32_t t = type_of(*spec);
    // The value to wrap arrives as the spec argument. Anything not directly callable raises
    // script/invalid-type with its datatype.
    if (!type_families::is_direct_callable(t)) fire(ErrorId::script_invalid_type, {datatype::make(t)});
    if (!op_valid_spec(spec->data2)) fire(ErrorId::script_bad_op_spec);
    Cell result = *spec;
    // A function or routine gets a copy of itself written into cell 4 (index 3) of its own more
    // block. That block is the one the op shares.
    if (t == TYPE_FUNCTION || t == TYPE_ROUTINE) memory::buffer_of(spec->data3)->cells()[3] = *spec;
    // Keeps the wrapped payload and packs op! in the low byte, the wrapped type in bits 16-23, and
    // the callee's flags in bits 8-15; op_callee undoes this. Wrapping a function yields TYPE_OP |
    // TYPE_FUNCTION << 16 | its flags.
    result.header = TYPE_OP | (t << OP_WRAPPED_SHIFT) | (spec->header & OP_CALLEE_FLAGS);
    *out = result;
}

// reflect spec and body of the three types.
static void reflect(Cell* out, Cell* value, int32_t field) {
    const Cell v = *value;
    // spec-of returns a block on the same spec node, not a copy.
    if (words::is(field, words::Sym::spec)) {
        *out = Cell{TYPE_BLOCK, 0, v.data2, 0};
        return;
    }
    if (words::is(field, words::Sym::body)) {
        // An op reflects the body of the callable it wraps.
        uint32_t kind = type_of(v) == TYPE_OP ? wrapped_type(v) : type_of(v);
        if (kind == TYPE_FUNCTION || kind == TYPE_ROUTINE) {
            *out = memory::buffer_of(v.data3)->cells()[0];
            return;
        }
        *out = make_integer(int32_t(v.data1));
        return;
    }
    fire(ErrorId::internal_not_done);
}

// Values of one type order by their table index (an op by its callee's
// word 1); the ordering ops cannot compare them.
static int32_t compare(const Cell& value1, const Cell& value2, int32_t op) {
    // Different types, or an ordering op, give not-comparable. Equality and sort compare word 1.
    if (type_of(value1) != type_of(value2) || !is_equality_or_sort_op(op)) return COMP_NOT_COMPARABLE;
    // Indices 3 and 7 give -1, and equal indices give 0.
    return value1.data1 < value2.data1 ? -1 : value1.data1 > value2.data1 ? 1 : 0;
}

void init() {
    using datatype::Record;
    // native! and action! share make, whose type argument selects the index limit. action! and op!
    // are registered with native! as parent and inherit its reflect.
    datatype::register_type(Record(TYPE_NATIVE, 0, "native!")
                                .own<ACTION_MAKE>(make)
                                .own<ACTION_REFLECT>(reflect)
                                .own<ACTION_FORM>(native_form)
                                .own<ACTION_MOLD>(native_mold)
                                .own<ACTION_COMPARE>(compare));
    datatype::register_type(Record(TYPE_ACTION, TYPE_NATIVE, "action!")
                                .own<ACTION_MAKE>(make)
                                .own<ACTION_FORM>(action_form)
                                .own<ACTION_MOLD>(action_mold)
                                .own<ACTION_COMPARE>(compare)
                                .inherit<ACTION_REFLECT>());
    datatype::register_type(Record(TYPE_OP, TYPE_NATIVE, "op!")
                                .own<ACTION_MAKE>(op_make)
                                .own<ACTION_FORM>(op_form)
                                .own<ACTION_MOLD>(op_mold)
                                .own<ACTION_COMPARE>(compare)
                                .inherit<ACTION_REFLECT>());
}

}  // namespace kel::native
