#include "runtime/memory/collector.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

#include "runtime/core/debug-assert.h"
#include "runtime/core/fire.h"
#include "runtime/core/system.h"
#include "runtime/core/type-classes.h"
#include "runtime/memory/cycle-guard.h"
#include "runtime/memory/externals.h"
#include "runtime/memory/frames.h"
#include "runtime/memory/roots.h"
#include "runtime/memory/stack.h"

namespace kel::collector {

Stats stats;
RootSteps root_steps;
void (*hashtable_mark)(NodeId) = nullptr;
void (*node_freed)(NodeId) = nullptr;
void (*plan_node_freed)(NodeId) = nullptr;
void (*image_mark_node)(NodeId) = nullptr;

namespace {

constexpr int HISTORY_LENGTH = 5;
constexpr int32_t SPARSE_NODES = 5000;

bool is_active = false;
void (*markers[MAX_ROOT_MARKERS])() = {};
int marker_count = 0;

// Blocks whose cells still have to be walked: a stack of node ids that
// grows while the C++ heap grants it (made once and never freed: a cycle may
// run from a static destructor's allocation at exit). A push is a store and
// a bound test; the rare growth is out of line. A cycle never needs that
// growth: a block marked when the stack has no room and may not grow gets
// its waiting bit instead (memory::detail::waiting_bits, made with the mark
// bits before any cycle), and once the stack is empty the walk takes the
// waiting blocks from those bits (`walk_pending`).
struct WorkStack {
    NodeId* bottom = nullptr;
    NodeId* top = nullptr;
    NodeId* limit = nullptr;
    size_t capacity = 0;  // entries allocated
    size_t most = SIZE_MAX;  // entries it may use (limit_work_stack)
};
WorkStack work;
bool blocks_waiting = false;  // a waiting bit was set since the walk last took them

// The stack's limit: its room, or less when capped (limit_work_stack).
void set_work_limit() { work.limit = work.bottom + std::min(work.capacity, work.most); }

// Makes room for one more entry: answers false when the stack may not grow
// (its cap, or the C++ heap refused).
[[gnu::noinline]] bool grow_work() {
    size_t used = size_t(work.top - work.bottom);
    if (used >= work.capacity) {
        size_t room = work.capacity ? work.capacity * 2 : 4096;
        auto* bigger = static_cast<NodeId*>(std::realloc(work.bottom, room * sizeof(NodeId)));
        if (!bigger) return false;
        work.bottom = bigger;
        work.top = bigger + used;
        work.capacity = room;
    }
    set_work_limit();
    return work.top < work.limit;
}

// A marked block that finds no room on the work stack waits by its bit.
[[gnu::noinline]] void set_waiting(NodeId node) {
    memory::detail::waiting_bits[node >> 6] |= uint64_t(1) << (node & 63);
    blocks_waiting = true;
}

// Which series frame a buffer lies in, for counting each frame's live
// buffers while marking (`SeriesFrame::live`). Series frames are mapped at
// 2 MB boundaries and hold at most 2 MB, so a frame's buffers lie in one or
// two 2 MB regions of the address space; the index maps each region to its
// frame. An address in no frame (a big series, a fixed one) finds no frame
// or fails the frame's bounds and counts nowhere. Two frames in one region
// (never made so) would make the region ambiguous: it then counts nowhere,
// which only keeps its frames from being passed by compaction.
struct FrameSlot {
    uintptr_t region;
    SeriesFrame* frame;  // null: an empty slot
};
constexpr unsigned REGION_SHIFT = 21;
static_assert(memory::MAX_SERIES_FRAME <= (uint64_t(1) << REGION_SHIFT));
SeriesFrame* const AMBIGUOUS = reinterpret_cast<SeriesFrame*>(alignof(SeriesFrame));
constexpr size_t FIRST_INDEX_SLOTS = 64;
FrameSlot no_frames[FIRST_INDEX_SLOTS] = {};  // the index before the first cycle
FrameSlot* frame_index = no_frames;  // empty outside a cycle
size_t index_mask = FIRST_INDEX_SLOTS - 1;  // slots - 1
unsigned index_shift = 58;  // 64 - log2(slots)

// The frame the last count went to: buffers marked one after another
// mostly lie in one frame.
struct LastFrame {
    uintptr_t low = 0;  // its data
    uintptr_t span = 0;  // bytes up to its heap; 0: none
    SeriesFrame* frame = nullptr;
};
LastFrame last_frame;

void empty_frame_index() {
    std::memset(frame_index, 0, (index_mask + 1) * sizeof(FrameSlot));
    last_frame = {};
}

size_t region_slot(uintptr_t region) { return size_t((region * 0x9E3779B97F4A7C15ull) >> index_shift); }

void index_region(uintptr_t region, SeriesFrame* f) {
    for (size_t i = region_slot(region);; i = (i + 1) & index_mask) {
        FrameSlot& slot = frame_index[i];
        if (!slot.frame) {
            slot = {region, f};
            return;
        }
        if (slot.region == region) {
            if (slot.frame != f) slot.frame = AMBIGUOUS;
            return;
        }
    }
}

// Fills the index with the frames of this cycle (nothing makes or releases
// one while it marks). When the C++ heap refuses a larger index, the cycle
// goes without one: every address counts nowhere, so compaction reads every
// frame (a count missed only keeps a frame from being passed).
void index_frames() {
    size_t frames = 0;
    for (SeriesFrame* f = memory::state.series_first; f; f = f->next) ++frames;
    size_t slots = FIRST_INDEX_SLOTS;
    unsigned shift = 58;
    while (slots < 4 * frames) {
        slots *= 2;
        --shift;
    }
    if (slots > index_mask + 1) {
        void* old = frame_index == no_frames ? nullptr : frame_index;
        auto* bigger = static_cast<FrameSlot*>(std::realloc(old, slots * sizeof(FrameSlot)));
        if (!bigger) {
            empty_frame_index();
            return;
        }
        frame_index = bigger;
        index_mask = slots - 1;
        index_shift = shift;
    }
    empty_frame_index();
    for (SeriesFrame* f = memory::state.series_first; f; f = f->next) {
        uintptr_t first = reinterpret_cast<uintptr_t>(f->data()) >> REGION_SHIFT;
        uintptr_t last = (reinterpret_cast<uintptr_t>(f->end) - 1) >> REGION_SHIFT;
        for (uintptr_t r = first; r <= last; ++r) index_region(r, f);
    }
}

[[gnu::noinline]] void count_live_in_index(uintptr_t a) {
    uintptr_t region = a >> REGION_SHIFT;
    for (size_t i = region_slot(region);; i = (i + 1) & index_mask) {
        const FrameSlot& slot = frame_index[i];
        if (!slot.frame) return;
        if (slot.region == region) {
            SeriesFrame* f = slot.frame;
            if (f == AMBIGUOUS) return;
            auto low = reinterpret_cast<uintptr_t>(f->data());
            auto span = uintptr_t(f->heap - f->data());
            if (a - low >= span) return;
            last_frame = {low, span, f};
            ++f->live;
            return;
        }
    }
}

// Counts a newly marked buffer in its frame's live buffers.
[[gnu::always_inline]] inline void count_live(const void* at) {
    auto a = reinterpret_cast<uintptr_t>(at);
    if (a - last_frame.low < last_frame.span) [[likely]] {
        ++last_frame.frame->live;
        return;
    }
    count_live_in_index(a);
}

// Marks a block's node and queues its cells for the walk when it was not
// marked yet: the most frequent reference, kept inline in the cell loop.
// Its buffer is read only when the walk reaches it.
[[gnu::always_inline]] inline void mark_cells_node(NodeId node) {
    if (!memory::set_mark(node)) [[likely]]
        return;
    if (work.top == work.limit && !grow_work()) [[unlikely]] {
        set_waiting(node);
        return;
    }
    *work.top++ = node;
}

// A dead series' node goes back to its node frame as soon as compaction (or
// the big-series sweep) meets its buffer, after the hooks have dropped what
// they kept for it. Nothing reads a dead node's slot again in the cycle, so
// there is no queue to fill and no order to sort: the sweep costs the
// buffer's header test, the hooks' own tests and the push onto the frame's
// free list.
void free_dead_node(NodeId node) {
    if (node_freed) node_freed(node);
    if (plan_node_freed) plan_node_freed(node);
    memory::free_node(node);
}

void walk_pending();

void mark_node_if(NodeId n) {
    if (n) mark_node(n);
}

// Marks what one payload word of the cell refers to, as the type-class
// table describes it.
void mark_word(const Cell& c, type_classes::Word role, uint32_t w) {
    using type_classes::Word;
    switch (role) {
    case Word::none:
        break;
    case Word::node:
        mark_node_if(w);
        break;
    case Word::cells:
    case Word::context:
        if (w) mark_cells_node(w);
        break;
    case Word::table:
        if (w && hashtable_mark) hashtable_mark(w);
        break;
    case Word::external:
        externals::mark_entry(int32_t(w));
        break;
    case Word::image_record:
        if (w && mark_node(w) && image_mark_node) image_mark_node(w);
        break;
    case Word::values:
        if (w && !(c.header & type_classes::CONTEXT_VALUES_ON_STACK)) mark_block(w);
        break;
    case Word::event_block:
        if (w && (c.header & (type_classes::EVENT_HOLDS_BLOCK | type_classes::EVENT_BACKEND_BLOCK))) mark_block(w);
        break;
    case Word::wrapped_context: {
        uint32_t wrapped = (c.header >> type_classes::OP_WRAPPED_SHIFT) & CELL_TYPE_MASK;
        if (w && type_classes::context_in_word1(wrapped)) mark_context(w);
        break;
    }
    }
}

// The shapes of cell most met while marking, one byte a type: a cell that
// refers to nothing costs one table load and a test, the block family,
// strings and binaries, and the word family take an inline path, and only
// the other types read their three roles (`mark_word`). The table is made
// from the type-class table, so it follows every change there.
enum Shape : uint8_t {
    REFERS_TO_NOTHING,  // numbers, chars, none, datatype!...
    CELLS_IN_WORD2,  // block!, paren!, the paths: {none, cells, none}
    NODES_IN_WORDS23,  // string family, binary!, symbol!: {none, node, node}
    CONTEXT_IN_WORD1,  // the word family: {context, none, none}
    OTHER_SHAPE,  // read the roles
};

constexpr std::array<uint8_t, 256> build_shapes() {
    using type_classes::Word;
    std::array<uint8_t, 256> shapes{};
    for (uint32_t t = 0; t < 256; ++t) {
        const Word* w = type_classes::of(t).words;
        auto is = [&](Word a, Word b, Word c) { return w[0] == a && w[1] == b && w[2] == c; };
        if (is(Word::none, Word::none, Word::none))
            shapes[t] = REFERS_TO_NOTHING;
        else if (is(Word::none, Word::cells, Word::none))
            shapes[t] = CELLS_IN_WORD2;
        else if (is(Word::none, Word::node, Word::node))
            shapes[t] = NODES_IN_WORDS23;
        else if (is(Word::context, Word::none, Word::none))
            shapes[t] = CONTEXT_IN_WORD1;
        else
            shapes[t] = OTHER_SHAPE;
    }
    return shapes;
}
constexpr std::array<uint8_t, 256> shapes = build_shapes();

[[gnu::noinline]] void mark_other(const Cell& c) {
    using type_classes::Word;
    const type_classes::TypeClass& tc = type_classes::of(type_of(c));
    if (tc.words[0] == Word::context) {
        if (c.data1) mark_cells_node(c.data1);
    } else if (tc.words[0] != Word::none) {
        mark_word(c, tc.words[0], c.data1);
    }
    if (tc.words[1] == Word::cells) {
        if (c.data2) mark_cells_node(c.data2);
    } else if (tc.words[1] != Word::none) {
        mark_word(c, tc.words[1], c.data2);
    }
    if (tc.words[2] != Word::none) mark_word(c, tc.words[2], c.data3);
}

// A walk over cells, with the state every cell touches held in locals (the
// compiler keeps them in registers; as globals they were loaded again after
// every store of a mark or a count): the work stack's top, the node table,
// the mark bits and the frame the last count went to. A walk loads them when
// it starts and writes them back before anything out of line reads or
// changes them (growing the work stack, the roles of an uncommon cell) and
// when it ends.
// The most cells of a block walked as soon as a taken block refers to it
// (see `Walk::block_now`).
constexpr uint64_t CELLS_WALKED_AT_ONCE = 64;
// How many cells ahead the walk of a taken block asks for the buffers of the
// blocks they refer to (see `Walk::cells_of_taken`): at 24 a cycle over 256
// MB of small records took 15-25% less time than without, 12 and 48 less.
constexpr ptrdiff_t PREFETCH_AHEAD = 24;

struct Walk {
    NodeId* top;
    const uintptr_t* table;
    uint64_t* bits;
    uintptr_t low;
    uintptr_t span;
    SeriesFrame* frame;

    [[gnu::always_inline]] Walk() { load(); }
    [[gnu::always_inline]] ~Walk() { work.top = top; }
    Walk(const Walk&) = delete;
    Walk& operator=(const Walk&) = delete;

    // Every field is loaded again after a call out of line, so that none
    // is kept across it: kept, they would need more registers that calls
    // preserve than there are, and the loop would read them from the stack.
    [[gnu::always_inline]] void load() {
        top = work.top;
        table = memory::detail::node_table;
        bits = memory::detail::mark_bits;
        low = last_frame.low;
        span = last_frame.span;
        frame = last_frame.frame;
    }
    [[gnu::always_inline]] void push(NodeId node) {
        if (top == work.limit) [[unlikely]] {
            work.top = top;
            bool room = grow_work();
            if (!room) set_waiting(node);
            load();
            if (!room) return;
        }
        *top++ = node;
    }

    [[gnu::always_inline]] bool set_mark(NodeId node) {
        uint64_t* word = bits + (node >> 6);
        uint64_t w = *word;
        if ((w >> (node & 63)) & 1) return false;
        *word = w | (uint64_t(1) << (node & 63));
        return true;
    }
    [[gnu::always_inline]] void count(uintptr_t a) {
        if (a - low < span) [[likely]] {
            ++frame->live;
            return;
        }
        work.top = top;
        count_live_in_index(a);
        load();
    }
    [[gnu::always_inline]] void leaf(NodeId node) {
        if (node && set_mark(node)) count(table[node]);
    }
    [[gnu::always_inline]] void cells_node(NodeId node) {
        if (node && set_mark(node)) push(node);
    }
    [[gnu::always_inline]] void other(const Cell& c) {
        work.top = top;
        mark_other(c);
        load();
    }

    // One cell, by its type's shape. A cell that refers to nothing (most
    // of them) costs two loads and one test.
    [[gnu::always_inline]] void cell(const Cell& c) {
        uint8_t shape = shapes[type_of(c)];
        if (shape == REFERS_TO_NOTHING) return;
        if (shape == CELLS_IN_WORD2) {
            cells_node(c.data2);
        } else if (shape == NODES_IN_WORDS23) {
            leaf(c.data2);
            leaf(c.data3);
        } else if (shape == CONTEXT_IN_WORD1) {
            cells_node(c.data1);
        } else {
            other(c);
        }
    }
    [[gnu::always_inline]] void cells(const Cell* c, const Cell* end) {
        for (; c < end; ++c) cell(*c);
    }

    // A block just marked while the cells of a block taken from the work
    // stack are walked. A small one has its cells walked at once (they push
    // their own blocks); a large one is pushed and walked when taken.
    [[gnu::always_inline]] void block_now(NodeId node) {
        uintptr_t a = table[node];
        const auto* b = reinterpret_cast<const SeriesBuffer*>(a);
        uint64_t count_of_cells = b->cell_count();
        if (count_of_cells > CELLS_WALKED_AT_ONCE) [[unlikely]] {
            push(node);
            return;
        }
        count(a);
        if (b->unit() != sizeof(Cell)) return;
        const auto* c = reinterpret_cast<const Cell*>(b->data() + b->offset);
        cells(c, c + count_of_cells);
    }

    // The cells of a block taken from the work stack. A small block they
    // refer to is walked at once rather than pushed: a block of records has
    // each record read right after the cell that refers to it, in the order
    // of the cells, with no push and no pop. The buffer of the block that a
    // cell PREFETCH_AHEAD cells on refers to is asked for ahead of its turn:
    // the walk is bound by the memory it reads, and the address of each
    // record comes from the node table only when its cell is reached, too
    // late for the processor to read several records at once.
    [[gnu::always_inline]] void taken_cell(const Cell& c) {
        uint8_t shape = shapes[type_of(c)];
        if (shape == REFERS_TO_NOTHING) return;
        if (shape == CELLS_IN_WORD2) {
            NodeId n = c.data2;
            if (n && set_mark(n)) block_now(n);
        } else {
            cell(c);
        }
    }
    [[gnu::always_inline]] void cells_of_taken(const Cell* c, const Cell* const end) {
        if (end - c > PREFETCH_AHEAD) {
            for (const Cell* const last = end - PREFETCH_AHEAD; c < last; ++c) {
                const Cell& ahead = c[PREFETCH_AHEAD];
                if (shapes[type_of(ahead)] == CELLS_IN_WORD2) {
                    const auto* b = reinterpret_cast<const uint8_t*>(table[ahead.data2]);
                    __builtin_prefetch(b);
                    __builtin_prefetch(b + 64);
                }
                taken_cell(*c);
            }
        }
        for (; c < end; ++c) taken_cell(*c);
    }

    // A block taken from the work stack or its waiting bit: counted, and
    // its cells walked.
    [[gnu::always_inline]] void take(NodeId n) {
        uintptr_t a = table[n];
        count(a);
        const auto* b = reinterpret_cast<const SeriesBuffer*>(a);
        if (b->unit() != sizeof(Cell)) return;
        const auto* c = reinterpret_cast<const Cell*>(b->data() + b->offset);
        cells_of_taken(c, c + b->cell_count());
    }

    // Walks the cells of every pending block until none is left.
    [[gnu::always_inline]] void pending() {
        while (top != work.bottom) take(*--top);
    }
};

// Walks the blocks waiting by their bits, each with what it pushes, until
// no bit was set since the last pass. Every pass that sets a bit marks a
// block first, so the passes end. Out of line: its loop's values would
// otherwise take the registers of walk_pending's walk, which then read its
// own from the stack.
[[gnu::noinline]] void walk_waiting() {
    Walk walk;
    while (blocks_waiting) {
        blocks_waiting = false;
        uint64_t* waiting = memory::detail::waiting_bits;
        for (size_t i = 0, words = memory::mark_word_count(); i < words; ++i)
            while (uint64_t w = waiting[i]) {
                waiting[i] = w & (w - 1);
                walk.take(NodeId(i * 64 + size_t(__builtin_ctzll(w))));
                walk.pending();
            }
    }
}

// Walks every pending block: those on the work stack, then those waiting by
// their bits.
void walk_pending() {
    {
        Walk walk;
        walk.pending();
    }
    if (blocks_waiting) [[unlikely]]
        walk_waiting();
}

void mark_roots() {
    NodeId root = roots::root_block();
    if (root) mark_block(root);
    walk_pending();
    if (root_steps.symbol_table) root_steps.symbol_table();
    if (root_steps.ownership_table) root_steps.ownership_table();
    if (root_steps.map_tables) root_steps.map_tables();
    if (stack::state.block) {
        mark_node(stack::state.block);
        mark_values(stack::state.bottom, stack::state.top);
    }
    // The error in flight: its value and arguments are often the only
    // reference to what they name (the bytes of a failed decode) until a
    // handler reads them, and collections run in between.
    const ErrorInFlight& in_flight = error_in_flight();
    mark_value(in_flight.value);
    mark_values(in_flight.args, in_flight.args + in_flight.argc);
    walk_pending();
    for (auto step : {root_steps.call_stack, root_steps.global_context, root_steps.take_scratch,
                      root_steps.current_block, root_steps.lexer_states, root_steps.cell_slots}) {
        if (step) step();
        walk_pending();
    }
    for (int i = 0; i < marker_count; ++i) {
        if (markers[i]) markers[i]();
        walk_pending();
    }
    // Value guards first: a bare node guard marks its buffer only, and a
    // block it marked first would never have its cells walked (append_cell
    // guards the node of the block it grows).
    Rooted::for_each([](Cell& c) { mark_value(c); }, [](NodeId&) {});
    walk_pending();
    Rooted::for_each([](Cell&) {}, [](NodeId& n) { mark_node_if(n); });
}

// Sparse node frames that have stayed unchanged drain: no node is taken
// from them any more, so they empty and are released. (Nodes are never moved:
// C++ code holds node ids.)
void drain_sparse_node_frames() {
    constexpr uint32_t mask = (1u << (HISTORY_LENGTH + 1)) - 1;
    int64_t free_elsewhere = 0;
    for (NodeFrame* f = memory::state.node_first; f; f = f->next)
        if (has_free_node(f) && !f->release) free_elsewhere += int64_t(NODE_FRAME_SLOTS) - f->used;
    for (NodeFrame* f = memory::state.node_last; f; f = f->prev) {
        if (f->release || f == memory::state.node_first) continue;
        if ((f->history & mask) == mask && f->used < SPARSE_NODES &&
            free_elsewhere - (int64_t(NODE_FRAME_SLOTS) - f->used) > int64_t(NODE_FRAME_SLOTS)) {
            f->release = 1;
            free_elsewhere -= int64_t(NODE_FRAME_SLOTS) - f->used;
        }
    }
}

// Fixes the node slots of the buffers in [from, from + length) that have
// just been moved there.
void repoint(uint8_t* from, uint64_t length) {
    ++memory::buffers_moved;
    for (uint8_t* p = from; p < from + length;) {
        auto* b = reinterpret_cast<SeriesBuffer*>(p);
        memory::set_buffer(b->node, b);
        p += b->size + memory::BUFFER_OVERHEAD;
    }
}

uint64_t usable_room(SeriesFrame* f) {
    uint64_t room = f ? uint64_t(f->end - f->heap) : 0;
    return room <= memory::MIN_FREE_AFTER_COLLECT ? 0 : room;
}

// Slides the live buffers of one frame down. `dest` is the lowest frame
// before f that may still take buffers: runs of live buffers move into its
// free tail while they fit; a buffer too large for that room moves `dest` on,
// until it reaches f, where runs slide down to the first gap. A frame whose
// next frame emptied thus still fills from the frames after that one:
// moving only into the frame just before left such tails unused, and the
// holes added up from cycle to cycle. Dead buffers free their nodes.
// A frame in which nothing died (as many live buffers counted as it holds)
// is passed without being read when the walk would move none of its
// buffers (no earlier frame has room for them), and always in a cycle that
// allocation started: sliding a whole live heap down into a little room
// freed in an early frame (the first cycle after a `recycle`, say) cost a
// pass over every live byte, and allocation fills that room anyway (it
// takes the first frame with room). A `recycle` still packs every frame.
void compact_frame(SeriesFrame* f, SeriesFrame*& dest, bool pass_live_frames) {
    uint32_t live = f->live;
    f->live = 0;
    if (live == f->buffers) {
        if (pass_live_frames) return;
        while (dest != f && usable_room(dest) == 0) dest = dest->next;
        if (dest == f) return;
    }
    uint8_t* p = f->data();
    uint8_t* const end = f->heap;
    uint8_t* gap = nullptr;
    uint32_t stayed = 0;
    while (p < end) {
        auto* b = reinterpret_cast<SeriesBuffer*>(p);
        uint64_t len = b->size + memory::BUFFER_OVERHEAD;
        if (!memory::marked(b->node)) {
            if (b->node && (b->flags & series_flag::IN_USE)) free_dead_node(b->node);
            if (!gap) gap = p;
            p += len;
            continue;
        }
        while (dest != f && usable_room(dest) < len) dest = dest->next;
        uint64_t room = dest != f ? usable_room(dest) : UINT64_MAX;
        uint8_t* run = p;
        uint64_t run_len = 0;
        uint32_t run_count = 0;
        while (p < end) {
            auto* r = reinterpret_cast<SeriesBuffer*>(p);
            if (!memory::marked(r->node)) break;
            uint64_t rl = r->size + memory::BUFFER_OVERHEAD;
            if (run_len + rl > room) break;
            run_len += rl;
            ++run_count;
            p += rl;
        }
        if (dest != f) {
            std::memcpy(dest->heap, run, run_len);
            repoint(dest->heap, run_len);
            dest->heap += run_len;
            dest->buffers += run_count;
            if (!gap) gap = run;
        } else {
            if (gap) {
                std::memmove(gap, run, run_len);
                repoint(gap, run_len);
                gap += run_len;
            }
            stayed += run_count;
        }
    }
    if (gap) f->heap = gap;
    f->buffers = stayed;
}

// Under the stress switch the space that compaction frees is overwritten, so
// that code still reading a buffer through a stale address reads garbage
// (and fails its tests) instead of the old bytes.
constexpr uint8_t FREED_BYTE = 0xDB;

void compact_series() {
    SeriesFrame* dest = memory::state.series_first;
    bool pass_live_frames = memory::started_by_allocation();
    for (SeriesFrame* f = memory::state.series_first; f; f = f->next) {
        uint8_t* old_heap = f->heap;
        compact_frame(f, dest, pass_live_frames);
        if (memory::state.stress) memory::fill(f->heap, old_heap, FREED_BYTE);
    }
}

}  // namespace

void init() {
    stats = Stats{};
    memory::install_collector(collect_if_enabled);
}

void set_active(bool on) {
    is_active = on;
    memory::set_collector_enabled(on);
}

bool active() { return is_active; }

bool collecting() { return memory::collecting(); }

void collect_if_enabled() {
    if (is_active && !memory::collecting()) do_cycle();
}

void do_cycle() {
    memory::set_collecting(true);
    struct Done {
        ~Done() { memory::set_collecting(false); }
    } done;
    drain_sparse_node_frames();
    index_frames();
    mark_roots();
    if constexpr (debug::assertions_on)
        if (root_steps.heap_check) root_steps.heap_check();
    externals::sweep();
    if (root_steps.ownership_sweep) root_steps.ownership_sweep();
    if (root_steps.map_tables_sweep) root_steps.map_tables_sweep();
    // A replaced buffer has node 0, whose bit nothing may set: it is dead.
    memory::clear_mark(0);
    empty_frame_index();
    compact_series();
    memory::sweep_big_series(free_dead_node);
    memory::update_series_frames();  // emptied frames: kept for reuse or released
    memory::update_node_frames();
    memory::clear_marks();
    ++stats.cycles;
}

bool mark_node(NodeId node) {
    if (!memory::set_mark(node)) return false;
    count_live(memory::buffer_of(node));
    return true;
}

bool is_marked(NodeId node) { return memory::marked(node); }

void for_each_live_node(void (*fn)(NodeId node, void* data), void* data) {
    for (NodeFrame* f = memory::state.node_first; f; f = f->next)
        for (uint32_t i = 0; i < f->fresh; ++i) {
            NodeId node = f->first + i;
            if (node && memory::marked(node)) fn(node, data);
        }
}

void unmark(NodeId node) { memory::clear_mark(node); }

size_t limit_work_stack(size_t entries) {
    size_t old = work.most;
    work.most = entries;
    set_work_limit();
    return old;
}

void mark_block(NodeId node) { mark_cells_node(node); }

void mark_context(NodeId node) { mark_block(node); }

void mark_values(const Cell* first, const Cell* end) {
    Walk walk;
    walk.cells(first, end);
}

int add_root_marker(void (*marker)()) {
    // A marker that is not run lets its values be freed while in use: a
    // full table is a fault of the runtime, never a marker dropped.
    if (!marker) internal_fault();
    for (int i = 0; i < marker_count; ++i)
        if (!markers[i]) {
            markers[i] = marker;
            return i + 1;
        }
    if (marker_count == MAX_ROOT_MARKERS) internal_fault();
    markers[marker_count++] = marker;
    return marker_count;
}

void remove_root_marker(void (*marker)()) {
    for (int i = 0; i < marker_count; ++i)
        if (markers[i] == marker) {
            markers[i] = nullptr;
            while (marker_count > 0 && !markers[marker_count - 1]) --marker_count;
            return;
        }
}

}  // namespace kel::collector
