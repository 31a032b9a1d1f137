#include "runtime/evaluator/library-code.h"

#include <new>
#include <vector>

#include "runtime/core/type-classes.h"

namespace kel::interpreter {

namespace {

// Flags the value's series of cells and every series of cells inside it.
// Each series is listed (in `flagged`, then in the work list) before it is
// flagged, so a refused list leaves flagged only series that `flagged`
// names: the caller takes those flags back.
void mark_all(const Cell& value, std::vector<NodeId>& flagged) {
    // An explicit work list: nesting depth never grows the machine stack.
    std::vector<NodeId> work;
    auto visit = [&](NodeId node) {
        SeriesBuffer* b = memory::buffer_of(node);
        if (b->flags & series_flag::LIBRARY_CODE) return;
        flagged.push_back(node);
        work.push_back(node);
        b->flags |= series_flag::LIBRARY_CODE;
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
    // A flagged block is never walked again, so a refused work list must not
    // leave blocks flagged whose inner blocks are not: the flags this walk
    // set are taken back and the call raises internal/no-memory; the next
    // call of the function marks its body again.
    std::vector<NodeId> flagged;
    bool refused = false;
    try {
        mark_all(value, flagged);
    } catch (const std::bad_alloc&) {
        refused = true;
    }
    if (refused) {
        for (NodeId node : flagged) memory::buffer_of(node)->flags &= ~series_flag::LIBRARY_CODE;
        memory::raise_no_memory();
    }
}

}  // namespace kel::interpreter
