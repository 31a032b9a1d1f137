// The deepest nesting of values the runtime reads and writes: one limit for
// every reader and every walk over nested values, so that whatever a reader
// made can be written back in the form it was read.
//
// - The readers refuse deeper nesting: the lexer (internal/too-deep), the
//   KELBIN reader (script/kb-invalid-record), the JSON reader
//   (script/parse-stack).
// - The writers and walkers follow nesting at least this deep and refuse
//   deeper with internal/too-deep: mold, form and so save and print, the
//   KELBIN and JSON writers, copy/deep (by its own work list), compare
//   (equal? and the others), binding, function bodies, compose/deep, the
//   ownership walks (the cycle guard holds one entry a level).
//
// A value of nesting n holds n levels of series: [[1]] is 2 deep. The
// limit matches the evaluator's own bound on nesting, its 12,000 call
// frames: whatever code can nest while it runs, a walk can follow. The
// walks that recurse on the machine stack use at most a few KB a level, a
// few tens of MB at the limit: Kel code runs on a thread with a 1 GiB
// stack (process.md).
#pragma once
#include <cstdint>

namespace kel {

inline constexpr int32_t MAX_NESTING = 12000;

}  // namespace kel
