// fire and raise_error: how the runtime raises a language error.
//
// Both make the error! value (through the error module's maker, which
// error/create implements) and keep it in the error in flight, a cell the
// collector marks, while thrown::ERROR travels; catchers read the error
// value (`error_in_flight`). Absent arguments leave their fields none.
//
// The two roads (ARCHITECTURE.md, "Failures and non-local exits"): `fire`
// throws, for C++ that knows no statuses; `raise_error` answers
// thrown::ERROR for a caller that returns statuses (the evaluator, a
// native), so the error travels as break and return do, with nothing
// unwound. An action's slot, which answers no status, raises on the status
// road with `raise_pending`: the slot returns at once and the stack form
// that called it answers the pending status (`take_pending`); a typed form
// called from C++ throws it (`throw_pending`). The error is the same on
// both roads: value, fields, where, near and stack.
//
// internal/no-memory allocates nothing: it is raised with an error made
// ahead, which the error module keeps (`take_ready`), so that the refusal
// of memory reaches its `try` as a value however little memory is left.
//
// Before the error module has installed its maker (while the runtime
// starts), and for an error raised while an error is being made, no value
// can be made: the error in flight then holds only its identity and
// arguments, and its value is none. The usual such error is
// internal/no-memory: an allocation the maker needed failed. A catcher that
// hands the error to Kel code makes its value once the throw is caught
// (`make_missing_error_value`), so a caught error is never a none.
//
// fire makes the value, then calls the raise hook, then throws: the
// evaluator's hook sets where, near and stack from the call stack and sends
// the trace event, without changing fire's callers.
#pragma once
#include <initializer_list>

#include "runtime/core/cell.h"
#include "runtime/core/debug-assert.h"
#include "runtime/core/error-ids.h"

namespace kel {

// Raises the error and never returns: throws thrown::ERROR to the nearest
// catcher of errors.
[[noreturn]] void fire(ErrorId id, std::initializer_list<Cell> args = {});

// Raises the error as fire does (the value made, the error in flight, the
// raise hook run) and answers thrown::ERROR, for the caller to return.
[[nodiscard]] uint32_t raise_error(ErrorId id, std::initializer_list<Cell> args = {});

// The status an action's slot left: thrown::ERROR after raise_pending,
// else 0. Read and cleared by the slot's caller at once.
extern uint32_t pending_status;

// Raises the error as raise_error does and leaves its status pending: the
// slot that calls it returns at once, doing nothing more. Only slots whose
// every caller takes the pending status may use it (datatype.h names them).
void raise_pending(ErrorId id, std::initializer_list<Cell> args = {});

// Leaves the status of an error raised with raise_error pending (a slot
// that calls a helper answering statuses).
inline void set_pending(uint32_t status) { pending_status = status; }

// The pending status, cleared (0 when none).
[[nodiscard]] inline uint32_t take_pending() {
    uint32_t s = pending_status;
    pending_status = 0;
    return s;
}

// The pending-error rule made checkable. In the checked build (Sanitize and
// fuzz, debug-assert.h) KEL_ASSERT_NOTHING_PENDING(place) fails, printing
// "an error pending <place>", when an error is pending where none may be:
// where an error is raised, before any slot is called, and after a slot
// whose caller does not take one returned (`name`, the slot's action, then
// says which: actions.h's call_slot). In Release it is nothing and reads
// nothing.
[[noreturn]] void error_left_pending(const char* file, int line, const char* place, const char* name = "");
#define KEL_ASSERT_NOTHING_PENDING(place)                        \
    ((::kel::debug::assertions_on && ::kel::pending_status != 0) \
         ? ::kel::error_left_pending(__FILE__, __LINE__, place)  \
         : static_cast<void>(0))

// For a slot's caller in C++ that knows no statuses: a pending error is
// thrown on as fire throws it.
void throw_pending_error();
inline void throw_pending() {
    if (pending_status) [[unlikely]]
        throw_pending_error();
}

// Called by `fire` once the error in flight is filled, before the throw:
// the evaluator records where the error was raised and sends its trace
// event. Answers the hook it replaces.
using RaiseHook = void (*)();
RaiseHook install_raise_hook(RaiseHook hook);

// script/bad-make-arg with the type and the value.
[[noreturn]] void fire_bad_make_arg(uint32_t type, const Cell& value);
// script/bad-to-arg with the type and the value: make and to of a value the
// type cannot be made from.
[[noreturn]] void fire_bad_to_arg(uint32_t type, const Cell& value);
// The same error left pending by a make or to slot (raise_pending).
void raise_pending_bad_to_arg(uint32_t type, const Cell& value);

// The error in flight (the last one raised).
struct ErrorInFlight {
    Cell value{};  // the error! value, or none (see above)
    ErrorId id{};  // its identity
    int argc = 0;  // the number of arguments fire was given
    Cell args[3]{};  // those arguments
};
const ErrorInFlight& error_in_flight();
// Puts a saved error in flight back: code that runs Kel code while an error
// travels (a clean-up that calls a tracer, whose own errors may be raised
// and caught) restores the one it is passing on. Save and restore through
// KeptErrorInFlight (runtime/memory/kept-error-in-flight.h), which roots the
// saved value and arguments while that code runs.
void restore_error_in_flight(const ErrorInFlight& saved);
// Makes the value of the error in flight when it has none (raised while an
// error was being made), as fire would have: called by a catcher after the
// throw was caught, once the failed work let go of what it held. Does
// nothing while the runtime starts. When the value cannot be made either,
// that error is raised from here as fire raises it.
void make_missing_error_value();
// Raises an existing error! value again (`do` of an error): it becomes the
// error in flight with its id, the raise hook runs, and thrown::ERROR
// travels.
[[noreturn]] void fire_value(const Cell& error, ErrorId id);
// fire_value for the evaluator, which takes errors as statuses where it
// raises them itself: the error becomes the error in flight and the raise
// hook runs as fire_value does, and thrown::ERROR is answered for the
// caller to return, not thrown.
[[nodiscard]] uint32_t raise_value(const Cell& error, ErrorId id);

// What the error module installs: making the error! value (left on the
// argument stack) and writing its report to the console.
struct ErrorServices {
    Cell (*make)(ErrorId id, const Cell* args, int count) = nullptr;
    // The error made ahead for the id, its fields as a new one's, or none
    // (allocates nothing).
    Cell (*take_ready)(ErrorId id) = nullptr;
    void (*print_report)(const Cell& error) = nullptr;
    void (*mark)(const Cell& error) = nullptr;  // the collector's marking of the value
};
ErrorServices& error_services();

// Prints the report of an error value (the root catcher's report): the
// error module's report, or the identity when no value could be made.
void print_error_in_flight();

}  // namespace kel
