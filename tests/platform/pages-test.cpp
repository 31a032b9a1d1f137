// Reserved regions of pages: growing one keeps what was written, in place or
// moved when the address space after it is taken.
#include <gtest/gtest.h>

#include <sys/mman.h>

#include <cstdint>
#include <cstring>

#include "runtime/platform/pages.h"

namespace kel::test {
namespace {

TEST(Pages, AGrownReservationKeepsItsBytes) {
    const size_t size = pages::HUGE_PAGE;
    for (bool blocked : {false, true}) {
        SCOPED_TRACE(blocked ? "the space after it taken" : "as it lies");
        auto* region = static_cast<uint8_t*>(pages::reserve(size));
        ASSERT_NE(region, nullptr);
        for (size_t i = 0; i < size; i += 4096) region[i] = uint8_t(i / 4096 + 1);
        // A page mapped right after the region (unless something lies there
        // already): growing in place is refused.
        void* wall = nullptr;
        if (blocked) {
            wall = mmap(region + size, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
            if (wall != MAP_FAILED && wall != region + size) munmap(wall, 4096);
            if (wall != region + size) wall = nullptr;
        }
        auto* grown = static_cast<uint8_t*>(pages::grow_reserved(region, size, 4 * size));
        ASSERT_NE(grown, nullptr);
        if (wall) {
            EXPECT_NE(grown, region);
        }
        EXPECT_EQ(reinterpret_cast<uintptr_t>(grown) % pages::HUGE_PAGE, 0u);
        for (size_t i = 0; i < size; i += 4096) ASSERT_EQ(grown[i], uint8_t(i / 4096 + 1)) << i;
        EXPECT_EQ(grown[size], 0);
        EXPECT_EQ(grown[4 * size - 1], 0);
        grown[4 * size - 1] = 7;
        munmap(grown, 4 * size);
        if (wall) munmap(wall, 4096);
    }
}

}  // namespace
}  // namespace kel::test
