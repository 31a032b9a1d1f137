// Compiled block plans: a code block evaluated more than once is decoded into
// a flat instruction array (plan-code.h) that one executor loop runs
// (plan-executor.cpp), with the walker's results, errors, frames and polls.
//
// A plan is valid while the code generation it was made in is current and no
// block it was decoded from was written: every such block carries the code
// barrier's flag, and a write into one makes the plans decoded from it stale
// (memory/code-barrier.h); the death of a function a plan calls moves the
// generation, which makes every plan stale. A plan
// holds no buffer address: positions are node ids and indexes, stack
// positions are offsets from the activation's base, and every value read
// goes through the node table at the time of use. Words are read through
// their contexts at each use and guarded by value: a callee or an operator
// must be the very value the plan was made for, an operand of the kind it
// was made for; otherwise the walker takes over from that point
// (walker-resume.h).
//
// Plans run only untraced (but for a plan whose events are all at its call
// outs, inline operators and conditionals, while the profiler alone traces:
// run_profiled) and only when
// `enabled` (KEL_PLANS=0 in the
// environment turns them off): for script code, and for library code run as
// library code (its own blocks while the frames code opens carry no
// interpreter mark), each block's plan made for the one it was met as.
#pragma once
#include <cstdint>

#include "runtime/core/cell.h"

namespace kel::plans {

extern bool enabled;

// Code that runs once per process (start-up's library statements, the
// console's launch of a script) holds plans off: a plan made at a block's
// second evaluation there would cost more than it saves. The user code that
// code runs (`_do-code`: a script, a console command) gets plans back as they
// were before the hold. `resumed` is that value while a hold lasts, else -1.
extern int8_t resumed;

struct Off {
    bool was = enabled;
    int8_t was_resumed = resumed;
    Off() {
        resumed = enabled;
        enabled = false;
    }
    ~Off() {
        enabled = was;
        resumed = was_resumed;
    }
    Off(const Off&) = delete;
    Off& operator=(const Off&) = delete;
};

struct ForUserCode {
    bool was = enabled;
    ForUserCode() {
        if (resumed >= 0) enabled = resumed != 0;
    }
    ~ForUserCode() { enabled = was; }
    ForUserCode(const ForUserCode&) = delete;
    ForUserCode& operator=(const ForUserCode&) = delete;
};

// Reads KEL_PLANS and installs the collector's hook that drops the plans of
// freed nodes.
void init();

// The walker's block evaluation asks here before its prologue, untraced,
// for the block at `node` evaluated from its head (`system`: as library
// code):
// `from` is 0 when nothing of it ran, else the index after its first
// expression, which the walker took inline (its value dropped). Runs the
// block's plan when it has a valid one (making it at the block's second
// evaluation) and answers true with the status in *status; answers false
// when the walker is to run the block, with nothing changed.
bool run(const Cell& block, NodeId node, int32_t from, bool set, bool system, uint32_t& status);

// The traced block evaluation asks here while the profiler alone traces, as
// it asks `run` untraced (from the block's head): a plan runs only when its
// events are all at its call outs, inline operators and conditionals, which
// send them (the executor's traced loop). A block refused for its
// plan is noted in a small memo (by node, good while the code generation is
// the one noted) and not looked up again.
bool run_profiled(const Cell& block, NodeId node, bool set, bool system, uint32_t& status);
struct Refusal {
    NodeId node = 0;
    uint64_t generation = 0;
};
inline constexpr uint32_t REFUSALS = 256;
extern Refusal refusals[REFUSALS];
// Whether the block at node is noted as refused in this generation.
inline bool refused(NodeId node, uint64_t generation) {
    const Refusal& r = refusals[node % REFUSALS];
    return r.node == node && r.generation == generation;
}

// A counted loop (`repeat`, `loop`) asks here for its turns from k to count
// (after setting the stack's top to its frame's first cell): with the body's
// loop plan, each turn sets the loop word (when `word`) to its number, polls,
// counts the iteration budget and runs the body into the loop frame's first
// cell, as the walker's turn does. Answers false when the walker is to run
// turn k (nothing done); else true with k the last turn run and *status its
// body's status (0: the turn ended; the loop goes on from k + 1 when k is
// below count: the plan stopped being valid).
bool run_counted(const Cell& body, const Cell* word, int32_t& k, int32_t count, uint32_t& status);

// The loops whose turns a loop's plan runs besides the counted ones.
enum TurnsKind : uint8_t { TURNS_WHILE = 1, TURNS_UNTIL, TURNS_FOREVER, TURNS_FOREACH };

// The part of a turn a loop's plan stopped in: the body, while's condition,
// or none (the loop ended: while's condition was falsy, until's body value
// truthy, foreach had no value left).
enum TurnsPart : uint8_t { PART_BODY, PART_CONDITION, PART_ENDED };

// A while (`condition` the condition block), until, forever or foreach loop
// (`word` the loop word of a single-word foreach over a series of cells, or
// of a string or binary with `step` the native's step) asks here for its
// turns, the stack's top at its loop frame's first cell (foreach's series
// at frame[-2]). With the loop's plan, each turn is the walker's: foreach's
// step, then for each block the poll and the iteration budget of the
// walker's loop body and the block run into the frame's first cell, then
// the test of while or until. Answers false when the walker is to run the
// turn (nothing done); else true with *part where the plan stopped and
// *status the status of that part's block: with PART_ENDED the loop is
// over; with 0 in another part that block ended and the native goes on with
// the rest of the turn as the walker would (its test, while's body), the
// plan having stopped being valid, or a value to test being unset.
bool run_turns(TurnsKind kind, const Cell* condition, const Cell& body, const Cell* word, bool (*step)(Cell* f),
               uint32_t& status, TurnsPart& part);

// A loop native's try of its plan at the top of each turn, the same for
// while, until, forever and foreach: run_turns from here while it answers
// true; once it answers false (or plans are off) the walker runs every turn
// left, and `turns` answers false without asking again.
struct TurnsPlan {
    TurnsKind kind;
    const Cell* condition;
    const Cell& body;
    const Cell* word;
    bool (*step)(Cell* f);
    bool planned;
    // The turns from here by the loop's plan: false when the walker is to run
    // this turn (part left as the caller set it), else run_turns' answer.
    bool turns(uint32_t& status, TurnsPart& part) {
        return planned && (planned = run_turns(kind, condition, body, word, step, status, part));
    }
};

// Plans made, plans run, hand-overs to the walker (tests and benchmarks).
struct Counts {
    uint64_t compiled = 0;
    uint64_t entered = 0;
    uint64_t handed_over = 0;
    uint64_t refused = 0;
};
Counts counts();

// Drops every plan (tests).
void reset();

}  // namespace kel::plans
