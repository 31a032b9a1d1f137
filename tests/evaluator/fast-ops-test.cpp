// The interpreter's inline arithmetic gives exactly what the actions give:
// the same type and the same bits, over integers and floats at their edges.
#include <cmath>
#include <limits>

#include "runtime/datatypes/actions.h"
#include "runtime/datatypes/float.h"
#include "runtime/evaluator/dispatch.h"
#include "runtime/evaluator/fast-ops.h"
#include "tests/evaluator/evaluator-fixture.h"

namespace kel::test {
namespace {

using FastOps = Evaluator;

// Builds operands on both sides of each edge. The integers sit around the 16-bit and 32-bit
// limits; 46341 is the smallest value whose square (2147488281) passes INT32_MAX. The floats
// include both signed zeros, the smallest subnormal, both infinities, NaN, and values just outside
// the int32 range.
std::vector<Cell> edge_values() {
    std::vector<Cell> v;
    for (int32_t i : {0, 1, -1, 2, 7, 65535, 65536, -65536, 46341, INT32_MAX, INT32_MIN, INT32_MAX - 1, INT32_MIN + 1})
        v.push_back(make_integer(i));
    const double inf = std::numeric_limits<double>::infinity();
    for (double d : {0.0, -0.0, 1.0, -1.5, 0.1, 0.30000000000000004, 2147483647.0, 2147483648.0, -2147483649.0, 1e308,
                     -1e308, 5e-324, inf, -inf, std::nan("")})
        v.push_back(float_::make_cell(d));
    return v;
}

// What the action (math) or the comparison layer (comparisons) answers;
// an error either answers as its status is thrown.
Cell by_action(int32_t code, const Cell& a, const Cell& b) {
    // The answer is read back from f[0] after the action or comparison has run, so either one must
    // leave its result in the first argument slot.
    Frame f({a, b});
    // Comparison codes are offset by COMPARE_BASE; subtracting it gives back the COMP_ value, so
    // COMPARE_BASE + COMP_LESSER is passed on as COMP_LESSER.
    if (code >= interpreter::fast::COMPARE_BASE) {
        (void)raising(actions::compare_to_logic(code - interpreter::fast::COMPARE_BASE));
    } else {
        // POWER is an interpreter code with no math-op entry, so it is mapped to ACTION_POWER
        // directly; every other code goes through action_of_math_op.
        const int action = code == interpreter::fast::POWER ? ACTION_POWER : action_of_math_op(code);
        int32_t none[1] = {-1};
        (void)raising(actions::stack_form(action)(none));
    }
    return f[0];
}

// With 13 integers and 15 floats there are 28 values, so each of the 16 codes is checked over 784
// ordered pairs, 12544 checks in all.
TEST_F(FastOps, SameTypeAndBitsAsTheActions) {
    std::vector<Cell> values = edge_values();
    const int32_t codes[] = {MATH_ADD,
                             MATH_SUBTRACT,
                             MATH_MULTIPLY,
                             MATH_DIVIDE,
                             MATH_REMAINDER,
                             interpreter::fast::POWER,
                             MATH_AND,
                             MATH_OR,
                             MATH_XOR,
                             interpreter::fast::COMPARE_BASE + COMP_EQUAL,
                             interpreter::fast::COMPARE_BASE + COMP_NOT_EQUAL,
                             interpreter::fast::COMPARE_BASE + COMP_STRICT_EQUAL,
                             interpreter::fast::COMPARE_BASE + COMP_LESSER,
                             interpreter::fast::COMPARE_BASE + COMP_LESSER_EQUAL,
                             interpreter::fast::COMPARE_BASE + COMP_GREATER,
                             interpreter::fast::COMPARE_BASE + COMP_GREATER_EQUAL};
    for (int32_t code : codes)
        for (const Cell& a : values)
            for (const Cell& b : values) {
                // Operands the action refuses are left to it: compute
                // answers false and leaves out alone.
                Cell fast = make_none();
                // The inline path must accept exactly the operands the action accepts: a pair it
                // computes that the action refuses, or the reverse, stops the test at once.
                bool computed = interpreter::fast::compute(code, a, b, fast);
                Cell slow = make_none();
                bool raised = error_of([&] { slow = by_action(code, a, b); }) >= 0;
                ASSERT_EQ(computed, !raised) << code << " " << formed(a) << " " << formed(b);
                if (raised) {
                    // A refused pair leaves fast as the none it was set to, showing that compute
                    // wrote nothing to its output.
                    EXPECT_EQ(type_of(fast), TYPE_NONE);
                    continue;
                }
                // All four words of the cell are compared, not the formed text, so a result such
                // as -0.0 against 0.0 or a differently built NaN counts as a mismatch.
                EXPECT_EQ(fast.header, slow.header) << code << " " << formed(a) << " " << formed(b);
                EXPECT_EQ(fast.data1, slow.data1) << code << " " << formed(a) << " " << formed(b);
                EXPECT_EQ(fast.data2, slow.data2) << code << " " << formed(a) << " " << formed(b);
                EXPECT_EQ(fast.data3, slow.data3) << code << " " << formed(a) << " " << formed(b);
            }
}

// pick and the series moves give the actions' results, inline for blocks
// (every head, past the tail included) and through the actions otherwise.
TEST_F(FastOps, PickAndSeriesOpsAsTheActions) {
    Cell* blk = stack::push(run("[10 20 30]"));
    Cell* text = stack::push(run("{abc}"));
    std::vector<Cell> values;
    // On a three-item block, heads 0 and 1 are inside it, 3 is the tail and 5 is past the tail.
    for (uint32_t head : {0u, 1u, 3u, 5u}) {
        Cell b = *blk;
        b.data1 = head;
        values.push_back(b);
    }
    values.push_back(*text);
    Cell name = word::make(symbol::make("fast-op"));
    auto same = [](const Cell& a, const Cell& b) {
        return a.header == b.header && a.data1 == b.data1 && a.data2 == b.data2 && a.data3 == b.data3;
    };
    for (const Cell& v : values) {
        // The indexes cover one before the head, zero, each item, and one past the end.
        for (int32_t index : {-1, 0, 1, 2, 3, 4}) {
            Cell fast = *interpreter::fast::pick(v, index, name);
            Frame f({v, make_integer(index)});
            // The path evaluation action is the general route for pick: it takes the series and
            // the index from the frame.
            actions::stack_form(ACTION_EVAL_PATH)(nullptr);
            EXPECT_TRUE(same(fast, f[0])) << formed(v) << " head " << v.data1 << " pick " << index;
        }
        // The table is indexed by the fast op code itself, so its order must follow the codes from
        // LENGTH_Q to TAIL; slot 0 is never read.
        const int actions_of[] = {0,           ACTION_LENGTH_Q, ACTION_INDEX_Q, ACTION_HEAD_Q, ACTION_TAIL_Q,
                                  ACTION_NEXT, ACTION_BACK,     ACTION_HEAD,    ACTION_TAIL};
        for (int32_t op = interpreter::fast::LENGTH_Q; op <= interpreter::fast::TAIL; ++op) {
            Cell fast = *interpreter::fast::series_op(v, op, name);
            Frame f({v});
            int32_t none[1] = {-1};
            actions::stack_form(actions_of[op])(none);
            EXPECT_TRUE(same(fast, f[0]))
                << formed(v) << " head " << v.data1 << " op " << op << ": " << molded(fast) << " vs " << molded(f[0]);
        }
    }
}

// Keyed on the op's wrapped index: an op over another function is not
// taken inline, and operands of other types fall back.
TEST_F(FastOps, OnlyTheKnownOpsOnNumbers) {
    EXPECT_GE(interpreter::fast::op_code(global_value("+")), 0);
    EXPECT_GE(interpreter::fast::op_code(global_value("<=")), interpreter::fast::COMPARE_BASE);
    Cell out;
    EXPECT_FALSE(interpreter::fast::compute(MATH_ADD, make_integer(1), make_none(), out));
    // The wrapped type sits in the header's upper 16 bits. An op over negate is not a known binary
    // op, and an op over a function whose index equals ACTION_ADD is still refused, because the
    // key includes the wrapped type.
    EXPECT_LT(interpreter::fast::op_code(Cell{TYPE_OP | (TYPE_ACTION << 16), ACTION_NEGATE, 0, 0}), 0);
    EXPECT_LT(interpreter::fast::op_code(Cell{TYPE_OP | (TYPE_FUNCTION << 16), ACTION_ADD, 0, 0}), 0);
}

// With + bound to an op over plus-fn, 1 + 2 gives add (1 * 100) 2 = 102: the inline path checks
// the op's value, not the word. Once + is restored, it gives 3 again.
TEST_F(FastOps, ARedefinedPlusGetsItsOwnFunction) {
    run("plus-fn: func [a b] [add a * 100 b]");
    Cell* saved = stack::state.top;
    Cell* fn = stack::push(global_value("plus-fn"));
    Cell proto = datatype::make(TYPE_OP);
    Cell* op = stack::push(make_none());
    actions::make(op, &proto, fn);
    Cell old_plus = global_value("+");
    set_global("+", *op);
    // Dropping the two pushed cells here keeps the stack at the height run expects.
    stack::state.top = saved;
    Cell r = run("1 + 2");
    set_global("+", old_plus);
    EXPECT_EQ(integer_of(r), 102);
    EXPECT_EQ(integer_of(run("1 + 2")), 3);
}

// The sum of 0 through 65536 is 2147516416, which passes INT32_MAX, so s must turn float. The sum
// of 1 through 65535 is 2147450880, which still fits, so repeat keeps an integer.
TEST_F(FastOps, TheSummingLoopPassesTwoToTheThirtyOneOnFloats) {
    Cell r = run("s: 0 i: 0 while [i < 65537] [s: s + i i: i + 1] s");
    ASSERT_EQ(type_of(r), TYPE_FLOAT);
    EXPECT_EQ(cell_double(r), 65536.0 * 65537.0 / 2.0);
    EXPECT_EQ(type_of(run("s: 0 repeat i 65535 [s: s + i] s")), TYPE_INTEGER);
}

}  // namespace
}  // namespace kel::test
