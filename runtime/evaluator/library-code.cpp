#include "runtime/evaluator/library-code.h"

#include <vector>

#include "runtime/core/type-classes.h"
#include "runtime/memory/cxx-buffers.h"

namespace kel::interpreter {

namespace {

void mark_all(const Cell& value) {
    // An explicit work list: nesting depth never grows the machine stack.
    std::vector<NodeId> work;
    auto visit = [&](NodeId node) {
        SeriesBuffer* b = memory::buffer_of(node);
        if (b->flags & series_flag::LIBRARY_CODE) return;
        b->flags |= series_flag::LIBRARY_CODE;
        work.push_back(node);
    };
    visit(cell_node(value));
    while (!work.empty()) {
        NodeId node = work.back();
        work.pop_back();
        SeriesBuffer* b = memory::buffer_of(node);
        for (Cell* c = b->cells(); c < b->cells_tail(); ++c)
            if (type_classes::holds_cells(type_of(*c))) visit(cell_node(*c));
    }
}

}  // namespace

void mark_library_code(const Cell& value) {
    if (!type_classes::holds_cells(type_of(value))) return;
    // A refused work list would leave blocks flagged whose inner blocks are
    // not, and a flagged block is never walked again: that refusal ends the
    // process (status 94) rather than leave library code half marked.
    memory::refusal_ends_process([&] { mark_all(value); });
}

}  // namespace kel::interpreter
