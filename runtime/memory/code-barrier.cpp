// The code write barrier's slow path (code-barrier.h).
#include "runtime/memory/code-barrier.h"

namespace kel::code {

uint64_t generation = 0;
uint64_t invalidations = 0;
void (*on_written)(NodeId node) = nullptr;
void (*on_intrinsic_written)(NodeId node) = nullptr;
bool (*on_rebound)(const NodeId* nodes, uint32_t count, NodeId from, NodeId to) = nullptr;
BindingMemo* (*binding_memo)(NodeId node, bool make) = nullptr;

namespace {
// Only set_barrier_enabled changes this; while it is false, written_flagged and rebound return at
// once and every flag stays set.
bool barrier_enabled = true;
}

void written_flagged(SeriesBuffer* buffer) {
    if (!barrier_enabled) return;
    // Cleared before anyone is told, so a second write into the same block takes only the inline
    // flag test.
    buffer->flags &= ~DECODED_CODE;
    if (buffer->flags & INTRINSIC_BODY) {
        buffer->flags &= ~INTRINSIC_BODY;
        if (on_intrinsic_written) on_intrinsic_written(buffer->node);
    }
    ++invalidations;
    // With an owner installed, only that block's plans go stale; without one, the generation moves
    // and everything decoded goes stale.
    if (on_written)
        on_written(buffer->node);
    else
        ++generation;
}

void rebound(const NodeId* nodes, uint32_t count, NodeId from, NodeId to) {
    if (!barrier_enabled) return;
    // An intrinsic's body is turned off by any write into it.
    bool kept = on_rebound != nullptr;
    // One block carrying INTRINSIC_BODY sends the whole batch down the ordinary write path, so
    // that flag gets cleared and on_intrinsic_written told.
    for (uint32_t i = 0; i < count && kept; ++i)
        if (memory::buffer_of(nodes[i])->flags & INTRINSIC_BODY) kept = false;
    if (kept && on_rebound(nodes, count, from, to)) return;
    for (uint32_t i = 0; i < count; ++i) written(nodes[i]);
}

bool set_barrier_enabled(bool enabled) {
    bool old = barrier_enabled;
    barrier_enabled = enabled;
    return old;
}

}  // namespace kel::code
