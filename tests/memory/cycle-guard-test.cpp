// The cycle guard: its depth limit (the nesting limit), pops and finds at
// every depth, pairs, and the cycle markers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "runtime/core/fire.h"
#include "runtime/core/nesting.h"
#include "runtime/core/system.h"
#include "runtime/memory/cycle-guard.h"
#include "runtime/memory/memory.h"
#include "runtime/memory/roots.h"

namespace kel::test {
namespace {

struct CycleGuard : ::testing::Test {
    void SetUp() override {
        memory::init();
        memory::init_frames();
        cycle_guard::reset();
    }
    static Cell new_string() { return Cell{TYPE_STRING, 0, memory::alloc_codepoints(0, 1), 0}; }
    static std::string text(const Cell& s) {
        SeriesBuffer* b = memory::buffer_of(cell_node(s));
        return std::string(reinterpret_cast<char*>(b->head_ptr()), b->used());
    }
};

// The limit's entries pass and the one past them is too deep; a node is
// found at every depth (the first entries are scanned, the deeper counted).
TEST_F(CycleGuard, TheNestingLimitPassesOneMoreIsTooDeep) {
    for (NodeId n = 1; n <= NodeId(MAX_NESTING); ++n) cycle_guard::push(n);
    EXPECT_EQ(cycle_guard::depth(), MAX_NESTING);
    for (NodeId n : {NodeId(1), NodeId(32), NodeId(33), NodeId(500), NodeId(MAX_NESTING)})
        EXPECT_TRUE(cycle_guard::find(n)) << n;
    EXPECT_FALSE(cycle_guard::find(NodeId(MAX_NESTING) + 1));
    uint32_t code = protect(catch_level::ERRORS, [] { cycle_guard::push(NodeId(MAX_NESTING) + 1); });
    EXPECT_EQ(code, thrown::ERROR);
    EXPECT_EQ(error_in_flight().id, ErrorId::internal_too_deep);
    handled();
    EXPECT_EQ(cycle_guard::depth(), 0);
    EXPECT_FALSE(cycle_guard::find(500));
}

TEST_F(CycleGuard, PopsAndFinds) {
    cycle_guard::push(7);
    cycle_guard::push(8);
    cycle_guard::pop();
    EXPECT_FALSE(cycle_guard::find(8));
    EXPECT_TRUE(cycle_guard::find(7));
    cycle_guard::pop_n(1);
    cycle_guard::pop();  // nothing left: no effect
    EXPECT_EQ(cycle_guard::depth(), 0);
    // Deep entries leave the count when popped, one at a time or together.
    for (NodeId n = 1; n <= 40; ++n) cycle_guard::push(n);
    cycle_guard::pop();
    EXPECT_FALSE(cycle_guard::find(40));
    EXPECT_TRUE(cycle_guard::find(39));
    cycle_guard::pop_n(5);
    EXPECT_FALSE(cycle_guard::find(35));
    EXPECT_TRUE(cycle_guard::find(34));
    {
        cycle_guard::Scope scope(35);
        EXPECT_TRUE(cycle_guard::find(35));
    }
    EXPECT_FALSE(cycle_guard::find(35));
    cycle_guard::reset();
    EXPECT_FALSE(cycle_guard::find(34));
}

// A comparison walks two values side by side: one entry a level holds both
// nodes, and either is found.
TEST_F(CycleGuard, PairsAreOneEntry) {
    for (NodeId n = 1; n <= 40; ++n) cycle_guard::push(n, n + 1000);
    EXPECT_EQ(cycle_guard::depth(), 40);
    for (NodeId n : {NodeId(2), NodeId(1002), NodeId(39), NodeId(1039)}) EXPECT_TRUE(cycle_guard::find(n)) << n;
    EXPECT_FALSE(cycle_guard::find(0));
    cycle_guard::pop_n(2);
    EXPECT_FALSE(cycle_guard::find(1040));
    EXPECT_FALSE(cycle_guard::find(1039));
    EXPECT_TRUE(cycle_guard::find(1038));
    cycle_guard::reset();
}

TEST_F(CycleGuard, MarkersByTypeAndMode) {
    Cell out = new_string();
    Rooted keep(out);  // kept when another case started the collector
    const NodeId walked = 4242;
    cycle_guard::push(walked);
    struct Case {
        uint32_t type;
        bool mold;
        const char* marker;
    } cases[] = {
        {TYPE_BLOCK, true, "[...]"},
        {TYPE_HASH, true, "[...]"},
        {TYPE_PAREN, true, "(...)"},
        {TYPE_MAP, true, "#[...]"},
        {TYPE_PATH, true, "..."},
        {TYPE_BLOCK, false, "..."},
        {TYPE_OBJECT, true, "make object! [...]"},
    };
    for (const Case& c : cases) {
        Cell v = c.type == TYPE_OBJECT ? Cell{c.type, walked, 0, 0} : Cell{c.type, 0, walked, 0};
        SeriesBuffer* b = memory::buffer_of(cell_node(out));
        b->tail = b->offset;
        int64_t budget = 100;
        EXPECT_TRUE(cycle_guard::detect(v, out, budget, c.mold));
        EXPECT_EQ(text(out), c.marker);
        EXPECT_EQ(budget, 100 - int64_t(std::strlen(c.marker)));
    }
    Cell other{TYPE_BLOCK, 0, walked + 1, 0};
    int64_t budget = 100;
    EXPECT_FALSE(cycle_guard::detect(other, out, budget, true));
    EXPECT_EQ(budget, 100);
}

}  // namespace
}  // namespace kel::test
