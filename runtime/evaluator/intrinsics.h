// Intrinsics: library functions whose calls run a C++ body in place of
// their Kel body, with the Kel body's results, errors and side effects.
//
// The function values stay what the library made them (spec, body, source,
// reflection unchanged); the intrinsic is a mark in the value's more block
// (cell 3, an integer! id), so a copy of the value is the same intrinsic and
// a function made from its spec and body, or a word given another value, is
// not. A call of a marked function runs `run` after the library function's
// set-up (`run_function`); an intrinsic that meets anything its C++ does not
// follow exactly (an odd type, an owned series, a context not running)
// answers false before it has changed anything, and the Kel body runs.
//
// The Kel body is the reference the C++ must match. Where it calls out to code the caller
// gave (the block `rejoin` reduces, the body `collect` runs) or to a step that
// may fail, the C++ opens the very frames the Kel body has open there (names
// taken from the body's own words), so errors get the same Where and Stack
// and the caller's code sees the same call stack. Every block of a marked
// body carries the code barrier's flag and INTRINSIC_BODY: a write into one
// (an edit of `body-of`, a `bind` of it) turns the intrinsic off for good,
// and the edited Kel body runs from then on.
//
// `enabled` (KEL_INTRINSICS=0 in the environment turns it off) lets tests
// run the Kel bodies for comparison.
#pragma once
#include <cstdint>

#include "runtime/core/cell.h"
#include "runtime/core/types.h"
#include "runtime/evaluator/arity-cache.h"

namespace kel::intrinsics {

enum Id : int32_t {
    NONE = 0,
    REJOIN,
    SPLIT,
    COLLECT,
    KEEP,  // the function each collect call makes
    CAUSE_ERROR,
    COUNT
};

extern bool enabled;
// False once a block of that intrinsic's Kel body was written.
extern bool live[COUNT];

// The intrinsic a function value is marked with, 0 when none.
inline int32_t of(const Cell& fn) {
    const Cell& mark = interpreter::more_of(fn)[2];
    return type_of(mark) == TYPE_INTEGER ? int32_t(mark.data2) : 0;
}

// Runs what of the intrinsic needs none of the library function's set-up
// around its body (it runs no code of the caller's and sends nothing): all
// of split and keep, rejoin's common case. Answers false when `run` must
// follow, after that set-up.
bool run_plain(int32_t id, uint32_t& status);

// A call of a keep intrinsic with v, no refinement, when all it does is
// write one cell: v into room at the tail of the running collect's block.
// Answers false (nothing changed) when the call must run as any other: the
// result is then the function's. Compiled plans take it with keep's frame
// open and its argument checked, in place of the call.
bool keep_value(const Cell& v);

// Runs the intrinsic id of a library function whose frame, arguments and
// locals are in place (run_function's set-up done). Answers false when the
// Kel body must run instead (nothing was changed); else its status in
// `status` (0 with the result pushed at the argument frame, as a body's
// value, or an exit's code).
bool run(int32_t id, uint32_t& status);

// Start-up: marks the library function fn as the intrinsic id when its Kel
// body has the shape the C++ follows (else leaves it to its Kel body), and
// reads KEL_INTRINSICS.
void install(Id id, const Cell& fn);

// Marks fn as the intrinsic id and flags every block of its body.
void mark(const Cell& fn, Id id);

}  // namespace kel::intrinsics
