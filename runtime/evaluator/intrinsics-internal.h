// What the intrinsics' C++ bodies share (intrinsics.h): the words of a Kel
// body they name frames after, and a call made as the body's code makes it.
#pragma once
#include <cstdint>

#include "runtime/core/cell.h"
#include "runtime/evaluator/call-stack.h"
#include "runtime/evaluator/interpreter-state.h"
#include "runtime/evaluator/intrinsics.h"
#include "runtime/memory/stack.h"

namespace kel::intrinsics::detail {

// A word of a Kel body, as bound there, and the value it held when the
// intrinsic was installed (what the body calls through it).
struct Named {
    Cell word{};
    Cell value{};
};

// Reads the cell at `index` of the block `code` into `out` when it is a word
// of `type` spelled exactly `spelling`; answers whether it was.
bool take_word(const Cell& code, int32_t index, uint32_t type, const char* spelling, Named& out);
// The block at `index` of `code` into `out`; answers whether it was one.
bool take_block(const Cell& code, int32_t index, Cell& out);

// Calls fn as the walker's plain call named by `name.word` does: the
// callee's slot pushed, its frame opened as code opens it, the values
// pushed as its arguments and checked against its spec, every refinement
// unused, fn run. Answers the status; on 0 the result is the stack's last
// value (the slot).
uint32_t call_as_code(const Named& name, const Cell* args, int32_t count);

// Whether the function's fingerprint is the one the table gives the
// intrinsic id; if not, the refusal is written for `refusal`.
bool fingerprint_matches(int32_t id, const Cell& fn);

// A row's place with nothing to run or check: the intrinsic declines.
inline bool declines(uint32_t&) { return false; }
// keep's check: none of its own (collect's body holds keep's).
inline bool made_by_collect(const Cell&) { return false; }

// The C++ bodies and the check of each body's shape at installation (false
// when the Kel body has not the shape the C++ follows: the intrinsic is then
// not installed), as the table names them.
#define KEL_INTRINSIC_DECLARE(id, word, library_file, cpp_file, fingerprint, install, plain, run) \
    bool install(const Cell& body);                                                               \
    bool plain(uint32_t& status);                                                                 \
    bool run(uint32_t& status);
KEL_INTRINSIC_TABLE(KEL_INTRINSIC_DECLARE)
#undef KEL_INTRINSIC_DECLARE

// Once the body is marked: its spec block, which make rebinds, unflagged.
void cause_error_marked();

// Near either stack's limit the Kel body runs: it opens frames and pushes
// cells the C++ leaves out, so it overflows where the C++ would not, and
// an overflow must come where the Kel body has it.
inline bool near_limits() {
    return stack::calls.top + 64 >= stack::calls.limit || stack::state.top + 1024 >= stack::state.limit;
}

// Whether the intrinsic id may run now: installed and not written, nothing
// traced, room on both stacks.
inline bool ready(int32_t id) {
    return enabled && id > 0 && id < COUNT && live[id] && !interpreter::state.tracing && !interpreter::state.trace &&
        !near_limits();
}

// The function's result: the stack back at its argument frame, value pushed.
inline void answer(const Cell& value) {
    stack::state.top = stack::state.arguments;
    stack::push(value);
}

}  // namespace kel::intrinsics::detail
