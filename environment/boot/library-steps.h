// The start-up steps done in C++ at their places in the library's order
// (the "@step" entries of environment/library/boot-order): making the routines,
// installing what the runtime made (the error catalog, the global context as
// system/words), the command line, and the routines held in fields of the
// library's objects. `data` is the block of values of the entry's file, or
// null.
#pragma once

#include <string>

#include "runtime/core/cell.h"

namespace kel::library {

// Runs the named step; an unknown name is a fault of the manifest.
void run_step(const char* name, const Cell* data);

// The step that ends the part of the library the boot heap image holds
// (environment/boot/boot.h): the statements before it depend only on the
// build, the ones from it on run at every start.
inline constexpr const char* BUILT_STEP = "built";

// For a step before BUILT_STEP whose values start-up took from the boot heap
// image: sets again the C++ state the step sets (the routine table and its
// given spec blocks, the arity caches' switch). False for a step that
// cannot be taken so.
bool attach_step(const char* name);

// A new string! of the UTF-8 text, pushed on the argument stack.
Cell* push_utf8(const std::string& text);

}  // namespace kel::library
