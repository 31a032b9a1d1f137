// pair!: makers, conversions, path access, pick, comparison and
// registration.
#include "runtime/datatypes/pair.h"
#include "runtime/core/fire.h"
#include "runtime/datatypes/actions.h"
#include "runtime/datatypes/block.h"
#include "runtime/datatypes/float.h"
#include "runtime/datatypes/integer.h"
#include "runtime/datatypes/math-slots.h"
#include "runtime/datatypes/none.h"
#include "runtime/datatypes/number-services.h"
#include "runtime/datatypes/pair-internal.h"
#include "runtime/datatypes/point.h"
#include "runtime/datatypes/scalar-path.h"
#include "runtime/datatypes/string.h"
#include "runtime/datatypes/value-from-text.h"
#include "runtime/datatypes/word.h"
#include "runtime/memory/memory.h"
#include "runtime/memory/stack.h"
#include "runtime/numbers/float-to-integer.h"

namespace kel::pair {

namespace {

// A double truncated toward zero; NaN, the infinities and values beyond 32
// bits are script/invalid-arg with `culprit`.
int32_t truncated(double d, const Cell& culprit) {
    numbers::Int32Conversion n = numbers::trunc_to_int32(d);
    // The error names `culprit`, which may be a whole spec rather than the number itself.
    if (!n.ok) fire(ErrorId::script_invalid_arg, {culprit});
    return n.value;
}

// An integer! or float! element of a spec block.
int32_t number_of(const Cell& c) {
    // An integer! is used as it is; a float! is truncated, with the element itself as the culprit.
    return type_of(c) == TYPE_INTEGER ? int32_t(c.data2) : truncated(cell_double(c), c);
}

Cell from_block(const Cell& spec) {
    Cell blk = spec;
    // Fewer than two values is malconstruct; only the first two are checked and used, so [1 2 3]
    // makes 1x2.
    if (block::ks_length(blk) < 2) fire(ErrorId::syntax_malconstruct, {spec});
    const Cell* items = block::ks_head(blk);
    for (int i = 0; i < 2; ++i) {
        uint32_t t = type_of(items[i]);
        // A value of any type other than integer! or float! among the first two makes the whole
        // spec malconstruct.
        if (t != TYPE_INTEGER && t != TYPE_FLOAT) fire(ErrorId::syntax_malconstruct, {spec});
    }
    Cell first = items[0], second = items[1];
    return make_cell(number_of(first), number_of(second));
}

// Field 1 is x and any other field is y; callers pass only 1 or 2.
Cell component_value(const Cell& p, int32_t field) { return make_integer(field == 1 ? x_of(p) : y_of(p)); }

}  // namespace

Cell* make_at(Cell& cell, int32_t x, int32_t y) {
    set_type(cell, TYPE_PAIR);
    // The x and y components are stored as their unsigned bit patterns in data2 and data3.
    cell.data2 = uint32_t(x);
    cell.data3 = uint32_t(y);
    return &cell;
}

Cell* make_in(const Cell& block, int32_t x, int32_t y) {
    // The cell is taken at the block's tail and filled there.
    Cell* c = alloc_block_tail(block);
    *c = make_cell(x, y);
    return c;
}

Cell* push(int32_t x, int32_t y) { return stack::push(make_cell(x, y)); }

// Components become floats, so integers beyond 2^24 lose precision: 16777217 becomes 16777216.
Cell to_point(const Cell& pair) { return point::make2(float(x_of(pair)), float(y_of(pair))); }

int32_t field_index(const Cell& word, const Cell& value) {
    // A positive result is the field number, with x as 1 and y as 2.
    int32_t field = scalar_path::field_of(word, {words::Sym::x, words::Sym::y});
    if (field > 0) return field;
    // An unknown word on a pair is script/cannot-use; on any other value it is
    // script/invalid-path.
    if (type_of(value) == TYPE_PAIR) fire(ErrorId::script_cannot_use, {word, value});
    fire(ErrorId::script_invalid_path, {value, word});
}

void make(Cell* out, Cell*, Cell* spec, uint32_t) {
    Cell p;
    switch (type_of(*spec)) {
    case TYPE_PAIR:
        p = *spec;
        break;
    case TYPE_INTEGER:
        // One integer gives both components: 5 makes 5x5.
        p = make_cell(int32_t(spec->data2), int32_t(spec->data2));
        break;
    case TYPE_FLOAT: {
        // The float is truncated toward zero (2.7 makes 2x2), and the float itself is the culprit.
        int32_t n = truncated(cell_double(*spec), *spec);
        p = make_cell(n, n);
        break;
    }
    case TYPE_BLOCK:
        p = from_block(*spec);
        break;
    case TYPE_POINT2D:
        // Each axis is truncated on its own, and the whole point is the culprit.
        p = make_cell(truncated(point::axis(*spec, 0), *spec), truncated(point::axis(*spec, 1), *spec));
        break;
    case TYPE_STRING: {
        Cell value = none_value;
        value_from_text::load(&value, *spec);
        // The text must load as a pair such as "3x4"; anything else is a bad to-argument.
        if (type_of(value) != TYPE_PAIR) fire_bad_to_arg(TYPE_PAIR, *spec);
        p = value;
        break;
    }
    default:
        fire_bad_to_arg(TYPE_PAIR, *spec);
    }
    *out = make_cell(x_of(p), y_of(p));
}

void eval_path(Cell* out, Cell* parent, Cell* element, Cell* value, const PathStep& step) {
    Cell path = step.path ? *step.path : none_value;
    // The element, a word or an index, resolves to field 1 or 2.
    int32_t field = scalar_path::part_of(*element, path, 2, field_index);
    // With no value this is a get of the component.
    if (!value) {
        *out = component_value(*parent, field);
        return;
    }
    Cell set = *value;
    // Only an integer! can be set into a component.
    if (type_of(set) != TYPE_INTEGER) fire(ErrorId::script_invalid_type, {datatype::make(type_of(set))});
    // The pre-change copy lets tell_owner see both the old and the new pair together with the
    // changed field.
    Cell old = *parent;
    if (field == 1)
        parent->data2 = set.data2;
    else
        parent->data3 = set.data2;
    scalar_path::tell_owner(step, old, *parent, set, field);
    *out = set;
}

void pick(Cell* out, Cell* value, int32_t index, Cell* index_cell) {
    int32_t field = index;
    // A word index is resolved by name, so pick 3x4 'y gives 4.
    if (index_cell && word::is_any_word(type_of(*index_cell))) field = field_index(*index_cell, *value);
    // Anything other than 1 or 2 is out of range, and the error reports the index cell when there
    // is one.
    if (field != 1 && field != 2) fire(ErrorId::script_out_of_range, {index_cell ? *index_cell : make_integer(index)});
    *out = component_value(*value, field);
}

int32_t compare(const Cell& value1, const Cell& value2, int32_t op) {
    switch (type_of(value2)) {
    case TYPE_POINT2D:
        // Against a point2D!, this pair is converted and compared as a point.
        return actions::call_slot<ACTION_COMPARE>(point::compare, to_point(value1), value2, op);
    case TYPE_PAIR:
        break;
    default:
        return COMP_NOT_COMPARABLE;
    }
    // The x components are compared first, and y decides only on a tie: 1x9 against 2x0 gives -1.
    // The op argument does not change this.
    int32_t a = x_of(value1), b = x_of(value2);
    if (a == b) {
        a = y_of(value1);
        b = y_of(value2);
    }
    // The expression gives -1, 0 or 1.
    return (a > b) - (a < b);
}

void init() {
    datatype::register_type(datatype::Record(TYPE_PAIR, 0, "pair!")
                                .own<ACTION_MAKE>(make)
                                .own<ACTION_RANDOM>(random)
                                .own<ACTION_TO>(make)
                                .own<ACTION_FORM>(form)
                                .own<ACTION_MOLD>(mold)
                                .own<ACTION_EVAL_PATH>(eval_path)
                                .own<ACTION_COMPARE>(compare)
                                .own<ACTION_ABSOLUTE>(absolute)
                                .own<ACTION_ADD>(math_slot<do_math, MATH_ADD>)
                                .own<ACTION_DIVIDE>(math_slot<do_math, MATH_DIVIDE>)
                                .own<ACTION_MULTIPLY>(math_slot<do_math, MATH_MULTIPLY>)
                                .own<ACTION_NEGATE>(negate)
                                .own<ACTION_REMAINDER>(math_slot<do_math, MATH_REMAINDER>)
                                .own<ACTION_ROUND>(round)
                                .own<ACTION_SUBTRACT>(math_slot<do_math, MATH_SUBTRACT>)
                                .own<ACTION_AND_T>(math_slot<do_math, MATH_AND>)
                                .own<ACTION_OR_T>(math_slot<do_math, MATH_OR>)
                                .own<ACTION_XOR_T>(math_slot<do_math, MATH_XOR>)
                                .own<ACTION_PICK>(pick)
                                .own<ACTION_REVERSE>(reverse));
    // The same do_math is also registered for number-services' math with a number.
    number_services::row(TYPE_PAIR).math_with_number = do_math;
}

}  // namespace kel::pair
