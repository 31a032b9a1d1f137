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
// The turns of a counted loop run by a loop's plan.
struct LoopTurns {
    Cell word;  // the loop word (set to each turn's number) when has_word
    bool has_word;
    int32_t k;  // the turn running, then the last turn run
    int32_t count;
    // The loop word's slot, good while memory::buffers_moved is `epoch`.
    Cell* slot = nullptr;
    uint64_t epoch = ~uint64_t(0);
};

// Whether another activation fits (execute may be called).
bool room_for_activation();

[[nodiscard]] uint32_t execute(Plan& p, const Cell& block, int32_t pc, bool set, Cell* args, LoopTurns* loop = nullptr);

// The activation of p ended: frees it when it was retired and no other
// activation runs it.
void release(Plan& p);

void note_hand_over();

// The block's plan when it has a valid one, else null (nothing is made).
Plan* valid_plan(NodeId node);

}  // namespace kel::plans
