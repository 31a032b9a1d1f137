// routine!: making routines registered from C++, their arity, form, mold
// and registration.
#include "runtime/datatypes/routine.h"

#include "runtime/datatypes/actions.h"
#include "runtime/datatypes/block.h"
#include "runtime/datatypes/context.h"
#include "runtime/datatypes/datatype.h"
#include "runtime/datatypes/function.h"
#include "runtime/datatypes/native.h"
#include "runtime/datatypes/string.h"
#include "runtime/evaluator/arity-cache.h"
#include "runtime/memory/roots.h"
#include "runtime/memory/stack.h"

namespace kel::routine {

namespace {

int64_t form(Cell, Cell buffer, bool, int64_t limit) {
    string::append_c_string(buffer, "?routine?");
    // "?routine?" is 9 characters, so the limit left is reduced by 9.
    return limit - 9;
}

int64_t mold(Cell value, Cell buffer, const MoldOptions& options) {
    string::append_c_string(buffer, "routine ");
    // "routine " takes 8 characters; the spec held in data2 is molded first and passes on the
    // limit it leaves.
    int64_t limit = native::mold_spec(value.data2, buffer, options.limit - 8);
    Cell body = memory::buffer_of(value.data3)->cells()[0];
    // The body is the first cell of the block held in data3; a block body is molded the same way
    // as the spec, anything else after a space by the general mold with one character less.
    if (type_of(body) == TYPE_BLOCK) return native::mold_spec(cell_node(body), buffer, limit);
    string::append_c_string(buffer, " ");
    MoldOptions o;
    o.limit = limit - 1;
    return actions::mold(body, buffer, o);
}

}  // namespace

// Counts every word! cell in the spec node and stores the count in the header's arity bits; only
// its low five bits are kept, so 33 words store 1.
void set_arity(Cell& r) {
    SeriesBuffer* b = memory::buffer_of(r.data2);
    uint32_t n = 0;
    for (const Cell* c = reinterpret_cast<const Cell*>(b->data()); c < b->cells_tail(); ++c)
        if (type_of(*c) == TYPE_WORD) ++n;
    r.header = (r.header & ~ARITY_MASK) | ((n & 31) << ARITY_SHIFT);
}

// The first value of each type block of the spec, up to its first
// refinement or set-word, as a new block pushed on the argument stack.
Cell* argument_types(const Cell& spec) {
    // The types block is made on the argument stack; push pops the stack back to where it started,
    // so this cell does not outlive the call.
    Cell* types = stack::push(make_none());
    block::make_at(*types, 4);
    types->header = TYPE_BLOCK;
    for (int32_t i = 0; i < block::ks_length(spec); ++i) {
        const Cell c = *block::ks_abs_at(spec, int32_t(spec.data1) + i);
        uint32_t t = type_of(c);
        // Scanning stops at the first refinement or set-word, so only the types of the leading
        // arguments are gathered.
        if (t == TYPE_REFINEMENT || t == TYPE_SET_WORD) break;
        if (t != TYPE_BLOCK) continue;
        // An empty type block stands for itself; the call refuses it.
        block::append_cell(*types, block::ks_length(c) <= 0 ? c : *block::ks_abs_at(c, int32_t(c.data1)));
    }
    return types;
}

Cell* push(const Cell& spec_cell, const Cell* body_cell, int32_t index, int32_t result_type, bool flag) {
    Cell* saved_top = stack::top();
    Cell spec = spec_cell;
    Rooted keep_spec(spec);
    // The spec becomes a function-kind context, held in a word cell so it can be rooted while the
    // rest is built.
    Cell holder{TYPE_WORD, context::make_from_block(spec, true, false, context::KIND_FUNCTION), 0, context::NO_INDEX};
    Rooted keep_ctx(holder);
    Cell more = make_none();
    Rooted keep_more(more);
    // The extra block holds six cells in this order: body (or none), unset, index, unset, result
    // type and the argument types block.
    block::make_at(more, 6);
    more.header = TYPE_BLOCK;
    block::append_cell(more, body_cell ? *body_cell : make_none());
    block::append_cell(more, make_unset());
    block::append_cell(more, make_integer(index));
    block::append_cell(more, make_unset());
    block::append_cell(more, make_integer(result_type));
    block::append_cell(more, *argument_types(spec));
    // data1 is the context, data2 the spec node and data3 the extra block; flag sets bit 0x8000 of
    // the header.
    Cell r{TYPE_ROUTINE | (flag ? 0x8000u : 0u), holder.data1, cell_node(spec), cell_node(more)};
    set_arity(r);
    // The arity cache is only built once native arities are fixed.
    if (native::arities_fixed()) interpreter::build_arity_cache(r);
    // Everything pushed since entry, such as the types block, is dropped before the routine itself
    // is pushed, so the net effect is one new cell on the stack.
    stack::pop(uint32_t(stack::top() - (saved_top)));
    return stack::push(r);
}

// routine! inherits compare and reflect from function!, with its own form and mold.
void init() {
    datatype::register_type(datatype::Record(TYPE_ROUTINE, TYPE_FUNCTION, "routine!")
                                .own<ACTION_FORM>(form)
                                .own<ACTION_MOLD>(mold)
                                .inherit<ACTION_COMPARE>()
                                .inherit<ACTION_REFLECT>());
}

}  // namespace kel::routine
