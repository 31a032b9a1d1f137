// Heap blocks: all scratch memory of the systems layer. Every block is on one
// list so that the process end can release them all.
//
// Which to use: a block whose size a script's data sets (a sort's work
// buffer, a comparator's records, a table's scratch, an int map, the
// externals registry grown by the values a script holds) comes from the
// *_data calls: a refusal throws std::bad_alloc, nothing changed (a
// resized block left as it was), which the call of the native whose C++
// asked for it turns into internal/no-memory, catchable by `try`
// (runtime/memory/cxx-buffers.h). Its owner takes its blocks before its
// first change, so the refusal leaves every value and its own state whole.
// try_resize answers null instead, for an owner that raises itself. The
// plain calls are for the runtime's own state of fixed size (start-up's
// copies, the hook lists, a node frame's record, the fixed series made at
// start-up): a refusal there ends the process with status 94 "out of
// memory".
#pragma once
#include <cstddef>

namespace kel::heap {

void* allocate(size_t size);
void* allocate_zeroed(size_t size);
// null memory allocates; size 0 frees and returns null.
void* resize(void* memory, size_t size);
// resize for a block of script-sized data: null when the C library
// refuses, the block then left as it was (its owner raises
// internal/no-memory).
void* try_resize(void* memory, size_t size);
// For blocks of script-sized data: as allocate, allocate_zeroed and resize,
// but a refusal throws std::bad_alloc (the block left as it was).
void* allocate_data(size_t size);
void* allocate_data_zeroed(size_t size);
void* resize_data(void* memory, size_t size);
// Memory that is not a live block is left alone.
void free(void* memory);
void free_all();
// Number of live blocks (for tests and statistics).
size_t live_blocks();
// Bytes the live blocks take, each with its header (for memory statistics).
size_t live_bytes();
// Gives the C library's free memory back to the system: after large work
// the allocator keeps what C++ containers freed (blocks below 32 MB come
// from its heap, see `prepare`).
void give_back_free_memory();

// Sets the C library's allocator up for this process, before any thread is
// made: one arena (Kel code runs on a thread of its own, whose arena the
// library would grow and the kernel fault in a page at a time), the heap
// grown in large steps, and its first START_BYTES mapped at once. On a
// virtual machine a first touch of a page costs some ten microseconds;
// start-up touches a few hundred pages of heap.
inline constexpr size_t START_BYTES = size_t(1280) << 10;
void prepare();

}  // namespace kel::heap
