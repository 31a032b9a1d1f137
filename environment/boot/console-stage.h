// The C++ side of the console stage of start-up: the console's routines
// (console/routines.h) and a routine of the console script itself,
//
//   _do-code code [block!]
//       evaluates the block as a script's code: the frames it opens are
//       marked as interpreted (system/state/interpreted? is true inside)
//       and the current-block cell follows it, so an error report's Near
//       shows the script's expression, not the console's; it runs on
//       plans when the console's launch holds them off. Its value is
//       the routine's result; a return, exit or break that reaches it
//       leaves unset.

#pragma once
#include <span>

#include "environment/boot/routine-table.h"

namespace kel::library {

// `_do-code`.
std::span<const RoutineDef> console_stage_routines();

// Defines the console's routines and `_do-code`.
void install_console_routines();
// What install_console_routines sets outside the heap (console.h's
// attach_routines, the routine table).
void attach_console_routines();

}  // namespace kel::library
