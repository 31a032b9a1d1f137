// A hash!'s table and its set views: the own table answers the types it
// hashes as a table of the set operations' modes would (hashes_as_exact)
// exactly as such a table does; a view is kept, survives collections, and
// follows every change of the table, as its part tables do.
// The values are made by Kel code run on the boot library.
#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>

#include "runtime/datatypes/block.h"
#include "runtime/hashing/hashtable-buckets.h"
#include "runtime/hashing/hashtable.h"
#include "runtime/memory/collector.h"
#include "runtime/memory/roots.h"
#include "tests/hashing/kel-values-fixture.h"
#include "tests/support.h"

namespace kel::test {
namespace {

using hashtable::record;

struct SetView : KelValues {
    static Cell* cells(const Cell& block) { return memory::buffer_of(cell_node(block))->cells(); }
    static int32_t count(const Cell& block) { return int32_t(memory::buffer_of(cell_node(block))->cell_count()); }
    static int32_t at(const Cell& block, const Cell* found) { return found ? int32_t(found - cells(block)) : -1; }
};

constexpr uint32_t TOLERANT = hashtable::MODE_TOLERANT | hashtable::MODE_CONTENT;
constexpr uint32_t STRICT = hashtable::MODE_CONTENT;

// Values of every kind, each beside others equal to it with other bits
// (letter case, a zone, a currency, trailing zeros, a tolerance) and
// repeated, so that groups, chains and the probe paths of equal values of
// other types are met.
// (s is a running sum of seventy-one 0.1.)
const char* const VALUES =
    "reduce [1 2 1 \"ab\" \"AB\" \"ab\" 'w 'W quote w: quote :w #\"a\" #\"A\" 1.2.3 1.2.3.0 "
    "$1 USD$1 EUR$1 -$0 $0 1-Jan-2020/10:00 1-Jan-2020/11:00+1:00 1-Jan-2020 "
    "7.1 s 71 * 0.1 0.0 -1 * 0.0 10% 0:00:07.1 (1.0, 2.0) (1.0, 2.0, 3.0) "
    "[1 \"x\"] [1 \"X\"] make object! [a: 1] make error! \"e\" make map! [a 1] none true %f <t>]";

// For each value of a type the hash!'s own table serves in a mode, its
// finds (forward from each record start, /last, by /skip 1 and 2) answer
// the positions a table of that mode over the same block answers.
TEST_F(SetView, OwnTableAnswersTheTypesItHashesAlike) {
    run("s: 0.0 loop 71 [s: s + 0.1]");
    const Cell& values = run(VALUES);
    Cell& h = run(std::string("make hash! ") + VALUES);
    ASSERT_EQ(type_of(h), TYPE_HASH);
    NodeId own = h.data3;
    int served = 0, viewed = 0;
    for (uint32_t mode : {TOLERANT, STRICT}) {
        int32_t op = mode == STRICT ? COMP_STRICT_EQUAL : COMP_EQUAL;
        Cell whole{TYPE_BLOCK, 0, cell_node(h), 0};
        NodeId other = hashtable::make_table(uint32_t(count(h)), &whole, hashtable::KIND_HASH, mode);
        Cell keep = hashtable::as_cell(other);
        Rooted guard(keep);
        for (int32_t i = 0; i < count(values); ++i) {
            Cell v = cells(values)[i];
            if (!hashtable::hashes_as_exact(mode, type_of(v))) {
                ++viewed;
                continue;
            }
            ++served;
            for (int32_t skip : {1, 2})
                for (int32_t from = 0; from < count(h); ++from)
                    for (bool last : {false, true})
                        EXPECT_EQ(at(h, hashtable::find(own, v, from, skip, op, last, false)),
                                  at(h, hashtable::find(other, v, from, skip, op, last, false)))
                            << "value " << i << " mode " << mode << " from " << from << " skip " << skip
                            << (last ? " /last" : "");
        }
    }
    // Under /case the numbers are served too; blocks and the like never.
    EXPECT_GT(served, 0);
    EXPECT_GT(viewed, 0);
    EXPECT_TRUE(hashtable::hashes_as_exact(STRICT, TYPE_FLOAT));
    EXPECT_FALSE(hashtable::hashes_as_exact(TOLERANT, TYPE_FLOAT));
    EXPECT_TRUE(hashtable::hashes_as_exact(TOLERANT, TYPE_DATE));
    EXPECT_FALSE(hashtable::hashes_as_exact(STRICT, TYPE_BLOCK));
}

// A view is made once for an unchanged table, in the mode asked, and its
// own storage lives through collections with the hash!.
TEST_F(SetView, KeptWhileTheTableIsUnchanged) {
    Cell& h = run("make hash! reduce [7.1 [1 \"x\"] 2 0.5]");
    NodeId own = h.data3;
    NodeId view = hashtable::set_view(own, TOLERANT);
    EXPECT_EQ(record(view)->mode, TOLERANT);
    EXPECT_EQ(record(view)->block, record(own)->block);
    EXPECT_EQ(hashtable::set_view(own, TOLERANT), view);
    collector::do_cycle();
    collector::do_cycle();
    EXPECT_EQ(hashtable::set_view(own, TOLERANT), view);
    const Cell& keys = run("reduce [71 * 0.1 [1 \"X\"] 0.5]");
    int32_t expected[] = {0, 1, 3};
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_EQ(at(h, hashtable::find(view, cells(keys)[i], 0, 1, COMP_EQUAL, false, false)), expected[i]) << i;
    // Another mode makes a view of that mode.
    NodeId strict = hashtable::set_view(own, STRICT);
    EXPECT_NE(strict, view);
    EXPECT_EQ(record(strict)->mode, STRICT);
    // A copy of the table is a table of another block: it has no view.
    EXPECT_EQ(record(hashtable::copy(own, cell_node(h)))->view, 0u);
}

// Rows of 400 random fractional points: more axes near a grain's edge
// than a lookup's hashes cover, so that their lookups go by parts.
const char* const ROWS =
    "rows: collect [loop 3 [keep/only collect [loop 400 [keep as-point2D random 1000.0 random 1000.0]]]]";

// The position of the first value of the block equal to v by op: what a
// lookup from the head answers.
int32_t scan(const Cell& block, const Cell& v, int32_t op) {
    for (int32_t p = 0; p < SetView::count(block); ++p)
        if (hashtable::detail::compare_cells(SetView::cells(block)[p], v, op) == 0) return p;
    return -1;
}

// The modes of the tables of a hash!'s list, in order.
std::string list_modes(NodeId table) {
    std::string modes;
    for (NodeId t = record(table)->view; t; t = record(t)->view) modes += std::to_string(record(t)->mode) + " ";
    return modes;
}

// A new row of 400 random points, held nowhere: one that goes into part
// tables.
Cell new_row() { return SetView::run("collect [loop 400 [keep as-point2D random 1000.0 random 1000.0]]"); }

// Every entry point that changes a hash!'s table makes the change in its
// views and their part tables too, so that each keeps holding exactly the
// positions of its table (hashtable::list_fault) and answering as a scan
// of the block; building the table again or emptying it drops them. The
// block holds a value twice (7.1), so that a removal leaves a group behind.
TEST_F(SetView, EveryChangeIsFollowedByTheViews) {
    struct Change {
        const char* what;
        std::function<void(Cell& h, NodeId table)> change;
        bool drops;
    };
    const Change changes[] = {
        {"put",
         [](Cell& h, NodeId t) {
             *alloc_block_tail(h) = cells(h)[1];
             hashtable::put(t, cells(h) + count(h) - 1);
         },
         false},
        {"put_reserved",
         [](Cell& h, NodeId t) {
             Cell row = cells(h)[count(h) - 2];
             hashtable::Place place = hashtable::reserve_put(t, row);
             *alloc_block_tail(h) = row;
             hashtable::put_reserved(t, uint32_t(count(h) - 1), place);
         },
         false},
        {"put of a new row",
         [](Cell& h, NodeId t) {
             Cell row = new_row();
             *alloc_block_tail(h) = row;
             hashtable::put(t, cells(h) + count(h) - 1);
         },
         false},
        {"put_reserved of a new row",
         [](Cell& h, NodeId t) {
             Cell row = new_row();
             Rooted keep(row);
             hashtable::Place place = hashtable::reserve_put(t, row);
             *alloc_block_tail(h) = row;
             hashtable::put_reserved(t, uint32_t(count(h) - 1), place);
         },
         false},
        {"put_all", [](Cell&, NodeId t) { hashtable::put_all(t, 0, 1); }, false},
        {"delete_at",
         [](Cell& h, NodeId t) {
             hashtable::delete_at(t, cells(h) + count(h) - 1);
             memory::buffer_of(cell_node(h))->tail -= sizeof(Cell);
         },
         false},
        {"delete_range",
         [](Cell& h, NodeId t) {
             hashtable::delete_range(t, count(h) - 1, 1);
             memory::buffer_of(cell_node(h))->tail -= sizeof(Cell);
         },
         false},
        {"shift_positions",
         [](Cell& h, NodeId t) {
             // The first value leaves and the others move down one place.
             int32_t n = count(h);
             hashtable::prepare_shift(t, -1, 1, n - 1);
             hashtable::delete_range(t, 0, 1);
             std::memmove(cells(h), cells(h) + 1, size_t(n - 1) * sizeof(Cell));
             memory::buffer_of(cell_node(h))->tail -= sizeof(Cell);
             hashtable::shift_positions(t, -1, 1, n - 1, true);
         },
         false},
        {"move_positions",
         [](Cell& h, NodeId t) {
             std::swap(cells(h)[0], cells(h)[1]);
             hashtable::move_positions(t, 2, 0, 1);
         },
         false},
        {"rebuild", [](Cell& h, NodeId t) { hashtable::rebuild(t, uint32_t(count(h))); }, true},
        {"reset", [](Cell&, NodeId t) { hashtable::reset(t); }, true},
    };
    run("random/seed 5");
    for (const Change& c : changes) {
        Cell& rows = run(ROWS);
        Cell& h = run("append make hash! reduce [7.1 [1 \"x\"] 7.1 2 0.5 2 1-Jan-2020/10:00] rows");
        NodeId own = h.data3;
        // Both views, each with its part tables (a lookup of a row makes them).
        for (uint32_t mode : {TOLERANT, STRICT}) {
            NodeId view = hashtable::set_view(own, mode);
            hashtable::find(view, cells(rows)[0], 0, 1, COMP_EQUAL, false, false);
        }
        std::string before = list_modes(own);
        ASSERT_NE(before.find(std::to_string(TOLERANT | hashtable::MODE_PART)), std::string::npos) << before;
        c.change(h, own);
        if (c.drops) {
            EXPECT_EQ(record(own)->view, 0u) << c.what;
            continue;
        }
        EXPECT_EQ(list_modes(own), before) << c.what;
        EXPECT_EQ(hashtable::list_fault(own), "") << c.what;
        collector::do_cycle();
        // Every value of the block, and values equal to some by op 0 only,
        // as a scan answers.
        const Cell& probes = run("append reduce [71 * 0.1 [1 \"X\"] 1-Jan-2020/11:00+1:00 9] rows");
        for (uint32_t mode : {TOLERANT, STRICT}) {
            int32_t op = mode == STRICT ? COMP_STRICT_EQUAL : COMP_EQUAL;
            NodeId view = hashtable::set_view(own, mode);
            for (const Cell* list : std::initializer_list<const Cell*>{&h, &probes})
                for (int32_t i = 0; i < count(*list); ++i) {
                    Cell v = cells(*list)[i];
                    EXPECT_EQ(at(h, hashtable::find(view, v, 0, 1, op, false, false)), scan(h, v, op))
                        << c.what << " mode " << mode << " value " << i;
                }
        }
    }
}

// Part tables hold the positions their table holds, not every cell of its
// block: a table of the keys of records (as a set operation under /skip
// builds its result's) makes them from its keys alone, so a value cell
// equal to a key is never answered for it. k is a row of six floats each
// a unit below a grain's edge: its lookups go by parts.
TEST_F(SetView, PartTablesHoldOnlyThePositionsOfTheirTable) {
    Cell& block =
        run("k: [1.0999999999985446 2.4000000000087307 5.199999999982537 11.20000000001164 "
            "24.00000000011641 51.19999999995343] reduce [1 copy k  copy k \"q\"]");
    Cell whole = block;
    NodeId table = hashtable::make_table(4, &whole, hashtable::KIND_HASH, TOLERANT);
    Cell keep = hashtable::as_cell(table);
    Rooted guard(keep);
    // The value cells leave the table; the keys stay.
    hashtable::delete_at(table, cells(block) + 1);
    hashtable::delete_at(table, cells(block) + 3);
    const Cell& k = run("k");
    EXPECT_EQ(at(block, hashtable::find(table, k, 0, 1, COMP_EQUAL, false, false)), 2);
    ASSERT_NE(record(table)->view, 0u) << "the lookup went by parts";
    EXPECT_EQ(hashtable::list_fault(table), "");
    // So do the records a set operation keeps.
    EXPECT_EQ(block::ks_length(run("unique/skip reduce [1 copy k  copy k \"q\"] 2")), 4);
}

// The set operations ask a hash! argument's own table for the keys it
// serves, and keep one view for the others across calls: integers and
// texts make no view, floats and blocks make one, which the next call with
// the hash! unchanged uses again (a call that indexed the whole hash! each
// time, or asked the view for every key, shows here).
TEST_F(SetView, SetOperationsUseTheHashesOwnTableAndKeepTheView) {
    Cell& h = run("h: make hash! [] repeat i 3000 [append h i * 7] append h [1.5 [1 \"x\"]] h");
    ASSERT_EQ(type_of(h), TYPE_HASH);
    NodeId own = h.data3;
    for (const char* code : {"intersect [14 15 700 3] h", "exclude [7 8] h", "intersect/case [21 \"a\"] h",
                             "union/skip [14 15] h 1", "difference [14 15] h"}) {
        run(code);
        EXPECT_EQ(record(own)->view, 0u) << code;
    }
    EXPECT_EQ(block::ks_length(run("intersect [1.5 2.5] h")), 1);
    NodeId view = record(own)->view;
    EXPECT_NE(view, 0u);
    EXPECT_EQ(block::ks_length(run("intersect [[1.0 \"X\"] 2.5] h")), 1);
    EXPECT_EQ(record(own)->view, view);
    // An edit is made in the view too: the next call puts nothing more
    // than its own keys, whatever the size of the hash!.
    uint64_t puts = hashtable::tally.puts;
    run("append h 9.5");
    EXPECT_EQ(record(own)->view, view);
    EXPECT_EQ(block::ks_length(run("intersect [9.5 [1 \"X\"] 2.5] h")), 2);
    EXPECT_LT(hashtable::tally.puts - puts, 20u);
}

// The keys a hash! second set's own table serves (texts and integers, plain
// and /case) are looked up there: a call puts into tables only what its
// answer and its first set ask, whatever the size of the hash!. Each value
// of the answer is put twice (into the table that keeps the answer unique
// while it is built, and into the answer's own table, a hash! here), and
// a block first set that is asked for keys of the hash! (difference) is
// put once; a call that indexed the hash! whole would put each of its
// values besides. union asks nothing of its second set, but is measured
// alike.
TEST_F(SetView, KeysTheOwnTableServesPutNothingOfTheHash) {
    const char* const calls[] = {"intersect", "exclude", "difference", "union"};
    // Keys found in the hash! (t7, its case variant, 7, 14) and absent.
    const char* const firsts[] = {"[\"zz\" \"t7\" \"T7\" \"qq\"]", "[7 -7 70000 14]"};
    for (int size : {1000, 4000}) {
        Cell& h = run("b: make block! " + std::to_string(size) + " repeat i " + std::to_string(size / 2) +
                      " [append b rejoin [\"t\" i] append b i * 7] h: make hash! b");
        ASSERT_EQ(type_of(h), TYPE_HASH);
        ASSERT_EQ(block::ks_length(h), size);
        for (const char* call : calls)
            for (const char* refinement : {"", "/case"})
                for (const char* first : firsts) {
                    uint64_t keys = uint64_t(block::ks_length(run(first)));
                    std::string code = std::string(call) + refinement + " " + first + " h";
                    uint64_t before = hashtable::tally.puts;
                    const Cell& answer = run(code);
                    uint64_t puts = hashtable::tally.puts - before;
                    ASSERT_EQ(type_of(answer), TYPE_HASH) << code;
                    uint64_t own = 2 * uint64_t(block::ks_length(answer));
                    EXPECT_LE(puts, own + keys) << code << " with a hash! of " << size << " values: " << puts
                                                << " puts for an answer of " << block::ks_length(answer);
                }
    }
}

}  // namespace
}  // namespace kel::test
