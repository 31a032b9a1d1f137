// The memory manager: allocation sizes, expansion, big and fixed series, the
// frame-selection rules and node frames.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "runtime/core/fire.h"
#include "runtime/core/system.h"
#include "runtime/memory/cxx-buffers.h"
#include "runtime/memory/frames.h"
#include "runtime/platform/page-supply.h"
#include "runtime/platform/pages.h"
#include "tests/support.h"

namespace kel::test {
namespace {

using memory::buffer_of;
using test::error_of;
using test::id;

// The cases count collections exactly, through a stand-in that collects
// nothing: collecting at every allocation would blur what they check. The
// collector of the runtime, when another test started it, comes back after
// each case. Each case starts with the collection budget spent, so that a
// full heap collects; the pacing cases set it themselves.
struct Memory : ::testing::Test {
    Memory() { memory::state.allocated = memory::state.budget; }
    static int collections;
    static void (*on_collect)();
    static void count_collection() {
        ++collections;
        if (on_collect) on_collect();
    }
    static int prepared() {
        memory::init();
        memory::init_frames();
        collections = 0;
        on_collect = nullptr;
        return 0;
    }
    int ready = prepared();  // before the guard saves the stress switch, which init sets
    test::StandInCollector counting{count_collection, false};
    test::Restore<uint64_t> allocated{memory::state.allocated};
};
int Memory::collections = 0;
void (*Memory::on_collect)() = nullptr;

TEST_F(Memory, CapacitiesOfSmallRequests) {
    struct Case {
        NodeId node;
        uint64_t capacity;
        uint32_t unit;
    } cases[] = {
        {memory::alloc_cells(0), 0, 16},         {memory::alloc_bytes(0), 16, 1},
        {memory::alloc_codepoints(0, 4), 16, 4}, {memory::alloc_codepoints(0, 2), 16, 2},
        {memory::alloc_bytes(17), 32, 1},        {memory::alloc_cells(3), 48, 16},
    };
    for (const Case& c : cases) {
        SeriesBuffer* b = buffer_of(c.node);
        EXPECT_EQ(b->size, c.capacity);
        EXPECT_EQ(b->unit(), c.unit);
        EXPECT_EQ(b->node, c.node);
        EXPECT_EQ(b->used(), 0u);
        EXPECT_TRUE(b->flags & series_flag::IN_USE);
        EXPECT_TRUE(b->flags & series_flag::ALWAYS);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(b->data()) % 16, 0u);
    }
}

TEST_F(Memory, ConsecutiveBuffersAreBumpedInOneFrame) {
    memory::state.series_active = memory::new_series_frame();  // earlier tests may have filled the others
    SeriesBuffer* a = buffer_of(memory::alloc_bytes(40));
    SeriesBuffer* b = buffer_of(memory::alloc_bytes(40));
    EXPECT_EQ(reinterpret_cast<uint8_t*>(b), a->data() + 48);
}

TEST_F(Memory, UnsetCellsAndCentredHeads) {
    SeriesBuffer* u = buffer_of(memory::alloc_unset_cells(1));
    EXPECT_EQ(u->size, 16u);
    EXPECT_EQ(u->used(), 0u);
    EXPECT_EQ(type_of(*reinterpret_cast<Cell*>(u->data())), TYPE_UNSET);

    SeriesBuffer* c = buffer_of(memory::alloc_series(10, 4, -1));
    EXPECT_EQ(c->size, 48u);
    EXPECT_EQ(c->offset, 24u);
    EXPECT_EQ(c->tail, 24u);
    EXPECT_TRUE(c->flags & series_flag::CENTRED);
}

// A buffer with another placed after it moves and leaves a dead one behind;
// the last buffer of the active frame grows where it is.
TEST_F(Memory, ExpansionDoublesAndKeepsContent) {
    memory::state.series_active = memory::new_series_frame();  // room for both cases
    for (bool last : {false, true}) {
        SCOPED_TRACE(last ? "last in its frame" : "another buffer after it");
        NodeId n = memory::alloc_bytes(16);
        if (!last) memory::alloc_bytes(16);
        SeriesBuffer* old = buffer_of(n);
        std::memcpy(alloc_tail_bytes(old, 10), "0123456789", 10);
        SeriesBuffer* nb = memory::expand_series(buffer_of(n), 0);
        EXPECT_EQ(buffer_of(n), nb);
        EXPECT_EQ(nb->size, 32u);
        EXPECT_EQ(nb->used(), 10u);
        EXPECT_EQ(std::memcmp(nb->head_ptr(), "0123456789", 10), 0);
        EXPECT_EQ(nb->node, n);
        EXPECT_EQ(nb == old, last);
        if (last) continue;
        EXPECT_EQ(old->node, 0u);
        EXPECT_FALSE(old->flags & series_flag::IN_USE);
    }
}

TEST_F(Memory, ExpansionOfACentredHeadKeepsItsContent) {
    NodeId n = memory::alloc_series(32, 1, -1);
    SeriesBuffer* b = buffer_of(n);
    std::memcpy(alloc_tail_bytes(b, 16), "abcdefghijklmnop", 16);  // fills the upper half
    SeriesBuffer* nb = memory::expand_series(buffer_of(n), 0);
    EXPECT_EQ(nb->used(), 16u);
    EXPECT_EQ(std::memcmp(nb->head_ptr(), "abcdefghijklmnop", 16), 0);
    EXPECT_LE(nb->tail, nb->size);
}

TEST_F(Memory, ExpansionOfAnEmptyBufferGrows) {
    NodeId n = memory::alloc_cells(0);
    Cell* c = alloc_tail(buffer_of(n));
    EXPECT_EQ(type_of(*c), TYPE_UNSET);
    EXPECT_EQ(buffer_of(n)->cell_count(), 1u);
}

TEST_F(Memory, TailGrowth) {
    NodeId n = memory::alloc_cells(16);
    for (int i = 0; i < 16; ++i) *alloc_tail(buffer_of(n)) = make_integer(i);
    EXPECT_EQ(buffer_of(n)->size, 256u);
    *alloc_tail(buffer_of(n)) = make_integer(16);
    SeriesBuffer* b = buffer_of(n);
    EXPECT_EQ(b->size, 512u);
    ASSERT_EQ(b->cell_count(), 17u);
    for (int i = 0; i < 17; ++i) EXPECT_EQ(cell_integer(b->cells()[i]), i);

    Cell block{TYPE_BLOCK, 0, n, 0};
    *alloc_block_tail(block) = make_integer(17);
    EXPECT_EQ(buffer_of(n)->cell_count(), 18u);

    NodeId bytes = memory::alloc_bytes(32);
    alloc_tail_bytes(buffer_of(bytes), 100);
    EXPECT_EQ(buffer_of(bytes)->size, 208u);
    EXPECT_EQ(buffer_of(bytes)->used(), 100u);
}

TEST_F(Memory, BigSeriesGetAFrameOfTheirOwnAfterACollection) {
    // Big series that earlier cases left unreachable are no part of this
    // case: marked, they survive its sweep.
    for (BigFrame* f = memory::state.big_first; f; f = f->next) memory::set_mark(f->buffer()->node);
    uint64_t threshold = memory::MAX_SERIES_FRAME - memory::BUFFER_OVERHEAD;
    NodeId small = memory::alloc_bytes(threshold - 16);
    EXPECT_FALSE(buffer_of(small)->flags & series_flag::BIG);
    int before = collections;
    NodeId big = memory::alloc_bytes(threshold);
    EXPECT_TRUE(buffer_of(big)->flags & series_flag::BIG);
    EXPECT_EQ(collections, before + 1);
    EXPECT_EQ(buffer_of(big)->size, threshold);
    std::memset(buffer_of(big)->data(), 0xAB, threshold);

    // Unmarked big series are released by the sweep and their node handed on.
    static std::vector<NodeId> dead;
    dead.clear();
    memory::set_mark(small);  // not big: untouched by the sweep
    memory::sweep_big_series([](NodeId n) { dead.push_back(n); });
    EXPECT_EQ(dead, std::vector<NodeId>{big});
    memory::clear_marks();
    for (NodeId n : dead) memory::free_node(n);  // what the collector does with them
}

TEST_F(Memory, SeriesFrameSizes) {
    // The first frame made has a 1 MB data area, every later one 2 MB. The
    // first may have been given back by a collection after a frame mapped
    // below it took the head of the list (as earlier tests may leave it).
    int initial = 0;
    for (SeriesFrame* f = memory::state.series_first; f; f = f->next) {
        if (f->size == memory::INITIAL_SERIES_FRAME + sizeof(SeriesFrame))
            ++initial;
        else
            EXPECT_EQ(f->size, memory::MAX_SERIES_FRAME + sizeof(SeriesFrame));
    }
    EXPECT_LE(initial, 1);
    SeriesFrame* f = memory::new_series_frame();
    EXPECT_EQ(f->size, memory::MAX_SERIES_FRAME + sizeof(SeriesFrame));
    for (SeriesFrame* p = memory::state.series_first; p && p->next; p = p->next) EXPECT_LT(p, p->next);
}

// Frame selection: the fixture leaves room only where a case wants it, by
// moving frame heaps, never below what was allocated. The bytes skipped
// become one dead buffer, so that every frame stays a sound run of buffers
// for the collection of a later test; moving a heap back shortens it.
struct FrameRules : Memory {
    static inline std::map<SeriesFrame*, uint8_t*> filler;  // the dead buffer that ends at a frame's heap
    SeriesFrame* fresh = memory::new_series_frame();  // empty, and at least two frames
    ~FrameRules() override { filler.clear(); }

    // Moves the heap so that `room` bytes are left (16 more where the gap
    // would be too small to hold a buffer header).
    static void leave_room(SeriesFrame* f, uint64_t room) {
        uint8_t* floor = f->heap;
        bool had_filler = false;  // the frame's buffer count holds it
        auto it = filler.find(f);
        if (it != filler.end()) {
            auto* dead = reinterpret_cast<SeriesBuffer*>(it->second);
            if (dead->end_ptr() == f->heap) {  // else the case allocated past it
                floor = it->second;
                had_filler = true;
            }
        }
        uint8_t* heap = f->end - room;
        ASSERT_GE(heap, floor) << "frame already too full for this case";
        if (uint64_t(heap - floor) == 16) heap -= 16;
        f->heap = heap;
        if (heap == floor) {
            if (had_filler) --f->buffers;
            filler.erase(f);
            return;
        }
        auto* dead = reinterpret_cast<SeriesBuffer*>(floor);
        *dead = SeriesBuffer{series_flag::ALWAYS, 0, uint64_t(heap - floor) - memory::BUFFER_OVERHEAD, 0, 0};
        if (!had_filler) ++f->buffers;
        filler[f] = floor;
    }
    // A frame an earlier test filled to within 16 bytes of its end is
    // already as full as this makes it.
    static void fill_all() {
        for (SeriesFrame* f = memory::state.series_first; f; f = f->next)
            if (f->end - f->heap > 16 || filler.count(f)) leave_room(f, 16);
    }
};

// A request whose pages the system refuses collects once and is asked again:
// a frame the collection left room in, else new pages. Only when that is
// refused too (here the page limit, which refuses every time, where the
// test seam refuses once) does internal/no-memory reach the caller, with
// nothing counted for the refused pages; a request that collected already
// because the budget was spent does not collect again. Big series too.
struct Refusals : FrameRules {};

TEST_F(Refusals, ARefusedFrameCollectsOnceBeforeTheRequestFails) {
    static SeriesFrame* target;
    target = fresh;
    static uint64_t room;
    const uint64_t small = 1008, big = memory::MAX_SERIES_FRAME;
    struct Case {
        const char* what;
        uint64_t request;
        bool budget_spent;  // a collection runs before the first ask
        bool limited;  // the page limit refuses every ask, else the seam the first
        uint64_t room_after_collect;  // left in the target by the collection (0: none)
        bool served;
    } cases[] = {
        {"refused once, the collection leaves room", small, false, false, 60000, true},
        {"refused once, new pages asked again", small, false, false, 0, true},
        {"refused every time", small, false, true, 0, false},
        {"refused after a collection for the budget", small, true, true, 0, false},
        {"a big series refused once", big, false, false, 0, true},
        {"a big series refused every time", big, false, true, 0, false},
    };
    test::Installed<bool> no_supply(memory::set_page_supply, false);
    memory::release_kept_big();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FrameRules::fill_all();
        memory::state.series_active = memory::state.series_last;
        memory::state.allocated = c.budget_spent ? memory::state.budget : 0;
        room = c.room_after_collect;
        on_collect = [] {
            if (room) FrameRules::leave_room(target, room);
        };
        int before = collections;
        int64_t total = memory::state.total;
        static uint64_t request;
        request = c.request;
        uint64_t limit = memory::set_page_limit(c.limited ? uint64_t(total) + 1 : 0);
        if (!c.limited) pages::refuse_next_allocation = true;
        static NodeId made;
        made = 0;
        int error = error_of([] { made = memory::alloc_bytes(request); });
        memory::set_page_limit(limit);
        EXPECT_FALSE(pages::refuse_next_allocation);
        EXPECT_EQ(collections, before + 1);
        if (c.served) {
            EXPECT_EQ(error, -1);
            ASSERT_NE(made, 0u);
            bool in_target = reinterpret_cast<uint8_t*>(buffer_of(made)) >= target->data() &&
                reinterpret_cast<uint8_t*>(buffer_of(made)) < target->end;
            EXPECT_EQ(in_target, c.room_after_collect > 0);
        } else {
            EXPECT_EQ(error, id(ErrorId::internal_no_memory));
            EXPECT_EQ(memory::state.total, total) << "refused pages are not counted";
        }
        on_collect = nullptr;
    }
}

TEST_F(FrameRules, AnOlderFrameWithRoomIsUsedWithoutCollecting) {
    fill_all();
    SeriesFrame* older = fresh;
    leave_room(older, 1008);
    memory::state.series_active = older == memory::state.series_first ? older->next : memory::state.series_first;
    SeriesBuffer* b = buffer_of(memory::alloc_bytes(500));
    EXPECT_EQ(collections, 0);
    EXPECT_GE(reinterpret_cast<uint8_t*>(b), older->data());
    EXPECT_LT(reinterpret_cast<uint8_t*>(b), older->end);
    EXPECT_EQ(memory::state.series_active, older);
}

// When no frame has room, a collection runs only once the bytes allocated
// since the last one reach the budget; before that a new frame is made at
// once. After a collection, a frame is used only with enough room left.
TEST_F(FrameRules, AFullHeapCollectsOnceTheBudgetIsSpent) {
    static SeriesFrame* target;
    static uint64_t room;
    target = fresh;
    const uint64_t request = 1008;  // a multiple of 16: the buffer takes request + header
    struct Case {
        uint64_t allocated;  // since the last collection, before the request
        uint64_t room_after_collect;  // in the target, which a reusing case takes 1040 bytes of
        bool collects, reused;
    } cases[] = {
        {memory::state.budget, 60000, true, true},
        {memory::state.budget, 40000, true, false},
        {memory::state.budget - request - memory::BUFFER_OVERHEAD, 58000, true, true},  // the request spends it
        {memory::state.budget - request - memory::BUFFER_OVERHEAD - 16, 58000, false, false},
        {0, 58000, false, false},
    };
    for (const Case& c : cases) {
        fill_all();
        memory::state.series_active = memory::state.series_last;
        memory::state.allocated = c.allocated;
        room = c.room_after_collect;
        on_collect = [] { leave_room(target, room); };  // what compaction would free
        int before = collections;
        int frames_before = 0;
        for (SeriesFrame* f = memory::state.series_first; f; f = f->next) ++frames_before;
        SeriesBuffer* b = buffer_of(memory::alloc_bytes(request));
        EXPECT_EQ(collections, before + (c.collects ? 1 : 0)) << c.allocated;
        bool in_target = reinterpret_cast<uint8_t*>(b) >= target->data() && reinterpret_cast<uint8_t*>(b) < target->end;
        EXPECT_EQ(in_target, c.reused) << c.allocated << " " << c.room_after_collect;
        int frames_after = 0;
        for (SeriesFrame* f = memory::state.series_first; f; f = f->next) ++frames_after;
        EXPECT_EQ(frames_after, frames_before + (c.reused ? 0 : 1));
        on_collect = nullptr;
    }
}

TEST_F(Memory, FixedSeriesStayOutsideTheFramesAndNeverGrow) {
    NodeId n = memory::alloc_fixed_series(4, 16, 0);
    SeriesBuffer* b = buffer_of(n);
    EXPECT_TRUE(b->flags & series_flag::FIXED);
    for (SeriesFrame* f = memory::state.series_first; f; f = f->next)
        EXPECT_FALSE(reinterpret_cast<uint8_t*>(b) >= f->data() && reinterpret_cast<uint8_t*>(b) < f->end);
    static NodeId fixed;
    fixed = n;
    for (int i = 0; i < 4; ++i) alloc_tail(buffer_of(fixed));
    EXPECT_EQ(error_of([] { alloc_tail(buffer_of(fixed)); }), id(ErrorId::internal_limit_hit));
    EXPECT_EQ(buffer_of(fixed)->cell_count(), 4u);
}

TEST_F(Memory, CloneCopiesCapacityFlagsAndContent) {
    NodeId n = memory::alloc_codepoints(8, 2);
    std::memcpy(alloc_tail_bytes(buffer_of(n), 6), "a\0b\0c\0", 6);
    NodeId c = memory::clone_series(buffer_of(n));
    SeriesBuffer* cb = buffer_of(c);
    EXPECT_EQ(cb->unit(), 2u);
    EXPECT_EQ(cb->size, buffer_of(n)->size);
    EXPECT_EQ(cb->used(), 6u);
    EXPECT_EQ(std::memcmp(cb->head_ptr(), "a\0b\0c\0", 6), 0);
    EXPECT_EQ(cb->node, c);

    // A clone of a fixed series is an ordinary one: it lives in a frame and grows.
    NodeId fixed = memory::alloc_fixed_series(2, 16, 0);
    *alloc_tail(buffer_of(fixed)) = make_integer(5);
    NodeId copy = memory::clone_series(buffer_of(fixed));
    EXPECT_FALSE(buffer_of(copy)->flags & series_flag::FIXED);
    for (int i = 0; i < 3; ++i) *alloc_tail(buffer_of(copy)) = make_integer(6 + i);
    ASSERT_EQ(buffer_of(copy)->cell_count(), 4u);
    EXPECT_EQ(cell_integer(buffer_of(copy)->cells()[0]), 5);
    EXPECT_EQ(cell_integer(buffer_of(copy)->cells()[3]), 8);
}

TEST_F(Memory, PageRefusalsBecomeLanguageErrors) {
    pages::refuse_next_allocation = true;
    EXPECT_EQ(error_of([] { memory::allocate_virtual(100, false); }), id(ErrorId::internal_no_memory));
    EXPECT_EQ(sys.thrown, 0u);
    static void* p;
    p = memory::allocate_virtual(100, false);
    pages::refuse_next_release = true;
    EXPECT_EQ(error_of([] { memory::free_virtual(p); }), id(ErrorId::internal_wrong_mem));
}

// A block the C++ library refuses inside a body run by raising_refusals
// raises internal/no-memory once the step's own buffers are released; the
// step's answer and a language error it raises pass through as they are.
TEST_F(Memory, ARefusedCxxBufferRaisesNoMemory) {
    static bool released;
    struct Buffer {
        ~Buffer() { released = true; }
    };
    released = false;
    EXPECT_EQ(error_of([] {
                  memory::raising_refusals([] {
                      Buffer held;
                      throw std::bad_alloc();
                  });
              }),
              id(ErrorId::internal_no_memory));
    EXPECT_TRUE(released);
    EXPECT_EQ(memory::raising_refusals([] { return 7; }), 7);
    EXPECT_EQ(error_of([] { memory::raising_refusals([] { fire(ErrorId::script_too_long); }); }),
              id(ErrorId::script_too_long));
}

// Large requests start at a huge-page boundary, and a release unmaps
// exactly what was mapped for them (a request between 1 and 2 MB is mapped
// as a whole 2 MB), executable or not: after it no page of the range is
// mapped.
TEST_F(Memory, LargePageRequestsAreHugePlacedAndReleasedWhole) {
    struct Case {
        size_t size;
        bool executable;
    };
    // The page suppliers may still be making frames an earlier test asked
    // for, and one of those could be mapped where a release has just
    // unmapped: they are held, with nothing in the making, for the test.
    page_supply::hold(true);
    page_supply::release_ready();
    const size_t mb = size_t(1) << 20;
    for (Case k : {Case{mb + mb / 2, false}, Case{mb + mb / 2, true}, Case{2 * mb + 4096, false}}) {
        SCOPED_TRACE(std::to_string(k.size) + (k.executable ? " executable" : ""));
        auto* p = static_cast<unsigned char*>(pages::allocate(k.size, k.executable));
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % pages::HUGE_PAGE, 0u);
        p[k.size - 1] = 1;
        size_t mapped = k.size < pages::HUGE_PAGE ? pages::HUGE_PAGE : k.size;
        pages::release(p, k.size);
        std::vector<unsigned char> residency(mapped / 4096 + 1);
        EXPECT_EQ(mincore(p, mapped, residency.data()), -1);
        EXPECT_EQ(errno, ENOMEM);
    }
    page_supply::hold(false);
}

// A page limit refuses what would take the page layer past it as the
// operating system's refusal is, before the total counts it; what fits
// below it is still given.
TEST_F(Memory, PageLimitRefusesRequestsPastIt) {
    static uint64_t size;
    size = memory::MAX_SERIES_FRAME;  // a big frame of its own
    int64_t before = memory::state.total;
    test::Installed<uint64_t> limit(memory::set_page_limit, uint64_t(before) + 16384);
    EXPECT_EQ(error_of([] { memory::alloc_bytes(size); }), id(ErrorId::internal_no_memory));
    EXPECT_LE(memory::state.total, before) << "a refused request is not counted";
    memory::set_page_limit(uint64_t(memory::state.total) + 3 * size);
    EXPECT_EQ(error_of([] { memory::alloc_bytes(size); }), -1) << "a request below the limit is given";
}

// Lengths and positions are signed 32-bit unit counts: no buffer may hold
// more than INT32_MAX units (a longer one read back as a negative length).
// Requests past that are a catchable script/too-long, refused before any
// memory is taken.
TEST_F(Memory, NoSeriesGrowsPastInt32MaxUnits) {
    static const uint64_t too_many = uint64_t(INT32_MAX) + 1;
    const uint32_t too_long = uint32_t(ErrorId::script_too_long);
    EXPECT_EQ(error_of([] { memory::alloc_bytes(too_many); }), too_long);
    EXPECT_EQ(error_of([] { memory::alloc_codepoints(too_many, 2); }), too_long);
    EXPECT_EQ(error_of([] { memory::alloc_bytes(uint64_t(1) << 62); }), too_long);
    static NodeId n;
    n = memory::alloc_bytes(16);
    EXPECT_EQ(error_of([] { memory::expand_series(buffer_of(n), too_many); }), too_long);
    EXPECT_EQ(error_of([] { alloc_tail_bytes(buffer_of(n), too_many); }), too_long);
    EXPECT_EQ(buffer_of(n)->size, 16u) << "a refused growth leaves the buffer as it was";

    // Growth doubles up to the largest series, never past it.
    const uint64_t largest_bytes = uint64_t(INT32_MAX) & ~uint64_t(15);
    const uint64_t largest_cells = (uint64_t(INT32_MAX) * 16) & ~uint64_t(15);
    struct Case {
        uint64_t size;
        uint32_t unit;
        uint64_t need, wanted, grown;  // wanted 0: doubling until the need fits
    } cases[] = {
        {64, 1, 65, 0, 128},
        {0, 16, 16, 0, 16},
        {64, 1, 65, 1000, 1000},
        {64, 1, 300, 0, 512},
        {uint64_t(1) << 30, 1, (uint64_t(1) << 30) + 1, 0, largest_bytes},
        {uint64_t(1) << 30, 1, largest_bytes, uint64_t(1) << 32, largest_bytes},
        {uint64_t(1) << 34, 16, (uint64_t(1) << 34) + 16, 0, largest_cells},
    };
    for (const Case& c : cases)
        EXPECT_EQ(memory::growth_size(c.size, c.unit, c.need, c.wanted), c.grown) << c.size << " " << c.need;
    static uint64_t past;
    past = largest_bytes + 1;
    EXPECT_EQ(error_of([] { memory::growth_size(uint64_t(1) << 30, 1, past, 0); }), too_long);
}

TEST_F(Memory, NodesComeFromTheActiveFrameAndEmptyFramesAreReleased) {
    // A node held in another frame: were every frame empty, the list would
    // get a fresh one at once, in the range just released.
    NodeId held = memory::alloc_node();
    NodeFrame* f = memory::new_node_frame();
    ASSERT_NE(memory::frame_of(held), f);
    NodeFrame* saved = memory::state.node_active;
    memory::state.node_active = f;
    std::vector<NodeId> nodes;
    for (int i = 0; i < 100; ++i) nodes.push_back(memory::alloc_node());
    for (NodeId n : nodes) EXPECT_EQ(memory::frame_of(n), f);
    EXPECT_EQ(f->used, 100);
    EXPECT_EQ(nodes[0], f->first);
    for (NodeId n : nodes) memory::free_node(n);
    EXPECT_EQ(f->used, 0);
    EXPECT_EQ(memory::alloc_node(), nodes.back());  // last freed is reused first
    memory::free_node(nodes.back());
    memory::state.node_active = saved;
    memory::update_node_frames();
    bool still_there = false;
    for (NodeFrame* p = memory::state.node_first; p; p = p->next) still_there |= (p == f);
    EXPECT_FALSE(still_there);
    EXPECT_EQ(memory::frame_of(nodes[0]), nullptr);
    // The released range is reused by the next frame.
    NodeFrame* again = memory::new_node_frame();
    EXPECT_EQ(again->first, nodes[0]);
    memory::free_node(held);
}

// The node table is reserved small and grows when a frame takes a range past
// it, moving where it must: nodes made before keep their buffers, and the far
// frame's nodes work as any other's.
TEST_F(Memory, TheNodeTableGrowsForAFarRangeAndKeepsEverySlot) {
    std::vector<NodeId> before;
    std::vector<SeriesBuffer*> buffers;
    for (int i = 0; i < 100; ++i) {
        before.push_back(memory::alloc_bytes(8));
        buffers.push_back(buffer_of(before.back()));
    }
    // Past the 26 frames' ranges of the first reservation, and free.
    uint32_t range = 300;
    while (memory::frame_of(1 + range * NODE_FRAME_SLOTS)) ++range;
    NodeFrame* far = memory::new_node_frame_at(1 + range * NODE_FRAME_SLOTS);
    ASSERT_NE(far, nullptr);
    for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(buffer_of(before[i]), buffers[i]);
    NodeFrame* saved = memory::state.node_active;
    memory::state.node_active = far;
    NodeId made = memory::alloc_bytes(8);
    memory::state.node_active = saved;
    EXPECT_EQ(memory::frame_of(made), far);
    EXPECT_EQ(buffer_of(made)->node, made);
}

// Under a capped address space that refuses the table's double, the table
// grows by what the next frame needs. The cap leaves room for 40 MB more
// (a table moved to a new region included) where the double of a 32 MB table
// asks for 64 MB.
TEST_F(Memory, TheNodeTableGrowsByWhatItNeedsWhenTheDoubleIsRefused) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "a sanitizer build cannot run under an address-space cap";
#endif
    test::in_child_process([] {
        constexpr uint64_t MB = 1 << 20;
        // A far frame grows the table to 32 MB: 419 frames' ranges.
        uint32_t range = 300;
        while (memory::frame_of(1 + range * NODE_FRAME_SLOTS)) ++range;
        ASSERT_NE(memory::new_node_frame_at(1 + range * NODE_FRAME_SLOTS), nullptr);
        uint32_t past = uint32_t(32 * MB / sizeof(uintptr_t) - 1) / NODE_FRAME_SLOTS;
        ASSERT_EQ(memory::frame_of(1 + past * NODE_FRAME_SLOTS), nullptr);
        uint64_t mapped = test::mapped_bytes();
        ASSERT_NE(mapped, 0u);
        rlimit cap{};
        cap.rlim_cur = cap.rlim_max = rlim_t(mapped + 40 * MB);
        ASSERT_EQ(setrlimit(RLIMIT_AS, &cap), 0);
        EXPECT_EQ(error_of([&] { EXPECT_NE(memory::new_node_frame_at(1 + past * NODE_FRAME_SLOTS), nullptr); }), -1);
    });
}

// A heap that grows takes its next series frames from the page supplier,
// which keeps more ready meanwhile: every series keeps what was written
// into it, and the ready frames are given back when a page limit is set
// (they would count against it) and at an explicit collection's end.
TEST_F(Memory, AGrowingHeapTakesFramesMadeReadyAndGivesThemBack) {
    in_child_process([] {
        std::vector<NodeId> made;
        const uint64_t size = 60000;
        // 64 MB more than the heap holds now: the tests run before this one
        // in the process may have left it past 64 MB already.
        const int64_t goal = memory::state.total + (int64_t(64) << 20);
        while (memory::state.total < goal) {
            NodeId n = memory::alloc_bytes(size);
            SeriesBuffer* b = buffer_of(n);
            std::memset(b->data(), int(made.size() % 251), size);
            b->tail = size;
            made.push_back(n);
        }
        EXPECT_GT(page_supply::drain(), 0) << "frames kept ready while the heap grows";
        for (size_t i = 0; i < made.size(); ++i) {
            const SeriesBuffer* b = buffer_of(made[i]);
            ASSERT_EQ(b->tail, size);
            ASSERT_EQ(b->data()[0], uint8_t(i % 251)) << i;
            ASSERT_EQ(b->data()[size - 1], uint8_t(i % 251)) << i;
        }
        memory::set_page_limit(uint64_t(memory::state.total) * 2);
        EXPECT_EQ(page_supply::drain(), 0) << "given back for the page limit";
        memory::set_page_limit(0);
        memory::alloc_bytes(memory::MAX_SERIES_FRAME / 2);
        memory::alloc_bytes(memory::MAX_SERIES_FRAME / 2);
        EXPECT_GT(page_supply::drain(), 0) << "kept ready again once the heap grows";
        memory::update_series_frames();  // as an explicit collection ends
        EXPECT_GT(page_supply::drain(), 0) << "kept across an explicit collection while the heap is big";
        memory::set_page_supply(false);
        EXPECT_EQ(page_supply::drain(), 0) << "given back when the supply is turned off";
    });
}

TEST_F(Memory, NoCollectionWhileDisabled) {
    memory::set_collector_enabled(false);
    memory::alloc_bytes(memory::MAX_SERIES_FRAME);
    EXPECT_EQ(collections, 0);
}

}  // namespace
}  // namespace kel::test
