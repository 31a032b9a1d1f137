/*
 * Makes each routine of a table on the argument stack and stores it into the field of the object
 * that its word names.
 */
#include "environment/boot/object-field.h"

#include "runtime/core/system.h"
#include "runtime/datatypes/context.h"
#include "runtime/datatypes/object.h"
#include "runtime/datatypes/symbol.h"
#include "runtime/memory/roots.h"
#include "runtime/memory/stack.h"

namespace kel::library {

void set_routine_fields(const Cell& obj_in, std::span<const routines::Entry> entries) {
    Cell obj = obj_in;
    if (type_of(obj) != TYPE_OBJECT) internal_fault();
    // Rooted while the routines are made, since making them can allocate.
    Rooted keep(obj);
    for (const routines::Entry& def : entries) {
        // Pops each routine once it is stored.
        stack::Mark mark;
        Cell* r = routines::push(def);
        *object::required_slot(obj, {def.word}) = *r;
    }
}

}  // namespace kel::library
