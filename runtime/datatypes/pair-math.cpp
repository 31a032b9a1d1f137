// pair! arithmetic with its escalation into point2D! math, and the other
// actions that compute components: absolute, negate, round, random and
// reverse.
#include <climits>

#include "runtime/core/fire.h"
#include "runtime/datatypes/actions.h"
#include "runtime/datatypes/float.h"
#include "runtime/datatypes/integer.h"
#include "runtime/datatypes/none.h"
#include "runtime/datatypes/pair-internal.h"
#include "runtime/datatypes/pair.h"
#include "runtime/datatypes/point.h"
#include "runtime/datatypes/unset.h"
#include "runtime/memory/stack.h"
#include "runtime/numbers/float-to-integer.h"
#include "runtime/numbers/float32.h"
#include "runtime/numbers/random.h"

namespace kel::pair {

namespace {

// Raises script/invalid-arg naming the value; no caller code runs after it.
[[noreturn]] void fire_invalid_arg(const Cell& value) { fire(ErrorId::script_invalid_arg, {value}); }

// The frame's pair and second operand (x2, y2) are done again as point2D!
// math.
void escalate(int32_t op, bool number_left, int32_t x2, int32_t y2) {
    Cell* frame = stack::arguments();
    frame[0] = to_point(frame[0]);
    // The right operand is rebuilt from x2 and y2, not taken from the frame, so a truncated float!
    // operand reaches point math already truncated: 1x1 + 2147483647.5 goes on as the point
    // 2147483647x2147483647.
    frame[1] = to_point(make_cell(x2, y2));
    point::do_math(op, number_left);
}

// One component through the integer op core: false when its result is no
// integer. -2147483648 / -1 has the float quotient 2147483648 like any
// other overflow.
bool component(int32_t left, int32_t right, int32_t op, int32_t& result) {
    if (op == MATH_DIVIDE && left == INT32_MIN && right == -1) return false;
    // The scratch cell starts as integer!, and integer::do_math is handed it to report its result;
    // any other type afterwards means this component had no integer result.
    Cell scratch = make_integer(0);
    result = integer::do_math(left, right, op, &scratch);
    return type_of(scratch) == TYPE_INTEGER;
}

}  // namespace

// The pair is frame[0], the other operand frame[1], and the result goes back into frame[0];
// number_left means the number was the left operand. Example: 3x4 * 2 gives 6x8, while 1x1 +
// 2147483647 overflows in x and is redone as point2D! math.
void do_math(int32_t op, bool number_left) {
    Cell* frame = stack::arguments();
    Cell p = frame[0];
    const Cell right = frame[1];
    int32_t x2, y2;
    switch (type_of(right)) {
    case TYPE_PAIR:
        x2 = x_of(right);
        y2 = y_of(right);
        break;
    case TYPE_INTEGER:
        // One integer stands for both components: 3x4 + 1 is 4x5.
        x2 = y2 = int32_t(right.data2);
        break;
    case TYPE_POINT2D:
        // A point2D! operand makes the whole operation point math on this pair's point.
        frame[0] = to_point(p);
        point::do_math(op, number_left);
        return;
    case TYPE_FLOAT:
    case TYPE_PERCENT: {
        double f = cell_double(right);
        if (op == MATH_MULTIPLY || op == MATH_DIVIDE) {
            // Products and quotients by a float are point2D! values.
            if (float_::is_nan(f) || (op == MATH_MULTIPLY && float_::nan_or_inf(f))) fire_invalid_arg(right);
            frame[0] = to_point(p);
            point::do_math(op, number_left);
            return;
        }
        // For add, subtract, remainder and the bit ops, a float truncates toward zero: 3x4 + 2.9
        // is 5x6.
        numbers::Int32Conversion n = numbers::trunc_to_int32(f);
        if (!n.ok) fire_invalid_arg(right);
        x2 = y2 = n.value;
        break;
    }
    default:
        fire(ErrorId::script_invalid_type, {datatype::make(type_of(right))});
    }
    int32_t x, y;
    // With number_left the operand order flips, so 10 - 3x4 gives 7x6; the && skips y once x has
    // failed.
    bool exact = number_left ? component(x2, x_of(p), op, x) && component(y2, y_of(p), op, y)
                             : component(x_of(p), x2, op, x) && component(y_of(p), y2, op, y);
    if (!exact) {
        escalate(op, number_left, x2, y2);
        return;
    }
    // Written in place over frame[0], keeping the same cell.
    make_at(frame[0], x, y);
}

void absolute() {
    Cell* p = stack::arguments();
    // The result overwrites the pair argument in the frame, as do_math does.
    make_at(*p, integer::abs(x_of(*p)), integer::abs(y_of(*p)));
}

void negate(Cell* out, Cell* value) {
    int32_t x = x_of(*value), y = y_of(*value);
    // Negating INT32_MIN has no int32 result, so this is math/overflow rather than an escalation
    // to point2D!.
    if (x == INT32_MIN || y == INT32_MIN) fire(ErrorId::math_overflow);
    *out = make_cell(-x, -y);
}

// Swaps the components, so 3x4 gives 4x3; the two extra arguments are ignored.
void reverse(Cell* out, Cell* value, Cell*, Cell*) { *out = make_cell(y_of(*value), x_of(*value)); }

void round(Cell* out, Cell* value, const RoundOptions& options) {
    const Cell* scale = options.scale;
    if (scale && type_of(*scale) == TYPE_MONEY) actions::fire_not_related(ACTION_ROUND, TYPE_MONEY);
    // A pair! scale gives each component its own: x is rounded by the scale's x and y by its y.
    bool per_component = scale && type_of(*scale) == TYPE_PAIR;
    int32_t parts[2] = {x_of(*value), y_of(*value)};
    for (int i = 0; i < 2; ++i) {
        Cell c = make_integer(parts[i]);
        // Any other scale is shared by both components; with no scale, none_value is only a
        // placeholder, since o.scale stays null.
        Cell own = per_component ? make_integer(i == 0 ? x_of(*scale) : y_of(*scale)) : scale ? *scale : none_value;
        RoundOptions o = options;
        o.scale = scale ? &own : nullptr;
        Cell r;
        actions::call_slot<ACTION_ROUND>(integer::round, &r, &c, o);
        if (type_of(r) == TYPE_INTEGER) {
            parts[i] = int32_t(r.data2);
            continue;
        }
        // A float result (a float! or percent! scale) is truncated back.
        numbers::Int32Conversion n = numbers::trunc_to_int32(cell_double(r));
        // A float result beyond 32 bits, or NaN, is math/overflow.
        if (!n.ok) fire(ErrorId::math_overflow);
        parts[i] = n.value;
    }
    *out = make_cell(parts[0], parts[1]);
}

void random(Cell* out, Cell* value, const RandomOptions& options) {
    int32_t x = x_of(*value), y = y_of(*value);
    if (options.seed) {
        // Seeding uses x XOR y, so 3x5 and 5x3 give the same seed; the result is unset.
        random::seed(x ^ y);
        *out = unset_value;
        return;
    }
    // A zero component stays zero; any other is drawn by random::uniform with that component as
    // its bound.
    if (x != 0) x = random::uniform(x, options.secure);
    if (y != 0) y = random::uniform(y, options.secure);
    *out = make_cell(x, y);
}

}  // namespace kel::pair
