#include "runtime/platform/pages.h"

#include <sys/mman.h>

#include <cstdint>

#include "runtime/core/system.h"
#include "runtime/platform/page-supply.h"

namespace kel::pages {

bool refuse_next_allocation = false;
bool refuse_next_release = false;

namespace {

// The bytes mapped for a request: a large one below a huge page is mapped
// as a whole one. A function of the size alone, so that `release` unmaps
// what `allocate` mapped.
size_t mapped_size(size_t size) { return size >= LARGE && size < HUGE_PAGE ? HUGE_PAGE : size; }

// Maps `size` bytes at a HUGE_PAGE boundary: maps a huge page more than
// needed and gives back what lies before the boundary and after the end.
void* map_huge_placed(size_t size, int prot, int extra_flags = 0) {
    void* raw = mmap(nullptr, size + HUGE_PAGE, prot, MAP_PRIVATE | MAP_ANONYMOUS | extra_flags, -1, 0);
    if (raw == MAP_FAILED) return MAP_FAILED;
    uintptr_t start = reinterpret_cast<uintptr_t>(raw);
    uintptr_t end = start + size + HUGE_PAGE;
    uintptr_t at = (start + HUGE_PAGE - 1) & ~uintptr_t(HUGE_PAGE - 1);
    if (at > start) munmap(raw, at - start);
    if (end > at + size) munmap(reinterpret_cast<void*>(at + size), end - (at + size));
    // Advice only: a kernel without transparent huge pages maps small ones.
    (void)madvise(reinterpret_cast<void*>(at), size, MADV_HUGEPAGE);
    return reinterpret_cast<void*>(at);
}

// Grows a read-write mapping that starts at a HUGE_PAGE boundary: in place
// where the address space after it is free, else onto a new mapping at a
// HUGE_PAGE boundary, its pages remapped there, not copied. Keeping the
// offset within a huge page matters: the kernel then moves whole page
// tables, where at another offset it moves entry by entry and every page is
// faulted in again at its next touch (64 MB: some 16,000 faults, 150-300 ms
// against 1-5 ms). Null when the system refuses, the mapping left as it was.
void* grow_placed(void* region, size_t size, size_t new_size, int extra_flags) {
    page_supply::settle(region, size);
    void* grown = mremap(region, size, new_size, 0);
    if (grown != MAP_FAILED) return grown;
    void* to = map_huge_placed(new_size, PROT_READ | PROT_WRITE, extra_flags);
    if (to == MAP_FAILED) return nullptr;
    // The old pages replace the first `size` bytes of the new mapping.
    void* moved = mremap(region, size, size, MREMAP_MAYMOVE | MREMAP_FIXED, to);
    if (moved == MAP_FAILED) {
        munmap(to, new_size);
        return nullptr;
    }
    return moved;
}

// The mapping for a request of `size` bytes; null when the system refuses.
void* map_request(size_t size, int prot) {
    size_t mapped = mapped_size(size);
    void* p =
        size >= LARGE ? map_huge_placed(mapped, prot) : mmap(nullptr, mapped, prot, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

}  // namespace

void* allocate(size_t size, bool executable) {
    if (refuse_next_allocation) {
        refuse_next_allocation = false;
        system_throw(thrown::PAGE_ALLOC);
    }
    void* p = map_request(size, PROT_READ | PROT_WRITE | (executable ? PROT_EXEC : 0));
    if (!p) system_throw(thrown::PAGE_ALLOC);
    return p;
}

void* map_quietly(size_t size) { return map_request(size, PROT_READ | PROT_WRITE); }

void release_quietly(void* address, size_t size) { munmap(address, mapped_size(size)); }

void release(void* address, size_t size) {
    if (refuse_next_release) {
        refuse_next_release = false;
        system_throw(thrown::PAGE_FREE);
    }
    page_supply::settle(address, mapped_size(size));
    if (munmap(address, mapped_size(size)) != 0) system_throw(thrown::PAGE_FREE);
}

void* resize(void* address, size_t size, size_t new_size) {
    if (refuse_next_allocation) {
        refuse_next_allocation = false;
        return nullptr;
    }
    return grow_placed(address, mapped_size(size), mapped_size(new_size), 0);
}

void* grow_front(void* address, size_t size, size_t front) {
    if (refuse_next_allocation) {
        refuse_next_allocation = false;
        return nullptr;
    }
    size_t mapped = mapped_size(size);
    page_supply::settle(address, mapped);
    void* to = map_huge_placed(front + mapped, PROT_READ | PROT_WRITE);
    if (to == MAP_FAILED) return nullptr;
    void* moved = mremap(address, mapped, mapped, MREMAP_MAYMOVE | MREMAP_FIXED, static_cast<uint8_t*>(to) + front);
    if (moved == MAP_FAILED) {
        munmap(to, front + mapped);
        return nullptr;
    }
    return to;
}

void* reserve(size_t size) {
    void* p = map_huge_placed(size, PROT_READ | PROT_WRITE, MAP_NORESERVE);
    return p == MAP_FAILED ? nullptr : p;
}

void* hold(size_t size) {
    void* p = mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

void let_go(void* address, size_t size) {
    page_supply::settle(address, size);
    munmap(address, size);
}

void* grow_reserved(void* region, size_t size, size_t new_size) {
    return grow_placed(region, size, new_size, MAP_NORESERVE);
}

}  // namespace kel::pages
