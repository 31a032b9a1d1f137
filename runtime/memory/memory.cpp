#include "runtime/memory/memory.h"

#include <sys/mman.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "runtime/core/fire.h"
#include "runtime/core/refusal-seam.h"
#include "runtime/core/system.h"
#include "runtime/memory/code-barrier.h"
#include "runtime/memory/frames.h"
#include "runtime/memory/series-run.h"
#include "runtime/platform/heap.h"
#include "runtime/platform/page-supply.h"
#include "runtime/platform/pages.h"

namespace kel {

namespace memory {

uint64_t buffers_moved = 0;

State state;
uintptr_t* detail::node_table = nullptr;
uint64_t* detail::mark_bits = nullptr;
uint64_t* detail::waiting_bits = nullptr;
#ifdef KEL_ASSERTIONS
uint64_t detail::allocation_epoch = 0;
#endif

namespace {

// The node table is one reserved region; node frames are ranges of it. It
// starts at one huge page (the slots of 26 node frames; start-up uses two)
// and doubles as frames need ranges past it, up to the largest table: a
// capped address space (RLIMIT_AS) counts reserved pages too, so the largest
// table (2.6 GB) is never reserved up front.
constexpr uint64_t MAX_NODE_FRAMES = 1u << 15;  // 327,680,000 nodes
constexpr uint64_t NODE_TABLE_SLOTS = 1 + MAX_NODE_FRAMES * NODE_FRAME_SLOTS;
constexpr uint64_t FIRST_NODE_TABLE_BYTES = pages::HUGE_PAGE;
constexpr uint64_t MAX_NODE_TABLE_BYTES =
    (NODE_TABLE_SLOTS * sizeof(uintptr_t) + pages::HUGE_PAGE - 1) & ~uint64_t(pages::HUGE_PAGE - 1);
uint64_t node_table_bytes = 0;  // reserved

// The node frames whose ranges a table of `bytes` holds.
constexpr uint64_t frames_held(uint64_t bytes) {
    uint64_t frames = (bytes / sizeof(uintptr_t) - 1) / NODE_FRAME_SLOTS;
    return frames < MAX_NODE_FRAMES ? frames : MAX_NODE_FRAMES;
}
static_assert(frames_held(MAX_NODE_TABLE_BYTES) == MAX_NODE_FRAMES);

std::vector<NodeFrame*>* frames_by_range = nullptr;  // range index -> frame or null
std::vector<uint32_t>* free_ranges = nullptr;  // ranges of released frames
std::vector<NodeId>* fixed = nullptr;  // every fixed series ever made
uint32_t next_range = 0;

CollectFn collector = nullptr;
bool enabled = false;
bool running = false;  // inside collect_if_enabled: no nested collection
bool in_cycle = false;  // a collection cycle runs: no series may be made
bool initialised = false;

constexpr uint64_t VIRTUAL_HEADER = 16;  // the stored size, kept 16-byte aligned

uint64_t round16(uint64_t n) { return (n + 15) & ~uint64_t(15); }

// Requests of at most this many units take alloc_series's short path (far
// below the series limit and the size of a series frame, whatever the unit).
constexpr uint64_t SMALL_SERIES_UNITS = 4096;

// Maps the pages of [start, start + bytes) at once, rounded out to whole
// pages. A frame is filled from its start by bump allocation, so its pages
// are touched soon anyway; one call maps them all, where touching each one
// first costs a page fault apiece (a large share of start-up). Only a hint:
// a kernel without MADV_POPULATE_WRITE, or memory short, leaves the pages to
// be faulted in as they are touched.
void prefault(void* start, uint64_t bytes) {
    uintptr_t from = reinterpret_cast<uintptr_t>(start) & ~(PAGE_SIZE - 1);
    uintptr_t to = (reinterpret_cast<uintptr_t>(start) + bytes + PAGE_SIZE - 1) & ~(PAGE_SIZE - 1);
    (void)madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
}

// The most bytes of a big series' growth mapped at once (grow_big).
constexpr uint64_t GROWTH_PREFAULT = uint64_t(32) << 20;

// The pages of a range faulted in by the page supplier when the heap grows,
// else (with or_here) at once (defined with the frames mapped ahead).
void populate(void* start, uint64_t bytes, bool or_here);

// Address space held back for the code that handles a refusal: under a
// capped address space (RLIMIT_AS) the refusal comes when the space is used
// up, and the handler of the error (a `try`, the report) needs some to run.
// Taken at start-up, never touched and not counted in `total`; given back
// just before a refusal raises internal/no-memory, and taken again by the
// next collection that finds the room for it (but one run for a refused
// request: that would take the very room the request is asked again for).
constexpr uint64_t HELD_BACK_BYTES = uint64_t(8) << 20;
void* held_back = nullptr;

void hold_back() {
    if (!held_back) held_back = pages::hold(HELD_BACK_BYTES);
}

// Address space held back for the one report that most needs it: an error
// whose report cannot be formed for want of memory (the first refusal's
// room spent by what the script did next). Given back once, at the first
// such report; never taken again.
constexpr uint64_t REPORT_RESERVE_BYTES = uint64_t(4) << 20;
void* report_reserve = nullptr;

// Set while the runtime is being built (RefusalsEndProcess).
bool refusals_end_process = false;

// A request refused for good: internal/no-memory, after the held-back
// address space was given back. Raising it allocates nothing (the error
// module keeps that error made ahead). At start-up, the end of the process.
[[noreturn]] void no_memory() {
    if (refusals_end_process) system_quit(exit_status::OUT_OF_MEMORY, caller_location());
    if (held_back) {
        pages::let_go(held_back, HELD_BACK_BYTES);
        held_back = nullptr;
    }
    fire(ErrorId::internal_no_memory);
}
// refuse_series_request's count: the requests left before the refused one.
uint32_t refusal_countdown = 0;
// Set while a seam counts series or node requests (KEL_REFUSE, or
// refuse_series_request armed): every request then takes the general path,
// where the seams are asked, and the fast paths ask nothing.
bool seam_counts = false;
bool env_seam_counts = false;
[[gnu::noinline]] void count_toward_refusal() {
    if (--refusal_countdown != 0) return;
    seam_counts = env_seam_counts;
    no_memory();
}

[[noreturn]] void too_long() { fire(ErrorId::script_too_long); }

// A series made during a cycle would be unmarked and so freed by that same
// cycle while its maker holds the node: finalizers and mark steps must not
// allocate.
void refuse_inside_cycle() {
    if (in_cycle) internal_fault();
}

// Bytes of a request; script/too-long past the largest series.
uint64_t checked_capacity(uint64_t count, uint32_t unit) {
    if (count > MAX_SERIES_UNITS || round16(count * unit) > largest_series(unit)) too_long();
    return round16(count * unit);
}

SeriesBuffer* place_buffer(uint8_t* at, uint64_t capacity, uint32_t unit, int64_t offset, uint32_t extra) {
#ifdef KEL_ASSERTIONS
    ++detail::allocation_epoch;
#endif
    auto* b = reinterpret_cast<SeriesBuffer*>(at);
    b->flags = unit | series_flag::IN_USE | series_flag::ALWAYS | extra;
    b->node = 0;
    b->size = capacity;
    if (offset == -1) {
        b->offset = uint64_t(int64_t(capacity) / 2);
        b->flags |= series_flag::CENTRED;
    } else {
        b->offset = uint64_t(offset);
    }
    b->tail = b->offset;
    return b;
}

SeriesFrame* find_frame_with_room(uint64_t need) {
    for (SeriesFrame* f = state.series_first; f; f = f->next)
        if (f->heap + need < f->end) return f;
    return nullptr;
}

// Collects for a request that needs room (collect_if_enabled); answers
// whether a collection ran.
bool refused = false;  // a collection runs for a request the system refused
bool collect_for_request() {
    if (!enabled || !collector || running) return false;
    collect_if_enabled();
    return true;
}
bool collect_after_refusal() {
    refused = true;
    struct Reset {
        ~Reset() { refused = false; }
    } reset;
    return collect_for_request();
}

// The mapping of a big frame (its pages and the virtual header before them).
uint64_t mapping_of(const BigFrame* f) {
    uint64_t rounded;
    std::memcpy(&rounded, reinterpret_cast<const uint8_t*>(f) - VIRTUAL_HEADER, sizeof rounded);
    return rounded;
}

// The largest big frame a collection kept (see sweep_big_series) whose
// mapping holds `size` bytes and at most twice that and a huge page (room
// for the series to grow in place), taken off the kept list; else null.
BigFrame* take_kept_big(uint64_t size) {
    BigFrame** best = nullptr;
    for (BigFrame** at = &state.big_kept; *at; at = &(*at)->next) {
        uint64_t mapped = mapping_of(*at) - VIRTUAL_HEADER;
        if (mapped < size || mapped > 2 * size + MAX_SERIES_FRAME) continue;
        if (!best || mapped > mapping_of(*best)) best = at;
    }
    if (!best) return nullptr;
    BigFrame* f = *best;
    *best = f->next;
    state.big_kept_bytes -= mapping_of(f);
    return f;
}

SeriesBuffer* alloc_big(uint64_t capacity, uint32_t unit, int64_t offset) {
    uint64_t need = capacity + BUFFER_OVERHEAD;
    bool collected = collection_due(need) && collect_for_request();
    auto* frame = take_kept_big(need + sizeof(BigFrame));
    if (!frame) {
        frame = static_cast<BigFrame*>(map_virtual(need + sizeof(BigFrame), false));
        // Past the header's huge page, the pages are faulted in ahead of
        // the writes that fill the series (at most GROWTH_PREFAULT bytes).
        if (frame && need > 2 * pages::HUGE_PAGE)
            populate(reinterpret_cast<uint8_t*>(frame) - VIRTUAL_HEADER + pages::HUGE_PAGE,
                     std::min(need - pages::HUGE_PAGE, GROWTH_PREFAULT), false);
    }
    if (!frame) {
        // Refused: asked again after one collection (unless this request
        // just ran one) or with the kept frames of dead big series given
        // back; refused for good when neither could free anything.
        bool again = !collected && collect_after_refusal();
        if (again) frame = take_kept_big(need + sizeof(BigFrame));
        if (!frame && state.big_kept) {
            release_kept_big();
            again = true;
        }
        if (!frame && !again) no_memory();
        if (!frame) frame = static_cast<BigFrame*>(allocate_virtual(need + sizeof(BigFrame), false));
    }
    frame->next = nullptr;
    frame->size = need + sizeof(BigFrame);
    if (!state.big_first) {
        state.big_first = frame;
    } else {
        BigFrame* last = state.big_first;
        while (last->next) last = last->next;
        last->next = frame;
    }
    state.allocated += need;
    return place_buffer(reinterpret_cast<uint8_t*>(frame->buffer()), capacity, unit, offset, series_flag::BIG);
}

}  // namespace

static bool stress_requested = false;

void init() {
    if (initialised) return;
    initialised = true;
    state = State{};
    // KEL_GC_STRESS=boot collects at every allocation from the first one;
    // any other value but 0 from the end of start-up (begin_stress).
    const char* stress = std::getenv("KEL_GC_STRESS");
    stress_requested = stress && stress[0] && stress[0] != '0';
    state.stress = stress_requested && std::strcmp(stress, "boot") == 0;
    refusal_seam::init();
    env_seam_counts = refusal_seam::chosen == refusal_seam::Allocator::SERIES ||
        refusal_seam::chosen == refusal_seam::Allocator::NODES;
    seam_counts = env_seam_counts;
    // The seam's counts must not depend on the supplier's threads: every
    // frame is then mapped by the request that needs it.
    if (refusal_seam::chosen != refusal_seam::Allocator::NONE) set_page_supply(false);
    node_table = static_cast<uintptr_t*>(pages::reserve(FIRST_NODE_TABLE_BYTES));
    if (!node_table) system_quit(exit_status::OUT_OF_MEMORY, caller_location());
    node_table_bytes = FIRST_NODE_TABLE_BYTES;
    hold_back();
    report_reserve = pages::hold(REPORT_RESERVE_BYTES);
    frames_by_range = new std::vector<NodeFrame*>();
    free_ranges = new std::vector<uint32_t>();
    // Room for every node frame there can be, taken now: adding or freeing
    // one (inside an allocation, or a collection) then never asks the C++
    // library for memory it may refuse half way through.
    frames_by_range->reserve(MAX_NODE_FRAMES);
    free_ranges->reserve(MAX_NODE_FRAMES);
    fixed = new std::vector<NodeId>();
}

void begin_stress() {
    if (stress_requested) state.stress = true;
}

void init_frames() {
    if (!state.node_first) new_node_frame();
    if (!state.series_first) state.series_active = new_series_frame();
}

// Page layer --------------------------------------------------------------

namespace {
uint64_t page_limit = 0;

// The kept frames of dead big series and the series frames mapped ahead go
// before the page limit refuses `more` bytes.
void make_room_under_limit(uint64_t more) {
    if (page_limit && uint64_t(state.total) + more > page_limit) {
        release_kept_big();
        release_frames_ahead();
    }
}
}  // namespace

void raise_no_memory() { no_memory(); }

bool give_back_report_reserve() {
    if (!report_reserve) return false;
    pages::let_go(report_reserve, REPORT_RESERVE_BYTES);
    report_reserve = nullptr;
    return true;
}

uint32_t refuse_series_request(uint32_t n) {
    uint32_t left = refusal_countdown;
    refusal_countdown = n;
    seam_counts = env_seam_counts || n != 0;
    return left;
}

RefusalsEndProcess::RefusalsEndProcess() : was_(refusals_end_process) { refusals_end_process = true; }
RefusalsEndProcess::~RefusalsEndProcess() { refusals_end_process = was_; }

uint64_t set_page_limit(uint64_t bytes) {
    // Frames mapped ahead would count against a new limit.
    if (bytes) release_frames_ahead();
    uint64_t old = page_limit;
    page_limit = bytes;
    return old;
}

namespace {

// The mapping for a request of `size` bytes and its virtual header.
constexpr uint64_t mapping_for(uint64_t size) { return (size + VIRTUAL_HEADER + PAGE_SIZE - 1) & ~(PAGE_SIZE - 1); }

// Maps and counts `rounded` bytes (mapping_for), writing nothing into them;
// null when the page limit or the system refuses.
uint8_t* map_pages(uint64_t size, uint64_t rounded, bool executable) {
    make_room_under_limit(rounded);
    // Refused as the operating system's refusal is.
    if (page_limit && (size > page_limit || uint64_t(state.total) + rounded > page_limit)) return nullptr;
    void* pages_at = nullptr;
    uint32_t code = protect(catch_level::MEMORY, [&] { pages_at = pages::allocate(rounded, executable); });
    if (code >= thrown::PAGE_FREE && code <= thrown::MEMORY) {
        // Not counted: the request may be asked again.
        handled();
        return nullptr;
    }
    state.total += int64_t(rounded);
    return static_cast<uint8_t*>(pages_at);
}

// The virtual header: the mapping's size, read back by free_virtual.
void* with_header(uint8_t* pages_at, uint64_t rounded) {
    std::memcpy(pages_at, &rounded, sizeof rounded);
    return pages_at + VIRTUAL_HEADER;
}

}  // namespace

void* map_virtual(uint64_t size, bool executable) {
    uint64_t rounded = mapping_for(size);
    uint8_t* p = map_pages(size, rounded, executable);
    return p ? with_header(p, rounded) : nullptr;
}

void* allocate_virtual(uint64_t size, bool executable) {
    void* p = map_virtual(size, executable);
    if (!p) no_memory();
    return p;
}

void* resize_virtual(void* address, uint64_t size) {
    uint8_t* p = static_cast<uint8_t*>(address) - VIRTUAL_HEADER;
    uint64_t rounded;
    std::memcpy(&rounded, p, sizeof rounded);
    uint64_t wanted = mapping_for(size);
    if (wanted <= rounded) return address;
    uint64_t more = wanted - rounded;
    make_room_under_limit(more);
    if (page_limit && (size > page_limit || uint64_t(state.total) + more > page_limit)) return nullptr;
    auto* q = static_cast<uint8_t*>(pages::resize(p, rounded, wanted));
    if (!q) return nullptr;
    state.total += int64_t(more);
    std::memcpy(q, &wanted, sizeof wanted);
    return q + VIRTUAL_HEADER;
}

// Pages made ready ahead ---------------------------------------------------

namespace {

// While the heap grows, the page supplier (platform/page-supply.h) keeps
// the next full-size series frames mapped and faulted in on other cores,
// and faults in the tail of a new or grown big series ahead of its writes:
// filling memory the kernel must first zero (on a virtual machine, the host
// first supply) otherwise stalls the program at every new frame. A frame
// kept ready is counted in `state.total` once taken; until then it is the
// supplier's (FRAMES_AHEAD of them at most, 8 MB). Not under a capped
// address space, whose refusals must come where they came without it, nor
// within a quarter of the page limit (a request it would refuse gives the
// frames back first), nor under GC stress; and only once the heap holds
// SUPPLY_FROM_BYTES, so a short script never starts the threads.
constexpr int FRAMES_AHEAD = 4;
constexpr int64_t SUPPLY_FROM_BYTES = int64_t(16) << 20;
constexpr uint64_t SERIES_FRAME_MAPPING = mapping_for(MAX_SERIES_FRAME + sizeof(SeriesFrame));

bool address_space_capped() {
    rlimit limit{};
    return getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY;
}

bool supply_on = true;

bool supply_wanted() {
    uint64_t total = uint64_t(state.total);
    return supply_on && enabled && !state.stress && total >= SUPPLY_FROM_BYTES &&
        (!page_limit || total <= page_limit / 4 * 3) && !address_space_capped();
}

// A series frame the supplier made ready, counted and as map_virtual
// answers it; null when none is ready or the page limit would refuse it.
void* take_frame_ready() {
    void* p = page_supply::take_ready();
    if (!p) return nullptr;
    if (page_limit && uint64_t(state.total) + SERIES_FRAME_MAPPING > page_limit) {
        pages::release_quietly(p, SERIES_FRAME_MAPPING);
        release_frames_ahead();
        return nullptr;
    }
    state.total += int64_t(SERIES_FRAME_MAPPING);
    return with_header(static_cast<uint8_t*>(p), SERIES_FRAME_MAPPING);
}

// The pages of [start, start + bytes) faulted in by the supplier when the
// heap grows, else at once here (the caller's choice).
void populate(void* start, uint64_t bytes, bool or_here) {
    if (supply_wanted() && page_supply::ahead(start, bytes)) return;
    if (or_here) prefault(start, bytes);
}

}  // namespace

void release_frames_ahead() { page_supply::release_ready(); }

bool set_page_supply(bool on) {
    bool old = supply_on;
    supply_on = on;
    if (!on) release_frames_ahead();
    return old;
}

void free_virtual(void* address) {
    uint8_t* p = static_cast<uint8_t*>(address) - VIRTUAL_HEADER;
    uint64_t rounded;
    std::memcpy(&rounded, p, sizeof rounded);
    state.total -= int64_t(rounded);
    uint32_t code = protect(catch_level::MEMORY, [&] { pages::release(p, rounded); });
    if (code >= thrown::PAGE_FREE && code <= thrown::MEMORY) {
        handled();
        fire(ErrorId::internal_wrong_mem);
    }
}

// Nodes ------------------------------------------------------------------

namespace {
size_t mark_words = 0;  // 64-bit words of mark_bits and of waiting_bits

// One bitmap grown from mark_words to `room` words, its new words clear;
// false when refused (the bitmap left as it was).
bool grow_bits(uint64_t*& bits, size_t room) {
    auto* grown = static_cast<uint64_t*>(std::realloc(bits, room * sizeof(uint64_t)));
    if (!grown) return false;
    std::memset(grown + mark_words, 0, (room - mark_words) * sizeof(uint64_t));
    bits = grown;
    return true;
}

// Makes the bits (marks and waiting bits) cover every node id of `ranges`
// node-frame ranges (new bits clear), so marks of any node in use can be
// read at any time. Runs before a node frame is made over a new range,
// never during a cycle (nothing makes a node during one). Both bitmaps grow
// before the count moves: refused, it answers false and the count stays
// the one both still hold.
bool cover_marks(size_t ranges) {
    size_t ids = ranges * NODE_FRAME_SLOTS + 1;
    size_t words = (ids + 63) / 64;
    if (words <= mark_words) return true;
    size_t room = mark_words ? mark_words : 1024;
    while (room < words) room *= 2;
    if (!grow_bits(detail::mark_bits, room) || !grow_bits(detail::waiting_bits, room)) return false;
    mark_words = room;
    return true;
}
}  // namespace

size_t mark_word_count() { return mark_words; }

void clear_marks() { std::memset(detail::mark_bits, 0, mark_words * sizeof(uint64_t)); }

NodeFrame* frame_of(NodeId node) {
    uint32_t range = (node - 1) / NODE_FRAME_SLOTS;
    return range < frames_by_range->size() ? (*frames_by_range)[range] : nullptr;
}

namespace {

// Makes the node table hold the range, growing it (doubling, else by what
// the range needs when the system refuses the double); false when it
// cannot grow. Moves the table: no slot address is held across it.
bool hold_range(uint32_t range) {
    if (range < frames_held(node_table_bytes)) return true;
    uint64_t need = node_table_bytes;
    while (frames_held(need) <= range) need *= 2;
    uint64_t grown = std::min(need, MAX_NODE_TABLE_BYTES);
    void* p = pages::grow_reserved(node_table, node_table_bytes, grown);
    // The least table that holds the range, tried when the double is refused
    // (one step of doubling included: at 1 GB that asks for 1 GB more).
    uint64_t least = (uint64_t(range + 1) * NODE_FRAME_SLOTS + 1) * sizeof(uintptr_t);
    least = (least + pages::HUGE_PAGE - 1) & ~uint64_t(pages::HUGE_PAGE - 1);
    if (!p && least < grown) {
        grown = least;
        p = pages::grow_reserved(node_table, node_table_bytes, grown);
    }
    if (!p) return false;
    node_table = static_cast<uintptr_t*>(p);
    node_table_bytes = grown;
    return true;
}

// A node frame over the range, which is free; linked last.
NodeFrame* make_node_frame(uint32_t range) {
    auto* f = static_cast<NodeFrame*>(heap::allocate_zeroed(sizeof(NodeFrame)));
    f->first = 1 + range * NODE_FRAME_SLOTS;
    prefault(&node_table[f->first], NODE_FRAME_SLOTS * sizeof(uintptr_t));
    f->free = 0;
    f->fresh = 0;
    f->used = 0;
    (*frames_by_range)[range] = f;
    state.total += int64_t(NODE_FRAME_SLOTS * sizeof(uintptr_t));

    f->prev = state.node_last;
    f->next = nullptr;
    if (state.node_last)
        state.node_last->next = f;
    else
        state.node_first = f;
    state.node_last = f;
    if (!state.node_active) state.node_active = f;
    return f;
}

// A new node frame, or null when memory refuses what it needs (nothing is
// changed then).
NodeFrame* try_new_node_frame() {
    uint32_t range;
    if (!free_ranges->empty()) {
        range = free_ranges->back();
        free_ranges->pop_back();
    } else {
        // (Both range lists have room for every frame: memory::init.)
        if (next_range == MAX_NODE_FRAMES || !hold_range(next_range) || !cover_marks(size_t(next_range) + 1))
            return nullptr;
        range = next_range++;
        frames_by_range->push_back(nullptr);
    }
    return make_node_frame(range);
}

}  // namespace

NodeFrame* new_node_frame() {
    NodeFrame* f = try_new_node_frame();
    if (!f) no_memory();
    return f;
}

NodeFrame* new_node_frame_at(NodeId first) {
    uint32_t range = (first - 1) / NODE_FRAME_SLOTS;
    if (first == 0 || range >= MAX_NODE_FRAMES || frame_of(first)) return nullptr;
    if (!hold_range(range) || !cover_marks(std::max(size_t(next_range), size_t(range) + 1))) no_memory();
    if (range < next_range) {
        auto released = std::find(free_ranges->begin(), free_ranges->end(), range);
        if (released == free_ranges->end()) return nullptr;
        free_ranges->erase(released);
    } else {
        while (next_range < range) {
            free_ranges->push_back(next_range++);
            frames_by_range->push_back(nullptr);
        }
        ++next_range;
        frames_by_range->push_back(nullptr);
    }
    return make_node_frame(range);
}

namespace {

// The first frame with a free slot that is not draining. A draining frame is
// taken back into use only when no other frame has a free slot: its nodes
// stay where they are, so leaving it idle then would only add a new frame.
// When none has a free slot a new frame is made; when memory refuses it
// and `may_collect` (no buffer waits unlinked for its node), one collection
// frees the dead nodes and the frames are looked through again.
NodeFrame* frame_with_free_node(bool may_collect) {
    NodeFrame* draining = nullptr;
    for (NodeFrame* p = state.node_first; p; p = p->next) {
        if (!has_free_node(p)) continue;
        if (!p->release) return p;
        if (!draining) draining = p;
    }
    if (draining) {
        draining->release = 0;
        return draining;
    }
    if (NodeFrame* made = try_new_node_frame()) return made;
    if (may_collect && collect_after_refusal()) return frame_with_free_node(false);
    no_memory();
}

// Before a buffer is made: the node frame its node will come from, found
// (or made) now, while a refused frame may still collect. Once made, the
// buffer waits unlinked until it has its node, and no collection may see
// it then.
void ready_node() {
    NodeFrame* f = state.node_active;
    if (f && has_free_node(f) && !f->release) return;
    state.node_active = frame_with_free_node(!in_cycle);
}

}  // namespace

namespace {

// A node of the frame, which has a free one: a freed slot first, else the
// next slot never used.
inline NodeId take_node(NodeFrame* f) {
    NodeId n;
    if (f->free) {
        n = f->free;
        f->free = NodeId(node_table[n]);
    } else {
        n = f->first + f->fresh++;
    }
    ++f->used;
    return n;
}

}  // namespace

NodeId alloc_node() {
    NodeFrame* f = state.node_active;
    if (!f || !has_free_node(f) || f->release) {
        f = frame_with_free_node(false);
        state.node_active = f;
    }
    NodeId n = take_node(f);
    node_table[n] = 0;
    return n;
}

void free_node(NodeId node) {
    NodeFrame* f = frame_of(node);
    node_table[node] = f->free;
    f->free = node;
    --f->used;
}

namespace {

// Unlinks and releases a node frame; its range of the node table is reused.
void free_node_frame(NodeFrame* f) {
    if (f->prev)
        f->prev->next = f->next;
    else
        state.node_first = f->next;
    if (f->next)
        f->next->prev = f->prev;
    else
        state.node_last = f->prev;
    if (state.node_active == f) state.node_active = state.node_last;
    uint32_t range = (f->first - 1) / NODE_FRAME_SLOTS;
    (*frames_by_range)[range] = nullptr;
    free_ranges->push_back(range);
    // Give the slots' pages back; they read as zero when the range is reused.
    uintptr_t start = reinterpret_cast<uintptr_t>(&node_table[f->first]);
    uintptr_t end = reinterpret_cast<uintptr_t>(&node_table[f->first + NODE_FRAME_SLOTS]);
    start = (start + PAGE_SIZE - 1) & ~(PAGE_SIZE - 1);
    end &= ~(PAGE_SIZE - 1);
    if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_DONTNEED);
    state.total -= int64_t(NODE_FRAME_SLOTS * sizeof(uintptr_t));
    heap::free(f);
}

}  // namespace

// Series frames ------------------------------------------------------------

SeriesFrame* new_series_frame() {
    SeriesFrame* f = try_new_series_frame();
    if (!f) no_memory();
    return f;
}

SeriesFrame* try_new_series_frame() {
    uint64_t s = state.next_series_size;
    // A growing heap takes the frames the page supplier made ready (their
    // pages faulted in) and asks it for the next ones.
    auto* f = static_cast<SeriesFrame*>(s == MAX_SERIES_FRAME ? take_frame_ready() : nullptr);
    if (!f) {
        f = static_cast<SeriesFrame*>(map_virtual(s + sizeof(SeriesFrame), false));
        if (!f) return nullptr;
        prefault(f, s + sizeof(SeriesFrame));
    }
    if (s == MAX_SERIES_FRAME && supply_wanted()) page_supply::keep_ready(SERIES_FRAME_MAPPING, FRAMES_AHEAD);
    ++state.series_frames_made;
    if (s < MAX_SERIES_FRAME) state.next_series_size = s * 2 > MAX_SERIES_FRAME ? MAX_SERIES_FRAME : s * 2;
    f->size = s + sizeof(SeriesFrame);
    f->heap = f->data();
    f->end = f->data() + s;
    f->buffers = 0;
    f->live = 0;

    // Keep the list sorted by address.
    SeriesFrame* after = nullptr;
    for (SeriesFrame* p = state.series_first; p && p < f; p = p->next) after = p;
    f->prev = after;
    f->next = after ? after->next : state.series_first;
    if (f->next)
        f->next->prev = f;
    else
        state.series_last = f;
    if (after)
        after->next = f;
    else
        state.series_first = f;
    if (!state.series_active) state.series_active = f;
    return f;
}

// Series -------------------------------------------------------------------

namespace {

// A buffer of count x unit bytes (rounded up to 16), not yet linked to a
// node. offset is the head position in bytes, or -1 for a centred head.
SeriesBuffer* alloc_series_buffer(uint64_t count, uint32_t unit, int64_t offset) {
    refuse_inside_cycle();
    if (state.stress) collect_if_enabled();
    uint64_t capacity = checked_capacity(count, unit);
    uint64_t need = capacity + BUFFER_OVERHEAD;
    if (need >= MAX_SERIES_FRAME) return alloc_big(capacity, unit, offset);

    SeriesFrame* f = state.series_active;
    if (!f || f->heap + need >= f->end) {
        f = find_frame_with_room(need);
        if (!f) {
            // Collecting at every full frame would mark the whole live heap
            // once per frame while it grows: collect only once the budget
            // is spent, else take a new frame at once.
            bool collected = false;
            if (collection_due(need) && collect_for_request()) {
                collected = true;
                // Any frame with MIN_FREE_AFTER_COLLECT to spare, an emptied
                // one the collection kept included: the first frame with
                // room for the request may be all but full, and passing the
                // kept frames over for a new one released one of them at
                // each collection and zeroed a fresh frame for the next.
                f = find_frame_with_room(need > MIN_FREE_AFTER_COLLECT ? need : MIN_FREE_AFTER_COLLECT);
            }
            if (!f) {
                if (need >= state.next_series_size) state.next_series_size = MAX_SERIES_FRAME;
                f = try_new_series_frame();
            }
            if (!f) {
                // Refused: one collection (unless this request just ran
                // one) and a frame with room looked for again, else a new
                // frame asked for again, the kept frames of dead big series
                // given back first; refused for good when neither could
                // free anything.
                bool again = !collected && collect_after_refusal();
                if (again) {
                    f = find_frame_with_room(need > MIN_FREE_AFTER_COLLECT ? need : MIN_FREE_AFTER_COLLECT);
                    if (!f) f = find_frame_with_room(need);
                }
                if (!f && state.big_kept) {
                    release_kept_big();
                    again = true;
                }
                if (!f && !again) no_memory();
                if (!f) f = new_series_frame();
            }
        }
        state.series_active = f;
    }
    uint8_t* at = f->heap;
    f->heap += need;
    ++f->buffers;
    state.allocated += need;
    return place_buffer(at, capacity, unit, offset, 0);
}

}  // namespace

NodeId alloc_series(uint64_t count, uint32_t unit, int64_t offset) {
    // The common case in one pass: a small buffer that fits the active
    // series frame and a node of the active node frame, outside stress and
    // outside a cycle. It does what the general path below does when its
    // checks all pass at once (start-up makes some 12,000 series this way).
    if (count <= SMALL_SERIES_UNITS && !in_cycle && !state.stress && !seam_counts) [[likely]] {
        uint64_t capacity = round16(count * unit);
        uint64_t need = capacity + BUFFER_OVERHEAD;
        SeriesFrame* f = state.series_active;
        NodeFrame* nf = state.node_active;
        if (f && f->heap + need < f->end && nf && has_free_node(nf) && !nf->release) [[likely]] {
            SeriesBuffer* b = place_buffer(f->heap, capacity, unit, offset, 0);
            f->heap += need;
            ++f->buffers;
            state.allocated += need;
            NodeId n = take_node(nf);
            b->node = n;
            set_buffer(n, b);
            return n;
        }
    }
    if (refusal_countdown) [[unlikely]]
        count_toward_refusal();
    if (refusal_seam::refuse(refusal_seam::Allocator::NODES) || refusal_seam::refuse(refusal_seam::Allocator::SERIES))
        no_memory();
    ready_node();
    SeriesBuffer* b = alloc_series_buffer(count, unit, offset);
    NodeId n = alloc_node();  // never collects: b stays where it is
    b->node = n;
    set_buffer(n, b);
    return n;
}

bool reserve_run(uint64_t bytes, uint32_t count) {
    SeriesFrame* f = state.series_active;
    NodeFrame* nf = state.node_active;
    return !in_cycle && !state.stress && !seam_counts && f && f->heap + bytes < f->end && nf && !nf->release &&
        uint64_t(NODE_FRAME_SLOTS) - uint64_t(nf->used) >= count;
}

NodeId alloc_reserved(uint64_t capacity, uint32_t unit, uint64_t used) {
    SeriesFrame* f = state.series_active;
    auto* b = reinterpret_cast<SeriesBuffer*>(f->heap);
    uint64_t need = capacity + BUFFER_OVERHEAD;
    f->heap += need;
    ++f->buffers;
    state.allocated += need;
    NodeId n = take_node(state.node_active);
    b->flags = unit | series_flag::IN_USE | series_flag::ALWAYS;
    b->node = n;
    b->size = capacity;
    b->offset = 0;
    b->tail = used;
    set_buffer(n, b);
    return n;
}

NodeId copy_bytes_if_room(const uint8_t* bytes, uint64_t count) {
    uint64_t capacity = text_room(count);
    if (!reserve_run(capacity + BUFFER_OVERHEAD, 1)) return 0;
    NodeId node = alloc_reserved(capacity, 1, count);
    uint8_t* to = buffer_of(node)->data();
    // A short text (a map key, most often) in two overlapping moves.
    if (count >= 8 && count <= 16) {
        std::memcpy(to, bytes, 8);
        std::memcpy(to + count - 8, bytes + count - 8, 8);
    } else if (count >= 4 && count < 8) {
        std::memcpy(to, bytes, 4);
        std::memcpy(to + count - 4, bytes + count - 4, 4);
    } else {
        std::memcpy(to, bytes, count);
    }
    return node;
}

NodeId alloc_fixed_series(uint64_t count, uint32_t unit, int64_t offset) {
    refuse_inside_cycle();
    if (refusal_seam::refuse(refusal_seam::Allocator::NODES) || refusal_seam::refuse(refusal_seam::Allocator::SERIES))
        no_memory();
    uint64_t capacity = checked_capacity(count, unit);
    // (The list's room first: a refusal then leaves no series unlisted.)
    if (fixed->size() == fixed->capacity()) fixed->reserve(std::max<size_t>(16, fixed->size() * 2));
    auto* at = static_cast<uint8_t*>(heap::allocate(capacity + BUFFER_OVERHEAD));
    SeriesBuffer* b = place_buffer(at, capacity, unit, offset, series_flag::FIXED);
    NodeId n = alloc_node();
    b->node = n;
    set_buffer(n, b);
    fixed->push_back(n);
    return n;
}

NodeId alloc_cells(uint64_t n) { return alloc_series(n, sizeof(Cell), 0); }

NodeId alloc_unset_cells(uint64_t n) {
    NodeId node = alloc_cells(n == 0 ? 1 : n);
    SeriesBuffer* b = buffer_of(node);
    auto* c = reinterpret_cast<Cell*>(b->data());
    for (uint64_t i = 0; i < b->size / sizeof(Cell); ++i) c[i] = make_unset();
    return node;
}

NodeId alloc_bytes(uint64_t n) { return alloc_series(n == 0 ? 16 : n, 1, 0); }

NodeId alloc_codepoints(uint64_t n, uint32_t unit) {
    if (n == 0) n = 16 / unit;
    return alloc_series(n, unit, 0);
}

NodeId alloc_bytes_filled(uint64_t n, uint8_t byte) {
    NodeId node = alloc_bytes(n);
    SeriesBuffer* b = buffer_of(node);
    std::memset(b->data(), byte, b->size);
    return node;
}

const NodeId* fixed_series(size_t* count) {
    *count = fixed->size();
    return fixed->data();
}

namespace {

// The capacity an expansion to `new_size` bytes gives (0: double, up to the
// largest series; never below the present one). A buffer of capacity 0
// grows to 16 bytes.
uint64_t expanded_size(const SeriesBuffer* b, uint64_t new_size) {
    if (b->flags & series_flag::FIXED) fire(ErrorId::internal_limit_hit, {make_integer(int32_t(b->size / 16))});
    uint32_t unit = b->unit();
    if (new_size == 0) new_size = growth_size(b->size, unit, b->size + 1, 0);
    if (new_size < b->size) new_size = b->size;
    if (new_size > largest_series(unit)) too_long();
    return new_size;
}

// A series given another buffer: its node points there, and every address
// taken into the old one is stale. `buffers_moved` says so to the caches of
// addresses, the allocation epoch to `Held` (a big series moves with no
// buffer placed: its pages are remapped).
void moved_to(NodeId node, SeriesBuffer* nb) {
    set_buffer(node, nb);
    ++buffers_moved;
#ifdef KEL_ASSERTIONS
    ++detail::allocation_epoch;
#endif
}

// What both ways of growing a big series start from: the series' frame
// (after the collection the stress mode makes first) and the frame before
// it in the list, which the grown frame's link replaces.
struct BigGrowth {
    NodeId node;
    SeriesBuffer* buffer;
    BigFrame* frame;
    BigFrame* before = nullptr;
    void relink(BigFrame* grown) const {
        if (before)
            before->next = grown;
        else
            state.big_first = grown;
    }
};

BigGrowth start_big_growth(SeriesBuffer* b) {
    refuse_inside_cycle();
    NodeId node = b->node;
    if (state.stress) {
        collect_if_enabled();
        b = buffer_of(node);
    }
    BigGrowth g{node, b, reinterpret_cast<BigFrame*>(b) - 1};
    for (BigFrame* p = state.big_first; p != g.frame; p = p->next) g.before = p;
    return g;
}

// Grows a big series in its own mapping to `new_size` bytes of data: the
// page layer extends the mapping in place, or moves its pages elsewhere
// without copying them, so growth costs neither a copy nor the faults of a
// fresh mapping. Null when the system (or the page limit) refuses: the
// series is then left as it was. It does not collect (but under stress):
// the series stays live whatever a collection finds, and its new bytes
// count toward the budget, so the next allocation that checks collects.
SeriesBuffer* grow_big(SeriesBuffer* b, uint64_t new_size) {
    BigGrowth g = start_big_growth(b);
    uint64_t old_size = g.frame->size;
    uint64_t size = new_size + BUFFER_OVERHEAD + sizeof(BigFrame);
    auto* grown = static_cast<BigFrame*>(resize_virtual(g.frame, size));
    if (!grown) return nullptr;
    g.relink(grown);
    grown->size = size;
    state.allocated += size - old_size;
    SeriesBuffer* nb = grown->buffer();
    // The bytes added are written next by the appends that grew the
    // series: mapped in one call rather than a page fault apiece (a fault
    // costs several times a page's share of the call). At most the first
    // GROWTH_PREFAULT bytes, so that a growth that is never filled commits
    // no more than that.
    populate(nb->data() + nb->size, std::min(new_size - nb->size, GROWTH_PREFAULT), true);
    nb->size = new_size;
    if (nb != g.buffer) moved_to(g.node, nb);
    return nb;
}

// Grows a big series by `front` bytes (whole huge pages) in front of its
// content: its pages move that far into a new mapping (remapped, never
// copied) under a new header, its head and tail with them. Null when
// refused, the series left as it was. Collects as grow_big does.
SeriesBuffer* grow_big_front(SeriesBuffer* b, uint64_t front) {
    BigGrowth g = start_big_growth(b);
    make_room_under_limit(front);
    if (page_limit && uint64_t(state.total) + front > page_limit) return nullptr;
    uint8_t* pages_at = reinterpret_cast<uint8_t*>(g.frame) - VIRTUAL_HEADER;
    uint64_t rounded;
    std::memcpy(&rounded, pages_at, sizeof rounded);
    auto* to = static_cast<uint8_t*>(pages::grow_front(pages_at, rounded, front));
    if (!to) return nullptr;
    // The old headers now lie `front` bytes in, inside the new head room.
    uint64_t mapped = rounded + front;
    std::memcpy(to, &mapped, sizeof mapped);
    auto* moved = reinterpret_cast<BigFrame*>(to + front + VIRTUAL_HEADER);
    auto* grown = reinterpret_cast<BigFrame*>(to + VIRTUAL_HEADER);
    grown->next = moved->next;
    grown->size = moved->size + front;
    SeriesBuffer* old = moved->buffer();
    SeriesBuffer* nb = grown->buffer();
    *nb = *old;
    nb->size = old->size + front;
    nb->offset = old->offset + front;
    nb->tail = old->tail + front;
    g.relink(grown);
    state.total += int64_t(front);
    state.allocated += front;
    moved_to(g.node, nb);
    return nb;
}

// Moves a series to a new buffer of at least new_size bytes (see
// expanded_size); returns the old buffer in *old.
SeriesBuffer* take_over(SeriesBuffer* b, uint64_t new_size, SeriesBuffer** old) {
    new_size = expanded_size(b, new_size);
    uint32_t unit = b->unit();
    NodeId node = b->node;
    SeriesBuffer* nb = alloc_series_buffer((new_size + unit - 1) / unit, unit, 0);
    b = buffer_of(node);  // the allocation may have moved it
    nb->flags = (b->flags & ~series_flag::BIG) | (nb->flags & series_flag::BIG);
    nb->node = node;
    // Positions stay where they were: the whole old data area is carried over
    // from its start, so a centred head keeps its content.
    nb->offset = b->offset;
    nb->tail = b->tail;
    moved_to(node, nb);
    b->node = 0;
    b->flags &= ~series_flag::IN_USE;
    *old = b;
    return nb;
}

// A buffer that ends where the free space of the active frame begins grows
// where it is, when the frame has room: nothing is copied and no dead buffer
// is left behind (a block filled in a loop that makes nothing else). Null
// when it cannot; stress mode always moves the buffer, after its collection.
SeriesBuffer* grow_at_top(SeriesBuffer* b, uint64_t new_size) {
    SeriesFrame* f = state.series_active;
    if (!f || in_cycle || state.stress || (b->flags & series_flag::FIXED) || b->end_ptr() != f->heap) return nullptr;
    uint32_t unit = b->unit();
    uint64_t capacity = checked_capacity((expanded_size(b, new_size) + unit - 1) / unit, unit);
    if (capacity + BUFFER_OVERHEAD >= MAX_SERIES_FRAME) return nullptr;
    uint64_t extra = capacity - b->size;
    if (f->heap + extra >= f->end) return nullptr;
    f->heap += extra;
    state.allocated += extra;
    b->size = capacity;
    return b;
}

}  // namespace

SeriesBuffer* expand_series(SeriesBuffer* b, uint64_t new_size) {
    if (refusal_seam::refuse(refusal_seam::Allocator::SERIES)) no_memory();
    if (refusal_countdown) [[unlikely]]
        count_toward_refusal();
    if (b->flags & series_flag::BIG)
        if (SeriesBuffer* grown = grow_big(b, expanded_size(b, new_size))) return grown;
    if (SeriesBuffer* grown = grow_at_top(b, new_size)) return grown;
    SeriesBuffer* old;
    SeriesBuffer* nb = take_over(b, new_size, &old);
    if (old->size) std::memcpy(nb->data(), old->data(), old->size);
    return nb;
}

SeriesBuffer* expand_series_front(SeriesBuffer* b, uint64_t new_size, uint64_t room) {
    if ((b->flags & series_flag::BIG) && b->unit() == sizeof(Cell)) {
        new_size = expanded_size(b, new_size);
        uint64_t front = (new_size - b->size) & ~uint64_t(pages::HUGE_PAGE - 1);
        if (front >= room && front > 0)
            if (SeriesBuffer* grown = grow_big_front(b, front)) return grown;
    }
    return expand_series(b, new_size);
}

SeriesBuffer* expand_series_filled(SeriesBuffer* b, uint64_t new_size, uint8_t byte) {
    uint64_t old_size = b->size;
    SeriesBuffer* nb = expand_series(b, new_size);
    fill(nb->data() + old_size, nb->data() + nb->size, byte);
    return nb;
}

NodeId clone_series(SeriesBuffer* b) {
    NodeId source = b->node;
    NodeId n = alloc_series(b->size, 1, 0);
    b = buffer_of(source);
    SeriesBuffer* nb = buffer_of(n);
    // The copy takes the source's flags but keeps its own placement: a clone
    // of a fixed series lives in a frame and may grow.
    // Nothing was decoded from the copy yet: it drops the code barrier's flags.
    constexpr uint32_t placement = series_flag::BIG | series_flag::FIXED;
    nb->flags = (b->flags & ~(placement | code::DECODED_CODE | code::INTRINSIC_BODY)) | (nb->flags & placement);
    nb->offset = b->offset;
    nb->tail = b->tail;
    if (b->size) std::memcpy(nb->data(), b->data(), b->size);
    return n;
}

uint64_t largest_series(uint32_t unit) { return (MAX_SERIES_UNITS * unit) & ~uint64_t(15); }

uint64_t growth_size(uint64_t size, uint32_t unit, uint64_t need, uint64_t wanted) {
    uint64_t largest = largest_series(unit);
    if (need > largest) too_long();
    if (wanted == 0) {
        wanted = size == 0 ? 16 : size;
        while (wanted < need) wanted *= 2;  // need <= largest < 2^36: never overflows
    }
    if (wanted < need) wanted = need;
    return wanted < largest ? wanted : largest;
}

SeriesBuffer* grow_series(SeriesBuffer* b, uint64_t need, uint64_t wanted) {
    if (need <= b->size) return b;
    return expand_series(b, growth_size(b->size, b->unit(), need, wanted));
}

void fill(uint8_t* from, uint8_t* end, uint8_t byte) {
    if (end > from) std::memset(from, byte, size_t(end - from));
}

// Collector hooks ------------------------------------------------------------

CollectFn install_collector(CollectFn collect) {
    CollectFn previous = collector;
    collector = collect;
    return previous;
}
void set_collector_enabled(bool on) { enabled = on; }
bool collector_enabled() { return enabled; }

bool stress() { return state.stress; }

void collect_if_enabled() {
    if (!enabled || !collector || running) return;
    running = true;
    struct Reset {
        ~Reset() { running = false; }
    } reset;
    collector();
}

void set_collecting(bool on) {
#ifdef KEL_ASSERTIONS
    ++detail::allocation_epoch;  // a collection moves buffers
#endif
    in_cycle = on;
}
bool started_by_allocation() { return running; }
bool collecting() { return in_cycle; }

void update_node_frames() {
    NodeFrame* f = state.node_first;
    bool active_set = false;
    // A collection that allocation started keeps empty node frames (but
    // draining ones) up to MAX_KEPT_EMPTY_NODE_FRAMES: the next allocations
    // take their nodes again, where a released frame's slots come back as
    // fresh pages. They held nodes at this cycle's peak, so keeping them
    // raises no peak; one that stays unused drains and goes.
    int kept_empty = 0;
    while (f) {
        NodeFrame* next = f->next;
        bool keep_empty = running && !f->release && kept_empty < MAX_KEPT_EMPTY_NODE_FRAMES;
        if (f->used == 0 && keep_empty) ++kept_empty;
        if (f->used == 0 && !keep_empty) {
            free_node_frame(f);
        } else {
            if (!active_set && has_free_node(f) && f->release == 0) {
                state.node_active = f;
                active_set = true;
            }
            f->history = (f->history << 1) | (f->used == f->previous_used ? 1u : 0u);
            f->previous_used = f->used;
        }
        f = next;
    }
    if (!state.node_first) new_node_frame();
}

bool collection_due(uint64_t need) { return state.allocated + need >= state.budget; }

void take_external(uint64_t bytes) {
    if (state.stress || collection_due(bytes)) collect_if_enabled();
    state.allocated += bytes;
    state.external += bytes;
}

void drop_external(uint64_t bytes) { state.external -= bytes < state.external ? bytes : state.external; }

uint64_t external_bytes() { return state.external; }

void update_series_frames() {
    uint64_t live = 0;
    for (SeriesFrame* f = state.series_first; f; f = f->next) live += uint64_t(f->heap - f->data());
    for (BigFrame* f = state.big_first; f; f = f->next) live += f->buffer()->size + BUFFER_OVERHEAD;
    if (!refused) hold_back();
    state.live = live;
    state.budget = collect_budget(live + state.external);
    state.allocated = 0;
    // A collection that allocation started keeps as many emptied frames as
    // the budget will fill again before the next one: the program is
    // allocating, and a released frame would come back as fresh pages the
    // kernel zeroes (a quarter of a parse's time, frame by frame). One run
    // by `recycle` or the heap image gives all but MAX_KEPT_EMPTY_FRAMES
    // back. What the cycle kept outside the frames paces the next one too,
    // but is no room for emptied frames.
    uint64_t room = live > MIN_COLLECT_BUDGET ? live : MIN_COLLECT_BUDGET;
    if (room > MAX_KEPT_EMPTY_FRAMES) room = MAX_KEPT_EMPTY_FRAMES;
    if (running && state.budget > room) room = state.budget;

    // Emptied frames kept for reuse spare the next allocations fresh pages;
    // they are filled before any new frame is made, so keeping up to the
    // budget never raises the peak the budget allows anyway. After an
    // explicit collection they go back beyond a fixed amount: a heap that
    // held a large transient peak would otherwise stay larger than its live
    // data by the budget. The first and the last frame always stay (an empty
    // last one counts as kept).
    SeriesFrame* last = state.series_last;
    uint64_t kept = last != state.series_first && last->heap == last->data() ? last->size : 0;
    SeriesFrame* f = state.series_first->next;
    while (f && f != last) {
        SeriesFrame* next = f->next;
        if (f->heap == f->data()) {
            uint64_t size = f->size;
            if (kept + size <= room) {
                kept += size;
            } else {
                f->prev->next = next;
                next->prev = f->prev;
                if (state.series_active == f) state.series_active = state.series_first;
                free_virtual(f);
            }
        }
        f = next;
    }
    // The frames the page supplier keeps ready stay while the heap still
    // wants them: a program that calls `recycle` in a loop takes them at its
    // next frames, where giving them back would have the suppliers zero
    // frames no one uses. A heap fallen below the supply's threshold, or
    // near its page limit, gives them back.
    if (!running && !supply_wanted()) release_frames_ahead();
}

void release_kept_big() {
    while (BigFrame* f = state.big_kept) {
        state.big_kept = f->next;
        free_virtual(f);
    }
    state.big_kept_bytes = 0;
}

void sweep_big_series(void (*dead)(NodeId)) {
    // A collection that allocation started keeps the frames of dead big
    // series, up to the budget, for the next big allocations (their pages
    // are mapped and faulted in already); an explicit one releases them.
    if (!running) release_kept_big();
    BigFrame* prev = nullptr;
    BigFrame* f = state.big_first;
    while (f) {
        BigFrame* next = f->next;
        SeriesBuffer* b = f->buffer();
        if (marked(b->node)) {
            prev = f;
        } else {
            if (b->node && (b->flags & series_flag::IN_USE) && dead) dead(b->node);
            if (prev)
                prev->next = next;
            else
                state.big_first = next;
            // Up to the budget's bytes of data (their headers and page
            // rounding come on top).
            if (running && state.big_kept_bytes + mapping_of(f) <= state.budget + MAX_SERIES_FRAME) {
                f->next = state.big_kept;
                state.big_kept = f;
                state.big_kept_bytes += mapping_of(f);
            } else {
                free_virtual(f);
            }
        }
        f = next;
    }
}

}  // namespace memory

// Tail growth ---------------------------------------------------------------

Cell* alloc_tail(SeriesBuffer* b) {
    b = memory::grow_series(b, b->tail + sizeof(Cell), 0);
    auto* c = reinterpret_cast<Cell*>(b->tail_ptr());
    c->header = TYPE_UNSET;
    b->tail += sizeof(Cell);
    return c;
}

Cell* alloc_block_tail(const Cell& block) { return alloc_tail(memory::buffer_of(cell_node(block))); }

uint8_t* alloc_tail_bytes(SeriesBuffer* b, uint64_t n) {
    if (n > memory::largest_series(b->unit())) fire(ErrorId::script_too_long);
    b = memory::grow_series(b, b->tail + n, n > b->size ? 2 * n : 2 * b->size);
    uint8_t* at = b->tail_ptr();
    b->tail += n;
    return at;
}

}  // namespace kel
