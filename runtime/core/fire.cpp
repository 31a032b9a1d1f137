/*
 * Holds the runtime's single error in flight and the services the error module installs.
 * raise_error and raise_value fill it and answer thrown::ERROR, while fire and fire_value throw
 * that status through system_throw. The error value is taken ready-made, or made by services.make
 * unless a value is already being made. In that case the value stays none until
 * make_missing_error_value runs. pending_status carries the status out of slots that return none.
 */
#include "runtime/core/fire.h"

#include <string>

#include "runtime/core/debug-assert.h"
#include "runtime/core/print.h"
#include "runtime/core/system.h"

namespace kel {

namespace {

ErrorInFlight in_flight;
ErrorServices services;
bool making = false;  // an error raised while one is being made gets no value

// Makes the value; an error raised meanwhile unwinds through here and
// leaves the flag clear again.
struct Making {
    Making() { making = true; }
    ~Making() { making = false; }
};

}  // namespace

const ErrorInFlight& error_in_flight() { return in_flight; }
ErrorServices& error_services() { return services; }

namespace {
RaiseHook raise_hook = nullptr;
}

RaiseHook install_raise_hook(RaiseHook hook) {
    RaiseHook previous = raise_hook;
    raise_hook = hook;
    return previous;
}

uint32_t pending_status = 0;

void error_left_pending(const char* file, int line, const char* place, const char* name) {
    std::string text = std::string("an error pending ") + place + name;
    debug::assertion_failed(file, line, text.c_str());
}

uint32_t raise_error(ErrorId id, std::initializer_list<Cell> args) {
    KEL_ASSERT_NOTHING_PENDING("where an error is raised");
    ErrorInFlight raised{};
    raised.id = id;
    raised.value = make_none();
    for (const Cell& a : args) {
        // ErrorInFlight holds three arguments, so any further ones are dropped.
        if (raised.argc == 3) break;
        raised.args[raised.argc++] = a;
    }
    // The identity and arguments are in flight before the maker runs. An error the maker raises
    // replaces them and throws past the assignment below.
    in_flight = raised;
    if (services.take_ready) in_flight.value = services.take_ready(id);
    // A ready error! value skips the maker. Making one while a value is already being made would
    // recurse, so that error keeps none.
    if (type_of(in_flight.value) != TYPE_ERROR && services.make && !making) {
        Making guard;
        in_flight.value = services.make(id, raised.args, raised.argc);
    }
    if (raise_hook) raise_hook();
    return thrown::ERROR;
}

void fire(ErrorId id, std::initializer_list<Cell> args) {
    system_throw(raise_error(id, args));
    __builtin_unreachable();
}

void raise_pending(ErrorId id, std::initializer_list<Cell> args) { pending_status = raise_error(id, args); }

void throw_pending_error() { system_throw(take_pending()); }

void restore_error_in_flight(const ErrorInFlight& saved) { in_flight = saved; }

void make_missing_error_value() {
    // Does nothing if a value already exists, no maker is installed yet, or a value is being made
    // now.
    if (type_of(in_flight.value) == TYPE_ERROR || !services.make || making) return;
    // The arguments stay marked in the error in flight while the value is
    // made; a copy is read, since an error raised meanwhile replaces it.
    ErrorInFlight raised = in_flight;
    Making guard;
    Cell value = services.make(raised.id, raised.args, raised.argc);
    in_flight.value = value;
}

uint32_t raise_value(const Cell& error, ErrorId id) {
    ErrorInFlight raised{};
    raised.id = id;
    raised.value = error;
    in_flight = raised;
    if (raise_hook) raise_hook();
    return thrown::ERROR;
}

void fire_value(const Cell& error, ErrorId id) {
    system_throw(raise_value(error, id));
    __builtin_unreachable();
}

void fire_bad_make_arg(uint32_t type, const Cell& value) {
    fire(ErrorId::script_bad_make_arg, {Cell{TYPE_DATATYPE, type, 0, 0}, value});
}

void fire_bad_to_arg(uint32_t type, const Cell& value) {
    fire(ErrorId::script_bad_to_arg, {Cell{TYPE_DATATYPE, type, 0, 0}, value});
}

void raise_pending_bad_to_arg(uint32_t type, const Cell& value) {
    raise_pending(ErrorId::script_bad_to_arg, {Cell{TYPE_DATATYPE, type, 0, 0}, value});
}

void print_error_in_flight() {
    if (type_of(in_flight.value) == TYPE_ERROR && services.print_report) {
        // The report is made as text: when even that fails (no memory),
        // the one line below.
        ErrorInFlight reported = in_flight;
        // protect catches an error the report itself raises. A nonzero code means the report
        // failed, so that error is handled and the reported one is put back before the fallback
        // line.
        uint32_t code = protect(catch_level::ERRORS, [&] { services.print_report(reported.value); });
        if (code == 0) return;
        handled();
        in_flight = reported;
    }
    // The fallback line reads "*** <category text>: <id word>", with "?" when the id has no word.
    const ErrorCategoryInfo& cat = error_categories[unsigned(category_of(in_flight.id))];
    const char* id = error_id_word(in_flight.id);
    print_line({PrintItem::text("*** "), PrintItem::text(cat.type_text), PrintItem::text(": "),
                PrintItem::text(id ? id : "?")});
}

}  // namespace kel
