// The root block, boot literal access, cell primitives and the argument
// stack cells.
#include <gtest/gtest.h>

#include <stdexcept>

#include "runtime/core/fire.h"
#include "runtime/core/system.h"
#include "runtime/datatypes/block.h"
#include "runtime/memory/memory.h"
#include "runtime/memory/roots.h"
#include "runtime/memory/stack.h"
#include "tests/support.h"

namespace kel::test {
namespace {

using test::error_of;
using test::id;

TEST(CellPrimitives, CopySetTypeAndNewLine) {
    Cell c = make_integer(5);
    c.header |= CELL_NEW_LINE;
    EXPECT_EQ(copy_cell(&c, &c), &c);
    EXPECT_EQ(cell_integer(c), 5);
    set_type(c, TYPE_CHAR);
    EXPECT_EQ(type_of(c), TYPE_CHAR);
    EXPECT_TRUE(c.header & CELL_NEW_LINE);
    clear_new_line(c);
    EXPECT_EQ(c.header, TYPE_CHAR);
    Cell d{};
    copy_cell(&c, &d);
    EXPECT_EQ(cell_integer(d), 5);
    set_cell_double(d, -2.5);
    EXPECT_EQ(cell_double(d), -2.5);
}

TEST(RootBlock, LiteralsAreRangeChecked) {
    test::boot();
    Cell literals = roots::literal_block();
    // The append may move the block's buffer: its tail is put back through
    // the buffer the block has afterwards.
    uint64_t tail = block::buffer(literals)->tail;
    uint32_t count = uint32_t(block::buffer(literals)->cell_count()) - roots::literal_base();
    block::append_cell(literals, make_integer(41));
    EXPECT_EQ(cell_integer(*roots::get_root(count)), 41);
    struct PutBack {
        Cell literals;
        uint64_t tail;
        ~PutBack() { block::buffer(literals)->tail = tail; }
    } put_back{literals, tail};
    EXPECT_EQ(error_of([] { roots::get_root(-1); }), id(ErrorId::internal_limit_hit));
    static int64_t past;
    past = count + 1;
    EXPECT_EQ(error_of([] { roots::get_root(past); }), id(ErrorId::internal_limit_hit));
    EXPECT_EQ(error_of([] { roots::get_root(int64_t(1) << 40); }), id(ErrorId::internal_limit_hit));
}

// Filled up in a child process: the cases after it still append literals.
TEST(RootBlock, NeverGrowsPastItsCapacity) {
    test::boot();
    test::in_child_process([] {
        SeriesBuffer* b = memory::buffer_of(roots::root_block());
        Cell* first = b->cells();
        while (b->cell_count() < roots::ROOT_BLOCK_CELLS) roots::append(make_integer(0));
        EXPECT_EQ(error_of([] { roots::append(make_integer(1)); }), id(ErrorId::internal_limit_hit));
        EXPECT_EQ(memory::buffer_of(roots::root_block())->cells(), first);  // never moved
        EXPECT_EQ(memory::buffer_of(roots::root_block())->cell_count(), roots::ROOT_BLOCK_CELLS);
    });
}

TEST(ArgumentStack, PushPopAndResults) {
    test::boot();
    stack::reset();
    Cell* base = stack::state.arguments;
    stack::push(make_integer(1));
    stack::push(make_integer(2));
    EXPECT_EQ(cell_integer(*stack::top_value()), 2);
    EXPECT_EQ(stack::top_type(), TYPE_INTEGER);
    stack::set_result(make_integer(9));
    EXPECT_EQ(stack::state.top, base + 1);
    EXPECT_EQ(cell_integer(*base), 9);
    stack::pop(5);  // never below the bottom
    EXPECT_EQ(stack::state.top, stack::state.bottom);
    EXPECT_EQ(stack::top_value(), stack::state.bottom);
}

TEST(ArgumentStack, OverflowIsALanguageError) {
    test::boot();
    Cell* saved = stack::state.top;
    // The cells skipped over count as pushed, and a collection marks them:
    // they must hold values, not what a deeper run of an earlier test left.
    for (Cell* c = saved; c < stack::state.limit - 1; ++c) *c = make_integer(0);
    stack::state.top = stack::state.limit - 1;
    stack::push(make_integer(1));
    EXPECT_EQ(error_of([] { stack::push(make_integer(2)); }), id(ErrorId::internal_stack_overflow));
    EXPECT_EQ(error_of([] { stack::reserve_cell(); }), id(ErrorId::internal_stack_overflow));
    // The error value made on the stack took cells of the reserve.
    EXPECT_GE(stack::state.top, stack::state.limit);
    EXPECT_LT(stack::state.top, stack::state.end);
    stack::state.top = saved;
}

TEST(ArgumentStack, MarkPutsTheTopBackOnEveryExit) {
    test::boot();
    stack::reset();
    Cell* before = stack::top();
    {
        stack::Mark outer;
        stack::push(make_integer(1));
        {
            stack::Mark inner;
            EXPECT_EQ(inner.base(), before + 1);
            stack::push(make_integer(2));
        }
        EXPECT_EQ(stack::top(), before + 1);
    }
    EXPECT_EQ(stack::top(), before);

    // An error raised under the mark: the throw leaves the top at the mark,
    // the cells pushed before it and the error's own cells dropped alike.
    EXPECT_EQ(error_of([] {
                  stack::Mark mark;
                  for (int i = 0; i < 3; ++i) stack::push(make_integer(i));
                  fire(ErrorId::script_no_value, {make_integer(7)});
              }),
              id(ErrorId::script_no_value));
    EXPECT_EQ(stack::top(), before);
    // Any other exception passing through does the same.
    EXPECT_THROW(
        {
            stack::Mark mark;
            stack::push(make_integer(1));
            throw std::runtime_error("passing");
        },
        std::runtime_error);
    EXPECT_EQ(stack::top(), before);

    // A mark whose cells a frame's close already dropped does not raise the
    // top again.
    {
        stack::push(make_integer(1));
        stack::Mark mark;
        stack::push(make_integer(2));
        stack::pop(2);
    }
    EXPECT_EQ(stack::top(), before);
}

}  // namespace
}  // namespace kel::test
