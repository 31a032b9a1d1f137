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

// The functions the row of id says its C++ copies (`Row::copies`), in the
// row's order: each word as fn's body first spells it (nested blocks
// included) and the value it holds there; a word the body never spells is
// none. Answers how many were written to `out` (at most MAX_COPIED).
inline constexpr int32_t MAX_COPIED = 4;
int32_t copied(int32_t id, const Cell& fn, Named (&out)[MAX_COPIED]);

// A row's place with nothing to run or check: the intrinsic declines.
inline bool declines(uint32_t&) { return false; }
// keep's check: none of its own (collect's body holds keep's).
inline bool made_by_collect(const Cell&) { return false; }

// The C++ bodies and the check of each body's shape at installation (false
// when the Kel body has not the shape the C++ follows: the intrinsic is then
// not installed), as the table names them.
#define KEL_INTRINSIC_DECLARE(id, word, library_file, cpp_file, copies, fingerprint, install, plain, run) \
    bool install(const Cell& body);                                                                       \
    bool plain(uint32_t& status);                                                                         \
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

// The global datatype and typeset words a Kel body reads, with the values
// they had at installation. The library's insulation leaves such words
// global, so a script that gives one another value changes what the Kel
// body makes (collect's `make block! 16`, split's `make string! 0`, a
// parse rule's `any-string!`): while any differs, the Kel body runs.
struct Watched {
    Cell word{};
    Cell value{};
};
inline constexpr int32_t MAX_WATCHED = 8;
extern Watched watched[COUNT][MAX_WATCHED];
extern int32_t watched_count[COUNT];

inline bool words_as_installed(int32_t id) {
    for (int32_t i = 0; i < watched_count[id]; ++i) {
        const Watched& w = watched[id][i];
        const Cell* now = interpreter::peek(w.word);
        if (!now || type_of(*now) != type_of(w.value) || now->data1 != w.value.data1 || now->data2 != w.value.data2 ||
            now->data3 != w.value.data3)
            return false;
    }
    return true;
}

// Whether the intrinsic id may run now: installed and not written, nothing
// traced, room on both stacks, the body's global datatype words as they were.
inline bool ready(int32_t id) {
    return enabled && id > 0 && id < COUNT && live[id] && !interpreter::state.tracing && !interpreter::state.trace &&
        !near_limits() && words_as_installed(id);
}

// The function's result: the stack back at its argument frame, value pushed.
inline void answer(const Cell& value) {
    stack::state.top = stack::state.arguments;
    stack::push(value);
}

// The argument frame the Kel body's code has while a C++ body runs: the
// block evaluation opens it at the stack's top, above the function's
// arguments and locals, and the frames of the body's calls save it. The C++
// opens the frames of those calls in it too, so the caller's code that runs
// inside them sees the same call stack, argument indexes included
// (collect-calls). `function` is the library function's own frame, where
// its arguments are and its result goes.
class BodyScope {
public:
    BodyScope() : function(stack::state.arguments) { stack::state.arguments = stack::state.top; }
    ~BodyScope() { stack::state.arguments = function; }
    BodyScope(const BodyScope&) = delete;
    BodyScope& operator=(const BodyScope&) = delete;

    // The function's result, as `answer` gives it.
    void answer(const Cell& value) {
        stack::state.arguments = function;
        detail::answer(value);
    }

    Cell* const function;
};

}  // namespace kel::intrinsics::detail
