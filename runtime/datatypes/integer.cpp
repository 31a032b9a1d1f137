// integer! value helpers, comparison, random, parity and registration.
#include "runtime/datatypes/integer.h"
#include "runtime/core/fire.h"
#include "runtime/datatypes/float.h"
#include "runtime/datatypes/integer-internal.h"
#include "runtime/datatypes/number-services.h"
#include "runtime/datatypes/unset.h"
#include "runtime/memory/memory.h"
#include "runtime/memory/stack.h"
#include "runtime/numbers/random.h"

namespace kel::integer {

// Reads payload word 2 of the frame's first cell without looking at its type, so a char! there
// gives its code point.
int32_t unbox() { return get(*stack::arguments()); }

// The type test is exact: a char! or any other type in the first cell gives 0.
int32_t unbox_or_zero() {
    const Cell& c = *stack::arguments();
    return type_of(c) == TYPE_INTEGER ? get(c) : 0;
}

// The whole cell is overwritten, header included, so any flags the first cell had are lost; the
// answer is that same frame cell.
Cell* box(int32_t n) {
    *stack::arguments() = make_integer(n);
    return stack::arguments();
}

// Only the type and word 2 change, so words 1 and 3 keep whatever they held.
Cell* make_at(Cell& cell, int32_t n) {
    set_type(cell, TYPE_INTEGER);
    cell.data2 = uint32_t(n);
    return &cell;
}

Cell* make_in(const Cell& block, int32_t n) {
    Cell* c = alloc_block_tail(block);
    *c = make_integer(n);
    return c;
}

Cell* push(int32_t n) { return stack::push(make_integer(n)); }

// Strict equality and find accept only another integer!, so 65 and the char! of code 65 are
// unequal there. The answer is -1, 0 or 1 from (a > b) - (a < b), not a - b, which would overflow
// for -2147483648 against 1. float!, percent! and time! compare through doubles; money! goes to
// the number services; any other type is not comparable.
int32_t compare(const Cell& value1, const Cell& value2, int32_t op) {
    uint32_t type = type_of(value2);
    if ((op == COMP_STRICT_EQUAL || op == COMP_FIND) && type != TYPE_INTEGER) return 1;
    int32_t a = get(value1);
    switch (type) {
    case TYPE_INTEGER:
    case TYPE_CHAR: {
        int32_t b = get(value2);
        return (a > b) - (a < b);
    }
    case TYPE_FLOAT:
    case TYPE_PERCENT:
    case TYPE_TIME:
        return float_::compare_double(TYPE_INTEGER, double(a), value2, op);
    case TYPE_MONEY:
        return number_services::compare_number(value1, value2, op);
    default:
        return COMP_NOT_COMPARABLE;
    }
}

// With /seed the value itself is the seed and the answer is unset. Otherwise the draw goes into a
// copy of the whole cell, so the header survives.
void random(Cell* out, Cell* value, const RandomOptions& options) {
    int32_t n = get(*value);
    if (options.seed) {
        random::seed(n);
        *out = unset_value;
        return;
    }
    // The drawn value keeps the type: char! inherits this slot.
    Cell drawn = *value;
    drawn.data2 = uint32_t(random::uniform(n, options.secure));
    *out = drawn;
}

// The low bit decides parity, which holds for negatives in two's complement: -3 & 1 is 1, so -3 is
// odd.
bool even(const Cell& value) { return (get(value) & 1) == 0; }
bool odd(const Cell& value) { return (get(value) & 1) != 0; }

void init() {
    datatype::register_type(datatype::Record(TYPE_INTEGER, 0, "integer!")
                                .own<ACTION_MAKE>(make)
                                .own<ACTION_RANDOM>(random)
                                .own<ACTION_TO>(to)
                                .own<ACTION_FORM>(form)
                                .own<ACTION_MOLD>(mold)
                                .own<ACTION_COMPARE>(compare)
                                .own<ACTION_ABSOLUTE>(absolute)
                                .own<ACTION_ADD>(add)
                                .own<ACTION_DIVIDE>(divide)
                                .own<ACTION_MULTIPLY>(multiply)
                                .own<ACTION_NEGATE>(negate)
                                .own<ACTION_POWER>(power)
                                .own<ACTION_REMAINDER>(remainder)
                                .own<ACTION_ROUND>(round)
                                .own<ACTION_SUBTRACT>(subtract)
                                .own<ACTION_EVEN_Q>(even)
                                .own<ACTION_ODD_Q>(odd)
                                .own<ACTION_AND_T>(and_t)
                                .own<ACTION_COMPLEMENT>(complement)
                                .own<ACTION_OR_T>(or_t)
                                .own<ACTION_XOR_T>(xor_t));
}

}  // namespace kel::integer
