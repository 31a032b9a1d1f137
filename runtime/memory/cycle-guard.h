// The stack of series (and object contexts) being walked, so that forming,
// molding, copying and comparing survive series that contain themselves, and
// stop at the nesting limit.
//
// One entry a level of a walk: a node, or for a walk over two values side by
// side (a comparison) a pair of nodes. It holds MAX_NESTING entries
// (runtime/core/nesting.h): the push past them empties the stack and raises
// internal/too-deep. `find` scans the first entries and looks the deeper
// ones up in a count kept by node, so a walk at the limit stays linear.
#pragma once
#include <cstdint>

#include "runtime/core/cell.h"
#include "runtime/core/nesting.h"

namespace kel {

namespace cycle_guard {

inline constexpr int CAPACITY = MAX_NESTING;

// Stores the node (with `second`, the pair: 0 is none) as one entry.
void push(NodeId node, NodeId second = 0);
void pop();
void pop_n(int n);
void reset();
// Whether the node is in an entry, either of a pair.
bool find(NodeId node);
// The entries held.
int depth();

// Pushes the entry for the life of the scope: however the scope ends
// (an error unwinding through it included), the stack returns to the depth
// it had before the push.
class Scope {
public:
    explicit Scope(NodeId node, NodeId second = 0) : depth_(depth()) { push(node, second); }
    ~Scope() {
        if (depth() > depth_) pop_n(depth() - depth_);
    }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

private:
    int depth_;
};
// The node a walker pushes for a value: an object's context, else its series.
NodeId node_of(const Cell& value);
// When the value's series or context is being walked, appends the cycle
// marker to the target string, lowers the budget by its length and answers
// true; otherwise writes nothing and answers false.
bool detect(const Cell& value, const Cell& target, int64_t& budget, bool mold);

}  // namespace cycle_guard

}  // namespace kel
