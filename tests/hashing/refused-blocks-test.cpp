// Heap blocks sized by the data that the heap refuses: the integer maps and
// the lowered-name scratch throw std::bad_alloc (internal/no-memory at the
// native's call) and keep what they held, where a refusal once ended the
// process with status 94. Each case runs in a child process whose address
// space is capped just above its use.
#include <new>

#include "runtime/hashing/intmap.h"
#include "tests/hashing/hashing-fixture.h"

namespace kel::test {
namespace {

// A map grown until the heap refuses its next growth: put throws, and the
// map holds every pair put before, findable, with its count; a map too
// large to make throws too.
TEST(RefusedHeapBlocks, AnIntegerMapKeepsItsPairsWhenItsGrowthIsRefused) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "a sanitizer build cannot run under an address-space cap";
#endif
    in_child_process([] {
        intmap::Map* m = intmap::make(0);
        for (int32_t k = 0; k < 1000000; ++k) intmap::put(m, k, -k);
        cap_address_space_above_use(size_t(4) << 20);
        int32_t key = 1000000;
        bool refused = false;
        try {
            for (; key < 100000000; ++key) intmap::put(m, key, -key);
        } catch (const std::bad_alloc&) {
            refused = true;
        }
        ASSERT_TRUE(refused);
        EXPECT_EQ(intmap::count(m), uint32_t(key));
        for (int32_t k = 0; k < key; ++k) {
            int32_t* v = intmap::get(m, k);
            ASSERT_NE(v, nullptr) << k;
            ASSERT_EQ(*v, -k);
        }
        EXPECT_EQ(intmap::get(m, key), nullptr);
        EXPECT_THROW(intmap::make(1u << 29), std::bad_alloc);
    });
}

// The scratch refused for a long name throws, and the next call has a
// scratch of its own (never the block given back before the refusal).
TEST(RefusedHeapBlocks, LoweredNameScratchRefusedThrowsAndStaysUsable) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "a sanitizer build cannot run under an address-space cap";
#endif
    in_child_process([] {
        const uint8_t name[] = "AbC";
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(hashtable::lower_ascii(name, 3)), 3), "abc");
        cap_address_space_above_use(size_t(4) << 20);
        EXPECT_THROW(hashtable::lower_ascii(name, size_t(1) << 32), std::bad_alloc);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(hashtable::lower_ascii(name, 3)), 3), "abc");
    });
}

}  // namespace
}  // namespace kel::test
