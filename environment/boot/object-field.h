// Routine fields of the objects the library makes (`system` and its
// sub-objects, the platform objects, TUI-helpers): each routine of a table
// made and set into the field its word names. A missing field is a fault of
// the library (internal_fault). Single fields are read and written through
// object::field_slot and object::required_slot (runtime/datatypes/object.h).
#pragma once

#include <span>

#include "runtime/core/cell.h"
#include "runtime/evaluator/routines.h"

namespace kel::library {

// Makes each routine of the table and sets it into the field of `obj` its
// word names (the platform objects' and TUI-helpers' routine fields).
void set_routine_fields(const Cell& obj, std::span<const routines::Entry> entries);

}  // namespace kel::library
