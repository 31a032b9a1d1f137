// A test seam that refuses one allocation request, so a test can walk every
// road a refusal may take through a workload (tools/refusal-sweep.py).
//
// KEL_REFUSE=<allocator>:<n> refuses the n-th request of that allocator
// counted while the seam is armed (1-based; 0 refuses none and only counts);
// KEL_REFUSE=<allocator>:<n>:<k> refuses k requests from the n-th on, and
// k = 0 every one from there (memory used up).
// The allocators kel itself counts:
//   series  requests for series memory: a new buffer, a buffer grown
//   nodes   requests for a node (every new series takes one)
//   cxx     C++ blocks (operator new; only in the kel executable, and not
//           under the sanitizers, whose runtime owns operator new)
// `c`, the C heap, is counted by the preloaded shim tests/refusals/
// refuse-c-heap.c, which reads the same variable and watches the same
// markers. A refused request is answered as the system's refusal would be:
// the series and node requests raise internal/no-memory, a C++ block throws
// std::bad_alloc.
//
// Arming: the seam counts only between a line "@@ARM@@" and a line
// "@@DISARM@@" written to standard output, so a workload arms it around the
// code under test and checks its values with nothing refused. Counting goes
// on over every armed stretch of the run; at the end of the process the
// counts of each stretch go to standard error as one line
// "@@COUNTED <allocator> <count of stretch 1> <count of stretch 2> ...@@",
// and, when a request was refused, a line "@@REFUSED <allocator> <n> <k>@@"
// (the first request refused and how many were, recorded by the branch that
// refuses): the sweep fails a run meant to refuse that shows none.
//
// With KEL_REFUSE unset `chosen` stays NONE and each check is one load of
// `chosen` and a compare.
#pragma once
#include <cstddef>
#include <cstdint>

namespace kel::refusal_seam {

enum class Allocator : uint8_t { NONE, SERIES, NODES, CXX, OTHER };

// The allocator KEL_REFUSE names (OTHER: one that kel does not count
// itself, `c`); NONE while the variable is unset.
extern Allocator chosen;

// Reads KEL_REFUSE; called once, before the first allocation counted.
void init();

// Counts a request of `a` when the seam is armed for it; true for the one
// request to refuse.
bool refuse_slow(Allocator a);
inline bool refuse(Allocator a) { return chosen == a && refuse_slow(a); }

// Arms and disarms the seam on the markers in text written to standard
// output.
void watch_output(const uint8_t* data, size_t size);

// Writes the counts to standard error (at the end of the process).
void report();

}  // namespace kel::refusal_seam
