// The code verifier: the net under a writer that misses the code barrier
// (memory/code-barrier.h). While it is on (KEL_VERIFY_CODE=1 in the
// environment at start-up, or `set_active` from a test), every block the
// evaluator enters is snapshotted: the block gets the barrier's flag and a
// hash of its cells is recorded under its node, with the code generation.
// Entering a block that still has the flag and a snapshot checks the hash: a
// difference means its cells were written while the flag stayed set, by a
// writer that did not call the barrier, and the process ends at once (status
// 98) with the block's mold on standard error. A block whose flag the barrier
// cleared is snapshotted afresh. Snapshots of nodes the collector frees are
// dropped.
//
// While it is on, the plan executor also checks every frame record it
// writes late against the one the walker would have written at the frame's
// open (plan-executor.cpp, "Frame records").
//
// Off, it costs the block entry one test of a global flag.
#pragma once
#include <cstdint>

#include "runtime/core/cell.h"

namespace kel::code_verifier {

extern bool active;

// The block at `node` is being entered (out of line: only while active).
void enter(NodeId node);

// The block at `node` was written through the code barrier, which kept its
// flag (a binding that moved its words from one context to another with the
// same word table, code::rebound): its snapshot is taken again.
void refresh(NodeId node);

// Turns the mode on or off (off drops every snapshot); answers the old state.
bool set_active(bool on);

// Sets the mode from KEL_VERIFY_CODE (on for any value but empty and "0").
void init_from_environment();

// Snapshots held (tests).
uint64_t snapshot_count();

}  // namespace kel::code_verifier
