// The external resource registry: growth, marking, sweeping and removal.
#include <gtest/gtest.h>

#include <new>
#include <utility>
#include <vector>

#include "runtime/memory/externals-registry.h"
#include "runtime/platform/heap.h"
#include "tests/support.h"

namespace kel::test {
namespace {

std::vector<uintptr_t> finalized;

// Each case works on a registry of its own; the process's registry (with
// the kinds the runtime registered) is set aside meanwhile.
struct Externals : ::testing::Test {
    externals::Registry saved = std::exchange(externals::registry, externals::Registry{});
    int kind = 0;
    void SetUp() override {
        externals::init();
        finalized.clear();
        kind = externals::register_kind(42, [](uintptr_t o) { finalized.push_back(o); });
    }
    ~Externals() override {
        heap::free(externals::registry.entries);
        externals::registry = saved;
    }
};

TEST_F(Externals, GrowsWhenTheLastFreeEntryIsTaken) {
    for (int i = 0; i < 999; ++i) EXPECT_EQ(externals::add(kind, 1000 + i), i);
    EXPECT_EQ(externals::registry.capacity, 1000);
    EXPECT_EQ(externals::add(kind, 1999), 999);
    EXPECT_EQ(externals::registry.capacity, 2000);
    EXPECT_EQ(externals::add(kind, 2000), 1000);
}

// The registry grows with the values a script holds: a growth the heap
// refuses throws std::bad_alloc (internal/no-memory at the native's call)
// with nothing added and every entry in use kept; the registry goes on
// once the heap has room. It once ended the process with status 94.
TEST_F(Externals, RefusedGrowthThrowsWithTheRegistryWhole) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "a sanitizer build cannot run under an address-space cap";
#endif
    in_child_process([&] {
        const int32_t full = 1024000 - 1;  // the capacity after ten doublings, less one
        for (int32_t i = 0; i < full; ++i) ASSERT_EQ(externals::add(kind, uintptr_t(i) + 1), i);
        ASSERT_EQ(externals::registry.capacity, full + 1);
        rlimit before{};
        ASSERT_EQ(getrlimit(RLIMIT_AS, &before), 0);
        cap_address_space_above_use(size_t(1) << 20);
        EXPECT_THROW(externals::add(kind, 7), std::bad_alloc);
        EXPECT_EQ(externals::registry.capacity, full + 1);
        for (int32_t i = 0; i < full; ++i) ASSERT_EQ(externals::object(i), uintptr_t(i) + 1);
        ASSERT_EQ(setrlimit(RLIMIT_AS, &before), 0);
        EXPECT_EQ(externals::add(kind, 7), full);
        EXPECT_EQ(externals::registry.capacity, 2 * (full + 1));
        EXPECT_EQ(externals::object(full), 7u);
    });
}

TEST_F(Externals, SweepFinalizesWhatWasNotMarked) {
    int32_t a = externals::add(kind, 1);
    int32_t b = externals::add(kind, 2);
    int32_t c = externals::add(kind, 3);
    EXPECT_EQ(externals::mark(b, 0), 1);
    EXPECT_EQ(externals::mark(b, 0), 0);
    externals::sweep();
    EXPECT_EQ(finalized, (std::vector<uintptr_t>{3, 1}));  // in-use list runs newest first
    EXPECT_EQ(externals::registry.used_head, b);
    // Freed entries are reused most recently freed first.
    EXPECT_EQ(externals::add(kind, 4), a);
    EXPECT_EQ(externals::add(kind, 5), c);
    // The kept entry lost its mark: the next sweep frees it unless marked again.
    finalized.clear();
    externals::sweep();
    EXPECT_EQ(finalized, (std::vector<uintptr_t>{5, 4, 2}));
    EXPECT_EQ(externals::registry.used_head, -1);
}

TEST_F(Externals, MarkCanReplaceTheObject) {
    int32_t a = externals::add(kind, 1);
    externals::mark(a, 77);
    EXPECT_EQ(externals::registry.entries[a].object, 77u);
    EXPECT_TRUE(finalized.empty());
}

TEST_F(Externals, RemoveFinalizesOnlyWhenAsked) {
    int32_t a = externals::add(kind, 1);
    int32_t b = externals::add(kind, 2);
    EXPECT_EQ(externals::remove(a, false), -1);
    EXPECT_TRUE(finalized.empty());
    externals::remove(b, true);
    EXPECT_EQ(finalized, std::vector<uintptr_t>{2});
    EXPECT_EQ(externals::registry.used_head, -1);
    EXPECT_EQ(externals::registry.entries[b].flags, externals::ENTRY_FREE);
    EXPECT_EQ(externals::registry.free_head, b);
}

}  // namespace
}  // namespace kel::test
