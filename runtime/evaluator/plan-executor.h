// The plan executor's entry, and the plan table's services it uses
// (plans.cpp): a plan stays alive while an activation runs it, even when
// the table replaced or dropped it meanwhile.
#pragma once
#include <cstdint>

#include "runtime/core/cell.h"
#include "runtime/evaluator/plan-code.h"

namespace kel::plans {

// Runs the plan's block from pc with the activation's base at the stack's
// top; args is the argument frame of the plan's function context. Answers
// the status; the block's value is where the walker's would be.
// The turns of a loop run by a loop's plan: a counted loop's, or those of
// a while, until, forever or foreach loop (a plan of compile_turns).
struct LoopTurns {
    Cell word;  // the loop word (set to each turn's number or value) when has_word
    bool has_word;
    int32_t k;  // the turn running, then the last turn run (a counted loop)
    int32_t count;
    // The loop word's slot, good while memory::buffers_moved is `epoch`.
    Cell* slot = nullptr;
    uint64_t epoch = ~uint64_t(0);
    // The part of the turn running (TurnsPart), and where the turn goes on
    // after the walker finished that part's block in a hand-over.
    uint8_t part = PART_BODY;
    int32_t after = 0;
    // foreach over a series whose values are no cells: the native's step
    // (the loop frame's arguments at f), false when no value is left.
    bool (*step)(Cell* f) = nullptr;
};

// Whether another activation fits (execute may be called).
bool room_for_activation();

[[nodiscard]] uint32_t execute(Plan& p, const Cell& block, int32_t pc, bool set, Cell* args, LoopTurns* loop = nullptr);

// The activation of p ended: frees it when it was retired and no other
// activation runs it.
inline void release(Plan& p) {
    if (--p.active == 0 && p.retired) [[unlikely]]
        delete &p;
}

void note_hand_over();

// The block's plan when it has a valid one, else null (nothing is made).
Plan* valid_plan(NodeId node);
// The plan of the block at node as the body of a function a plan calls:
// the valid one, else one made (from the body's second run, as any block's),
// one expression the walker would take inline included; null when the
// walker is to run it, with `final` false when only this time (the first
// run).
Plan* callee_body_plan(NodeId node, bool& final);

// Writes every pending frame record from index `from` up
// (stack::detail::write_pending).
void write_pending_frames(uint32_t from);

}  // namespace kel::plans
