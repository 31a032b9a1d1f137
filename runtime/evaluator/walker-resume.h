// Entry points into the middle of the walker's own steps, for the plan
// executor's hand-over (plan-executor.cpp): when a plan cannot go on (a guard
// failed, or code was written or tracing came on during a call out), the
// walker finishes every construct the plan had open, innermost first, at the
// positions the walker would be at, over the cells as they are now.
//
// Each entry expects the walker's state as it would stand at that point:
// the argument stack's top and argument frame, the current-block cell, and
// the call frames of the constructs still open (the hand-over writes them
// before it starts). Each answers a status like the walker's own steps.
#pragma once
#include <cstdint>

#include "runtime/core/cell.h"

namespace kel::interpreter {

// The infix look-ahead after the value at `start` (top = start + 1), from
// position i of the block at `node`.
[[nodiscard]] uint32_t resume_infix(NodeId node, int32_t& i, Cell* start);

// The rest of a block evaluation from position index: its expressions run
// with the argument frame at `start`, then the block ends as the walker's
// does (the value copied into caller[0] with set, else left at start), the
// argument frame goes back to `caller` and the current-block cell to
// `saved`. `block` is the block's cell. Library code (`system`) leaves the
// current-block cell alone.
[[nodiscard]] uint32_t resume_block(const Cell& block, int32_t& index, Cell* start, Cell* caller, bool set,
                                    const Cell& saved, bool system = false);

// The rest of a plain call of the callee pushed at `slot` (its frame, index
// `frame`, open, named by `name`): argument e - 1 (when e > 0) was just
// pushed and is checked, arguments e on are fetched from the code at
// index, the callee runs and its result moves into the slot.
[[nodiscard]] uint32_t resume_call(Cell* slot, const Cell& name, NodeId node, int32_t& index, int32_t e,
                                   uint32_t frame);

// A call through a path: the walk's record (PATH_RECORD cells at `start`,
// path_call_record) and the callee's slot above it, its frame (index
// `frame`, open, named by `name`) holding what the call made so far. Its
// arguments count as one sequence, from 0: those before the callee's first
// refinement, then for each refinement the path names (its words after the
// callee's element `at`) the refinement and its arguments. Item `item` - 1
// (an argument) was just pushed and is checked (and a refinement's placed);
// the items from `item` on are made from the code at index, then the callee
// runs and its result moves to `start`.
[[nodiscard]] uint32_t resume_path_call(Cell* start, const Cell& name, const Cell& path, int32_t at, NodeId node,
                                        int32_t& index, int32_t item, uint32_t frame);

// The cells the path walk keeps under a call it makes (eval_path).
inline constexpr int32_t PATH_RECORD = 6;

// The walk's record as eval_path has it when it calls the callee met at
// the path's element `at`: the path, and for a method (its object at
// holder) the method, its object and its element.
void path_call_record(Cell* w, const Cell& path, const Cell* holder, const Cell& callee, int32_t at);

// Whether the path reaches a method at its element `at` through fields of
// plain objects, read as eval_path reads them (nothing runs): the callee
// and the object holding it.
bool path_method(const Cell& path, int32_t at, Cell* callee, Cell* holder);

// Pushes the locals of the callee whose frame is open and whose arguments
// and refinements are all pushed, then runs it with the refinements given
// (a native's or action's argument offsets), as a call from a path does.
[[nodiscard]] uint32_t run_refined(const Cell& fn, int32_t* refinements);

// The rest of a plain call of `if` or `either` pushed at `slot` (frame
// `frame` open) after its condition was pushed: the condition's check, the
// branch or the native's call, and the result into the slot.
[[nodiscard]] uint32_t resume_conditional(Cell* slot, const Cell& name, NodeId node, int32_t& index, uint32_t frame);

// Runs the callee whose frame is open and whose arguments up to its first
// refinement are pushed, as the plain call does: every refinement unused
// (a function's and a routine's cells pushed), a function's locals pushed
// and its body run with its flags (a library function as library code, a
// traced one traced).
[[nodiscard]] uint32_t run_after_arguments(const Cell& fn);

// Runs the function! whose frame is open and whose arguments and locals
// are pushed, untraced, as the plain call does for a function without trace
// flags while nothing is traced. Return and exit end here.
[[nodiscard]] uint32_t run_function_untraced(const Cell& fn);

// A function body's status: return and exit end the function here (its
// result pushed at its argument frame); other codes pass on.
[[nodiscard]] uint32_t function_exit(uint32_t status);

// Runs the native, action or routine whose frame is open and whose
// arguments are pushed, every refinement unused, as the plain call does.
[[nodiscard]] uint32_t run_callee_plain(const Cell& fn);

// Raises script/expect-arg for argument k of the call of fn named by name
// holding value, on the status road: answers thrown::ERROR.
[[nodiscard]] uint32_t raise_argument_type(const Cell& fn, const Cell& name, const Cell& value, int32_t k);

}  // namespace kel::interpreter
