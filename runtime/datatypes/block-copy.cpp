// block! take and copy.
#include <optional>

#include "runtime/core/fire.h"
#include "runtime/datatypes/actions.h"
#include "runtime/datatypes/block-internal.h"
#include "runtime/datatypes/none.h"
#include "runtime/datatypes/series.h"
#include "runtime/memory/roots.h"
#include "runtime/memory/stack.h"

namespace kel::block {

namespace {

// Replaces every series value among the block's cells by its copy made
// through the copy action with /deep. The copies in the making are held by
// root guards, not on the argument stack: a deep copy follows MAX_NESTING
// levels, more than the argument stack's cells.
void copy_series_values(const Cell& blk) {
    CopyOptions deep;
    deep.deep = true;
    for (uint64_t i = 0; i < buffer(blk)->cell_count(); ++i) {
        Cell copy = buffer(blk)->cells()[i];
        if (!detail::is_copied_series(type_of(copy))) continue;
        Rooted keep(copy);
        actions::copy(&copy, &copy, deep);
        buffer(blk)->cells()[i] = copy;  // re-read: the copy allocated
    }
}

}  // namespace

void take(Cell* out, Cell* series, const TakeOptions& options) {
    Cell* taken = stack::push(make_unset());
    actions::call_slot<ACTION_TAKE>(series::take, taken, series, options);
    if (type_of(*taken) == TYPE_NONE) {
        *out = none_value;
    } else {
        if (options.deep) copy_series_values(*taken);
        // Without /part the one value taken is the answer itself.
        *out = options.part ? *taken : buffer(*taken)->cells()[0];
    }
    stack::pop(1);
}

void copy(Cell* out, Cell* series, const CopyOptions& options) {
    NodeId source = cell_node(*series);
    Cell result_cell = make_unset();
    Rooted keep(result_cell);
    Cell* result = &result_cell;
    CopyOptions shallow;
    shallow.part = options.part;
    actions::call_slot<ACTION_COPY>(series::copy, result, series, shallow);
    if (options.deep || options.types) {
        // A hash! copied this way is a plain block; the hash! module builds
        // its own table around this function.
        if (type_of(*result) == TYPE_HASH) set_type(*result, TYPE_BLOCK);
        std::optional<detail::Walking> walking;
        if (options.deep) {
            if (cycle_guard::find(source)) fire(ErrorId::internal_no_cycle);
            walking.emplace(source);
        }
        if (options.types) {
            int32_t count = int32_t(buffer(*result)->cell_count());
            copy_nested(cell_node(*result), 0, count, 1, options.deep, *options.types);
        } else {
            copy_series_values(*result);
        }
    }
    *out = *result;
}

}  // namespace kel::block
