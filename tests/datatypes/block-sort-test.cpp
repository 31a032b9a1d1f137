// block! sort: records, comparators, /part, /stable, the refinement errors,
// and Kel comparators run through the callback seam (tests install C++
// functions in the evaluator's place).
#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <vector>

#include "runtime/datatypes/string.h"
#include "runtime/evaluator/callbacks.h"
#include "runtime/memory/collector.h"
#include "runtime/platform/heap.h"
#include "runtime/platform/pages.h"
#include "runtime/sort/sort.h"
#include "tests/datatypes/block-fixture.h"

namespace kel::test {
namespace {

using Comparator = std::function<Cell(const Cell& first, const Cell& second)>;

// Runs the comparator the test gives, in place of a Kel function, and counts
// the calls.
struct CallbackTest : BlockTest {
    // Static, because run is a plain function handed to callbacks::install and cannot capture a
    // test's state.
    static inline Comparator comparator;
    static inline int calls = 0;
    // The runner that was installed before, put back in TearDown.
    callbacks::Runner previous = nullptr;
    // A bare function cell; it only makes /compare a function. run never reads it.
    Cell fn{TYPE_FUNCTION, 0, 0, 0};

    static Cell run(const Cell&, std::span<const Cell> args, callbacks::Callback kind) {
        EXPECT_EQ(kind, callbacks::Callback::compare);
        EXPECT_EQ(args.size(), 2u);
        ++calls;
        // calls is counted before the comparator runs, so the comparator sees the number of its
        // own call.
        return comparator(args[0], args[1]);
    }
    void SetUp() override {
        BlockTest::SetUp();
        previous = callbacks::install(run);
        // Reset after installing, so each test counts its own calls from zero.
        calls = 0;
    }
    void TearDown() override {
        callbacks::install(previous);
        // Cleared so a comparator's captures cannot outlive the test.
        comparator = nullptr;
        BlockTest::TearDown();
    }
    SortOptions by_function(bool stable = true) {
        SortOptions o;
        o.compare = &fn;
        o.stable = stable;
        return o;
    }
};

Cell as_float(double d) {
    Cell c{TYPE_FLOAT, 0, 0, 0};
    set_cell_double(c, d);
    return c;
}

TEST_F(BlockTest, SortTable) {
    // Separate named cells, so each option points at an integer that lives through the table.
    Cell skip2 = integer(2), skip3 = integer(3), compare2 = integer(2), part2 = integer(2), minus2 = integer(-2);
    struct Case {
        const char* what;
        Ints values;
        int32_t head;
        SortOptions options;
        Ints after;
        uint32_t answer;
    };
    // The answer is the head index, except under negative /part, which answers where the sorted
    // range starts. /all breaks first-value ties by the whole record: [1 9 1 8] gives [1 8 1 9].
    // /part -2 from head 1 cannot go back two, leaving the block unchanged and answering 0.
    const Case cases[] = {
        {"ascending", {3, 1, 2}, 0, {}, {1, 2, 3}, 0},
        {"/reverse", {3, 1, 2}, 0, with<SortOptions>([](SortOptions& o) { o.reverse = true; }), {3, 2, 1}, 0},
        {"from the head", {3, 1, 2}, 1, {}, {3, 1, 2}, 1},
        {"records by their first value",
         {2, 9, 1, 8},
         0,
         with<SortOptions>([&](SortOptions& o) { o.skip = &skip2; }),
         {1, 8, 2, 9},
         0},
        {"/compare 2 orders by the second value",
         {1, 9, 2, 8},
         0,
         with<SortOptions>([&](SortOptions& o) {
             o.skip = &skip2;
             o.compare = &compare2;
         }),
         {2, 8, 1, 9},
         0},
        {"/all compares whole records",
         {1, 9, 1, 8},
         0,
         with<SortOptions>([&](SortOptions& o) {
             o.skip = &skip2;
             o.all = true;
         }),
         {1, 8, 1, 9},
         0},
        {"/stable keeps equal records in order",
         {1, 9, 0, 5, 1, 8, 0, 4},
         0,
         with<SortOptions>([&](SortOptions& o) {
             o.skip = &skip2;
             o.stable = true;
         }),
         {0, 5, 0, 4, 1, 9, 1, 8},
         0},
        {"/stable /reverse",
         {1, 3, 2},
         0,
         with<SortOptions>([](SortOptions& o) {
             o.stable = true;
             o.reverse = true;
         }),
         {3, 2, 1},
         0},
        {"/part 2", {4, 3, 2, 1}, 1, with<SortOptions>([&](SortOptions& o) { o.part = &part2; }), {4, 2, 3, 1}, 1},
        {"/part -2 from index 3 sorts the two before it",
         {3, 2, 9, 1},
         2,
         with<SortOptions>([&](SortOptions& o) { o.part = &minus2; }),
         {2, 3, 9, 1},
         0},
        {"/part -2 from index 2 cannot go back two",
         {3, 2, 9, 1},
         1,
         with<SortOptions>([&](SortOptions& o) { o.part = &minus2; }),
         {3, 2, 9, 1},
         0},
        {"/skip 3 over six values",
         {5, 0, 0, 4, 1, 1},
         0,
         with<SortOptions>([&](SortOptions& o) { o.skip = &skip3; }),
         {4, 1, 1, 5, 0, 0},
         0},
        {"an empty block", {}, 0, {}, {}, 0},
        {"at the tail", {2, 1}, 2, {}, {2, 1}, 2},
    };
    for (const Case& c : cases) {
        Cell* b = ints({});
        for (int32_t v : c.values) block::append_cell(*b, integer(v));
        Cell s = at(*b, c.head), out;
        actions::sort(&out, &s, c.options);
        EXPECT_EQ(ints_of(*b), c.after) << c.what;
        EXPECT_EQ(out.data1, c.answer) << c.what;
    }
}

TEST_F(BlockTest, SortOrdersNumbersOfDifferentTypesByValue) {
    Cell half{TYPE_FLOAT, 0, 0, 0};
    set_cell_double(half, 1.5);
    Cell* b = list({integer(2), half, integer(1)});
    Cell out;
    actions::sort(&out, b, SortOptions{});
    // An integer and a float compare by numeric value, so 1.5 goes between 1 and 2.
    EXPECT_EQ(molded(*b), "[1 1.5 2]");
}

TEST_F(BlockTest, SortOrdersTypesThatCannotBeComparedByTypeId) {
    Cell* b = list({true_value, integer(2), none_value, integer(1), false_value});
    Cell out;
    actions::sort(&out, b, SortOptions{});
    const Cell* c = block::buffer(*b)->cells();
    EXPECT_EQ(type_of(c[0]), TYPE_NONE);
    // none comes first, then false before true, then the integers in order.
    EXPECT_EQ(c[1].data1, 0u) << "false before true";
    EXPECT_EQ(c[2].data1, 1u);
    EXPECT_EQ(cell_integer(c[3]), 1);
    EXPECT_EQ(cell_integer(c[4]), 2);
}

// Each bad refinement is raised before any reorder, so the block is left as [4 3 2 1]. Four values
// cannot split into records of 3, and /compare must lie within 1 to the /skip size.
TEST_F(BlockTest, SortRefinementErrors) {
    Cell zero = integer(0), two = integer(2), three = integer(3), one = integer(1);
    Cell* other = ints({1});
    Cell* nested = ints({1});
    struct Case {
        const char* what;
        SortOptions options;
        ErrorId error;
    };
    const Case cases[] = {
        {"/skip 3 on four values", with<SortOptions>([&](SortOptions& o) { o.skip = &three; }),
         ErrorId::script_invalid_refine_arg},
        {"/skip 0", with<SortOptions>([&](SortOptions& o) { o.skip = &zero; }), ErrorId::script_invalid_refine_arg},
        {"/all without /skip", with<SortOptions>([](SortOptions& o) { o.all = true; }), ErrorId::script_bad_refines},
        {"/compare 3 with /skip 2", with<SortOptions>([&](SortOptions& o) {
             o.skip = &two;
             o.compare = &three;
         }),
         ErrorId::script_out_of_range},
        {"/compare 0 with /skip 2", with<SortOptions>([&](SortOptions& o) {
             o.skip = &two;
             o.compare = &zero;
         }),
         ErrorId::script_out_of_range},
        {"an integer /compare without /skip", with<SortOptions>([&](SortOptions& o) { o.compare = &one; }),
         ErrorId::script_bad_refines},
        {"an integer /compare with /all", with<SortOptions>([&](SortOptions& o) {
             o.skip = &two;
             o.all = true;
             o.compare = &one;
         }),
         ErrorId::script_bad_refines},
        {"/compare with a block", with<SortOptions>([&](SortOptions& o) { o.compare = nested; }),
         ErrorId::script_invalid_refine_arg},
        {"/part of another block", with<SortOptions>([&](SortOptions& o) { o.part = other; }),
         ErrorId::script_invalid_refine_arg},
    };
    for (const Case& c : cases) {
        Cell* b = ints({4, 3, 2, 1});
        Cell out;
        EXPECT_EQ(error_of([&] { actions::sort(&out, b, c.options); }), id(c.error)) << c.what;
        EXPECT_EQ(ints_of(*b), (Ints{4, 3, 2, 1})) << c.what;
    }
}

TEST_F(BlockTest, SortOfAHashKeepsItsTableInStep) {
    Cell* h = hashed({4, 1, 3, 1, 2});
    Cell out;
    block::sort(&out, h, SortOptions{});
    EXPECT_EQ(ints_of(*h), (Ints{1, 1, 2, 3, 4}));
    // Moving values around must leave the hash table finding each one, duplicates included.
    expect_table_in_step(*h);
}

// A block of n random texts of the type, on the argument stack: short
// texts over a small alphabet (so equal texts, texts equal but for case and
// shared prefixes longer than a sort key are common), in one-byte units or
// wider ones, whether the code points need them or not.
Cell* random_texts(std::mt19937& gen, int32_t n, uint32_t type) {
    static const uint32_t alphabet[] = {'a',  'A',  'b',   'B',  '_',   0,     0xE9,
                                        0xC9, 0xFF, 0x178, 0xB5, 0x39C, 0x3BC, 0x1F600};
    Cell* blk = block::push_only(n);
    for (int32_t i = 0; i < n; ++i) {
        std::vector<uint32_t> cps;
        if (gen() % 3 == 0) cps.assign(8, 'a');
        // span 5 draws only from the first five entries; 14 takes the whole alphabet.
        uint32_t span = gen() % 2 ? 5 : 14;
        // Zero to four code points follow the optional prefix of eight 'a's.
        for (uint32_t k = gen() % 5; k > 0; --k) cps.push_back(alphabet[gen() % span]);
        uint32_t unit = 1;
        // The narrowest unit that holds every code point: 4 above 0xFFFF, 2 above 0xFF, else 1.
        for (uint32_t cp : cps) unit = std::max(unit, cp > 0xFFFF ? 4u : cp > 0xFF ? 2u : 1u);
        // One text in four is widened to four-byte units whatever its code points need.
        if (gen() % 4 == 0) unit = 4;
        // s is kept on the stack while it is built, and popped once blk holds it.
        Cell* s = stack::push(make_unset());
        string::make_at(*s, int32_t(cps.size()), unit);
        for (uint32_t cp : cps) string::overwrite_char(string::buffer(*s), string::ks_abs_length(*s), cp);
        // Retyped after it is built, so file! texts share the same layout.
        set_type(*s, type);
        block::append_cell(*blk, *s);
        stack::pop(1);
    }
    // blk stays on the argument stack; the caller pops it.
    return blk;
}

TEST_F(BlockTest, SortsOfTextsAnswerWhatTheCompareFunctionOrders) {
    // Texts of one type are sorted by keys; the order, ties included, must be
    // the one the sort gives with the compare function itself, run here over
    // a copy of the same cells.
    std::mt19937 gen(5);
    for (int round = 0; round < 40; ++round) {
        int32_t n = 2 + int32_t(gen() % 300);
        // Every third round sorts file! values instead of string!.
        uint32_t type = round % 3 == 2 ? TYPE_FILE : TYPE_STRING;
        Cell* texts = random_texts(gen, n, type);
        // Bit 1 sets case sensitivity, bit 2 reverse, bit 4 stable, so all eight mixes run.
        for (int variant = 0; variant < 8; ++variant) {
            SortOptions o;
            o.case_sensitive = variant & 1;
            o.reverse = variant & 2;
            o.stable = variant & 4;
            // expected is sorted straight with string::compare, merge sort when stable and
            // quicksort otherwise, so the order of ties must match as well.
            std::vector<Cell> expected(cells(*texts), cells(*texts) + n);
            int32_t op = o.case_sensitive ? COMP_CASE_SORT : COMP_SORT;
            auto order = [&](const uint8_t* pa, const uint8_t* pb) {
                const Cell* a = reinterpret_cast<const Cell*>(pa);
                const Cell* b = reinterpret_cast<const Cell*>(pb);
                // Reverse is done by swapping the arguments.
                if (o.reverse) std::swap(a, b);
                return string::compare(*a, *b, op);
            };
            if (o.stable)
                sort::merge_sort_by(expected.data(), expected.size(), sizeof(Cell), order);
            else
                sort::quicksort_by(expected.data(), expected.size(), sizeof(Cell), order);
            // A fresh block over the same cells is sorted, so texts keep their first order for the
            // next variant.
            Cell* copy = block::push_only(n);
            for (int32_t i = 0; i < n; ++i) block::append_cell(*copy, cells(*texts)[i]);
            Cell out;
            block::sort(&out, copy, o);
            for (int32_t i = 0; i < n; ++i) {
                // Nodes are compared, so texts that look equal must still be the same ones in the
                // same places.
                ASSERT_EQ(cell_node(cells(*copy)[i]), cell_node(expected[size_t(i)]))
                    << "round " << round << " variant " << variant << " at " << i;
            }
            stack::pop(1);
        }
        stack::pop(1);
    }
}

TEST_F(BlockTest, ASortOfTextsWhosePagesAreRefusedSortsInPlace) {
    // Enough texts for the key records to take pages of their own; the
    // system refuses them, and the sort goes on without keys.
    std::mt19937 gen(7);
    // More cells than fit in pages::LARGE, so the key records need pages of their own.
    int32_t n = int32_t(pages::LARGE / sizeof(Cell)) + 100;
    Cell* texts = random_texts(gen, n, TYPE_STRING);
    std::vector<Cell> expected(cells(*texts), cells(*texts) + n);
    sort::merge_sort_by(expected.data(), expected.size(), sizeof(Cell), [](const uint8_t* pa, const uint8_t* pb) {
        return string::compare(*reinterpret_cast<const Cell*>(pa), *reinterpret_cast<const Cell*>(pb), COMP_SORT);
    });
    SortOptions o;
    o.stable = true;
    pages::refuse_next_allocation = true;
    Cell out;
    block::sort(&out, texts, o);
    // The flag was used up, which shows the sort asked for pages and was refused.
    EXPECT_FALSE(pages::refuse_next_allocation);
    // Nothing was thrown: the refusal leads to a sort without keys, not an error.
    EXPECT_EQ(sys.thrown, 0u);
    for (int32_t i = 0; i < n; ++i) ASSERT_EQ(cell_node(cells(*texts)[i]), cell_node(expected[size_t(i)])) << i;
    stack::pop(1);
}

TEST_F(CallbackTest, AKelComparatorNeedsTheEvaluator) {
    callbacks::install(nullptr);
    Cell* b = ints({2, 1});
    Cell out;
    // With no runner installed, a function comparator raises internal_not_done.
    EXPECT_EQ(error_of([&] { actions::sort(&out, b, by_function()); }), id(ErrorId::internal_not_done));
}

TEST_F(CallbackTest, EveryResultTypeMapsToOneOrder) {
    // The comparator is asked about (second, first) of each pair: answers
    // meaning "the first argument comes first" sort ascending for every type.
    struct Case {
        const char* what;
        Comparator comparator;
        bool reverse;
        Ints after;
    };
    const Case cases[] = {
        {"logic: first < second",
         [](const Cell& a, const Cell& b) { return logic::make_cell(cell_integer(a) < cell_integer(b)); },
         false,
         {1, 2, 3, 4}},
        {"logic under /reverse",
         [](const Cell& a, const Cell& b) { return logic::make_cell(cell_integer(a) < cell_integer(b)); },
         true,
         {4, 3, 2, 1}},
        {"integer: first minus second",
         [](const Cell& a, const Cell& b) { return integer(cell_integer(a) - cell_integer(b)); },
         false,
         {1, 2, 3, 4}},
        {"integer under /reverse",
         [](const Cell& a, const Cell& b) { return integer(cell_integer(a) - cell_integer(b)); },
         true,
         {4, 3, 2, 1}},
        {"float: first minus second",
         [](const Cell& a, const Cell& b) { return as_float(cell_integer(a) - cell_integer(b)); },
         false,
         {1, 2, 3, 4}},
        {"float NaN: all equal", [](const Cell&, const Cell&) { return as_float(std::nan("")); }, false, {3, 1, 4, 2}},
        {"none: every value stays before the next",
         [](const Cell&, const Cell&) { return none_value; },
         false,
         {3, 1, 4, 2}},
        {"any other value: every value goes after the next",
         [](const Cell&, const Cell&) { return datatype::make(TYPE_BLOCK); },
         false,
         {2, 4, 1, 3}},
    };
    // A NaN or none answer leaves [3 1 4 2] as it was. Any other value puts each after the next,
    // so the stable sort reverses it to [2 4 1 3].
    for (const Case& c : cases) {
        comparator = c.comparator;
        Cell* b = ints({3, 1, 4, 2});
        SortOptions o = by_function();
        o.reverse = c.reverse;
        Cell out;
        actions::sort(&out, b, o);
        EXPECT_EQ(ints_of(*b), c.after) << c.what;
    }
    // The quicksort runs the same mapping.
    comparator = [](const Cell& a, const Cell& b) { return integer(cell_integer(a) - cell_integer(b)); };
    Cell* b = ints({5, 3, 9, 1, 7, 2, 8});
    Cell out;
    // false picks the quicksort, which must map the integer answer the same way.
    actions::sort(&out, b, by_function(false));
    EXPECT_EQ(ints_of(*b), (Ints{1, 2, 3, 5, 7, 8, 9}));
}

// With /all each call gets a two-value block. Ordering by the second values 7, 8, 9 gives [3 7 2 8
// 1 9].
TEST_F(CallbackTest, WithAllTheComparatorGetsWholeRecords) {
    comparator = [](const Cell& a, const Cell& b) {
        EXPECT_EQ(type_of(a), TYPE_BLOCK);
        EXPECT_EQ(block::ks_length(a), 2);
        const Cell* x = block::buffer(a)->cells();
        const Cell* y = block::buffer(b)->cells();
        // By the second value of each record.
        return logic::make_cell(cell_integer(x[1]) < cell_integer(y[1]));
    };
    Cell* b = ints({1, 9, 2, 8, 3, 7});
    Cell skip = integer(2), out;
    SortOptions o = by_function();
    o.skip = &skip;
    o.all = true;
    actions::sort(&out, b, o);
    EXPECT_EQ(ints_of(*b), (Ints{3, 7, 2, 8, 1, 9}));
    // Without /all it gets the first value of each record.
    comparator = [](const Cell& a, const Cell& b) { return logic::make_cell(cell_integer(a) > cell_integer(b)); };
    o.all = false;
    actions::sort(&out, b, o);
    EXPECT_EQ(ints_of(*b), (Ints{3, 7, 2, 8, 1, 9}));
}

TEST_F(CallbackTest, AComparatorThatEmptiesTheBlockAndCollects) {
    // The block is emptied at the first call, so only the sort's scratch holds
    // the nested blocks; every call allocates and collects. The comparator
    // reads its arguments' contents each time.
    const int n = 40;
    Cell* b = ints({});
    for (int32_t i = 0; i < n; ++i) {
        Cell* nested = ints({(i * 17) % n, i});
        block::append_cell(*b, *nested);
        stack::pop(1);
    }
    // A copy of b's cell that shares its series, so the comparator can truncate b.
    Cell held = *b;
    comparator = [held](const Cell& a, const Cell& c) {
        block::truncate_at(held, 0);
        Cell* garbage = block::push_only(64);
        stack::pop(1);
        (void)garbage;
        // A collection on each call: nested blocks that only the sort's scratch still holds must
        // survive it.
        collector::do_cycle();
        const Cell* x = block::buffer(a)->cells();
        const Cell* y = block::buffer(c)->cells();
        EXPECT_EQ(block::ks_length(a), 2);
        // Checks the rule built into each nested block: x[0] = x[1] × 17 mod n.
        EXPECT_EQ((cell_integer(x[1]) * 17) % n, cell_integer(x[0])) << "an argument's contents survived";
        return logic::make_cell(cell_integer(x[0]) < cell_integer(y[0]));
    };
    for (bool stable : {true, false}) {
        Cell out;
        actions::sort(&out, b, by_function(stable));
        // The block stays empty: the sort writes nothing back past the tail as it is now.
        EXPECT_EQ(block::ks_length(*b), 0) << "nothing goes back past the tail as it is now";
    }
}

TEST_F(CallbackTest, AComparatorThatAppendsToTheBlock) {
    Cell* b = ints({5, 2, 4, 1, 3});
    Cell held = *b;
    comparator = [held](const Cell& a, const Cell& c) {
        // Each call appends a value, so after the sort the block holds five sorted values and one
        // extra per call.
        block::append_cell(held, integer(100));  // the buffer grows and moves
        return logic::make_cell(cell_integer(a) < cell_integer(c));
    };
    for (bool stable : {true, false}) {
        // Back to the five values before each pass; the loop's end rebuilds them in the first
        // order.
        block::truncate_at(*b, 5);
        calls = 0;
        Cell out;
        actions::sort(&out, b, by_function(stable));
        Ints all = ints_of(*b);
        EXPECT_EQ(Ints(all.begin(), all.begin() + 5), (Ints{1, 2, 3, 4, 5})) << stable;
        EXPECT_EQ(all.size(), size_t(5 + calls)) << "the appended values stay after the sorted ones";
        // The values are 5, 2, 4, 1, 3 the second time round too.
        block::truncate_at(*b, 0);
        for (int32_t v : {5, 2, 4, 1, 3}) block::append_cell(*b, integer(v));
    }
}

TEST_F(CallbackTest, AComparatorThatThrowsLeavesTheBlockAsItWasAndNoScratch) {
    for (int k : {1, 5, 20}) {
        for (bool stable : {true, false}) {
            Cell* b = ints({});
            Ints values;
            for (int32_t i = 0; i < 50; ++i) {
                // (i × 37) mod 50 gives each value from 0 to 49 once, as 37 and 50 share no
                // factor.
                values.push_back((i * 37) % 50);
                block::append_cell(*b, integer(values.back()));
            }
            Cell skip = integer(2);
            comparator = [k](const Cell& a, const Cell& c) {
                // Throws on call k: the first, the fifth (sorting records of two) or the
                // twentieth.
                if (calls == k) fire(ErrorId::script_invalid_arg, {a});
                return logic::make_cell(cell_integer(a) < cell_integer(c));
            };
            calls = 0;
            // Heap blocks counted before the sort, to show the scratch is released after the
            // throw.
            size_t blocks = heap::live_blocks();
            SortOptions o = by_function(stable);
            if (k == 5) o.skip = &skip;
            Cell out;
            EXPECT_EQ(error_of([&] { actions::sort(&out, b, o); }), id(ErrorId::script_invalid_arg));
            EXPECT_EQ(heap::live_blocks(), blocks) << "the scratch is released";
            EXPECT_EQ(ints_of(*b), values) << "the order it had, k " << k << " stable " << stable;
        }
    }
}

TEST_F(CallbackTest, AHashSortedByAComparatorThatThrowsKeepsItsTableInStep) {
    Cell* h = hashed({9, 3, 7, 1, 5, 3, 8, 2});
    comparator = [](const Cell& a, const Cell& c) {
        // Throws on the sixth call, after some values may have moved; the hash must come back in
        // its first order with its table in step.
        if (calls == 6) fire(ErrorId::script_invalid_arg, {a});
        return logic::make_cell(cell_integer(a) < cell_integer(c));
    };
    Cell out;
    EXPECT_EQ(error_of([&] { block::sort(&out, h, by_function()); }), id(ErrorId::script_invalid_arg));
    EXPECT_EQ(ints_of(*h), (Ints{9, 3, 7, 1, 5, 3, 8, 2}));
    expect_table_in_step(*h);
}

}  // namespace
}  // namespace kel::test
