// point2D! and point3D!: makers, conversions, path access, pick, comparison
// and registration.
#include "runtime/datatypes/point.h"
#include "runtime/core/fire.h"
#include "runtime/datatypes/block.h"
#include "runtime/datatypes/float.h"
#include "runtime/datatypes/math-slots.h"
#include "runtime/datatypes/none.h"
#include "runtime/datatypes/number-services.h"
#include "runtime/datatypes/point-internal.h"
#include "runtime/datatypes/scalar-path.h"
#include "runtime/datatypes/string.h"
#include "runtime/datatypes/value-from-text.h"
#include "runtime/datatypes/word.h"
#include "runtime/memory/stack.h"

namespace kel::point {

namespace {

// A point of the type with every axis f (z 0 for point2D!).
Cell uniform(uint32_t type, float f) { return type == TYPE_POINT3D ? make3(f, f, f) : make2(f, f); }

// Precondition: c is an integer! or a float!. An integer! holds its value in data2, read as signed
// 32-bit, so -3 gives -3.0f; any other cell is read as a double and narrowed to 32 bits through
// the number services.
float number_axis(const Cell& c) {
    return type_of(c) == TYPE_INTEGER ? float(int32_t(c.data2)) : numbers::to_float32(cell_double(c));
}

// The first axes(type) values of the block, each an integer! or float!.
Cell from_block(uint32_t type, const Cell& spec) {
    Cell blk = spec;
    int n = axes(type);
    // A block shorter than the axis count is malformed; items after the first n are ignored, so [1
    // 2 3] makes the point2D! (1, 2).
    if (block::ks_length(blk) < n) fire(ErrorId::syntax_malconstruct, {spec});
    const Cell* items = block::ks_head(blk);
    Cell p = uniform(type, 0);
    for (int i = 0; i < n; ++i) {
        uint32_t t = type_of(items[i]);
        // Each of the first n items is checked before use; a non-number anywhere among them fires
        // with the whole spec as its argument.
        if (t != TYPE_INTEGER && t != TYPE_FLOAT) fire(ErrorId::syntax_malconstruct, {spec});
        set_axis(p, i, number_axis(items[i]));
    }
    return p;
}

Cell from_text(uint32_t type, const Cell& spec) {
    Cell value = none_value;
    // The text is loaded as a value and must come out as exactly the requested type, so text that
    // loads as a point2D! given to point3D! fires instead of being widened.
    value_from_text::load(&value, spec);
    if (type_of(value) != type) fire_bad_to_arg(type, spec);
    return value;
}

// Fields are 1-based (x is 1) while axes are 0-based; the float axis is widened to double for the
// float! cell.
Cell axis_value(const Cell& p, int32_t field) { return float_::make_cell(double(axis(p, field - 1))); }

}  // namespace

Cell* push2(float x, float y) { return stack::push(make2(x, y)); }
Cell* push3(float x, float y, float z) { return stack::push(make3(x, y, z)); }

// Only x and y, and z for point3D!, are fields, answering 1, 2 and 3. Any other word fires:
// cannot-use when the value is itself of this point type, otherwise invalid-path; so z on a
// point2D! fires cannot-use.
int32_t field_index(uint32_t type, const Cell& word, const Cell& value) {
    int32_t field = type == TYPE_POINT3D ? scalar_path::field_of(word, {words::Sym::x, words::Sym::y, words::Sym::z})
                                         : scalar_path::field_of(word, {words::Sym::x, words::Sym::y});
    if (field > 0) return field;
    if (type_of(value) == type) fire(ErrorId::script_cannot_use, {word, value});
    fire(ErrorId::script_invalid_path, {value, word});
}

// Shared by make and to. A number sets every axis, so 2.5 makes (2.5, 2.5); a pair! gives x and y
// from its signed data2 and data3; a point2D! widens to point3D! with z 0; a string! is loaded as
// text.
void make(Cell* out, Cell*, Cell* spec, uint32_t type) {
    uint32_t from = type_of(*spec);
    Cell p;
    switch (from) {
    case TYPE_INTEGER:
    case TYPE_FLOAT:
        p = uniform(type, number_axis(*spec));
        break;
    case TYPE_BLOCK:
        p = from_block(type, *spec);
        break;
    case TYPE_PAIR: {
        float x = float(int32_t(spec->data2)), y = float(int32_t(spec->data3));
        p = type == TYPE_POINT3D ? make3(x, y, 0) : make2(x, y);
        break;
    }
    case TYPE_POINT2D:
        p = type == TYPE_POINT3D ? make3(axis(*spec, 0), axis(*spec, 1), 0) : make2(axis(*spec, 0), axis(*spec, 1));
        break;
    case TYPE_POINT3D:
        // Narrowing a point3D! to point2D! is refused, since z would be lost.
        if (type != TYPE_POINT3D) fire_bad_to_arg(type, *spec);
        p = make3(axis(*spec, 0), axis(*spec, 1), axis(*spec, 2));
        break;
    case TYPE_STRING:
        p = from_text(type, *spec);
        break;
    default:
        fire_bad_to_arg(type, *spec);
    }
    *out = p;
}

void eval_path(Cell* out, Cell* parent, Cell* element, Cell* value, const PathStep& step) {
    uint32_t type = type_of(*parent);
    Cell path = step.path ? *step.path : none_value;
    // part_of turns the path element into a 1-based field, using field_index for words and
    // axes(type) as the upper bound.
    int32_t field = scalar_path::part_of(
        *element, path, axes(type), [type](const Cell& word, const Cell& p) { return field_index(type, word, p); });
    // With no value the path is a get and answers the axis as a float!.
    if (!value) {
        *out = axis_value(*parent, field);
        return;
    }
    Cell set = *value;
    uint32_t set_type = type_of(set);
    // Only integer! and float! values can be stored into an axis; the error names the type that
    // was given.
    if (set_type != TYPE_INTEGER && set_type != TYPE_FLOAT)
        fire(ErrorId::script_invalid_type, {datatype::make(set_type)});
    // The point before the write is handed to tell_owner together with the updated point, the
    // value set and the field.
    Cell old = *parent;
    set_axis(*parent, field - 1, number_axis(set));
    // A set path answers the value that was set, not the changed point.
    scalar_path::tell_owner(step, old, *parent, set, field);
    *out = set;
}

void pick(Cell* out, Cell* value, int32_t index, Cell* index_cell) {
    uint32_t type = type_of(*value);
    int32_t field = index;
    // A word index such as y is mapped to its field; otherwise the integer is used as given,
    // 1-based. On a point3D! index 3 picks z, while 0 or 4 fires out of range with the index cell,
    // or the number when there is none.
    if (index_cell && word::is_any_word(type_of(*index_cell))) field = field_index(type, *index_cell, *value);
    if (field < 1 || field > axes(type))
        fire(ErrorId::script_out_of_range, {index_cell ? *index_cell : make_integer(index)});
    *out = axis_value(*value, field);
}

int32_t compare(const Cell& value1, const Cell& value2, int32_t op) {
    uint32_t type = type_of(value1);
    Cell other = value2;
    // A point2D! meets a pair! by widening the pair's integers to floats; any other type mismatch
    // answers not-comparable.
    if (type == TYPE_POINT2D && type_of(value2) == TYPE_PAIR)
        other = make2(float(int32_t(value2.data2)), float(int32_t(value2.data3)));
    else if (type_of(value2) != type)
        return COMP_NOT_COMPARABLE;
    int n = axes(type);
    switch (op) {
    // These cases answer 0 when alike and 1 when not. Equal allows the almost_equal32 tolerance,
    // strict-equal uses exact float ==, so a NaN axis is never strictly equal, and same compares
    // axis_word values instead of floats.
    case COMP_EQUAL:
    case COMP_NOT_EQUAL:
        for (int i = 0; i < n; ++i)
            if (!float_::almost_equal32(axis(value1, i), axis(other, i))) return 1;
        return 0;
    case COMP_STRICT_EQUAL:
        for (int i = 0; i < n; ++i)
            if (!(axis(value1, i) == axis(other, i))) return 1;
        return 0;
    case COMP_SAME:
        for (int i = 0; i < n; ++i)
            if (axis_word(value1, i) != axis_word(other, i)) return 1;
        return 0;
    default:
        break;
    }
    // The first axis whose difference is not (almost) zero decides; NaN
    // differences order as equal.
    float d = 0;
    // For (1, 5) against (1, 2): the x difference is 0, so the loop goes on; y gives 3, which
    // breaks out and answers 1.
    for (int i = 0; i < n; ++i) {
        d = axis(value1, i) - axis(other, i);
        if (!float_::almost_equal32(d, 0.0f)) break;
    }
    // The sign of d gives -1, 0 or 1; a NaN d fails both tests and answers 0.
    return (d > 0) - (d < 0);
}

void init() {
    // Both point types are registered with the same handlers; make serves as both make and to.
    for (uint32_t type : {TYPE_POINT2D, TYPE_POINT3D}) {
        datatype::register_type(datatype::Record(type, 0, type == TYPE_POINT2D ? "point2D!" : "point3D!")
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
                                    .own<ACTION_PICK>(pick)
                                    .own<ACTION_REVERSE>(reverse));
        // do_math is also stored as the math_with_number entry of this type's number-services row.
        number_services::row(type).math_with_number = do_math;
    }
}

}  // namespace kel::point
