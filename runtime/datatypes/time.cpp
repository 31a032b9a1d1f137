// time!: makers, conversions, parts, path access, pick and registration.
#include <cmath>

#include "runtime/core/fire.h"
#include "runtime/core/type-classes.h"
#include "runtime/datatypes/block.h"
#include "runtime/datatypes/float.h"
#include "runtime/datatypes/none.h"
#include "runtime/datatypes/scalar-path.h"
#include "runtime/datatypes/time-internal.h"
#include "runtime/datatypes/time.h"
#include "runtime/datatypes/value-from-text.h"
#include "runtime/datatypes/word.h"
#include "runtime/memory/memory.h"
#include "runtime/memory/stack.h"
#include "runtime/numbers/float-to-integer.h"

namespace kel::time_ {

namespace {

// [hours minutes seconds], at most three values: integers, the seconds may be
// a float!; only the hours may be negative, and then the whole time is.
double from_block(const Cell& spec) {
    Cell blk = spec;
    int32_t count = block::ks_length(blk);
    // Fewer than three values leave the rest at zero, so [1 30] gives 5400 seconds; a fourth value
    // is refused.
    if (count > 3) fire_bad_to_arg(TYPE_TIME, spec);
    const Cell* items = block::ks_head(blk);
    double parts[3] = {0, 0, 0};
    for (int32_t i = 0; i < count; ++i) {
        uint32_t type = type_of(items[i]);
        // Each slot takes an integer!; only the third slot, the seconds, also takes a float!, so
        // [1 2.5] is refused.
        if (type == TYPE_INTEGER)
            parts[i] = double(int32_t(items[i].data2));
        else if (type == TYPE_FLOAT && i == 2)
            parts[i] = cell_double(items[i]);
        else
            fire_bad_to_arg(TYPE_TIME, spec);
        // A negative minutes or seconds value is refused; the sign of the whole time comes from
        // the hours alone.
        if (i > 0 && parts[i] < 0) fire_bad_to_arg(TYPE_TIME, spec);
    }
    // The magnitude of the hours is summed with the rest and then the sign is put back: [-1 30 0]
    // gives 3600 + 1800, which becomes -5400.
    double seconds = std::fabs(parts[0]) * 3600 + parts[1] * 60 + parts[2];
    return parts[0] < 0 ? -seconds : seconds;
}

double from_text(const Cell& spec) {
    Cell value = none_value;
    value_from_text::load(&value, spec);
    // Text whose loaded value is not a time! is refused as a bad argument to time!.
    if (type_of(value) != TYPE_TIME) fire_bad_to_arg(TYPE_TIME, spec);
    return get(value);
}

// The part of a field: hours and minutes as integer!, seconds as float!.
// Hours beyond 32 bits cannot be an integer!: script/type-limit.
Cell field_value(double t, int32_t field) {
    // Field 1 is hours, field 2 is minutes, and any other number is the seconds.
    switch (field) {
    case 1: {
        numbers::Int32Conversion h = numbers::trunc_to_int32(hour_part(t));
        if (!h.ok) fire(ErrorId::script_type_limit, {datatype::make(TYPE_INTEGER)});
        return make_integer(h.value);
    }
    case 2:
        return make_integer(minute_part(t));
    default:
        // fmod keeps the sign of the time, so -3661.5 gives -1.5 seconds.
        return float_::make_cell(second_part(t));
    }
}

}  // namespace

Cell* make_at(Cell& cell, double seconds) {
    set_type(cell, TYPE_TIME);
    cell.data1 = 0;
    set_cell_double(cell, seconds);
    return &cell;
}

// The two raw words are stored unchanged, low in data2 and high in data3, in a new cell at the
// block's tail.
Cell* make_in(const Cell& block, uint32_t high, uint32_t low) {
    Cell* c = alloc_block_tail(block);
    *c = Cell{TYPE_TIME, 0, low, high};
    return c;
}

Cell* push(double seconds) { return stack::push(make_cell(seconds)); }

// Truncation goes toward zero, so -5400 seconds is -1 hour, not -2.
double hour_part(double seconds) { return std::trunc(seconds / 3600); }
int32_t minute_part(double seconds) {
    // Minutes come from the magnitude, so they are never negative: -5400 gives 30.
    numbers::Int32Conversion m = numbers::trunc_to_int32(std::floor(std::fmod(std::fabs(seconds), 3600) / 60));
    return m.value;  // 0 for NaN and the infinities, which have no minutes
}
double second_part(double seconds) { return std::fmod(seconds, 60); }

// Each case shifts t by the difference between the current part and v. For hours, 5400 (1:30) with
// v = 2 gives 5400 - 3600 * (1 - 2) = 9000. Minutes are counted on the magnitude, so a negative
// time moves in steps of -60: -5400 with v = 10 gives -5400 + 60 * 20 = -4200 (-1:10). For
// seconds, 5400.5 with v = 20 gives 5420.
double with_part(double t, int32_t part, double v) {
    switch (part) {
    case 1:
        return t - 3600 * (std::trunc(t / 3600) - v);
    case 2:
        return t - (t < 0 ? -60 : 60) * (std::floor(std::fmod(std::fabs(t), 3600) / 60) - v);
    default:
        return t - (std::fmod(t, 60) - v);
    }
}

int32_t field_index(const Cell& word, const Cell& value) {
    int32_t field = scalar_path::field_of(word, {words::Sym::hour, words::Sym::minute, words::Sym::second});
    if (field > 0) return field;
    // A word that names no field is an error only when the value is a time!; for any other value
    // -1 is returned.
    if (type_of(value) == TYPE_TIME) fire(ErrorId::script_cannot_use, {word, value});
    return -1;
}

// This serves both make and to. A time!, float! or percent! gives its double as seconds, an
// integer! gives its signed 32-bit value, a block-like spec is read as [h m s], and any text type
// is loaded.
void make(Cell* out, Cell*, Cell* spec, uint32_t) {
    uint32_t type = type_of(*spec);
    double seconds;
    switch (type) {
    case TYPE_TIME:
    case TYPE_FLOAT:
    case TYPE_PERCENT:
        seconds = cell_double(*spec);
        break;
    case TYPE_INTEGER:
        seconds = double(int32_t(spec->data2));
        break;
    case TYPE_BLOCK:
    case TYPE_PAREN:
    case TYPE_HASH:
        seconds = from_block(*spec);
        break;
    default:
        if (!type_classes::holds_code_points(type)) fire_bad_to_arg(TYPE_TIME, *spec);
        seconds = from_text(*spec);
    }
    *out = make_cell(seconds);
}

void eval_path(Cell* out, Cell* parent, Cell* element, Cell* value, const PathStep& step) {
    Cell path = step.path ? *step.path : none_value;
    // part_of maps the element to field 1, 2 or 3, and it takes words through field_index.
    int32_t field = scalar_path::part_of(*element, path, 3, field_index);
    if (!value) {
        *out = field_value(get(*parent), field);
        return;
    }
    Cell set = *value;
    uint32_t type = type_of(set);
    // An integer! can set any field; a float! is accepted only for the seconds, field 3.
    if (type != TYPE_INTEGER && (field < 3 || type != TYPE_FLOAT)) fire(ErrorId::script_invalid_arg, {set});
    double v = type == TYPE_INTEGER ? double(int32_t(set.data2)) : cell_double(set);
    // The old value is kept so tell_owner can see the time both before and after the change.
    Cell old = *parent;
    set_cell_double(*parent, with_part(get(old), field, v));
    scalar_path::tell_owner(step, old, *parent, set, field);
    *out = set;
}

void pick(Cell* out, Cell* value, int32_t index, Cell* index_cell) {
    int32_t field = index;
    if (index_cell && word::is_any_word(type_of(*index_cell))) field = field_index(*index_cell, *value);
    // The error names the index cell when there is one, and otherwise an integer! made from the
    // index.
    if (field < 1 || field > 3) fire(ErrorId::script_out_of_range, {index_cell ? *index_cell : make_integer(index)});
    *out = field_value(get(*value), field);
}

void init() {
    datatype::register_type(
        datatype::Record(TYPE_TIME, TYPE_FLOAT, "time!")
            .own<ACTION_MAKE>(make)
            .own<ACTION_TO>(make)
            .own<ACTION_FORM>(form)
            .own<ACTION_MOLD>(mold)
            .own<ACTION_EVAL_PATH>(eval_path)
            .own<ACTION_ADD>(add)
            .own<ACTION_DIVIDE>(divide)
            .own<ACTION_MULTIPLY>(multiply)
            .own<ACTION_ROUND>(round)
            .own<ACTION_SUBTRACT>(subtract)
            .own<ACTION_EVEN_Q>(even)
            .own<ACTION_ODD_Q>(odd)
            .own<ACTION_PICK>(pick)
            .inherit_all<ACTION_RANDOM, ACTION_COMPARE, ACTION_ABSOLUTE, ACTION_NEGATE, ACTION_REMAINDER>());
}

}  // namespace kel::time_
