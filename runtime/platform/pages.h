// Page allocation under the memory manager: anonymous private mappings.
#pragma once
#include <cstddef>

namespace kel::pages {

// Committed read-write memory (read-write-execute with the flag). A refusal
// throws the page-allocation code, which the memory layer turns into a
// language error.
//
// A request of LARGE bytes or more (a series frame) starts at a
// HUGE_PAGE boundary and asks for transparent huge pages: the series
// frames are walked by every allocation and collection, and with 4 KB pages
// each page of a frame costs a TLB miss (on a virtual machine a nested page
// walk), about a third of start-up's CPU time. A request below HUGE_PAGE is
// mapped as one whole huge page (the first series frame: 1 MB of data), so
// that it can be one; a larger one is mapped as asked, its whole huge pages
// backed by huge pages and its tail by small ones. Where the kernel gives
// no huge pages the memory is the same, only its pages smaller.
inline constexpr size_t HUGE_PAGE = size_t(2) << 20;
inline constexpr size_t LARGE = size_t(1) << 20;
void* allocate(size_t size, bool executable);
// Releases pages from `allocate` (the size asked for); a refusal throws the
// page-release code. Like every call below that unmaps or moves pages, it
// first settles the page supplier on them (platform/page-supply.h).
void release(void* address, size_t size);

// `allocate` of read-write pages without its refusal: null instead, and no
// test seam consulted. `release_quietly` gives such pages back, ignoring a
// refusal, without settling the page supplier: only for the mappings it
// makes ready (platform/page-supply.h), which it never works on once made.
void* map_quietly(size_t size);
void release_quietly(void* address, size_t size);

// Grows a mapping from `allocate` of `size` bytes to `new_size` bytes (both
// of LARGE or more): in place where the address space after it is free,
// else moved to where it fits, its pages remapped, not copied (what was
// written stays, the pages past `size` read as zero). Answers the new
// address, or null when the system refuses (the mapping then left as it
// was); the next allocation's refusal seam refuses it too.
void* resize(void* address, size_t size, size_t new_size);

// Moves a mapping from `allocate` of `size` bytes (LARGE or more) `front`
// bytes (a multiple of HUGE_PAGE) into a new mapping of `front + size`
// bytes, its pages remapped, not copied: the first `front` bytes are new
// pages that read as zero. Answers the new mapping, or null when the system
// refuses (the mapping then left as it was); the next allocation's refusal
// seam refuses it too.
void* grow_front(void* address, size_t size, size_t front);

// Reserves address space that is committed as it is touched (the node
// table, which starts small and grows: the address space counts against
// RLIMIT_AS whether touched or not), at a HUGE_PAGE boundary and with transparent huge pages asked
// for: the node table is written slot by slot, and one huge page holds the
// slots of 26 node frames where small pages would cost a fault apiece.
void* reserve(size_t size);
// Grows a region from `reserve` of `size` bytes to `new_size` bytes: in place
// where the address space after it is free, else moved to a new region at a
// HUGE_PAGE boundary (its pages remapped, not copied: what was written
// stays). Answers the region's address, or null when the system refuses
// (a capped address space), the region then left as it was.
void* grow_reserved(void* region, size_t size, size_t new_size);

// Address space taken and never touched (no access, nothing committed):
// under a capped address space (RLIMIT_AS) it keeps room that `let_go`
// gives back when it is needed most. Null when the system refuses.
void* hold(size_t size);
void let_go(void* address, size_t size);

// A test seam: when set, the next allocation (or release) is refused.
extern bool refuse_next_allocation;
extern bool refuse_next_release;

}  // namespace kel::pages
