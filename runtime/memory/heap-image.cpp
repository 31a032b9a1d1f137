#include "runtime/memory/heap-image.h"

#include <algorithm>
#include <cstring>
#include <vector>

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

#include "runtime/checksum/crc32c.h"
#include "runtime/core/fire.h"
#include "runtime/core/system.h"
#include "runtime/memory/collector.h"
#include "runtime/memory/frames.h"
#include "runtime/platform/executable-bytes.h"

namespace kel::heap_image {

namespace {

using memory::state;

constexpr char MAGIC[8] = {'K', 'E', 'L', 'H', 'E', 'A', 'P', '1'};

// The image's layout: the lead, then per node frame (in list order, each
// with the range of the node table it covers) its record and one
// 32-bit slot per slot handed out (the next free slot's id for a free slot,
// 0 for a slot in use: the walk over the frames points those), per series
// frame its record and its bytes, per fixed series its record and its data
// up to its tail, then the extra bytes. Every part is a multiple of 16
// bytes long, so the frames' bytes are copied from 16-byte aligned places.
//
// Two kinds of check cover every byte. Each series frame's record holds the
// split CRC-32C of the frame's bytes (checksum::crc32c_split), checked on
// the copy in the frame, where the bytes lie in cache after the kernel's
// copy; the lead holds the CRC-32C of all the rest (the lead itself with
// `check` zero, the records, the node slots, the fixed series' data, the
// extra bytes and the padding), in image order.
struct Lead {
    char magic[8];
    uint64_t size;  // the whole image
    Fingerprint start;
    uint32_t node_frames;
    NodeId active_node_frame;  // the first node id of the active node frame
    uint32_t series_frames;
    uint32_t fixed;
    uint64_t live;
    uint64_t budget;
    uint64_t extra;
    uint32_t check;
    uint32_t pad;
};

struct NodeFrameRecord {
    NodeId first;
    NodeId free;
    uint32_t fresh;
    int32_t used;
    int32_t previous_used;
    uint32_t history;
    uint32_t release;
    uint32_t pad;
};

struct SeriesFrameRecord {
    uint64_t used;
    uint32_t check;  // of the frame's `used` bytes
    uint32_t pad;
};

struct FixedRecord {
    NodeId node;
    uint32_t flags;
    uint64_t size;
    uint64_t offset;
    uint64_t tail;
};

static_assert(sizeof(Lead) % 16 == 0 && sizeof(NodeFrameRecord) % 16 == 0 && sizeof(SeriesFrameRecord) % 16 == 0 &&
              sizeof(FixedRecord) % 16 == 0);

uint64_t round16(uint64_t n) { return (n + 15) & ~uint64_t(15); }

void put(std::vector<uint8_t>& out, const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    out.insert(out.end(), b, b + n);
    out.resize(round16(out.size()), 0);
}

// Reads the image part by part, each bounded by the bytes left.
struct Cursor {
    const uint8_t* at;
    const uint8_t* end;
    const uint8_t* take(uint64_t n) {
        if (uint64_t(end - at) < n) return nullptr;
        const uint8_t* p = at;
        at += std::min<uint64_t>(round16(n), uint64_t(end - at));
        return p;
    }
    template <class T>
    bool read(T* out) {
        const uint8_t* p = take(sizeof(T));
        if (!p) return false;
        std::memcpy(out, p, sizeof(T));
        return true;
    }
};

// The lead's check: the CRC-32C of the image's bytes but the series
// frames' bytes, which `skip` names in image order; the lead is read with
// `check` zero.
class RecordsCheck {
public:
    explicit RecordsCheck(const uint8_t* image) : done_(image + sizeof(Lead)) {
        Lead lead;
        std::memcpy(&lead, image, sizeof lead);
        lead.check = 0;
        crc_ = checksum::crc32c({reinterpret_cast<const uint8_t*>(&lead), sizeof lead});
    }
    void skip(const uint8_t* from, uint64_t n) {
        crc_ = checksum::crc32c({done_, size_t(from - done_)}, crc_);
        done_ = from + n;
    }
    uint32_t finish(const uint8_t* end) {
        skip(end, 0);
        return crc_;
    }

private:
    const uint8_t* done_;
    uint32_t crc_;
};

uint32_t count_node_frames() {
    uint32_t n = 0;
    for (NodeFrame* f = state.node_first; f; f = f->next) ++n;
    return n;
}

uint32_t count_series_frames() {
    uint32_t n = 0;
    for (SeriesFrame* f = state.series_first; f; f = f->next) ++n;
    return n;
}

// The image's 32-bit node slots into the node table's entries, zero
// extended: four a turn with SSE2 (some 30,000 slots at every start).
void widen_slots(const uint8_t* slots, uintptr_t* table, uint32_t n) {
    static_assert(sizeof(uintptr_t) == sizeof(uint64_t));
    uint32_t k = 0;
#if defined(__x86_64__)
    const __m128i zero = _mm_setzero_si128();
    for (; k + 4 <= n; k += 4) {
        __m128i four = _mm_loadu_si128(reinterpret_cast<const __m128i*>(slots + uint64_t(k) * sizeof(uint32_t)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(table + k), _mm_unpacklo_epi32(four, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(table + k + 2), _mm_unpackhi_epi32(four, zero));
    }
#endif
    for (; k < n; ++k) {
        uint32_t link;
        std::memcpy(&link, slots + uint64_t(k) * sizeof link, sizeof link);
        table[k] = link;
    }
}

bool skipped(NodeId node, std::span<const NodeId> skip) {
    return std::find(skip.begin(), skip.end(), node) != skip.end();
}

// See treat_as.
bool equivalent_set = false;
Fingerprint equivalent_later, equivalent_earlier;

}  // namespace

void treat_as(const Fingerprint& later, const Fingerprint& earlier) {
    equivalent_set = true;
    equivalent_later = later;
    equivalent_earlier = earlier;
}

Fingerprint fingerprint() {
    Fingerprint p;
    p.node_frames = count_node_frames();
    for (NodeFrame* f = state.node_first; f; f = f->next) p.nodes_taken += f->fresh;
    p.series_frames = count_series_frames();
    for (SeriesFrame* f = state.series_first; f; f = f->next) p.series_bytes += uint64_t(f->heap - f->data());
    size_t n = 0;
    const NodeId* fixed = memory::fixed_series(&n);
    p.fixed_count = uint32_t(n);
    for (size_t i = 0; i < n; ++i) p.fixed_nodes += uint64_t(fixed[i]) * (i + 1);
    return p;
}

std::vector<uint8_t> write(const Fingerprint& start, std::span<const NodeId> skip, std::span<const uint8_t> extra) {
    collector::do_cycle();
    if (state.big_first) fire(ErrorId::internal_not_done);
    size_t fixed_count = 0;
    const NodeId* fixed = memory::fixed_series(&fixed_count);
    if (fixed_count != start.fixed_count) fire(ErrorId::internal_not_done);

    std::vector<uint8_t> out(sizeof(Lead), 0);
    Lead lead{};
    std::memcpy(lead.magic, MAGIC, sizeof MAGIC);
    lead.start = start;
    lead.node_frames = count_node_frames();
    lead.active_node_frame = state.node_active ? state.node_active->first : 0;
    lead.live = state.live;
    lead.budget = state.budget;
    lead.extra = extra.size();
    for (NodeFrame* f = state.node_first; f; f = f->next) {
        NodeFrameRecord r{f->first, f->free, f->fresh, f->used, f->previous_used, f->history, f->release, 0};
        put(out, &r, sizeof r);
        // The free slots are the ones on the frame's free list; each holds
        // the next one's id.
        std::vector<uint32_t> slots(f->fresh, 0);
        for (NodeId n = f->free; n; n = NodeId(memory::detail::node_table[n]))
            slots[n - f->first] = uint32_t(memory::detail::node_table[n]);
        put(out, slots.data(), slots.size() * sizeof(uint32_t));
    }
    std::vector<std::pair<size_t, uint64_t>> frame_bytes;  // where each frame's bytes lie in the image
    for (SeriesFrame* f = state.series_first; f; f = f->next) {
        uint64_t used = uint64_t(f->heap - f->data());
        if (used == 0) continue;
        SeriesFrameRecord r{used, checksum::crc32c_split({f->data(), size_t(used)}), 0};
        put(out, &r, sizeof r);
        frame_bytes.emplace_back(out.size(), used);
        put(out, f->data(), used);
        ++lead.series_frames;
    }
    for (size_t i = 0; i < fixed_count; ++i) {
        if (skipped(fixed[i], skip)) continue;
        SeriesBuffer* b = memory::buffer_of(fixed[i]);
        FixedRecord r{fixed[i], b->flags, b->size, b->offset, b->tail};
        put(out, &r, sizeof r);
        put(out, b->data(), b->tail);
        ++lead.fixed;
    }
    put(out, extra.data(), extra.size());
    lead.size = out.size();
    std::memcpy(out.data(), &lead, sizeof lead);
    RecordsCheck check(out.data());
    for (auto [at, used] : frame_bytes) check.skip(out.data() + at, used);
    lead.check = check.finish(out.data() + out.size());
    std::memcpy(out.data(), &lead, sizeof lead);
    return out;
}

Restored restore(const uint8_t* image, size_t size, std::span<const uint8_t>* extra) {
    Cursor in{image, image + size};
    Lead lead;
    if (!in.read(&lead) || std::memcmp(lead.magic, MAGIC, sizeof MAGIC) != 0 || lead.size != size)
        return Restored::damaged;

    // The image whole: every part within its bounds and the lead's check
    // right, before anything it holds is looked at.
    const uint8_t* parts = in.at;
    RecordsCheck check(image);
    for (uint32_t i = 0; i < lead.node_frames; ++i) {
        NodeFrameRecord r;
        if (!in.read(&r) || !in.take(uint64_t(r.fresh) * sizeof(uint32_t))) return Restored::damaged;
    }
    for (uint32_t i = 0; i < lead.series_frames; ++i) {
        SeriesFrameRecord r;
        // A frame may be filled to its last byte: compaction moves a run of
        // buffers into a free tail they fit exactly.
        if (!in.read(&r) || r.used > memory::MAX_SERIES_FRAME) return Restored::damaged;
        const uint8_t* bytes = in.take(r.used);
        if (!bytes) return Restored::damaged;
        check.skip(bytes, r.used);
    }
    for (uint32_t i = 0; i < lead.fixed; ++i) {
        FixedRecord r;
        if (!in.read(&r) || !in.take(r.tail)) return Restored::damaged;
    }
    const uint8_t* extra_at = in.take(lead.extra);
    if (!extra_at || in.at != in.end || check.finish(in.end) != lead.check) return Restored::damaged;

    // The heap it fits: the fingerprint, and each node frame of the image
    // one of the heap's or over a range no frame holds, every frame of the
    // heap in the image, each fixed series one of the heap's.
    Fingerprint now = fingerprint();
    if (equivalent_set && now == equivalent_later) now = equivalent_earlier;
    if (!(lead.start == now) || memory::collecting()) return Restored::other_heap;
    in.at = parts;
    uint32_t present = 0;
    for (uint32_t i = 0; i < lead.node_frames; ++i) {
        NodeFrameRecord r;
        in.read(&r);
        in.take(uint64_t(r.fresh) * sizeof(uint32_t));
        if (r.first == 0 || (r.first - 1) % NODE_FRAME_SLOTS != 0 || r.fresh > NODE_FRAME_SLOTS)
            return Restored::other_heap;
        if (NodeFrame* f = memory::frame_of(r.first)) present += f->first == r.first;
    }
    if (present != count_node_frames()) return Restored::other_heap;
    for (uint32_t i = 0; i < lead.series_frames; ++i) {
        SeriesFrameRecord r;
        in.read(&r);
        in.take(r.used);
    }
    size_t fixed_count = 0;
    const NodeId* fixed = memory::fixed_series(&fixed_count);
    for (uint32_t i = 0; i < lead.fixed; ++i) {
        FixedRecord r;
        in.read(&r);
        in.take(r.tail);
        if (std::find(fixed, fixed + fixed_count, r.node) == fixed + fixed_count) return Restored::other_heap;
        SeriesBuffer* b = memory::buffer_of(r.node);
        if (r.size != b->size || r.tail > r.size || r.offset > r.tail) return Restored::other_heap;
    }
    in.at = parts;

    // The fixed series keep their buffers (heap blocks of this process).
    std::vector<SeriesBuffer*> fixed_buffers(fixed_count);
    for (size_t i = 0; i < fixed_count; ++i) fixed_buffers[i] = memory::buffer_of(fixed[i]);

    // Node frames: the heap's own, and new ones over the ranges they held.
    for (uint32_t i = 0; i < lead.node_frames; ++i) {
        NodeFrameRecord r;
        in.read(&r);
        NodeFrame* f = memory::frame_of(r.first);
        if (!f) f = memory::new_node_frame_at(r.first);
        if (!f) internal_fault();
        const uint8_t* slots = in.take(uint64_t(r.fresh) * sizeof(uint32_t));
        widen_slots(slots, memory::detail::node_table + f->first, r.fresh);
        f->free = r.free;
        f->fresh = r.fresh;
        f->used = r.used;
        f->previous_used = r.previous_used;
        f->history = r.history;
        f->release = r.release;
    }
    NodeFrame* active = lead.active_node_frame ? memory::frame_of(lead.active_node_frame) : nullptr;
    state.node_active = active ? active : state.node_first;

    // Series frames: the bytes of each go into the smallest frame of this
    // process that holds them, else into a new one; every buffer's node is
    // pointed at it.
    // An image embedded in the executable is read from its file (see
    // executable-bytes.h); any other is copied.
    platform::ExecutableFile executable;
    std::vector<SeriesFrame*> spare;
    for (SeriesFrame* f = state.series_first; f; f = f->next) {
        f->heap = f->data();
        f->buffers = 0;
        spare.push_back(f);
    }
    SeriesFrame* last = nullptr;
    for (uint32_t i = 0; i < lead.series_frames; ++i) {
        SeriesFrameRecord r;
        in.read(&r);
        const uint8_t* bytes = in.take(r.used);
        auto room = [&](SeriesFrame* f) { return uint64_t(f->end - f->data()); };
        auto best = spare.end();
        for (auto it = spare.begin(); it != spare.end(); ++it)
            if (room(*it) >= r.used && (best == spare.end() || room(*it) < room(*best))) best = it;
        SeriesFrame* frame;
        if (best != spare.end()) {
            frame = *best;
            spare.erase(best);
        } else {
            state.next_series_size = memory::MAX_SERIES_FRAME;
            frame = memory::new_series_frame();
        }
        if (!executable.read(bytes, r.used, frame->data())) std::memcpy(frame->data(), bytes, r.used);
        // The bytes are checked where they now lie, before the walk follows
        // their sizes and node ids.
        if (checksum::crc32c_split({frame->data(), size_t(r.used)}) != r.check) return Restored::damaged;
        frame->heap = frame->data() + r.used;
        for (uint8_t* p = frame->data(); p < frame->heap;) {
            auto* b = reinterpret_cast<SeriesBuffer*>(p);
            if ((b->flags & series_flag::IN_USE) && b->node) memory::set_buffer(b->node, b);
            p += memory::BUFFER_OVERHEAD + b->size;
            ++frame->buffers;
        }
        last = frame;
    }
    state.series_active = last ? last : state.series_first;

    for (size_t i = 0; i < fixed_count; ++i) memory::set_buffer(fixed[i], fixed_buffers[i]);
    for (uint32_t i = 0; i < lead.fixed; ++i) {
        FixedRecord r;
        in.read(&r);
        const uint8_t* data = in.take(r.tail);
        SeriesBuffer* b = memory::buffer_of(r.node);
        std::memcpy(b->data(), data, r.tail);
        b->flags = r.flags;
        b->offset = r.offset;
        b->tail = r.tail;
    }
    state.live = lead.live;
    state.budget = lead.budget;
    state.allocated = 0;
    ++memory::buffers_moved;
    *extra = std::span<const uint8_t>(extra_at, lead.extra);
    return Restored::done;
}

}  // namespace kel::heap_image
