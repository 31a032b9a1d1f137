// The page supplier: a range handed over keeps every byte its owner writes
// meanwhile, mappings kept ready come whole and faulted in, and a range
// settled is left alone from then on. The suppliers race the test's
// thread; each check holds whoever wins (or holds the suppliers).
#include <gtest/gtest.h>

#include <sys/mman.h>

#include <cstdint>
#include <vector>

#include "runtime/platform/page-supply.h"
#include "runtime/platform/pages.h"

namespace kel::test {
namespace {

constexpr size_t PAGE = 4096;

// The pages of [p, p + bytes) in memory.
size_t resident_pages(void* p, size_t bytes) {
    std::vector<unsigned char> in((bytes + PAGE - 1) / PAGE);
    if (mincore(p, bytes, in.data()) != 0) return 0;
    size_t n = 0;
    for (unsigned char c : in) n += c & 1;
    return n;
}

TEST(PageSupply, ARangeHandedOverKeepsWhatItsOwnerWritesMeanwhile) {
    const size_t bytes = 8 * pages::HUGE_PAGE;
    auto* p = static_cast<uint8_t*>(pages::allocate(bytes, false));
    // Written before, while and after the supplier faults the range in:
    // every byte must be the owner's at the end.
    for (size_t at = 0; at < bytes / 2; at += 64) p[at] = uint8_t(at / 64 + 1);
    ASSERT_TRUE(page_supply::ahead(p, bytes));
    for (size_t at = bytes / 2; at < bytes; at += 64) p[at] = uint8_t(at / 64 + 1);
    page_supply::drain();
    EXPECT_EQ(resident_pages(p, bytes), bytes / PAGE);
    for (size_t at = 0; at < bytes; at += 64) {
        ASSERT_EQ(p[at], uint8_t(at / 64 + 1)) << at;
        ASSERT_EQ(p[at + 1], 0) << at;
    }
    pages::release(p, bytes);
}

TEST(PageSupply, MappingsKeptReadyComeWholeAndFaultedIn) {
    const size_t bytes = pages::HUGE_PAGE + 2 * PAGE;
    ASSERT_TRUE(page_supply::keep_ready(bytes, 3));
    page_supply::drain();
    std::vector<uint8_t*> taken;
    for (int i = 0; i < 3; ++i) {
        auto* p = static_cast<uint8_t*>(page_supply::take_ready());
        ASSERT_NE(p, nullptr) << i;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % pages::HUGE_PAGE, 0u);
        EXPECT_EQ(resident_pages(p, bytes), bytes / PAGE);
        EXPECT_EQ(p[0], 0);
        EXPECT_EQ(p[bytes - 1], 0);
        p[bytes - 1] = 1;  // writable to its end
        taken.push_back(p);
    }
    // Given back once no longer wanted: nothing more to take.
    page_supply::release_ready();
    EXPECT_EQ(page_supply::take_ready(), nullptr);
    for (uint8_t* p : taken) pages::release(p, bytes);
}

TEST(PageSupply, ARangeSettledIsLeftAlone) {
    // Queued while the suppliers are held, then settled: the queued work
    // is dropped, so no page of the range is faulted in once they go on.
    const size_t bytes = 64 * pages::HUGE_PAGE;
    void* p = pages::allocate(bytes, false);
    const size_t untouched = resident_pages(p, bytes);
    page_supply::hold(true);
    ASSERT_TRUE(page_supply::ahead(p, bytes));
    page_supply::settle(p, bytes);
    page_supply::hold(false);
    page_supply::drain();
    EXPECT_EQ(resident_pages(p, bytes), untouched);
    pages::release(p, bytes);
}

TEST(PageSupply, NoSupplierTouchesARangeOnceItIsSettled) {
    // Settled while the suppliers may be anywhere in it: settle drops what
    // was not begun and waits for the piece in progress, so what is
    // resident when it returns is all there will ever be.
    const size_t bytes = 64 * pages::HUGE_PAGE;
    for (int round = 0; round < 8; ++round) {
        void* p = pages::allocate(bytes, false);
        ASSERT_TRUE(page_supply::ahead(p, bytes));
        page_supply::settle(p, bytes);
        const size_t at_settle = resident_pages(p, bytes);
        page_supply::drain();
        EXPECT_EQ(resident_pages(p, bytes), at_settle) << round;
        pages::release(p, bytes);
    }
    // Released while the supplier works on it, many times over: each
    // release waits for the piece in progress and drops the rest.
    for (int i = 0; i < 50; ++i) {
        void* q = pages::allocate(4 * pages::HUGE_PAGE, false);
        ASSERT_TRUE(page_supply::ahead(q, 4 * pages::HUGE_PAGE));
        pages::release(q, 4 * pages::HUGE_PAGE);
    }
    page_supply::drain();
}

}  // namespace
}  // namespace kel::test
