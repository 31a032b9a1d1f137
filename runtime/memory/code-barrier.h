// The code write barrier. A block that decoded state was taken from (a plan
// of the evaluator, the code verifier's snapshots, see
// evaluator/code-verifier.h) carries the series flag DECODED_CODE. Every
// writer into the cells of an existing block calls `code::written(node)`
// before it writes: when the flag is set it clears it and tells the owner of
// the decoded state (`on_written`: the plans made from that block are
// stale), or, with no owner installed, moves the global code generation, so
// that everything decoded before the move is stale. Either way
// `invalidations` moves. A fresh buffer never has the flag; a clone of a
// series drops it.
//
// The cost on the writers' paths is one flag test; the rest is out of line.
// Writes into a series made by the same function need no call: nothing was
// decoded from it yet.
#pragma once
#include <cstdint>

#include "runtime/memory/memory.h"

namespace kel::code {

inline constexpr uint32_t DECODED_CODE = 0x40000000;  // series flag: state was decoded from these cells
// Series flag: a block of the Kel body of an intrinsic (evaluator/intrinsics.h).
// Set with DECODED_CODE, so the first write reaches `written_flagged`, which
// clears it and tells `on_intrinsic_written`.
inline constexpr uint32_t INTRINSIC_BODY = 0x00800000;

// The code generation: everything decoded in an earlier one is stale. Moves
// at a write into a flagged block when no `on_written` is installed, and at
// `invalidate_all`.
extern uint64_t generation;
// Moves whenever anything decoded may have become stale (every write into a
// flagged block, every move of the generation): a cache of decoded state is
// good while it has not moved.
extern uint64_t invalidations;
// Told of a write into a flagged block (its node), after the flag is
// cleared, instead of the generation moving.
extern void (*on_written)(NodeId node);
// Told of a write into a block carrying INTRINSIC_BODY (its node), after
// that flag is cleared.
extern void (*on_intrinsic_written)(NodeId node);

// Told, in place of `on_written`, of a binding that changed the flagged
// blocks `nodes` only by moving words from the context `from` to `to`, both
// holding one word table (so every moved word keeps its index) and no word
// of those blocks left bound to `from`. Answers true when everything decoded
// from them was moved over to `to` as well (a plan keeps its instructions
// for a spec block that each new object of a prototype rebinds); false to
// have them written as any other write (the flags cleared, the plans stale).
extern bool (*on_rebound)(const NodeId* nodes, uint32_t count, NodeId from, NodeId to);

// Makes everything decoded so far stale.
inline void invalidate_all() {
    ++generation;
    ++invalidations;
}

// Clears the flag and moves the generation (the flag was set).
[[gnu::noinline]] void written_flagged(SeriesBuffer* buffer);

// Called before any write into the cells of the series at `node`.
inline void written(NodeId node) {
    SeriesBuffer* b = memory::buffer_of(node);
    if (b->flags & DECODED_CODE) [[unlikely]]
        written_flagged(b);
}

// The last binding of a flagged block with no nested block, to a context
// whose word table is shared (objects of one prototype, errors): the cells
// it bound. Kept by the owner of the decoded state beside it and dropped
// with it (a write into the block, the block freed), so while it is there
// the block's cells are as that binding left them, and binding the block to
// another context holding the same table binds the same cells at the same
// indexes (context::bind sets their context and tells `rebound`).
struct BindingMemo {
    static constexpr uint32_t MAX_CELLS = 32;
    NodeId context = 0;  // the context the binding bound to
    NodeId table = 0;  // its word table
    bool self = false;  // `self` was bound too
    uint32_t count = 0;
    uint32_t cells[MAX_CELLS] = {};  // indexes from the block's head
};
// The memo of the block at node (null: none), made when `make`; null when no
// owner is installed, or when memory refuses a new one.
extern BindingMemo* (*binding_memo)(NodeId node, bool make);

// The binding's write into the flagged blocks `nodes` (`on_rebound` says
// what it is): kept when the owner of the decoded state moved it over, else
// each block is written.
void rebound(const NodeId* nodes, uint32_t count, NodeId from, NodeId to);

inline bool decoded(NodeId node) { return (memory::buffer_of(node)->flags & DECODED_CODE) != 0; }
inline void mark_decoded(NodeId node) { memory::buffer_of(node)->flags |= DECODED_CODE; }

// Tests only: with false, `written` leaves the flag and the generation as
// they are, as a writer that forgot the barrier would. Answers the old state.
bool set_barrier_enabled(bool enabled);

}  // namespace kel::code
