/*
 * Defines the none! type, whose one value is none_value, along with helpers that write it into the
 * current argument slot, a block's tail or a new stack cell. Every action that answers a value
 * writes none, length answers -1, and to reuses make. Compare treats any two nones as equal and
 * none as not comparable with other types.
 */
#include "runtime/datatypes/none.h"

#include "runtime/datatypes/actions.h"
#include "runtime/datatypes/string.h"
#include "runtime/memory/memory.h"
#include "runtime/memory/stack.h"

namespace kel::none {

// Overwrites the current frame's first argument slot and returns it, so the result lands where the
// arguments began.
Cell* box() {
    *stack::arguments() = none_value;
    return stack::arguments();
}

// Writes none into a new cell at the block's tail and returns a pointer into the block's storage.
Cell* make_in(const Cell& block) {
    Cell* c = alloc_block_tail(block);
    *c = none_value;
    return c;
}

Cell* push() { return stack::push(none_value); }

// The actions that answer a value write none into out.
static void make(Cell* out, Cell*, Cell*, uint32_t) { *out = none_value; }

static int64_t form(Cell, Cell buffer, bool, int64_t limit) {
    string::append_c_string(buffer, "none");
    return limit - 4;
}

static int64_t mold(Cell, Cell buffer, const MoldOptions& options) {
    // The limit drops by the length actually written: 7 for "#(none)" and 4 for "none".
    string::append_c_string(buffer, options.all ? "#(none)" : "none");
    return options.limit - (options.all ? 7 : 4);
}

// Equal to any value of its own type, not comparable with anything else.
static int32_t compare(const Cell&, const Cell& value2, int32_t op) {
    return type_of(value2) == TYPE_NONE && is_equality_or_sort_op(op) ? 0 : COMP_NOT_COMPARABLE;
}

// The series actions that make sense on nothing answer nothing.
static void clear(Cell* out, Cell*) { *out = none_value; }
static void find(Cell* out, Cell*, Cell*, const FindOptions&) { *out = none_value; }
static void select(Cell* out, Cell*, Cell*, const FindOptions&) { *out = none_value; }
// -1: the length of none is none.
static int32_t length(Cell*) { return -1; }
static void remove(Cell* out, Cell*, Cell*, Cell*) { *out = none_value; }
static void take(Cell* out, Cell*, const TakeOptions&) { *out = none_value; }

void init() {
    // to is served by make, so converting anything to none! gives none.
    datatype::register_type(datatype::Record(TYPE_NONE, 0, "none!")
                                .own<ACTION_MAKE>(make)
                                .own<ACTION_TO>(make)
                                .own<ACTION_FORM>(form)
                                .own<ACTION_MOLD>(mold)
                                .own<ACTION_COMPARE>(compare)
                                .own<ACTION_CLEAR>(clear)
                                .own<ACTION_FIND>(find)
                                .own<ACTION_LENGTH_Q>(length)
                                .own<ACTION_REMOVE>(remove)
                                .own<ACTION_SELECT>(select)
                                .own<ACTION_TAKE>(take));
}

}  // namespace kel::none
