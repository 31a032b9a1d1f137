// Fresh pages made ready ahead of their use, by threads of their own.
//
// The first touch of a page the process has not used yet makes the kernel
// zero it, and on a virtual machine makes the host supply it first: there
// that can cost a second or more per gigabyte, more than the runtime spends
// filling the memory. While the heap grows, the memory manager asks for
// series frames to be kept ready (`keep_ready`) and hands the tail of a new
// big series to `ahead`; the supplier threads map and fault those pages in
// on other cores while Kel code runs.
//
// The contract:
// - A mapping kept ready is the supplier's until `take_ready` hands it
//   over, faulted in whole: nothing else sees it meanwhile. It is mapped as
//   `pages::allocate` maps a request of its size, and `pages::release`
//   gives it back.
// - A range handed to `ahead` belongs to its owner all along: the supplier
//   only faults its pages in (MADV_POPULATE_WRITE), and a page holds the
//   same bytes whether the supplier or the first write faulted it in, so
//   the owner may use the range at once.
// - Every unmapping or remapping of the pages layer (but
//   `release_quietly`, for the ready mappings alone) calls `settle` on its
//   range first: work queued there is dropped and a piece in progress is
//   waited for, so the supplier never touches a range after it was
//   unmapped (where another mapping may stand by then).
// - Only the thread that runs Kel code (the memory manager's) calls in
//   (a test program: its own thread, or the one it runs a case on). Each
//   call checks it where assertions are on: the thread is recorded at the
//   first call, again in a forked child and after `caller_changes`. The
//   supplier threads block every signal and call nothing but mmap, munmap
//   and madvise (no lock of the C library), so signal handlers and child
//   processes never see them.
#pragma once
#include <cstddef>

namespace kel::page_supply {

// Queues the whole pages of [start, start + bytes) to be faulted in, the
// threads started at the first call. False when it is not taken (no thread
// could be made, or the queue is full): the pages are then faulted in as
// they are touched, as without the supplier.
bool ahead(void* start, size_t bytes);

// Drops the queued work that overlaps [start, start + bytes) and waits for
// the piece in progress when it overlaps. Free when nothing was ever queued.
void settle(const void* start, size_t bytes);

// Asks for `count` mappings of `bytes` bytes to be kept ready (a mapping of
// another size made before is given back first). False when no thread could
// be made.
bool keep_ready(size_t bytes, int count);

// A mapping kept ready, its pages faulted in; null when none is ready yet
// (or none was asked for).
void* take_ready();

// Stops keeping mappings ready and gives back those made, waiting for one
// being made.
void release_ready();

// The thread that calls in changes (platform::run_on_stack hands Kel code
// to a thread of its own while the caller waits, and takes it back): the
// next call records its thread.
void caller_changes();

// Waits until every queued range is done and every mapping asked for is
// ready, and answers how many are ready (a test seam). Never while held.
int drain();

// Holds the suppliers (a test seam): while held they begin no queued piece
// and make no mapping, so a test can queue work and act on it before any
// supplier does, whatever the scheduler does. A piece or mapping begun
// before is finished.
void hold(bool held);

}  // namespace kel::page_supply
