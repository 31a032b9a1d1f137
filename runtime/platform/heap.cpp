#include "runtime/platform/heap.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "runtime/core/system.h"

namespace kel::heap {

namespace {

// Header in front of the caller's memory; 32 bytes keep the caller's memory
// 16-byte aligned.
struct alignas(16) Block {
    Block* prev;
    Block* next;
    size_t size;
    size_t spare;
};

Block* first = nullptr;
Block* last = nullptr;
size_t count = 0;

void link(Block* b) {
    b->prev = last;
    b->next = nullptr;
    if (last)
        last->next = b;
    else
        first = b;
    last = b;
    ++count;
}

void unlink(Block* b) {
    if (b->prev)
        b->prev->next = b->next;
    else
        first = b->next;
    if (b->next)
        b->next->prev = b->prev;
    else
        last = b->prev;
    --count;
}

bool is_live(Block* b) {
    for (Block* p = first; p; p = p->next)
        if (p == b) return true;
    return false;
}

[[noreturn]] void out_of_memory(uint32_t location) { system_quit(exit_status::OUT_OF_MEMORY, location); }

// A new block; null when the C library refuses.
void* try_allocate(size_t size) {
    if (size > SIZE_MAX - sizeof(Block)) return nullptr;
    auto* b = static_cast<Block*>(std::malloc(sizeof(Block) + size));
    if (!b) return nullptr;
    b->size = size;
    b->spare = 0;
    link(b);
    return b + 1;
}

// realloc of a live block, relinked; null (the block as it was) when the C
// library refuses.
void* reallocate(void* memory, size_t size) {
    Block* b = static_cast<Block*>(memory) - 1;
    if (size > SIZE_MAX - sizeof(Block)) return nullptr;
    Block* prev = b->prev;
    Block* next = b->next;
    auto* nb = static_cast<Block*>(std::realloc(b, sizeof(Block) + size));
    if (!nb) return nullptr;
    nb->size = size;
    if (prev)
        prev->next = nb;
    else
        first = nb;
    if (next)
        next->prev = nb;
    else
        last = nb;
    return nb + 1;
}

void* zeroed(void* memory, size_t size) {
    std::memset(memory, 0, size);
    return memory;
}

}  // namespace

void* allocate(size_t size) {
    void* m = try_allocate(size);
    if (!m) out_of_memory(caller_location());
    return m;
}

void* allocate_zeroed(size_t size) { return zeroed(allocate(size), size); }

void* try_resize(void* memory, size_t size) {
    if (!memory) return try_allocate(size);
    if (size == 0) {
        free(memory);
        return nullptr;
    }
    return reallocate(memory, size);
}

void* resize(void* memory, size_t size) {
    void* m = try_resize(memory, size);
    if (!m && size != 0) out_of_memory(caller_location());
    return m;
}

void* allocate_data(size_t size) {
    void* m = try_allocate(size);
    if (!m) throw std::bad_alloc();
    return m;
}

void* allocate_data_zeroed(size_t size) { return zeroed(allocate_data(size), size); }

void* resize_data(void* memory, size_t size) {
    void* m = try_resize(memory, size);
    if (!m && size != 0) throw std::bad_alloc();
    return m;
}

void free(void* memory) {
    if (!memory) return;
    Block* b = static_cast<Block*>(memory) - 1;
    if (!is_live(b)) return;
    unlink(b);
    std::free(b);
}

void free_all() {
    Block* b = first;
    while (b) {
        Block* next = b->next;
        std::free(b);
        b = next;
    }
    first = last = nullptr;
    count = 0;
}

size_t live_blocks() { return count; }

size_t live_bytes() {
    size_t total = 0;
    for (Block* b = first; b; b = b->next) total += b->size + sizeof(Block);
    return total;
}

void give_back_free_memory() { malloc_trim(0); }

void prepare() {
    mallopt(M_ARENA_MAX, 1);
    // Setting the pad turns off the library's moving threshold for mapping
    // a request apart, so it is set here to the value that threshold
    // reaches at most, and the trim threshold to twice it as the library
    // would set it: large blocks freed and made again reuse the heap's
    // pages instead of being mapped and faulted in anew each time.
    mallopt(M_MMAP_THRESHOLD, int(size_t(32) << 20));
    mallopt(M_TRIM_THRESHOLD, int(size_t(64) << 20));
    mallopt(M_TOP_PAD, int(START_BYTES));
    // A block larger than the heap's free top grows the heap by it and the
    // pad; freed, it goes back to the top, whose pages are then mapped.
    auto* probe = static_cast<char*>(std::malloc(START_BYTES / 2));
    if (!probe) return;
    const auto page = uintptr_t(sysconf(_SC_PAGESIZE));
    uintptr_t from = (reinterpret_cast<uintptr_t>(probe) + page - 1) & ~(page - 1);
    uintptr_t top = reinterpret_cast<uintptr_t>(sbrk(0));
    std::free(probe);
    // Only a hint: without MADV_POPULATE_WRITE (Linux 5.14) the pages are
    // faulted in as they are touched. A block that is not just below the
    // break came from another allocator (a sanitizer's, a checker's), whose
    // memory is left alone.
    if (top != uintptr_t(-1) && top > from && top - from <= 2 * START_BYTES)
        (void)madvise(reinterpret_cast<void*>(from), std::min<uintptr_t>(top - from, START_BYTES), MADV_POPULATE_WRITE);
}

}  // namespace kel::heap
