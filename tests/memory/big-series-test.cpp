// Big series grow in their own pages: the page layer extends or moves a
// mapping without copying it, and a big cell series can grow in front of
// its head. The cases check content, placement, accounting and refusals.
#include <gtest/gtest.h>

#include <sys/mman.h>

#include <cstdint>
#include <cstring>

#include "runtime/core/debug-assert.h"
#include "runtime/core/fire.h"
#include "runtime/memory/frames.h"
#include "runtime/platform/pages.h"
#include "tests/support.h"

namespace kel::test {
namespace {

using memory::buffer_of;

constexpr size_t MB = size_t(1) << 20;

// Writes a pattern of 64-bit words over n bytes and checks it back.
void fill_pattern(uint8_t* p, size_t n, uint64_t seed) {
    for (size_t i = 0; i + 8 <= n; i += 8) {
        uint64_t v = seed ^ (i * 0x9E3779B97F4A7C15ull);
        std::memcpy(p + i, &v, 8);
    }
}
bool has_pattern(const uint8_t* p, size_t n, uint64_t seed) {
    for (size_t i = 0; i + 8 <= n; i += 8) {
        uint64_t v;
        std::memcpy(&v, p + i, 8);
        if (v != (seed ^ (i * 0x9E3779B97F4A7C15ull))) return false;
    }
    return true;
}
bool all_zero(const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (p[i]) return false;
    return true;
}

// The page layer: a grown mapping keeps what was written and stays at a
// huge-page boundary whether it grew in place or moved; the pages added
// read as zero; a refusal leaves the mapping as it was.
TEST(Pages, GrowingAMappingKeepsItsPagesAndItsPlacement) {
    for (bool blocked : {false, true}) {
        SCOPED_TRACE(blocked ? "the space after it taken: moved" : "grown where it can");
        size_t size = 4 * MB;
        auto* p = static_cast<uint8_t*>(pages::allocate(size, false));
        fill_pattern(p, size, 7);
        // A page mapped just after the mapping (unless one is there already)
        // keeps it from growing in place.
        void* wall = MAP_FAILED;
        if (blocked) wall = mmap(p + size, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
        auto* q = static_cast<uint8_t*>(pages::resize(p, size, 3 * size));
        ASSERT_NE(q, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(q) % pages::HUGE_PAGE, 0u);
        if (blocked) {
            EXPECT_NE(q, p);
        }
        EXPECT_TRUE(has_pattern(q, size, 7));
        EXPECT_TRUE(all_zero(q + size, 2 * size));
        pages::release(q, 3 * size);
        if (wall != MAP_FAILED) munmap(wall, 4096);
    }
    auto* p = static_cast<uint8_t*>(pages::allocate(2 * MB, false));
    fill_pattern(p, 2 * MB, 3);
    pages::refuse_next_allocation = true;
    EXPECT_EQ(pages::resize(p, 2 * MB, 8 * MB), nullptr);
    EXPECT_FALSE(pages::refuse_next_allocation) << "the refusal is one-shot";
    EXPECT_TRUE(has_pattern(p, 2 * MB, 3));
    pages::release(p, 2 * MB);
}

TEST(Pages, GrowingInFrontMovesThePagesBehindNewZeroOnes) {
    size_t size = 2 * MB + 4096, front = 2 * pages::HUGE_PAGE;
    auto* p = static_cast<uint8_t*>(pages::allocate(size, false));
    fill_pattern(p, size, 11);
    auto* q = static_cast<uint8_t*>(pages::grow_front(p, size, front));
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(q) % pages::HUGE_PAGE, 0u);
    EXPECT_TRUE(all_zero(q, front));
    EXPECT_TRUE(has_pattern(q + front, size, 11));
    pages::release(q, front + size);
}

// The memory manager's side, with a collector that collects nothing (the
// cases count on the buffers they make staying where they are).
struct BigSeries : ::testing::Test {
    static int prepared() {
        memory::init();
        memory::init_frames();
        return 0;
    }
    int ready = prepared();
    test::StandInCollector none{[] {}, false};

    static bool listed(const BigFrame* frame) {
        for (BigFrame* f = memory::state.big_first; f; f = f->next)
            if (f == frame) return true;
        return false;
    }
    static BigFrame* frame_of(NodeId n) { return reinterpret_cast<BigFrame*>(buffer_of(n)) - 1; }
};

// A big series grows without a copy: the content, node, head and tail stay,
// its frame stays on the list under its new size, and the page total grows
// by the pages added.
TEST_F(BigSeries, ExpansionGrowsTheSeriesInItsOwnPages) {
    NodeId n = memory::alloc_bytes(3 * MB);
    SeriesBuffer* b = buffer_of(n);
    ASSERT_TRUE(b->flags & series_flag::BIG);
    fill_pattern(b->data(), b->size, 5);
    b->offset = 16;
    b->tail = b->size;
    uint64_t moved_before = memory::buffers_moved;
    int64_t total_before = memory::state.total;
    uint64_t old_size = b->size;
    memory::Held held;
    SeriesBuffer* nb = memory::expand_series(b, 0);
    EXPECT_EQ(buffer_of(n), nb);
    EXPECT_EQ(nb->node, n);
    EXPECT_EQ(nb->size, 2 * old_size);
    EXPECT_EQ(nb->offset, 16u);
    EXPECT_EQ(nb->tail, old_size);
    EXPECT_TRUE(has_pattern(nb->data(), old_size, 5));
    EXPECT_TRUE(listed(frame_of(n)));
    EXPECT_EQ(frame_of(n)->size, nb->size + memory::BUFFER_OVERHEAD + sizeof(BigFrame));
    EXPECT_EQ(memory::state.total - total_before, int64_t(old_size));
    EXPECT_EQ(memory::buffers_moved != moved_before, nb != b) << "moved only when the address changed";
    if (debug::assertions_on) {
        EXPECT_EQ(held.unchanged(), nb == b) << "`Held` sees the move";
    }
    // A refused growth falls back to a new buffer with the content copied.
    pages::refuse_next_allocation = true;
    SeriesBuffer* copied = memory::expand_series(nb, 3 * old_size);
    EXPECT_EQ(buffer_of(n), copied);
    EXPECT_EQ(copied->size, 3 * old_size);
    EXPECT_TRUE(has_pattern(copied->data(), old_size, 5));
}

// A big cell series growing for a gap at its head takes the whole huge
// pages of its growth in front of its content; a series of another unit,
// or growth smaller than the room asked for, expands as usual.
TEST_F(BigSeries, ExpansionInFrontGivesAHeadRoomOfWholeHugePages) {
    NodeId n = memory::alloc_cells(3 * MB / sizeof(Cell));
    SeriesBuffer* b = buffer_of(n);
    fill_pattern(b->data(), b->size, 9);
    b->tail = b->size;
    uint64_t old_size = b->size;
    NodeId other = memory::alloc_bytes(3 * MB);  // a later frame on the list
    int64_t total_before = memory::state.total;
    memory::Held held;
    SeriesBuffer* nb = memory::expand_series_front(b, 2 * old_size, sizeof(Cell));
    uint64_t front = old_size & ~uint64_t(pages::HUGE_PAGE - 1);
    EXPECT_NE(nb, b) << "the pages moved under a new header";
    // An address taken into the series before is stale: `Held` sees it.
    if (debug::assertions_on) {
        EXPECT_FALSE(held.unchanged());
    }
    EXPECT_EQ(buffer_of(n), nb);
    EXPECT_EQ(nb->node, n);
    EXPECT_EQ(nb->offset, front);
    EXPECT_EQ(nb->tail, front + old_size);
    EXPECT_EQ(nb->size, front + old_size);
    EXPECT_TRUE(has_pattern(nb->head_ptr(), old_size, 9));
    EXPECT_TRUE(nb->flags & series_flag::BIG);
    EXPECT_TRUE(listed(frame_of(n)));
    EXPECT_TRUE(listed(frame_of(other)));
    EXPECT_EQ(memory::state.total - total_before, int64_t(front));

    NodeId bytes = memory::alloc_bytes(3 * MB);
    buffer_of(bytes)->tail = buffer_of(bytes)->size;
    SeriesBuffer* grown = memory::expand_series_front(buffer_of(bytes), 6 * MB, 16);
    EXPECT_EQ(grown->offset, 0u) << "only cell series take room in front";
    EXPECT_EQ(grown->size, 6 * MB);

    NodeId small = memory::alloc_cells(3 * MB / sizeof(Cell));
    SeriesBuffer* s = buffer_of(small);
    s->tail = s->size;
    SeriesBuffer* plain = memory::expand_series_front(s, s->size + MB, sizeof(Cell));
    EXPECT_EQ(plain->offset, 0u) << "growth below a huge page goes after the content";
}

}  // namespace
}  // namespace kel::test
