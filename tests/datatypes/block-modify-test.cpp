// block! append, insert, change, swap, trim, take/deep and copy/deep.
#include "runtime/memory/cycle-guard.h"
#include "tests/datatypes/block-fixture.h"

namespace kel::test {
namespace {

// part -1 means no /part limit and takes the whole source; dup 1 writes one copy; only false
// splices a block's values rather than adding the block.
AppendOptions counts(int32_t part = -1, int32_t dup = 1, bool only = false) {
    AppendOptions o;
    o.part = part;
    o.dup = dup;
    o.only = only;
    return o;
}

// Every case starts from [1 2] seen at head. Append answers the series at its own head. Insert
// answers the position just past what it wrote: two values at 1 answers 3, and /dup 2 of one value
// at 0 answers 2.
TEST_F(BlockTest, AppendAndInsertTable) {
    struct Case {
        const char* what;
        bool append;
        int32_t head;
        Ints source;  // spliced
        AppendOptions options;
        Ints after;
        uint32_t answer;
    };
    const Case cases[] = {
        {"append", true, 0, {3, 4}, counts(), {1, 2, 3, 4}, 0},
        {"append answers the series at its head", true, 1, {3}, counts(), {1, 2, 3}, 1},
        {"append /part", true, 0, {3, 4}, counts(1), {1, 2, 3}, 0},
        {"append /part beyond the source", true, 0, {3, 4}, counts(7), {1, 2, 3, 4}, 0},
        {"append /dup", true, 0, {3, 4}, counts(-1, 3), {1, 2, 3, 4, 3, 4, 3, 4}, 0},
        {"append /part /dup", true, 0, {3, 4}, counts(1, 6), {1, 2, 3, 3, 3, 3, 3, 3}, 0},
        {"append an empty block", true, 1, {}, counts(), {1, 2}, 1},
        {"insert at the head", false, 0, {9}, counts(), {9, 1, 2}, 1},
        {"insert in the middle", false, 1, {8, 9}, counts(), {1, 8, 9, 2}, 3},
        {"insert at the tail", false, 2, {9}, counts(), {1, 2, 9}, 3},
        {"insert /dup answers past every copy", false, 0, {9}, counts(-1, 2), {9, 9, 1, 2}, 2},
        {"insert an empty block", false, 1, {}, counts(), {1, 2}, 1},
    };
    for (const Case& c : cases) {
        Cell* b = ints({1, 2});
        // Built empty and filled one cell at a time, so an empty Ints gives an empty block to
        // splice.
        Cell* source = ints({});
        for (int32_t v : c.source) block::append_cell(*source, integer(v));
        // s views b's buffer from head, so writes through s show up in b.
        Cell s = at(*b, c.head), out;
        if (c.append)
            actions::append(&out, &s, source, c.options);
        else
            actions::insert(&out, &s, source, c.options);
        EXPECT_EQ(ints_of(*b), c.after) << c.what;
        // data1 of the answer holds its index.
        EXPECT_EQ(out.data1, c.answer) << c.what;
    }
}

// Appending one value at a time: into the room a block has, past it (the
// buffer grows), into a hash! (its table finds every value) and with /part
// and /dup, which leave the one-cell way.
TEST_F(BlockTest, AppendingSingleValuesOneByOne) {
    Cell* b = ints({});
    Cell* h = hashed({});
    Ints expected;
    for (int32_t v = 1; v <= 40; ++v) {
        Cell value = integer(v), out;
        // s is rebuilt at index 0 each round, so every append answers 0 whatever the length has
        // grown to.
        Cell s = at(*b, 0);
        actions::append(&out, &s, &value, counts());
        EXPECT_EQ(out.data1, 0u);
        Cell hs = at(*h, 0);
        actions::append(&out, &hs, &value, counts());
        expected.push_back(v);
    }
    EXPECT_EQ(ints_of(*b), expected);
    EXPECT_EQ(ints_of(*h), expected);
    // After forty appends, and the growths they cause, the hash table must still find each value.
    expect_table_in_step(*h);

    Cell value = integer(7), out;
    // Appended through b itself: /dup 3 adds three 7s and /part 5 on one value adds just one, four
    // 7s in all.
    actions::append(&out, b, &value, counts(-1, 3));
    actions::append(&out, b, &value, counts(5));
    for (int i = 0; i < 4; ++i) expected.push_back(7);
    EXPECT_EQ(ints_of(*b), expected);
}

TEST_F(BlockTest, AppendOnlyAddsTheBlockAsOneValue) {
    Cell* b = ints({1});
    Cell* source = ints({2, 3});
    Cell out;
    // With /only and /dup 2 the source block is added twice as one nested value each time, not
    // spliced.
    actions::append(&out, b, source, counts(-1, 2, true));
    ASSERT_EQ(block::ks_length(*b), 3);
    for (int i : {1, 2}) {
        const Cell& nested = block::buffer(*b)->cells()[i];
        EXPECT_EQ(type_of(nested), TYPE_BLOCK);
        // Both nested cells share the source's node, so /only adds the block itself rather than a
        // copy.
        EXPECT_EQ(cell_node(nested), cell_node(*source));
    }
}

// The expected block after inserting (or appending) part cells of the
// source, dup times, at index, computed from the values as they were.
Ints inserted(Ints target, Ints source, int64_t index, int64_t part, int64_t dup) {
    Ints piece;
    // begin() + part must not pass the source's end, so callers cap part at the source's size.
    for (int64_t d = 0; d < dup; ++d) piece.insert(piece.end(), source.begin(), source.begin() + part);
    target.insert(target.begin() + index, piece.begin(), piece.end());
    return target;
}

TEST_F(BlockTest, InsertAndAppendOfTheBlockIntoItselfUseItsValuesAsTheyWere) {
    // insert b skip b 2 on [1 2 3 4] gives [3 4 1 2 3 4].
    Cell* b = ints({1, 2, 3, 4});
    // source views b from index 2, so the insert reads from the very buffer it writes into.
    Cell source = at(*b, 2), out;
    actions::insert(&out, b, &source, counts());
    EXPECT_EQ(ints_of(*b), (Ints{3, 4, 1, 2, 3, 4}));
    // The answer, 2, lies just past the two inserted values.
    EXPECT_EQ(out.data1, 2u);

    // Every head and source start over [1 2 3 4 5], with one and two copies. The expected block
    // comes from start, so it reflects the values before any write.
    const Ints start{1, 2, 3, 4, 5};
    for (int32_t head = 0; head <= 5; ++head)
        for (int32_t from = 0; from <= 5; ++from)
            for (int32_t dup : {1, 2}) {
                Cell* blk = ints({1, 2, 3, 4, 5});
                Cell target = at(*blk, head), src = at(*blk, from);
                // The values src views: start's tail from from; from 5 gives none.
                Ints source(start.begin() + from, start.end());
                actions::insert(&out, &target, &src, counts(-1, dup));
                EXPECT_EQ(ints_of(*blk), inserted(start, source, head, int64_t(source.size()), dup))
                    << "insert at " << head << " from " << from << " /dup " << dup;
                // A fresh block for the append, so the insert's result does not feed into it.
                Cell* again = ints({1, 2, 3, 4, 5});
                Cell whole = at(*again, head), part_from = at(*again, from);
                // Append writes at the tail whatever head whole has, so the expected index is 5.
                // /part 2 takes at most two values: from 4 gives one and from 5 none.
                actions::append(&out, &whole, &part_from, counts(2, dup));
                EXPECT_EQ(ints_of(*again),
                          inserted(start, source, 5, std::min<int64_t>(2, int64_t(source.size())), dup))
                    << "append from " << from << " /dup " << dup;
            }
}

// The expected block after changing at index with the source's values:
// written cells replace `removed` ones.
Ints changed(Ints target, const Ints& source, int64_t index, int64_t part, int64_t dup) {
    Ints piece;
    for (int64_t d = 0; d < dup; ++d) piece.insert(piece.end(), source.begin(), source.end());
    // Only the cells past index can be removed, so a change at or past the tail just grows the
    // block.
    int64_t avail = int64_t(target.size()) - index;
    int64_t written = int64_t(piece.size());
    // Without /part, as many cells are removed as are written. Example: [1 2 3] changed at 0 with
    // [9] /part 2 removes two and gives [9 3].
    int64_t removed = std::min(avail, part >= 0 ? part : written);
    target.erase(target.begin() + index, target.begin() + index + removed);
    target.insert(target.begin() + index, piece.begin(), piece.end());
    return target;
}

// Change overwrites from head and answers just past what it wrote. /part 0 removes nothing, so it
// inserts. An empty source removes nothing unless /part says how many.
TEST_F(BlockTest, ChangeTable) {
    struct Case {
        const char* what;
        int32_t head;
        Ints source;
        AppendOptions options;
        Ints after;
        uint32_t answer;
    };
    const Case cases[] = {
        {"one value", 0, {9}, counts(), {9, 2, 3}, 1},
        {"two values overwrite two", 0, {8, 9}, counts(), {8, 9, 3}, 2},
        {"/part 2 with one value", 0, {9}, counts(2), {9, 3}, 1},
        {"/part 0 inserts", 1, {9}, counts(0), {1, 9, 2, 3}, 2},
        {"past the tail grows", 2, {8, 9}, counts(), {1, 2, 8, 9}, 4},
        {"/dup", 1, {9}, counts(-1, 3), {1, 9, 9, 9}, 4},
        {"an empty source", 1, {}, counts(), {1, 2, 3}, 1},
        {"an empty source with /part removes", 1, {}, counts(1), {1, 3}, 1},
    };
    for (const Case& c : cases) {
        Cell* b = ints({1, 2, 3});
        Cell* source = ints({});
        for (int32_t v : c.source) block::append_cell(*source, integer(v));
        Cell s = at(*b, c.head), out;
        actions::change(&out, &s, source, c.options);
        EXPECT_EQ(ints_of(*b), c.after) << c.what;
        EXPECT_EQ(out.data1, c.answer) << c.what;
    }
    Cell* b = ints({1, 2, 3});
    // A source that is not a block, here true, is written as a single cell at the head.
    Cell value = true_value, out;
    actions::change(&out, b, &value, counts());
    EXPECT_EQ(type_of(block::buffer(*b)->cells()[0]), TYPE_LOGIC) << "any other value is one cell";
}

TEST_F(BlockTest, ChangeWithTheBlockItselfWritesItsValuesAsTheyWere) {
    // [1 2 3 4 5] at its head, changed /part 2 with itself from its second
    // value: [2 3 4 5 3 4 5].
    Cell* b = ints({1, 2, 3, 4, 5});
    // source views b from index 1, so the cells removed at the head overlap the values being
    // written.
    Cell source = at(*b, 1), out;
    actions::change(&out, b, &source, counts(2));
    EXPECT_EQ(ints_of(*b), (Ints{2, 3, 4, 5, 3, 4, 5}));

    // Sources before, inside and after the changed range, with more, as many
    // and fewer values written than removed.
    const Ints start{1, 2, 3, 4, 5};
    for (int32_t head = 0; head <= 5; ++head)
        for (int32_t from = 0; from <= 5; ++from)
            for (int32_t part : {-1, 0, 1, 2, 4}) {
                Cell* blk = ints({1, 2, 3, 4, 5});
                Cell target = at(*blk, head), src = at(*blk, from);
                actions::change(&out, &target, &src, counts(part));
                Ints source(start.begin() + from, start.end());
                // dup is always 1 here; only where the change reads from its own block is tested.
                EXPECT_EQ(ints_of(*blk), changed(start, source, head, part, 1))
                    << "change at " << head << " from " << from << " /part " << part;
            }
}

// A count of cells past the series limit (32-bit positions) is
// script/too-long, raised before anything is copied (the block itself as
// the source included) or grown: the block is left as it was.
TEST_F(BlockTest, LengthsPastTheSeriesLimitAreTooLongAtOnce) {
    struct Case {
        const char* what;
        int op;  // 0 append, 1 insert, 2 change
        bool itself;
        AppendOptions options;
    };
    // 0x40000000 copies of two values make 2^31 cells, one past INT32_MAX. Of the three-value
    // block itself, INT32_MAX / 3 + 1 = 715827883 copies make 2147483649. The last case writes 2 ×
    // 1073741823 = 2147483646 cells, which fit, but replacing one of three leaves 2147483648.
    const Case cases[] = {
        {"append /dup", 0, false, counts(-1, 0x40000000)},
        {"insert /dup", 1, false, counts(-1, 0x40000000)},
        {"change /dup", 2, false, counts(-1, 0x40000000)},
        {"append of itself /dup", 0, true, counts(-1, INT32_MAX / 3 + 1)},
        {"insert of itself /dup", 1, true, counts(-1, INT32_MAX / 3 + 1)},
        {"change by itself /dup", 2, true, counts(-1, INT32_MAX / 3 + 1)},
        {"change /part 1 /dup: the cells written fit, the length does not", 2, false, counts(1, INT32_MAX / 2)},
    };
    for (const Case& c : cases) {
        Cell* b = ints({1, 2, 3});
        Cell* other = ints({4, 5});
        // s sits at index 1 so insert and change work in the middle.
        Cell s = at(*b, 1), out;
        Cell* source = c.itself ? b : other;
        int error = error_of([&] {
            if (c.op == 0)
                actions::append(&out, &s, source, c.options);
            else if (c.op == 1)
                actions::insert(&out, &s, source, c.options);
            else
                actions::change(&out, &s, source, c.options);
        });
        EXPECT_EQ(error, id(ErrorId::script_too_long)) << c.what;
        // The unchanged block shows the error is raised before any cell is written or the buffer
        // grows.
        EXPECT_EQ(ints_of(*b), (Ints{1, 2, 3})) << c.what;
    }
}

TEST_F(BlockTest, InsertAndChangeKeepAHashInStep) {
    Cell* h = hashed({1, 2, 3, 2});
    Cell out;
    Cell mid = at(*h, 2);
    Cell* more = ints({4, 2});
    // Called with false, block::append inserts at mid: [4 2] twice goes in at index 2.
    block::append(&out, &mid, more, counts(-1, 2), false);
    EXPECT_EQ(ints_of(*h), (Ints{1, 2, 4, 2, 4, 2, 3, 2}));
    expect_table_in_step(*h);
    // self views h from index 5, that is [2 3 2]. Changing at the head with /part 1 removes the 1
    // and writes those three values as they were.
    Cell self = at(*h, 5);
    block::change(&out, h, &self, counts(1));
    EXPECT_EQ(ints_of(*h), (Ints{2, 3, 2, 2, 4, 2, 4, 2, 3, 2}));
    expect_table_in_step(*h);
}

TEST_F(BlockTest, SwapAndTrim) {
    Cell* a = ints({1, 2});
    Cell* b = ints({3, 4});
    Cell out;
    Cell second = at(*b, 1);
    // Swaps the first value at each series' position: a's head 1 with b's index-1 value 4.
    actions::swap(&out, a, &second);
    EXPECT_EQ(ints_of(*a), (Ints{4, 2}));
    EXPECT_EQ(ints_of(*b), (Ints{3, 1}));
    Cell* empty = ints({});
    actions::swap(&out, a, empty);
    EXPECT_EQ(ints_of(*a), (Ints{4, 2})) << "swapping with an empty block does nothing";
    Cell number = integer(1);
    // A value that is not a series is an invalid argument.
    EXPECT_EQ(error_of([&] { actions::swap(&out, a, &number); }), id(ErrorId::script_invalid_arg));

    Cell* h = hashed({1, 2, 3});
    Cell* h2 = hashed({7, 8});
    // Swapping between two hashes must keep both tables finding their new values.
    block::swap(&out, h, h2);
    expect_table_in_step(*h);
    expect_table_in_step(*h2);

    Cell* t = list({integer(1), none_value, integer(2), none_value, none_value});
    Cell from = at(*t, 1);
    // Trim from index 1 with default options removes the none values from there on and leaves [1
    // 2].
    actions::trim(&out, &from, TrimOptions{});
    EXPECT_EQ(ints_of(*t), (Ints{1, 2}));
}

TEST_F(BlockTest, TakeDeepAndCopyDeepCopyNestedSeries) {
    Cell* inner = ints({1, 2});
    Cell* b = list({*inner, integer(3)});
    Cell out;
    TakeOptions deep;
    deep.deep = true;
    // take/deep at b's head takes its first value, the inner block, and answers a copy of it.
    actions::take(&out, b, deep);
    EXPECT_EQ(type_of(out), TYPE_BLOCK);
    EXPECT_NE(cell_node(out), cell_node(*inner)) << "/deep takes a copy";
    EXPECT_EQ(ints_of(out), (Ints{1, 2}));

    // inner appears once directly and once inside another block, so copy/deep must copy at both
    // levels.
    Cell* outer = list({*inner, *list({*inner})});
    CopyOptions copy_deep;
    copy_deep.deep = true;
    actions::copy(&out, outer, copy_deep);
    // out is rooted while its cells are read below.
    Rooted keep(out);
    const Cell& first = block::buffer(out)->cells()[0];
    const Cell& nested = block::buffer(block::buffer(out)->cells()[1])->cells()[0];
    EXPECT_NE(cell_node(first), cell_node(*inner));
    EXPECT_NE(cell_node(nested), cell_node(*inner));
    EXPECT_EQ(ints_of(nested), (Ints{1, 2}));
}

TEST_F(BlockTest, CopyDeepOfABlockThatContainsItselfIsRefused) {
    Cell* b = ints({1});
    Cell* holder = list({*b});
    block::append_cell(*b, *holder);  // b holds holder, which holds b
    Cell out;
    CopyOptions deep;
    deep.deep = true;
    // The cycle is found and refused with internal_no_cycle.
    EXPECT_EQ(error_of([&] { actions::copy(&out, b, deep); }), id(ErrorId::internal_no_cycle));
    // Depth 0 after the error shows the guard unwinds when copying fails.
    EXPECT_EQ(cycle_guard::depth(), 0);
}

TEST_F(BlockTest, CopyDeepTypesCopiesTheValuesOfThoseTypesOnly) {
    // string! registers with the strings and inherits series!'s copy; the
    // slot is lent to it here for the test.
    datatype::Action& string_copy = datatype::action_table[TYPE_STRING][ACTION_COPY];
    // Restore puts the original slot back when the test ends.
    Restore<datatype::Action> keep_slot(string_copy);
    string_copy = datatype::slot(TYPE_SERIES, ACTION_COPY);
    Cell* s = text({'a'});
    Cell* inner = ints({1});
    // b holds a string, a block, and a block holding the same string, so each level and type is
    // checked.
    Cell* b = list({*s, *inner, *list({*s})});
    Cell types = datatype::make(TYPE_STRING), out;
    CopyOptions options;
    options.deep = true;
    options.types = &types;
    actions::copy(&out, b, options);
    Rooted keep(out);
    Cell* cells = block::buffer(out)->cells();
    EXPECT_NE(cell_node(cells[0]), cell_node(*s)) << "a string is copied";
    EXPECT_EQ(cell_node(cells[1]), cell_node(*inner)) << "a block is not: it is no string!";
    EXPECT_EQ(cell_node(block::buffer(cells[2])->cells()[0]), cell_node(*s)) << "and nothing below it";
}

}  // namespace
}  // namespace kel::test
