#include "environment/boot/console-stage.h"

#include "console/routines.h"
#include "environment/boot/routine-table.h"
#include "runtime/core/interrupt.h"
#include "runtime/datatypes/unset.h"
#include "runtime/evaluator/call-stack.h"
#include "runtime/evaluator/exits.h"
#include "runtime/evaluator/interpreter-state.h"
#include "runtime/evaluator/interpreter.h"
#include "runtime/evaluator/interrupt-check.h"
#include "runtime/evaluator/plans.h"
#include "runtime/memory/roots.h"
#include "runtime/memory/stack.h"

namespace kel::library {

namespace {

using routines::Arg;
using routines::Result;

Result do_code(const Arg* a, int32_t) {
    Cell code = *a[0].cell;
    Rooted keep(code);
    Cell* result = stack::state.arguments;
    interpreter::FramesMarked interpreted(stack::FRAME_INTERP);
    // User code: planned as it would be outside the console's launch.
    plans::ForUserCode planned;
    // This routine's own frame goes unnamed while the code runs: an error
    // raised at the code's top level names the call that runs the code
    // (try-do's `catch`), not this helper.
    struct Unnamed {
        uint32_t index = stack::calls.top - 1;
        uint32_t symbol = stack::calls.frames[index].symbol;
        Unnamed() { stack::calls.frames[index].symbol = stack::detail::anon_symbol; }
        ~Unnamed() { stack::calls.frames[index].symbol = symbol; }
    } unnamed;
    Cell* base = stack::top();
    // Control-C halts this code when the console keeps its session.
    interrupt::Armed armed;
    uint32_t status = interpreter::eval(code, false);
    // An error or throw that came as a status goes on as the exception the
    // console's catchers take.
    if (interpreter::leaves_by_error_or_throw(status)) interpreter::throw_status(status);
    // A Control-C that came after the last point that polls still halts
    // the command: it was typed while the command ran.
    if (status == 0) interpreter::poll_interrupt();
    // The argument stack does not move: `result` is still the frame's
    // first cell.
    *result = status == 0 && stack::top() > base ? *(stack::top() - 1) : unset_value;
    return {};
}

const RoutineDef CONSOLE_STAGE[] = {
    {"_do-code", R"~("Internal Use Only" code [block!])~", -1, do_code},
};

}  // namespace

std::span<const RoutineDef> console_stage_routines() { return CONSOLE_STAGE; }

void install_console_routines() {
    console::install_routines();
    routines::make_words(CONSOLE_STAGE);
}

void attach_console_routines() {
    console::attach_routines();
    routines::attach(CONSOLE_STAGE);
}

}  // namespace kel::library
