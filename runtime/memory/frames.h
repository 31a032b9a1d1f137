// The memory manager's own state: the node table and its node frames, the
// series frames that buffers are bump-allocated in, big frames, the memory
// record, the page layer, and the passes the collector runs over them.
// Only the memory manager, the collector and their tests include this
// header; every other module uses the allocation API of
// runtime/memory/memory.h.
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/memory/memory.h"

namespace kel {

// Node frames are ranges of NODE_FRAME_SLOTS slots of the node table.
inline constexpr uint32_t NODE_FRAME_SLOTS = 10000;

struct NodeFrame {
    NodeFrame* next;
    NodeFrame* prev;
    NodeId free;  // head of the list of freed slots threaded through them, 0 at its end
    uint32_t fresh;  // slots handed out at least once: the rest were never used
    int32_t used;  // slots in use
    int32_t previous_used;  // used at the previous post-collection pass
    uint32_t history;  // one bit per pass, newest in bit 0: 1 when used had not changed
    uint32_t release;  // draining: no node is taken from it; released once empty
    NodeId first;  // id of the frame's first slot
};

// Whether a node can be taken from the frame: a freed slot, or one never
// used. A new frame threads no list through its slots: they are handed out
// in order as they are first needed (the order a threaded list gives), so
// making a frame writes none of its 10,000 slots.
inline bool has_free_node(const NodeFrame* f) { return f->free != 0 || f->fresh < NODE_FRAME_SLOTS; }

struct alignas(16) SeriesFrame {
    SeriesFrame* next;
    SeriesFrame* prev;
    uint64_t size;  // total size including this header
    uint8_t* heap;  // next free byte
    uint8_t* end;  // first byte after the frame
    // Buffers placed in [data(), heap), dead or alive: every placement
    // counts one, compaction sets it to what stayed or moved in. Marking
    // counts the frame's live buffers in `live`; when the two agree nothing
    // in the frame died and compaction passes it without reading it.
    uint32_t buffers;
    uint32_t live;
    uint8_t* data() { return reinterpret_cast<uint8_t*>(this + 1); }
};

// The one buffer of a big frame follows this header.
struct alignas(16) BigFrame {
    BigFrame* next;
    uint64_t size;  // bytes of the mapping
    SeriesBuffer* buffer() { return reinterpret_cast<SeriesBuffer*>(this + 1); }
};
static_assert(sizeof(BigFrame) % 16 == 0, "the buffer after the header stays 16-byte aligned");

namespace memory {

inline constexpr uint64_t INITIAL_SERIES_FRAME = 1048576;  // 1 MB
inline constexpr uint64_t MAX_SERIES_FRAME = 2097152;  // 2 MB; also the big-series threshold
inline constexpr uint64_t MIN_FREE_AFTER_COLLECT = 52428;  // a frame found after collecting needs this much room
inline constexpr uint64_t PAGE_SIZE = 4096;
// The least allocation between two collections that allocation starts (the
// budget below never falls under it). Every cycle marks the whole live
// heap, the library's 2 MB included: with a budget of one frame a loop that
// makes a short block per turn spent more on marking the library than on
// its own work. Four frames make that a quarter, for at most 6 MB more
// garbage before a small heap is collected.
inline constexpr uint64_t MIN_COLLECT_BUDGET = 4 * MAX_SERIES_FRAME;
// Past this many bytes kept, the budget grows by a quarter of what the
// collection kept (plus this much), no longer by all of it: a heap of live
// data L then peaks near 1.25 L instead of 2 L, at the cost of collecting
// about four times as often while it stays that large.
inline constexpr uint64_t COLLECT_BUDGET_SLACK = 32 * 1048576;
// The bytes allocation may place before the next collection, given the
// bytes the last one kept: all of them (the heap at most doubles) while
// they are few, a quarter of them plus the slack once they are many, never
// less than MIN_COLLECT_BUDGET.
constexpr uint64_t collect_budget(uint64_t kept) {
    uint64_t quarter = kept / 4 + COLLECT_BUDGET_SLACK;
    uint64_t budget = kept < quarter ? kept : quarter;
    return budget > MIN_COLLECT_BUDGET ? budget : MIN_COLLECT_BUDGET;
}
// The most bytes of emptied series frames a collection keeps for reuse;
// the rest go back to the system.
inline constexpr uint64_t MAX_KEPT_EMPTY_FRAMES = 8 * 1048576;

// The most empty node frames a collection started by allocation keeps
// for the nodes to come (10 MB of the node table); `recycle` releases them.
inline constexpr int MAX_KEPT_EMPTY_NODE_FRAMES = 128;

// The memory record.
struct State {
    int64_t total = 0;  // bytes held from the operating system
    NodeFrame* node_first = nullptr;
    NodeFrame* node_last = nullptr;
    NodeFrame* node_active = nullptr;
    SeriesFrame* series_first = nullptr;
    SeriesFrame* series_active = nullptr;
    SeriesFrame* series_last = nullptr;
    uint64_t series_frames_made = 0;  // since start-up: each a fresh mapping the kernel zeroes
    uint64_t next_series_size = INITIAL_SERIES_FRAME;
    BigFrame* big_first = nullptr;
    // Frames of dead big series a collection kept for reuse, and their mapped bytes.
    BigFrame* big_kept = nullptr;
    uint64_t big_kept_bytes = 0;
    bool stress = false;  // KEL_GC_STRESS: collect before every allocation
    // Collection pacing. Allocation collects when no frame has room (or for
    // a big series) only once `allocated` plus the request reaches `budget`:
    // `collect_budget` of the bytes the last collection kept (`live` and
    // `external`). Between collections the heap grows by a fixed share of
    // itself at most, so a heap that grows with live data is collected
    // O(log) times, not once per frame. The same figure bounds the emptied
    // series frames kept for reuse after a collection.
    uint64_t allocated = 0;  // bytes of buffers placed (frames and big frames) since the last collection
    uint64_t live = 0;  // bytes in frames and big frames after the last collection
    uint64_t budget = MIN_COLLECT_BUDGET;
    uint64_t external = 0;  // bytes held outside the frames (memory::take_external)
};
extern State state;

// Slot n of the node table holds the address of node n's buffer while in
// use, or the id of the next free slot while free. Slot 0 is never used.
using detail::node_table;
inline void set_buffer(NodeId node, SeriesBuffer* b) { node_table[node] = reinterpret_cast<uintptr_t>(b); }
NodeFrame* frame_of(NodeId node);

// Page layer: failures become internal/no-memory and internal/wrong-mem.
void* allocate_virtual(uint64_t size, bool executable);
// allocate_virtual that answers null when the system or the page limit
// refuses (nothing counted then), for a caller that collects and asks again.
void* map_virtual(uint64_t size, bool executable);
void free_virtual(void* address);
// Grows pages from `allocate_virtual` to hold `size` bytes (pages::resize:
// in place, or moved without a copy). Answers their new address, or null
// when the system or the page limit refuses (the pages then left as they
// were).
void* resize_virtual(void* address, uint64_t size);

NodeFrame* new_node_frame();
// A new node frame over the range of the node table whose first slot is
// `first`: a range released before, or one never used (the ranges skipped
// on the way count as released). Null when a frame holds that range.
NodeFrame* new_node_frame_at(NodeId first);
NodeId alloc_node();
void free_node(NodeId node);

SeriesFrame* new_series_frame();
// new_series_frame, or null when its pages are refused.
SeriesFrame* try_new_series_frame();

// The nodes of every fixed series (the collector clears their marks).
const NodeId* fixed_series(size_t* count);

// Set by the collector for the length of a cycle (see `collecting`).
void set_collecting(bool on);

// Mark bits: one bit per node id, the collector's marks. A cycle sets the
// bits of what it reaches and every bit is clear again when it ends, so a
// buffer's header is read only for what marking needs of it (a block's
// cells) and never written: strings and other series without cells are
// marked without touching their buffers, and compaction reads a live
// buffer's header without dirtying it. A buffer replaced by a copy has node
// 0 in its header, and bit 0 is never set: such a buffer is dead.
namespace detail {
extern uint64_t* mark_bits;
// A second bit per node for the collector's walk: set for a block marked
// while its work stack had no room, whose cells wait to be walked. Made
// with the mark bits, outside any cycle, so that marking never asks for
// memory; clear outside a cycle.
extern uint64_t* waiting_bits;
}  // namespace detail
inline bool marked(NodeId node) { return (detail::mark_bits[node >> 6] >> (node & 63)) & 1; }
// Sets the node's bit; answers whether it was clear.
inline bool set_mark(NodeId node) {
    uint64_t& word = detail::mark_bits[node >> 6];
    uint64_t bit = uint64_t(1) << (node & 63);
    if (word & bit) return false;
    word |= bit;
    return true;
}
inline void clear_mark(NodeId node) { detail::mark_bits[node >> 6] &= ~(uint64_t(1) << (node & 63)); }
// How many 64-bit words each bitmap has.
size_t mark_word_count();
// Clears every bit (the end of a cycle).
void clear_marks();

// Whether the cycle that runs was started by allocation (not by `recycle`
// or the heap image): the program goes on allocating into whatever room
// the cycle leaves.
bool started_by_allocation();

// Passes run by the collector after marking. The node-frame pass releases
// empty frames (a cycle started by allocation keeps up to
// MAX_KEPT_EMPTY_NODE_FRAMES of them, draining ones aside), updates each
// frame's history and picks the active frame.
void update_node_frames();
// Frees every big frame whose node is not marked, handing its node to
// `dead`. A cycle started by allocation keeps the freed frames, up to the
// budget's bytes, for the next big series (an allocation takes the largest
// kept one that holds it and is at most twice its size and a huge page: its
// pages are faulted in already, and it has room to grow in place); an
// explicit cycle releases them all.
void sweep_big_series(void (*dead)(NodeId));
// Releases the frames of dead big series that collections started by
// allocation kept for reuse (`big_kept`): an explicit collection does, and
// a request the page limit would refuse otherwise.
void release_kept_big();
// Gives back the series frames mapped ahead for a growing heap (the
// page supplier's; see memory.cpp).
void release_frames_ahead();
// The last pass of a cycle, after compaction and the big-series sweep:
// measures what the cycle kept, sets the next budget, and keeps emptied
// series frames (lowest addresses first) while their bytes stay within that
// budget, and within MAX_KEPT_EMPTY_FRAMES unless allocation started the
// cycle; the others are released. The first and the last frame always stay.
void update_series_frames();
// Whether allocation should collect before placing `need` more bytes.
bool collection_due(uint64_t need);

}  // namespace memory

}  // namespace kel
