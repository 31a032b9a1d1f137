// print, prin, reduce and compose.
//
// print and prin reduce a block into the print buffer, one block made at
// start-up that nested prints share: each call appends after what the
// outer calls left in it and clears only its own part, on every road, so
// a print inside a printed block writes its own line and leaves the outer
// values intact. The text leaves through the output hooks.
//
// reduce and compose keep their source and their target on the argument
// stack while the code they evaluate runs; their positions are re-read
// after every evaluation, so code that changes either block is seen as it
// is then.
#pragma once
#include "runtime/evaluator/natives.h"

namespace kel::natives::print {

// Makes the print buffer (once) and stores print, prin, reduce and compose
// at their indexes of the table.
void register_natives(Entry* table);

// Whether the last print or prin ended its output with a line break (false
// before any output).
bool last_lf();

// For the evaluator's plans, which run `reduce` of a literal block inline
// with the native's stack layout: the native's callee at slot, its frame
// (`call_frame`) holding the block at slot + 1, the source block at slot + 2,
// the new target at slot + 3 and, in the `<body>` frame (`body_frame`), the
// values from slot + 4.
//
// The rest of the reduce from the code's position index with `pending`
// values pushed, to the call's end: the result in the slot.
[[nodiscard]] uint32_t resume_reduce(Cell* slot, NodeId node, int32_t& index, int32_t pending, uint32_t call_frame,
                                     uint32_t body_frame);
// All `count` values were made: their new-line markers cleared, they go to
// the target's tail (the frames are the caller's to close).
void reduce_end(Cell* slot, int32_t count);

// The same for `compose` of a literal block (no refinement): the source at
// slot + 2, the new target at slot + 3, each paren's value made at slot + 4
// in the native's frame (`call_frame`, no frame of its own).
//
// The rest of the compose after the paren at index - 1 made its value (the
// stack's last, at slot + 4), to the call's end: the result in the slot.
[[nodiscard]] uint32_t resume_compose(Cell* slot, int32_t& index, uint32_t call_frame);
// The cells from..to of the source (at node) added to the target as they
// are.
void compose_cells(Cell* slot, NodeId node, int32_t from, int32_t to);
// The paren's value at slot + 4 added to the target as compose adds it.
void compose_value(Cell* slot);

}  // namespace kel::natives::print
