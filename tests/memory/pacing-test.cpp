// Collection pacing: a full heap collects only once the bytes allocated since
// the last collection reach a budget: all the bytes that collection kept
// while they are few (at least 8 MB), a quarter of them plus a slack once
// they are many. A heap that grows with live data is therefore collected a
// logarithmic number of times rather than once per frame, a large one peaks
// near 1.25 times its live data, and a loop that makes only garbage keeps
// the heap bounded. The frames and node frames a collection started by
// allocation empties are kept for the allocations to come, up to the budget;
// an explicit collection keeps no more than a fixed amount of frames and
// releases the rest.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "runtime/memory/collector.h"
#include "runtime/memory/frames.h"
#include "runtime/memory/roots.h"
#include "tests/support.h"

namespace kel::test {
namespace {

using memory::buffer_of;

uint64_t empty_frame_bytes() {
    uint64_t bytes = 0;
    for (SeriesFrame* f = memory::state.series_first->next; f; f = f->next)
        if (f->heap == f->data()) bytes += f->size;
    return bytes;
}

int series_frames() {
    int n = 0;
    for (SeriesFrame* f = memory::state.series_first; f; f = f->next) ++n;
    return n;
}

// A block of `count` blocks of `cells` integers, each inner block made by
// its own allocation.
Cell nested_blocks(uint64_t count, uint64_t cells) {
    Cell outer{TYPE_BLOCK, 0, memory::alloc_cells(count), 0};
    Rooted keep(outer);
    for (uint64_t i = 0; i < count; ++i) {
        NodeId inner = memory::alloc_cells(cells);
        SeriesBuffer* b = buffer_of(inner);
        for (uint64_t k = 0; k < cells; ++k) b->cells()[k] = make_integer(int32_t(i + k));
        b->tail = b->offset + cells * sizeof(Cell);
        *alloc_block_tail(outer) = Cell{TYPE_BLOCK, 0, inner, 0};  // within capacity: allocates nothing
    }
    return outer;
}

// The cases count the collections that the budget alone starts, so the
// stress switch (a collection at every allocation) is off while they run.
struct Pacing : ::testing::Test {
    int booted = (test::boot(), 0);
    test::Restore<bool> stress{memory::state.stress};
    Pacing() {
        memory::state.stress = false;
        collector::set_active(true);
        collector::do_cycle();
    }
};

TEST_F(Pacing, AGrowingLiveHeapIsCollectedLogarithmically) {
    constexpr uint64_t cells = 10;
    constexpr uint64_t grown = 48u << 20;  // live bytes added: 24 frames of 2 MB
    const uint64_t count = grown / (cells * sizeof(Cell) + memory::BUFFER_OVERHEAD);
    int64_t before = collector::stats.cycles;
    Cell outer = nested_blocks(count, cells);
    Rooted keep(outer);
    int64_t cycles = collector::stats.cycles - before;
    // Each collection lets the heap grow by what it kept, so the live heap at
    // least doubles from one to the next. Collecting at every full frame made
    // one per frame, about 24 here.
    EXPECT_LE(cycles, int64_t(std::bit_width(grown / memory::MIN_COLLECT_BUDGET)) + 2);
    EXPECT_EQ(memory::state.budget, memory::collect_budget(memory::state.live + memory::state.external));

    SeriesBuffer* ob = buffer_of(outer.data2);
    ASSERT_EQ(ob->cell_count(), count);
    for (uint64_t i = 0; i < count; i += 997) {
        SeriesBuffer* b = buffer_of(ob->cells()[i].data2);
        ASSERT_EQ(b->cell_count(), cells);
        EXPECT_EQ(cell_integer(b->cells()[cells - 1]), int32_t(i + cells - 1));
    }
}

TEST(PacingBudget, SmallHeapsMayDoubleLargeOnesGrowByAQuarter) {
    constexpr uint64_t MB = 1048576;
    // Below the floor and up to the slack's worth the heap may double, as
    // collecting a small heap often costs more than its memory.
    for (uint64_t kept : {uint64_t(0), 3 * MB, 8 * MB})
        EXPECT_EQ(memory::collect_budget(kept), memory::MIN_COLLECT_BUDGET) << kept;
    for (uint64_t kept : {9 * MB, 24 * MB, 40 * MB}) EXPECT_EQ(memory::collect_budget(kept), kept) << kept;
    // Past it the budget grows by a quarter: a heap of 1 GB and more peaks
    // below 1.3 times its live data, and the budget still grows with the
    // heap (collections stay logarithmic while it grows).
    uint64_t previous = 0;
    for (uint64_t kept = 48 * MB; kept <= (uint64_t(64) << 30); kept *= 2) {
        uint64_t budget = memory::collect_budget(kept);
        EXPECT_LT(budget, kept) << kept;
        EXPECT_GE(budget, kept / 4) << kept;
        EXPECT_GT(budget, previous) << kept;
        if (kept >= 1024 * MB) {
            EXPECT_LE(double(kept + budget), 1.3 * double(kept)) << kept;
        }
        previous = budget;
    }
}

TEST_F(Pacing, AGarbageLoopKeepsTheHeapBounded) {
    struct Case {
        uint64_t size;  // of each short-lived series
        uint64_t total;  // bytes made in all
    } cases[] = {
        {1000, 256u << 20}, {3 * memory::MAX_SERIES_FRAME, 96u << 20},  // big series, each in a frame of its own
    };
    for (const Case& c : cases) {
        collector::do_cycle();
        const int64_t start = memory::state.total;
        const uint64_t budget = memory::state.budget;
        int64_t peak = start;
        int64_t before = collector::stats.cycles;
        for (uint64_t made = 0; made < c.total; made += c.size) {
            memory::alloc_bytes(c.size);
            peak = std::max(peak, memory::state.total);
        }
        // Between two collections the heap grows by the budget at most, plus
        // the frame or big series of the request that spends it.
        EXPECT_LE(uint64_t(peak - start), 2 * budget + c.size + 2 * memory::MAX_SERIES_FRAME) << c.size;
        EXPECT_GE(collector::stats.cycles - before, int64_t(c.total / (2 * budget + c.size))) << c.size;
    }
}

TEST_F(Pacing, EmptiedFramesAreKeptForReuseWithinTheBudget) {
    // A live heap of some 12 MB sets a budget of several frames.
    Cell live = nested_blocks(60000, 10);
    Rooted keep(live);
    collector::do_cycle();
    ASSERT_GE(memory::state.budget, uint64_t(8u << 20));

    // Garbage far past the budget, made while nothing collects.
    collector::set_active(false);
    for (uint64_t made = 0; made < 3 * memory::state.budget; made += 4000) memory::alloc_bytes(4000);
    collector::set_active(true);
    const int64_t full = memory::state.total;
    collector::do_cycle();

    const uint64_t frame = memory::MAX_SERIES_FRAME + sizeof(SeriesFrame);
    const uint64_t room = std::min(memory::state.budget, memory::MAX_KEPT_EMPTY_FRAMES);
    uint64_t kept = empty_frame_bytes();
    EXPECT_LE(kept, room);
    EXPECT_GT(kept + frame, room) << "as many emptied frames as the budget and the limit hold are kept";
    EXPECT_LT(memory::state.total, full) << "the others are released";

    // The kept frames take the next allocations: no new frame, no collection.
    int frames = series_frames();
    int64_t cycles = collector::stats.cycles;
    for (uint64_t made = 0; made < kept / 2; made += 4000 + memory::BUFFER_OVERHEAD) memory::alloc_bytes(4000);
    EXPECT_EQ(series_frames(), frames);
    EXPECT_EQ(collector::stats.cycles, cycles);
}

// What allocation's collections keep, and what `recycle`'s gives back.
TEST_F(Pacing, CollectionsOfAnAllocatingLoopKeepTheirFramesForIt) {
    // A live heap of some 12 MB sets a budget past the fixed amount kept.
    Cell live = nested_blocks(60000, 10);
    Rooted keep(live);
    collector::do_cycle();
    ASSERT_GT(memory::state.budget, memory::MAX_KEPT_EMPTY_FRAMES);

    // Short-lived strings of 1 KB, twice the budget: collections start from
    // allocation, and after the first the loop runs in the frames kept.
    auto churn = [](uint64_t bytes) {
        for (uint64_t made = 0; made < bytes; made += 1000 + memory::BUFFER_OVERHEAD) memory::alloc_bytes(1000);
    };
    int64_t cycles = collector::stats.cycles;
    churn(2 * memory::state.budget);
    ASSERT_GE(collector::stats.cycles - cycles, 1);
    // Run on to just past a collection, then note the frames it left.
    cycles = collector::stats.cycles;
    while (collector::stats.cycles == cycles) memory::alloc_bytes(1000);
    EXPECT_GT(empty_frame_bytes(), memory::MAX_KEPT_EMPTY_FRAMES) << "emptied frames are kept up to the budget";
    EXPECT_LE(empty_frame_bytes(), memory::state.budget);
    std::vector<SeriesFrame*> frames;
    for (SeriesFrame* f = memory::state.series_first; f; f = f->next) frames.push_back(f);
    int empty_node_frames = 0;
    for (NodeFrame* f = memory::state.node_first; f; f = f->next) empty_node_frames += f->used == 0;
    EXPECT_GT(empty_node_frames, 0) << "emptied node frames are kept for the nodes to come";
    EXPECT_LE(empty_node_frames, memory::MAX_KEPT_EMPTY_NODE_FRAMES);
    // The next budget's worth of garbage fits the frames kept: none is new.
    churn(memory::state.budget / 2);
    for (SeriesFrame* f = memory::state.series_first; f; f = f->next) {
        EXPECT_NE(std::find(frames.begin(), frames.end(), f), frames.end()) << "a frame was made again";
    }

    // An explicit collection gives all but the fixed amount back, and every
    // empty node frame.
    collector::do_cycle();
    EXPECT_LE(empty_frame_bytes(), memory::MAX_KEPT_EMPTY_FRAMES);
    for (NodeFrame* f = memory::state.node_first; f; f = f->next) EXPECT_GT(f->used, 0);
}

// In a steady loop on a small live heap, the allocation that starts a
// collection, when the live data's last frame then has room for it but
// under MIN_FREE_AFTER_COLLECT, goes to an emptied frame the collection
// kept, not to a new frame (which the kernel zeroes, 2 MB, and the next
// collection releases again).
TEST_F(Pacing, TheAllocationThatCollectsTakesAKeptFrame) {
    constexpr uint64_t piece = 20000;
    constexpr uint64_t need = piece + memory::BUFFER_OVERHEAD;
    // Room after the live data that holds a piece but is under MIN_FREE_AFTER_COLLECT.
    constexpr uint64_t left = 40000;
    static_assert(need < left && left < memory::MIN_FREE_AFTER_COLLECT);
    auto churn_cycles = [&](int64_t n) {
        int64_t until = collector::stats.cycles + n;
        while (collector::stats.cycles < until) memory::alloc_bytes(piece);
    };
    // The room the first frame with any left has just after a collection.
    auto room_after_collection = [&] {
        int64_t cycles = collector::stats.cycles;
        uint64_t room = 0;
        while (collector::stats.cycles == cycles) {
            for (SeriesFrame* f = memory::state.series_first; f; f = f->next)
                if (uint64_t(f->end - f->heap) > need) {
                    room = uint64_t(f->end - f->heap);
                    break;
                }
            memory::alloc_bytes(piece);
        }
        for (SeriesFrame* f = memory::state.series_first; f; f = f->next)
            if (uint64_t(f->end - f->heap) > need) return uint64_t(f->end - f->heap) + need;
        return room;
    };
    churn_cycles(3);
    // Live fillers until the live data's last frame keeps `left` bytes.
    std::vector<NodeId> fillers;
    Cell holder{TYPE_BLOCK, 0, memory::alloc_cells(8), 0};
    Rooted keep(holder);
    for (int attempt = 0; attempt < 4; ++attempt) {
        uint64_t room = room_after_collection();
        if (room >= left && room < memory::MIN_FREE_AFTER_COLLECT) break;
        uint64_t take = room > left + memory::BUFFER_OVERHEAD ? room - left - memory::BUFFER_OVERHEAD : room;
        *alloc_block_tail(holder) = Cell{TYPE_BINARY, 0, memory::alloc_bytes(take), 0};
    }
    churn_cycles(2);
    // Each allocation that starts a collection is placed without a new frame.
    for (int n = 0; n < 6; ++n) {
        int64_t cycles = collector::stats.cycles;
        uint64_t made = memory::state.series_frames_made;
        while (collector::stats.cycles == cycles) {
            made = memory::state.series_frames_made;
            memory::alloc_bytes(piece);
        }
        EXPECT_EQ(memory::state.series_frames_made, made) << "a new frame for the allocation after collection " << n;
    }
}

// The frame of a big series that died is kept by a collection that
// allocation started, and the next big series of about its size takes it:
// no fresh mapping (whose pages the kernel would zero again), its content
// written and grown as any. An explicit collection gives kept frames back.
TEST_F(Pacing, DeadBigSeriesLeaveTheirFramesToTheNextOnes) {
    constexpr uint64_t MB = 1 << 20;
    collector::do_cycle();
    ASSERT_EQ(memory::state.big_kept, nullptr);
    SeriesBuffer* dead = buffer_of(memory::alloc_bytes(3 * MB));
    BigFrame* dead_frame = reinterpret_cast<BigFrame*>(dead) - 1;
    int64_t cycles = collector::stats.cycles;
    while (collector::stats.cycles == cycles) memory::alloc_bytes(1000);
    ASSERT_EQ(memory::state.big_kept, dead_frame);
    int64_t total = memory::state.total;
    NodeId n = memory::alloc_bytes(2 * MB);
    Rooted keep(n);
    SeriesBuffer* b = buffer_of(n);
    EXPECT_EQ(reinterpret_cast<BigFrame*>(b) - 1, dead_frame);
    EXPECT_EQ(memory::state.total, total) << "no pages mapped";
    EXPECT_EQ(memory::state.big_kept, nullptr);
    std::memset(b->data(), 7, b->size);
    b->tail = b->size;
    uint64_t size = b->size;
    b = memory::expand_series(b, 4 * MB);
    EXPECT_EQ(buffer_of(n), b);
    EXPECT_GE(b->size, 4 * MB);
    EXPECT_EQ(b->data()[0], 7);
    EXPECT_EQ(b->data()[size - 1], 7);
    // Kept frames go before the page limit would refuse a request.
    memory::alloc_bytes(3 * MB);  // a second dead one
    cycles = collector::stats.cycles;
    while (collector::stats.cycles == cycles) memory::alloc_bytes(1000);
    ASSERT_NE(memory::state.big_kept, nullptr);
    {
        test::Installed<uint64_t> limit(memory::set_page_limit, uint64_t(memory::state.total) + 6 * MB);
        EXPECT_EQ(test::error_of([] { memory::alloc_bytes(8 * MB); }), -1) << "the kept frame made room";
        EXPECT_EQ(memory::state.big_kept, nullptr);
    }
    // An explicit collection releases what allocation's collections kept.
    memory::alloc_bytes(3 * MB);
    cycles = collector::stats.cycles;
    while (collector::stats.cycles == cycles) memory::alloc_bytes(1000);
    ASSERT_NE(memory::state.big_kept, nullptr);
    total = memory::state.total;
    collector::do_cycle();
    EXPECT_EQ(memory::state.big_kept, nullptr);
    EXPECT_EQ(memory::state.big_kept_bytes, 0u);
    EXPECT_LT(memory::state.total, total);
}

}  // namespace
}  // namespace kel::test
