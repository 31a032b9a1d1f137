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
// The C++ follows one Kel body, and the bodies of the library functions it
// copies in place of calling them (rejoin's test of `empty?`): the table
// below keeps their fingerprint, and start-up leaves a function whose spec
// or body, or the spec or body of a function it copies, has another to its
// Kel body. A write into any of those bodies turns the intrinsic off.
//
// `enabled` (KEL_INTRINSICS=0 in the environment turns it off) lets tests
// run the Kel bodies for comparison.
#pragma once
#include <cstdint>

#include "runtime/core/cell.h"
#include "runtime/core/types.h"
#include "runtime/evaluator/arity-cache.h"

namespace kel::intrinsics {

// The intrinsics, a row each; every list of them (the ids, the C++ bodies'
// declarations, the dispatch, the start-up step) is made from this table.
// A row: the id; the library word holding the function (none for keep,
// which each collect call makes); the library file of its Kel body and the
// file of its C++ body; the library functions its body calls whose
// behaviour the C++ copies in place of the call (their words, as the body
// spells them, apart by spaces); the fingerprint of the Kel spec and body
// the C++ follows with those of the functions it copies (see `fingerprint`;
// keep's is collect's); the start-up check of the body's shape; the C++ run
// before the library function's set-up (`run_plain`) and the one run after
// it (`run`). `declines` stands where a row has none.
//
// A fingerprint that no longer matches the library's body, or the body of
// a function the C++ copies, leaves that function to its Kel body
// (`refusal` says why). After changing such a body, bring the C++ in line
// and set the fingerprint given by `refusal` (test-evaluator's
// Intrinsics.TheBodiesAreTheOnesTheCppFollows prints it).
#define KEL_INTRINSIC_TABLE(X)                                                                                        \
    X(REJOIN, "rejoin", "environment/library/utilities.kel", "runtime/evaluator/intrinsics-text.cpp", "empty? first", \
      0xac2102ab2f52b658ull, install_rejoin, rejoin_plain, rejoin)                                                    \
    X(SPLIT, "split", "environment/library/split.kel", "runtime/evaluator/intrinsics-text.cpp", "empty?",             \
      0xe72914f16170ff79ull, install_split, split, declines)                                                          \
    X(COLLECT, "collect", "environment/library/collect.kel", "runtime/evaluator/intrinsics-collect.cpp", "",          \
      0x6d35311f08ce9d24ull, install_collect, declines, collect)                                                      \
    X(KEEP, nullptr, "environment/library/collect.kel", "runtime/evaluator/intrinsics-collect.cpp", "", 0,            \
      made_by_collect, keep, declines)                                                                                \
    X(CAUSE_ERROR, "cause-error", "environment/library/errors.kel", "runtime/evaluator/intrinsics-errors.cpp", "",    \
      0x5f35a38795e74a64ull, install_cause_error, declines, cause_error)                                              \
    X(INPUT, "input", "console/console-input.kel", "runtime/evaluator/intrinsics-input.cpp", "",                      \
      0x1379882bfc9d5425ull, install_input, declines, input)

#define KEL_INTRINSIC_ID(id, ...) id,
enum Id : int32_t { NONE = 0, KEL_INTRINSIC_TABLE(KEL_INTRINSIC_ID) COUNT };
#undef KEL_INTRINSIC_ID

// What the table says of an intrinsic, indexed by its id.
struct Row {
    const char* word;  // nullptr for keep
    const char* library_file;
    const char* cpp_file;
    const char* copies;  // the words of the functions whose behaviour the C++ copies ("" for none)
    uint64_t fingerprint;
};
extern const Row rows[COUNT];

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
// spec and body have the fingerprint the table gives and its body the shape
// the C++ follows (else leaves it to its Kel body, `refusal` saying why for
// a fingerprint), and reads KEL_INTRINSICS.
void install(Id id, const Cell& fn);

// The start-up step: install for each row with a library word, the
// function found by `global` (the word's global value).
void install_all(Cell (*global)(const char* word));

// The fingerprint the table keeps for the intrinsic id, of the function fn:
// a 64-bit FNV-1a hash of fn's Kel spec and body, then of each function
// the row says the C++ copies (its word, and the spec and body of the
// function that word holds where fn's body first reads it), their values,
// nested blocks, parens and paths included, each word by its type and
// spelling (not its binding), each string by its characters, each number by
// its value; the specs' help texts are left out.
uint64_t fingerprint(int32_t id, const Cell& fn);

// Why the intrinsic id was not installed when its body's fingerprint
// differed (naming the word, both files and the fingerprint to set), or
// an empty text.
const char* refusal(int32_t id);

// Marks fn as the intrinsic id and flags every block of its body.
void mark(const Cell& fn, Id id);

}  // namespace kel::intrinsics
