// The inside of a compiled block plan (plans.h): its instructions, the sites
// where the walker may take over, and the steps by which it does.
//
// Stack positions are offsets from the activation's base (the argument
// stack's top when the plan's block starts: the block's own argument frame),
// call frames offsets from the call stack's height at that moment. Every
// cell the walker would push is written at the offset where the walker would
// have it, so at each call out (and at each hand-over) the walker's state is
// made real by writing the registers the site names: the stack's top, the
// argument frame and the current-block cell.
#pragma once
#include <cstdint>
#include <vector>

#include "runtime/core/cell.h"
#include "runtime/core/debug-assert.h"
#include "runtime/evaluator/plans.h"
#include "runtime/memory/stack.h"

namespace kel::plans {

// Every opcode once, in order, each with what it does: KEL_PLAN_OPS(X)
// calls X(NAME) for each, and makes both `enum Op` (OP_NAME) and the
// executor's label table (L_NAME), so the two cannot disagree in order or
// count.
#define KEL_PLAN_OPS(X)                                                                                             \
    X(POLL) /* poll for Ctrl-C (the walker polls at a block's entry) */                                             \
    X(LIT) /* base[a] = k */                                                                                        \
    X(ARG) /* base[a] = argument b of the plan's function context (guard: a value pushed as it is) */               \
    X(WORD) /* base[a] = the value of word k (guard: a value pushed as it is) */                                    \
    X(OP_LIT) /* base[a] = base[a] op consts[c]   (guard: op word k holds k2, numbers) */                           \
    X(OP_ARG) /* base[a] = base[a] op argument b */                                                                 \
    X(OP_WORD) /* base[a] = base[a] op value of consts[c] */                                                        \
    X(END_CHECK) /* the word k after an expression holds no op! */                                                  \
    X(SET_CHECK) /* the set-word k has a plain target */                                                            \
    X(SET_STORE) /* the value base[a] into the set-word k's slot (checked plain) */                                 \
    X(SET_OPEN) /* frame named by the set-word k, its value at base[a] */                                           \
    X(SET_CLOSE) /* sets base[a] to set-word k, closes frame b */                                                   \
    /* guard: word k holds the function! k2; push it at base[a], open frame b (its */                               \
    /* caller's argument frame at base[c]) */                                                                       \
    X(CALL_OPEN)                                                                                                    \
    X(CHECK_ARG) /* argument c of the call at base[b] (named by consts[d]), at base[a], has a type of typeset k2 */ \
    /* runs the function at base[a] with b arguments and c locals, closes frame d (named by the word k, */          \
    /* the caller's argument frame at base[e] again after it) */                                                    \
    X(CALL_RUN)                                                                                                     \
    X(NATIVE_OPEN) /* guard: word k holds the native or action k2; push it at base[a], open frame b */              \
    X(COND_CHOOSE) /* checks the condition at base[a + 1] (typeset k2), chooses a branch (pcs b, c; d when none) */ \
    /* base[a] = base[b] (a branch's value into the conditional's frame); pc = c. */                                \
    /* With x (a conditional's branch, untraced): the OP_COND_END at c done */                                      \
    /* here (frame d closed, base[e] = base[b]), pc = c + 1. */                                                     \
    X(BRANCH_END)                                                                                                   \
    /* closes frame b, base[a] = base[a + 1]; a conditional's (named k) goes on */                                  \
    /* from site `site` when its return, sent while the profiler traces, ran Kel code */                            \
    X(COND_END)                                                                                                     \
    X(JUMP) /* pc = b */                                                                                            \
    /* guard: op word k holds k2; with base[a] a number opens frame b named by */                                   \
    /* k, else calls the op's callee as OP_INFIX_CALL does (the code at node */                                     \
    /* e) and goes on after its close, the instruction d */                                                         \
    X(OPERAND_OPEN)                                                                                                 \
    /* closes frame b; base[a] = base[a] op base[a + 1] (x: the op's code; the */                                   \
    /* op stands at d in the code, its right operand ends at c) */                                                  \
    X(OPERAND_CLOSE)                                                                                                \
    X(END) /* the plan's block ends */                                                                              \
    /* base[a] = argument b op the integer literal consts[c] (value e); site: */                                    \
    /* the argument's guard, d: the op's. */                                                                        \
    X(ARG_OP_LIT)                                                                                                   \
    /* The same for the commonest operators: integers computed without a */                                         \
    /* dispatch on the op, any other operand as OP_ARG_OP_LIT. */                                                   \
    X(ARG_ADD_LIT)                                                                                                  \
    X(ARG_SUB_LIT)                                                                                                  \
    X(ARG_LT_LIT)                                                                                                   \
    X(ARG_GT_LIT)                                                                                                   \
    X(ARG_EQ_LIT)                                                                                                   \
    /* A counted loop's turn (a loop's plan): the loop word set to the turn, */                                     \
    /* the poll and the iteration budget of the walker's loop body. */                                              \
    X(LOOP_TOP)                                                                                                     \
    /* The turn's end: its value into the loop frame, then the next turn. */                                        \
    X(LOOP_NEXT)                                                                                                    \
    /* Runs the native, action or routine at base[a] with b arguments (every */                                     \
    /* refinement unused), closes frame d. x: NATIVE_ROUTINE for a routine, */                                      \
    /* NATIVE_APPEND for the append action (one cell written in place when */                                       \
    /* it can be). Named by the word k; the caller's argument frame at base[e] */                                   \
    /* again after it. */                                                                                           \
    X(NATIVE_RUN)                                                                                                   \
    /* reduce of the literal block k at base[a + 1] (the native's frame b */                                        \
    /* open): the source and a new block of e cells pushed, the `<body>` */                                         \
    /* frame c opened (named k2); the values follow from base[a + 4]. */                                            \
    X(REDUCE_BEGIN)                                                                                                 \
    /* The reduce's c values go to its block; frames d (`<body>`) and b (the */                                     \
    /* native's) closed, the block into base[a]. */                                                                 \
    X(REDUCE_END)                                                                                                   \
    /* The path k (a get-path when x) evaluated as the walker does, into */                                         \
    /* base[a], from index b (after the path); c: where its arguments end */                                        \
    /* (b for a path that calls nothing). Ending elsewhere, the walker goes */                                      \
    /* on from there. A path of a word and a field that calls nothing (k2 */                                        \
    /* the head word, d the field's symbol) first tries the field read by */                                        \
    /* its caches: an object! holding the field with a value the walker */                                          \
    /* pushes as it is goes straight into base[a]. */                                                               \
    X(PATH)                                                                                                         \
    /* A set-path: frame b named by the word `set-path` (its value at base[a]); */                                  \
    /* then the path k of the code at node e set to it, the frame closed. A */                                      \
    /* path of a word and a field (k2 the head word, d the field's symbol) on */                                    \
    /* an object! without change handlers sets the field by its caches. */                                          \
    X(SET_PATH_OPEN)                                                                                                \
    X(SET_PATH_CLOSE)                                                                                               \
    /* base[a] = the value of the get-word k. */                                                                    \
    X(GET_WORD)                                                                                                     \
    /* A turn's part of a while, until, forever or foreach loop (x: the */                                          \
    /* condition when 1, else the body): the poll and the iteration budget of */                                    \
    /* the walker's loop body; after a hand-over in that part the turn goes on */                                   \
    /* at b. */                                                                                                     \
    X(TURN_TOP)                                                                                                     \
    /* foreach's step: the loop word set to the series' next value, or the */                                       \
    /* loop ended when it has none left. */                                                                         \
    X(FOREACH_STEP)                                                                                                 \
    /* while: the condition's value at base[0] ends the loop when falsy; an */                                      \
    /* unset value goes back to the native (which raises). */                                                       \
    X(WHILE_TEST)                                                                                                   \
    /* until: the body's value at base[0] ends the loop when truthy, goes back */                                   \
    /* to the native when unset, else the next turn. */                                                             \
    X(UNTIL_TEST)                                                                                                   \
    /* The turn's end: the next turn (pc 0). */                                                                     \
    X(TURN_NEXT)                                                                                                    \
    /* The value base[a] into argument b of the plan's function context (an */                                      \
    /* assignment taken inline to one of its words). */                                                             \
    X(SET_ARG)                                                                                                      \
    /* base[a] = the value of the word consts[c] op the integer literal e */                                        \
    /* (op word k holds k2); site: the word's guard, d: the op's. */                                                \
    X(WORD_OP_LIT)                                                                                                  \
    /* An op (word k at index b of the code at node e, holding k2) called as */                                     \
    /* the walker calls one it does not compute inline: its callee with */                                          \
    /* base[a] as the left operand, the right one taken from the code; the */                                       \
    /* plan goes on when it ended at c (else the walker, from site d where it */                                    \
    /* stopped). Guards (site): the op word holds k2, and with x (an op the */                                      \
    /* walker computes inline on numbers: its code + 1) the left operand is */                                      \
    /* no number. `=`, `<>` or `==` of a word-typed left operand and a */                                           \
    /* lit-word is compared without the call (it can neither fail nor run */                                        \
    /* code). */                                                                                                    \
    X(INFIX_CALL)                                                                                                   \
    /* OP_COND_CHOOSE when the condition is a comparison the plan computed */                                       \
    /* (so a logic! the native's typeset takes): no check of it. */                                                 \
    X(COND_LOGIC)                                                                                                   \
    /* OP_CALL_RUN of a function with c locals (c > 0). */                                                          \
    X(CALL_RUN_LOCALS)                                                                                              \
    /* `any` (x 1) or `all` (x 0) of a literal block inline, after the value */                                     \
    /* of one of its expressions (at base[a + 2]): when it decides, the */                                          \
    /* native's result into base[a + 1] (the value for any, none for all) and */                                    \
    /* pc = b. */                                                                                                   \
    X(ANY_ALL_TEST)                                                                                                 \
    /* A call through the path consts[e] (walker-resume.h): guard: its head */                                      \
    /* word k holds the callee k2 (x 0), or (x 1) the path reaches k2 as a */                                       \
    /* method at its element d, named k. The walk's record written from */                                          \
    /* base[a], the callee pushed above it and its frame b opened (its */                                           \
    /* caller's argument frame at base[c]). */                                                                      \
    X(PATH_CALL_OPEN)                                                                                               \
    /* Runs the callee of the OP_PATH_CALL_OPEN at base[a], its arguments and */                                    \
    /* refinements pushed (a native's or action's c refinements as */                                               \
    /* consts[e...]: integer cells, the refinement's ordinal - 1 and its */                                         \
    /* arguments' offset in the frame), closes frame d, its result into */                                          \
    /* base[a]. */                                                                                                  \
    X(PATH_CALL_RUN)                                                                                                \
    /* compose of the literal block k at base[a + 1] (the native's frame */                                         \
    /* open, no refinement): the source and a new block of e cells pushed. */                                       \
    X(COMPOSE_BEGIN)                                                                                                \
    /* The cells b..c of the source (at node e) into compose's new block. */                                        \
    X(COMPOSE_CELLS)                                                                                                \
    /* A paren's value at base[a + 4] into it, as compose adds one. */                                              \
    X(COMPOSE_VALUE)                                                                                                \
    /* Closes frame b (the native's), the new block into base[a]. */                                                \
    X(COMPOSE_END)                                                                                                  \
    /* The right operand of the inline op x (word k holding k2) is a path of */                                     \
    /* the word consts[c] and the field of symbol d: when the op holds, the */                                      \
    /* left operand base[a] and the field are numbers and the op computes, */                                       \
    /* base[a] = base[a] op field and pc = b (past the operand's frame, its */                                      \
    /* path and the op's close that follow); else nothing is done and those */                                      \
    /* run. */                                                                                                      \
    X(OP_FIELD)                                                                                                     \
    /* `even?` (x NATIVE_EVEN) or `odd?` (NATIVE_ODD) of argument b of the */                                       \
    /* plan's function context (e 1) or of the word k (e 0): when that is an */                                     \
    /* integer, the word consts[c] holds the action k2 and the call stack has */                                    \
    /* room for its frame, base[a] = the answer and pc = d (past the call's */                                      \
    /* open, argument and run that follow); else those run. */                                                      \
    X(PARITY)                                                                                                       \
    /* OP_CALL_RUN of a keep intrinsic (x CALL_KEEP): its one cell written */                                       \
    /* in place by intrinsics::keep_value and the frame closed, with no */                                          \
    /* check after it (nothing was called); else the general call. */                                               \
    X(KEEP_RUN)                                                                                                     \
    /* `put` (x NATIVE_PUT) or `select` (NATIVE_SELECT) of a map! with an */                                        \
    /* integer or one-byte text key, each argument read alone: when the */                                          \
    /* instructions b + n for */                                                                                    \
    /* each bit n of the mask e (reads by OP_LIT, OP_WORD, OP_ARG into the */                                       \
    /* argument cells, the OP_END_CHECK and OP_CHECK_ARG that may refuse) */                                        \
    /* pass without a hand-over, the word k holds the action k2, the call */                                        \
    /* stack has room for its frame and the map's leaf takes the key, */                                            \
    /* base[a] = the answer and pc = d (past the call's open, arguments and */                                      \
    /* run that follow); else those run. */                                                                         \
    X(MAP_ACCESS)                                                                                                   \
    /* OP_CALL_OPEN of a function whose arguments are each read alone (the */                                       \
    /* instructions e + n for each bit n of the mask e: OP_LIT, OP_WORD, */                                         \
    /* OP_ARG into the argument cells, the OP_END_CHECK and OP_CHECK_ARG that */                                    \
    /* may refuse, as OP_MAP_ACCESS does them), with its OP_CALL_RUN at d - 1: */                                   \
    /* when the word k holds the function k2, that run's cache holds a plan of */                                   \
    /* its body that is one expression computed inline (Plan::lone), the */                                         \
    /* stacks have room for what the call would open and the reads and the */                                       \
    /* expression neither hand over nor fail, base[a] = the call's value and */                                     \
    /* pc = d; else the open. */                                                                                    \
    X(CALL_LONE)                                                                                                    \
    /* The same for a keep intrinsic's call (its OP_KEEP_RUN at d - 1): its */                                      \
    /* one value written in place by intrinsics::keep_value, when the call */                                       \
    /* stack has room for keep's frame, is the call's value. */                                                     \
    X(KEEP_LONE)                                                                                                    \
    /* `select` of a map! whose target is read alone (the OP_WORD or OP_ARG */                                      \
    /* at b) and whose key is a literal, a word, a function's argument or */                                        \
    /* one of the last two through an inline operator and an integer literal */                                     \
    /* (the read at c): when the word k holds the action k2, the call stack */                                      \
    /* has room for its frame, the target is a map!, the look-ahead checks */                                       \
    /* at e and `check` (-1: none) pass, the key computes as its read would */                                      \
    /* (an integer, a text or a word; nothing that hands over or raises) and */                                     \
    /* the map answers in place, base[a] = the answer and pc = d (past the */                                       \
    /* call's open, arguments and run that follow); else those run. */                                              \
    X(SELECT_DIRECT)                                                                                                \
    /* OP_OPERAND_OPEN whose right operand is one call of `select` taken by */                                      \
    /* the OP_SELECT_DIRECT after it (its run the last instruction before */                                        \
    /* the close at d): when the op word holds its op, the left operand is a */                                     \
    /* number, the select answers directly with room for both frames the */                                         \
    /* walker would open, and the op computes on the answer, base[a] = the */                                       \
    /* op's value and pc = d + 1; else the open. */                                                                 \
    X(OPERAND_SELECT)                                                                                               \
    /* OP_SET_OPEN whose value is a word's or argument's value (the read */                                         \
    /* after it) through an OP_OPERAND_SELECT, the set's close after the */                                         \
    /* operand's (with the look-ahead's check at e between them; -1: none): */                                      \
    /* when the read would pass and give a number, the set-word's target is */                                      \
    /* plain, that op answers with room for the three frames the walker */                                          \
    /* would open and the check passes, the set-word k is set to the op's */                                        \
    /* value (also in base[a]) and pc = d (past the set's close); else the */                                       \
    /* open. */                                                                                                     \
    X(SET_SELECT)                                                                                                   \
    /* OP_SET_CHECK of an assignment whose value is a word through one op: */                                       \
    /* OP_WORD then OP_OP_WORD, then OP_SET_STORE, the instructions after */                                        \
    /* it. Where the check passes and those would neither hand over nor */                                          \
    /* fail (their guards, read through their own caches, and the op */                                             \
    /* computed by their helpers), the value into the set-word's slot and */                                        \
    /* base[a], on by the step past them; else (and traced) the check */                                            \
    /* done, on to them. */                                                                                         \
    X(SET_OP)                                                                                                       \
    /* The same over OP_WORD_OP_LIT then OP_SET_STORE. */                                                           \
    X(SET_OP_LIT)                                                                                                   \
    /* OP_CALL_OPEN of a function called with one argument, an argument */                                          \
    /* through `+` or `-` and an integer literal (OP_ARG_ADD_LIT or */                                              \
    /* OP_ARG_SUB_LIT after it, moving on to the call's OP_CALL_RUN): the */                                        \
    /* open, then that argument's integer form and the run without */                                               \
    /* dispatching them; anything else goes on to the argument's instruction. */                                    \
    X(CALL_OPEN_ARG)

enum Op : uint16_t {
#define KEL_PLAN_OP_ENUM(name) OP_##name,
    KEL_PLAN_OPS(KEL_PLAN_OP_ENUM)
#undef KEL_PLAN_OP_ENUM
};

// OP_CALL_RUN's x: a call in the plan's loop, one the walker's run makes,
// or (the walker's run otherwise) a call of a keep intrinsic with one
// argument, which intrinsics::keep_value may take in place.
enum CallRun : uint16_t { CALL_IN_PLAN, CALL_WALKER, CALL_KEEP };

// The types of a word's value the plans leave to the walker: a callee (it
// is called), op! and unset (they raise), id 0 (no value), the runtime's
// own kinds no plain value has (symbol!, context!, triple!, series!) and the
// ids past the highest in use (TYPE_EVENT). OP_WORD and OP_ARG hand over on them, so what they
// push is of another type (an argument check that allows all of those
// cannot fail after them).
inline constexpr uint64_t NOT_PUSHED_TYPES = 1ull | (1ull << TYPE_UNSET) | (1ull << TYPE_OP) | (1ull << TYPE_NATIVE) |
    (1ull << TYPE_ACTION) | (1ull << TYPE_FUNCTION) | (1ull << TYPE_ROUTINE) | (1ull << TYPE_SYMBOL) |
    (1ull << TYPE_CONTEXT) | (1ull << TYPE_TRIPLE) | (1ull << TYPE_SERIES) | (~0ull << (TYPE_EVENT + 1));
static_assert(TYPE_EVENT < 63);

// OP_NATIVE_RUN's x (NATIVE_EVEN and NATIVE_ODD, which stay last: the
// `even?` and `odd?` actions, an integer's answer computed without the call;
// NATIVE_LENGTH: `length?`, a string's, binary's or block's answer computed
// without the call).
enum NativeRun : uint16_t {
    NATIVE_PLAIN,
    NATIVE_ROUTINE,
    NATIVE_APPEND,
    NATIVE_PUT,
    NATIVE_SELECT,
    NATIVE_LENGTH,
    NATIVE_EVEN,
    NATIVE_ODD
};

struct Plan;

// Whether two cells are the same 16 bytes (a guard's test of a callee, an
// op or a condition block against the cell the plan was made for).
[[gnu::always_inline]] inline bool same(const Cell& x, const Cell& y) {
    uint64_t x0, x1, y0, y1;
    __builtin_memcpy(&x0, &x, 8);
    __builtin_memcpy(&x1, reinterpret_cast<const char*>(&x) + 8, 8);
    __builtin_memcpy(&y0, &y, 8);
    __builtin_memcpy(&y1, reinterpret_cast<const char*>(&y) + 8, 8);
    return ((x0 ^ y0) | (x1 ^ y1)) == 0;
}

struct Insn {
    uint16_t op;
    uint16_t x;  // small operand: the op's code, the native, a flag
    int32_t a = 0, b = 0, c = 0, d = 0;
    int32_t site = -1;  // where a guard failing or a write during a call out hands over
    int32_t sync = -1;  // the walker's registers for a call out or an error here
    Cell k{};
    Cell k2{};
    int32_t e = 0;  // a first constant (the conditional's word after its blocks, then its blocks)
    // The slot of word k in a context whose values are no stack frame, good
    // while memory::buffers_moved is `epoch` (the op's for OP_WORD_OP_LIT).
    mutable const Cell* slot = nullptr;
    mutable uint64_t epoch = ~uint64_t(0);
    // The same for OP_OP_WORD's right operand and OP_WORD_OP_LIT's word (the
    // word consts[c]).
    mutable const Cell* operand_slot = nullptr;
    mutable uint64_t operand_epoch = ~uint64_t(0);
    // OP_CALL_RUN: the callee body's plan, current while code::invalidations
    // is `callee_generation` (a plan goes stale only when it moves).
    mutable Plan* callee = nullptr;
    mutable Cell callee_body{};
    mutable uint64_t callee_generation = ~uint64_t(0);
    // A path of a word and a field (OP_PATH, OP_SET_PATH_CLOSE, OP_OP_FIELD):
    // the field's index in the objects whose context holds the word table
    // `field_table`, good while no collection ran since it was found
    // (`field_cycles`): only a collection frees a node, so the table is the
    // one the index was found in, and a table only ever grows at its tail.
    mutable NodeId field_table = 0;
    mutable int32_t field_index = 0;
    mutable int64_t field_cycles = -1;
    // The integer forms of OP_ARG_*_LIT, OP_WORD and OP_ARG: the bytes their
    // fast path moves on by (two instructions' when the argument check after
    // it cannot fail on the result's type).
    int16_t step = int16_t(sizeof(Insn));
    // A conditional's (OP_COND_CHOOSE, OP_COND_LOGIC): no word stands after
    // its blocks (consts[e] is no word), so no op! can follow it. (Beside
    // `step`, in the two bytes a 32-bit step would take.)
    bool nothing_after = false;
    // The instruction right after it is done by this one's fast path
    // (`fuse_next`): after OP_ARG_LT_LIT, OP_ARG_GT_LIT or OP_ARG_EQ_LIT an
    // OP_COND_LOGIC with nothing_after that takes its answer as its
    // condition (the integer form chooses the branch); after OP_ARG (a
    // branch's lone argument) the OP_BRANCH_END that closes the conditional.
    bool fuses_next = false;
    // A frame's open (OP_CALL_OPEN, OP_NATIVE_OPEN, OP_SET_OPEN,
    // OP_SET_PATH_OPEN, OP_OPERAND_OPEN): the first four fields of its
    // record, which a lazy open writes at once (compile's last pass,
    // `lazy_records`): the naming word's symbol, the kind with
    // stack::FRAME_PENDING, in the saved-arguments field this instruction's
    // index, and the word's context. (An instruction that opens a frame
    // through the executor's `open` or `open_native` must be one of these.)
    uint32_t record[4] = {};
    // OP_SELECT_DIRECT: the look-ahead check after its key (-1: none). It
    // fills the padding the record leaves, so instructions stay the size
    // asserted below (the executor's loop walks them by that stride).
    int32_t check = -1;
};
static_assert(sizeof(Insn) == 168, "a field added to Insn grows every plan: use a field or padding the op leaves free");

// A step of a hand-over: one construct the walker finishes, innermost first.
enum StepKind : uint8_t {
    S_EXPR,  // an expression from `index` (no infix when flag), value at off
    S_INFIX,  // the infix look-ahead after the value at off
    S_BLOCK,  // the rest of a block (cell k) whose frame starts at off; flag: set into caller (off2, or
    // the activation's caller when off2 < 0); the current-block cell back to consts[aux]
    // (the activation's when aux is -1, with index2; aux -2: a while loop's condition, which
    // gives back the activation's saved cell and ends the activation's part)
    S_CALL,  // the rest of a call of the callee at off named k (frame), from argument aux
    // the rest of a call through the path k2 (its record at off, frame, the callee's element index2)
    // named k, from item aux (resume_path_call)
    S_PATH_CALL,
    S_COND,  // the rest of a conditional at off named k (frame)
    S_ANY_ALL,  // the rest of `any` (flag) or `all` at off (frame) after a value at off + 2
    S_COMPOSE,  // the rest of a compose at off (frame) after a paren's value at off + 4
    S_REDUCE,  // the rest of a reduce at off (frames `frame` and aux) with index2 values made
    S_SET_PATH_END,  // sets the path k (of the code at node) to the value at off, closes the frame
    S_SEEK,  // back in the code at node after a nested block: the walker stands at index
    // closes the conditional's frame, its result into off (traced: its return,
    // named k, with the caller's frame at off2)
    S_BRANCH_END,
    // closes the operand's frame, computes or calls the op k2 named k on off,
    // off + 1 (traced: between its call and its return, the caller's frame at off2)
    S_OPERAND_END,
    S_SET_END,  // sets the value at off to set-word k, closes the frame
};

struct Step {
    StepKind kind;
    bool flag = false;
    uint16_t fast = 0;  // the op's code (S_OPERAND_END)
    NodeId node = 0;
    int32_t index = 0;  // where the walker stands in node as the step starts (unless it ran in node just before)
    int32_t off = 0, off2 = -1;
    int32_t frame = 0;
    int32_t aux = -1, index2 = 0;
    Cell k{};
    Cell k2{};
};

// The walker's registers at a site, and the steps that finish the plan's
// constructs from there.
struct Site {
    int32_t top = 0, arguments = 0;  // offsets from base
    // The argument frame the traced walker has there: `arguments`, but one
    // cell lower directly in an operator's frame (the traced walker calls
    // the op with its frame at the left operand, the untraced one and the
    // plan open it above). Returns sent from the plan carry it.
    int32_t caller = 0;
    int32_t block = -1;  // consts index of the current block's cell; -1: the activation's block
    int32_t index = 0;  // its index (the current expression's start)
    int32_t first = 0, last = 0;  // steps[first, last)
    // Where the walker stands when the first step goes on from the position
    // reached (seed_node 0: the first step says).
    NodeId seed_node = 0;
    int32_t seed_index = 0;
};

// The argument stack's depth a site gives at a call out, a frame opened, an
// error or a hand-over (asserted where it is written): at or above the
// activation's base, its argument frame not above its top, inside the room
// the plan's entry checked (below the stack's limit).
inline bool site_depth_ok(const Cell* base, const Site& s) {
    return s.top >= 0 && s.arguments <= s.top && base + s.top <= stack::state.limit;
}

// The lazy-register rule at a call out (asserted there): the registers were
// written from the call's site first, so the callee's cell (its arguments
// above it) lies below the stack's top, where the collector and the callee
// see it.
inline bool callee_below_top(const Cell* callee) { return callee >= stack::state.bottom && callee < stack::state.top; }

// The word cells of a plan bound to one context, for moving them to
// another context with the same word table when a binding moves its blocks'
// words there (plans.cpp, `nodes_rebound`). Made at the first such move;
// good while the plan's cells bound to `context` are exactly `cells`, which
// holds while no other cell is bound to a context it moves them to
// (`others`: the contexts of every other word cell).
struct BoundCells {
    NodeId context = 0;  // 0: not made
    std::vector<Cell*> cells;  // into the plan's code, steps and constants
    std::vector<uint32_t> insns;  // instructions whose slot caches or frame record rest on them
    std::vector<NodeId> others;
};

struct Plan {
    NodeId node = 0;
    uint64_t generation = 0;
    NodeId context = 0;  // the function context whose words are read as arguments (0: none)
    int32_t cells = 0;  // cells used above the base
    int32_t entry = 0;  // pc when the walker took the first expression inline
    int32_t first_end = -1;  // the index after that expression (-1: never taken inline)
    std::vector<Insn> code;
    std::vector<Site> sites;
    std::vector<Step> steps;
    std::vector<Cell> consts;
    std::vector<NodeId> nodes;  // every block decoded (the barrier's flag is on each)
    // The nodes of the functions it calls (context and more block): a guard
    // compares a callee's cell, and a dead function's node ids may come back
    // in a new function's cell, so the death of any of them moves the code
    // generation.
    std::vector<NodeId> watched;
    bool loop = false;  // a loop's plan (compile's `loop`, or compile_turns)
    uint8_t turns = 0;  // the loop native of compile_turns' plan (0: none)
    Cell condition{};  // a while loop's condition block (its cell, index 0)
    // Made for library code (compile's `library`): run while the frames code
    // opens carry no interpreter mark, it leaves the current-block cell alone
    // as the walker does in library code, and calls every function through
    // the walker's run.
    bool library = false;
    // Runs while the profiler alone traces (compile's `mark_profiled`): its
    // only event sites are its call outs, which send call and return, and
    // every step of its hand-overs has a traced form in the walker.
    bool profiled = false;
    int32_t active = 0;  // activations running it
    // Entries and hand-overs: a plan whose guards keep failing costs more
    // than the walker alone and is dropped (plans.cpp).
    uint32_t entries = 0;
    uint32_t handed_over = 0;
    bool retired = false;  // replaced or dropped while running: freed by its last activation
    // A function body of one expression the caller's plan may compute from
    // the call's arguments without the function's frame (OP_CALL_LONE): the
    // index of its one instruction, an OP_ARG_*_LIT form into base[0] before
    // OP_END, or an OP_PARITY of an argument after the entry's poll whose
    // answer goes to OP_END; -1 for any other plan. The op or action word
    // it reads is none of the function's own words (the call points no
    // context at the arguments).
    int32_t lone = -1;
    BoundCells bound;
};

// Compiles the block at node (evaluated from its head), as a loop's body
// with `loop`, as library code with `library`, as a function's body called
// from a plan with `body` (a block of one inline expression is compiled
// then too); null when a form in it is not taken (the walker runs it).
Plan* compile(NodeId node, bool loop, bool library = false, bool body = false);

// Compiles the turn of a while (condition then body), until, forever or
// foreach (a single word) loop over the body block at node (and the
// condition block `condition`, a block at its head, for while); null when a
// form in them is not taken.
Plan* compile_turns(TurnsKind kind, const Cell& condition, NodeId node);

}  // namespace kel::plans
