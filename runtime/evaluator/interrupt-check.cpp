/*
 * Turns a pending interrupt into a throw of the word halt-request, named console, that unwinds as
 * thrown::THROW.
 */
#include "runtime/evaluator/interrupt-check.h"

#include "runtime/core/system.h"
#include "runtime/datatypes/word.h"
#include "runtime/evaluator/call-stack.h"
#include "runtime/evaluator/interpreter-state.h"

namespace kel::interpreter {

void take_interrupt() {
    interrupt::drop();
    // With armed at zero or below, the interrupt is dropped and nothing is thrown.
    if (interrupt::armed <= 0) return;
    Cell value = word::make_global("halt-request");
    stack::find_catch(value);
    state.thrown_value = value;
    state.thrown_name = word::make_global("console");
    system_throw(thrown::THROW);
}

}  // namespace kel::interpreter
