// Heap blocks: the list of scratch memory released at exit.
#include <gtest/gtest.h>

#include <cstring>
#include <new>

#include "runtime/platform/heap.h"

namespace kel::test {
namespace {

TEST(Heap, ResizeAllocatesFreesAndKeepsContent) {
    size_t before = heap::live_blocks();
    void* a = heap::resize(nullptr, 10);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(heap::live_blocks(), before + 1);
    std::memcpy(a, "abcdefghij", 10);
    void* b = heap::allocate_zeroed(8);
    a = heap::resize(a, 4000);
    EXPECT_EQ(std::memcmp(a, "abcdefghij", 10), 0);
    EXPECT_EQ(heap::resize(a, 0), nullptr);
    EXPECT_EQ(heap::live_blocks(), before + 1);
    heap::free(b);
    EXPECT_EQ(heap::live_blocks(), before);
}

// try_resize answers null where resize would end the process, and the
// block stays as it was.
TEST(Heap, ARefusedTryResizeKeepsTheBlock) {
    size_t before = heap::live_blocks();
    EXPECT_EQ(heap::try_resize(nullptr, SIZE_MAX), nullptr);
    EXPECT_EQ(heap::live_blocks(), before);
    void* a = heap::try_resize(nullptr, 10);
    ASSERT_NE(a, nullptr);
    std::memcpy(a, "abcdefghij", 10);
    EXPECT_EQ(heap::try_resize(a, SIZE_MAX), nullptr);
    EXPECT_EQ(heap::live_blocks(), before + 1);
    EXPECT_EQ(std::memcmp(a, "abcdefghij", 10), 0);
    a = heap::try_resize(a, 4000);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(std::memcmp(a, "abcdefghij", 10), 0);
    EXPECT_EQ(heap::try_resize(a, 0), nullptr);
    EXPECT_EQ(heap::live_blocks(), before);
}

// The calls for script-sized blocks throw std::bad_alloc where the plain
// ones would end the process, taking nothing and leaving a resized block
// as it was.
TEST(Heap, RefusedDataBlocksThrowAndKeepTheBlock) {
    size_t before = heap::live_blocks();
    EXPECT_THROW(heap::allocate_data(SIZE_MAX), std::bad_alloc);
    EXPECT_THROW(heap::allocate_data_zeroed(SIZE_MAX - 8), std::bad_alloc);
    EXPECT_THROW(heap::resize_data(nullptr, SIZE_MAX), std::bad_alloc);
    EXPECT_EQ(heap::live_blocks(), before);
    auto* a = static_cast<char*>(heap::allocate_data_zeroed(10));
    EXPECT_EQ(a[9], 0);
    std::memcpy(a, "abcdefghij", 10);
    EXPECT_THROW(heap::resize_data(a, SIZE_MAX), std::bad_alloc);
    EXPECT_EQ(heap::live_blocks(), before + 1);
    EXPECT_EQ(std::memcmp(a, "abcdefghij", 10), 0);
    a = static_cast<char*>(heap::resize_data(a, 4000));
    EXPECT_EQ(std::memcmp(a, "abcdefghij", 10), 0);
    EXPECT_EQ(heap::resize_data(a, 0), nullptr);
    EXPECT_EQ(heap::live_blocks(), before);
}

TEST(Heap, FreeingWhatIsNotABlockChangesNothing) {
    size_t before = heap::live_blocks();
    alignas(16) static char not_a_block[64];
    heap::free(not_a_block + 32);
    heap::free(nullptr);
    EXPECT_EQ(heap::live_blocks(), before);
}

}  // namespace
}  // namespace kel::test
