// The C++ body of input (intrinsics.h).
//
// input's Kel body:
//     either _input-redirected? [_read-line] [ask ""]
// `_input-redirected?` is called in its frame first; it only answers
// whether standard input is redirected and changes nothing, so when it
// answers anything but true the intrinsic declines and the Kel body runs
// (asking the terminal's line editor, never a hot path). On redirected
// input `_read-line` is called in its frame inside either's, with either's
// two blocks on the stack as either holds them while its branch runs, so an
// error it raises (a line too long, a halt) has the Kel body's Where and
// Stack and the stack's limit comes where it would.
#include "runtime/datatypes/logic.h"
#include "runtime/evaluator/callee-frame.h"
#include "runtime/evaluator/intrinsics-internal.h"
#include "runtime/evaluator/walker-resume.h"
#include "runtime/memory/stack.h"

namespace kel::intrinsics::detail {

namespace {

struct InputNames {
    Named either, redirected, read_line;
    Cell redirected_branch{}, terminal_branch{};
} in;

bool block_of_length(const Cell& block, int64_t length) {
    return block.data1 == 0 && int64_t(memory::buffer_of(cell_node(block))->cell_count()) == length;
}

// A routine of no arguments, called as code calls it: its slot and frame,
// then its run (`call_as_code` without the arguments' checks).
uint32_t call_routine(const Named& name) {
    interpreter::CalleeFrame call(name.value, TYPE_ROUTINE, name.word, interpreter::Opener::CODE);
    if (uint32_t s = interpreter::run_after_arguments(name.value)) return s;
    call.finish();
    return 0;
}

bool no_arguments(const Named& routine) {
    return type_of(routine.value) == TYPE_ROUTINE && interpreter::argument_count(routine.value) == 0;
}

}  // namespace

bool install_input(const Cell& body) {
    return block_of_length(body, 4) && take_word(body, 0, TYPE_WORD, "either", in.either) &&
        take_word(body, 1, TYPE_WORD, "_input-redirected?", in.redirected) &&
        take_block(body, 2, in.redirected_branch) && block_of_length(in.redirected_branch, 1) &&
        take_word(in.redirected_branch, 0, TYPE_WORD, "_read-line", in.read_line) &&
        take_block(body, 3, in.terminal_branch) && type_of(in.either.value) == TYPE_NATIVE &&
        no_arguments(in.redirected) && no_arguments(in.read_line);
}

bool input(uint32_t& status) {
    BodyScope scope;
    Cell* top = stack::state.top;
    if ((status = call_routine(in.redirected))) return true;
    Cell redirected = stack::state.top[-1];
    stack::state.top = top;
    if (type_of(redirected) != TYPE_LOGIC || !logic::get(redirected)) return false;
    Cell line;
    {
        interpreter::CalleeFrame either_call(in.either.value, TYPE_NATIVE, in.either.word, interpreter::Opener::CODE);
        stack::push(in.redirected_branch);
        stack::push(in.terminal_branch);
        {
            BodyScope branch;  // the branch's block evaluation
            if ((status = call_routine(in.read_line))) return true;
            line = stack::state.top[-1];
        }
        either_call.take();
    }
    scope.answer(line);
    status = 0;
    return true;
}

}  // namespace kel::intrinsics::detail
