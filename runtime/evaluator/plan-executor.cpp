// The plan executor: one loop over a plan's instructions per activation of
// its block (plan-code.h), and the hand-over to the walker.
//
// Lazy registers: the plan writes its cells at their static offsets from the
// activation's base and leaves the argument stack's top, the argument frame
// and the current-block cell alone until something can look at them: a call
// out, a frame opened, an error the plan raises, a Ctrl-C poll that fires,
// a hand-over. Each of those writes them from its site first (`sync`).
//
// After every call out the plan goes on only while the code generation is
// the one it was made in and nothing is traced (or the profiler alone, for
// a profiled plan entered while tracing: the traced loop sends call and
// return around its call outs, inline operators and conditionals);
// otherwise the walker finishes the activation from that point.
#include "runtime/evaluator/plan-executor.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>

#include "runtime/core/fire.h"
#include "runtime/core/interrupt.h"
#include "runtime/core/system.h"
#include "runtime/core/type-families.h"
#include "runtime/datatypes/actions.h"
#include "runtime/datatypes/block.h"
#include "runtime/datatypes/context.h"
#include "runtime/datatypes/function.h"
#include "runtime/datatypes/logic.h"
#include "runtime/datatypes/map.h"
#include "runtime/datatypes/native.h"
#include "runtime/datatypes/none.h"
#include "runtime/datatypes/object.h"
#include "runtime/datatypes/series.h"
#include "runtime/datatypes/string.h"
#include "runtime/evaluator/arity-cache.h"
#include "runtime/evaluator/call-stack.h"
#include "runtime/evaluator/code-verifier.h"
#include "runtime/evaluator/exits.h"
#include "runtime/evaluator/fast-ops.h"
#include "runtime/evaluator/interpreter-state.h"
#include "runtime/evaluator/interpreter.h"
#include "runtime/evaluator/interrupt-check.h"
#include "runtime/evaluator/intrinsics.h"
#include "runtime/evaluator/natives-control.h"
#include "runtime/evaluator/natives-print.h"
#include "runtime/evaluator/natives.h"
#include "runtime/evaluator/trace.h"
#include "runtime/evaluator/walker-resume.h"
#include "runtime/memory/code-barrier.h"
#include "runtime/memory/collector.h"
#include "runtime/memory/cxx-buffers.h"

namespace kel::plans {

using interpreter::state;

namespace {

// An activation of a plan: its block running, a function body or the block
// the executor was entered for. Activations of one executor entry lie in
// `activations` from its first index up; a call of a function whose body
// has a plan pushes one and runs it in the same loop.
struct Activation {
    Plan* plan;
    Cell* base;
    Cell* caller;
    Cell* args;  // the argument frame of the plan's function context
    uint32_t frames;  // the call stack's height at entry
    const Insn* ret;  // the caller's OP_CALL_RUN (a function body's activation)
    LoopTurns* loop;  // a counted loop's turns (a loop's plan)
    Cell block;
    Cell saved;
    bool set;
    bool finished;
    // Entered while tracing (the traced loop runs it): the frames it opens
    // give back the traced walker's argument frame (Site::caller).
    bool traced;
    // (With the three flags above, written in one store by a call's entry.
    // No initializer: the table of activations stays zeroed static data.)
    bool spare;
};

// Each nested activation is a function call with a frame of its own, so the
// call stack's capacity bounds them; a few more for blocks entered from C++.
constexpr uint32_t MAX_ACTIVATIONS = stack::FRAME_COUNT + 64;
Activation activations[MAX_ACTIVATIONS];
uint32_t activation_top = 0;

// The current-block cell the activation puts back when it ends: an entry's
// own record; a function body's, the cell its caller's call wrote.
Cell saved_of(const Activation& a) {
    if (!a.ret) return a.saved;
    const Activation& caller = (&a)[-1];
    const Site& s = caller.plan->sites[size_t(a.ret->sync)];
    Cell c = s.block < 0 ? caller.block : caller.plan->consts[size_t(s.block)];
    c.data1 = uint32_t(s.index);
    return c;
}

// Ends the activation on top the way the walker's guards end a block that did
// not finish: the frames it opened dropped, the registers put back; then it
// is popped and its plan released.
void abandon_top() {
    Activation& a = activations[activation_top - 1];
    if (stack::calls.top > a.frames) stack::drop_frames(a.frames);
    if (!a.finished) {
        stack::state.arguments = a.caller;
        stack::state.top = a.base;
        state.current_block = saved_of(a);
    }
    --activation_top;
    release(*a.plan);
}

// Writes the walker's registers of a site (library code leaves the
// current-block cell alone). The executor's loop has an instance for each
// kind of code; elsewhere `sync` asks the plan.
template <bool Library>
[[gnu::always_inline]] inline void sync_in(const Activation& a, const Site& s) {
    KEL_ASSERT(site_depth_ok(a.base, s));
    stack::state.top = a.base + s.top;
    stack::state.arguments = a.base + s.arguments;
    if constexpr (!Library) {
        const Cell& block = s.block < 0 ? a.block : a.plan->consts[size_t(s.block)];
        __builtin_memcpy(&state.current_block, &block, sizeof(Cell));
        state.current_block.data1 = uint32_t(s.index);
    }
}
inline void sync(const Activation& a, const Site& s) {
    if (a.plan->library)
        sync_in<true>(a, s);
    else
        sync_in<false>(a, s);
}

// The walker's registers at a loop native's own steps (the turn's head, a
// test): the loop frame, and the current-block cell the native's call left.
[[gnu::always_inline]] inline void loop_registers(const Activation& a) {
    stack::state.top = a.base;
    stack::state.arguments = a.caller;
    __builtin_memcpy(&state.current_block, &a.saved, sizeof(Cell));
}

// The poll and the iteration budget count of the walker's loop body, at
// the head of a loop's turn.
[[gnu::always_inline]] inline void turn_checks(const Activation& a) {
    if (interrupt::requested) [[unlikely]] {
        loop_registers(a);
        interpreter::take_interrupt();
    }
    if (natives::control::iteration_budget_on) [[unlikely]] {
        loop_registers(a);
        natives::control::count_iteration();
    }
}

// An operand the walker takes inline: an inert value (a word's value must
// not be unset or a word either).
[[gnu::always_inline]] inline bool inline_operand(const Cell& v) {
    constexpr uint64_t TAKEN = interpreter::INERT_TYPES & ~(1ull << TYPE_UNSET);
    uint32_t t = type_of(v);
    return t < 64 && ((TAKEN >> t) & 1);
}

// A word's value the walker pushes as it is when the word stands alone:
// anything but a callee (called), an op! or unset (both raise).
[[gnu::always_inline]] inline bool pushed_as_is(const Cell& v) {
    uint32_t t = type_of(v);
    return t < 64 && !((NOT_PUSHED_TYPES >> t) & 1);
}

void verify(const Plan& p) {
    for (NodeId n : p.nodes) code_verifier::enter(n);
}

// The walker's call of `=`, `<>` or `==` (code, as fast::op_code gives it)
// whose right operand is one lit-word (the op at op_at, the operand ending
// at end) when the left one is of a word type too: the comparison, which
// can neither fail nor run code, into left. False leaves the call to do.
inline bool words_compared(int32_t code, Cell& left, NodeId node, int32_t op_at, int32_t end) {
    return end == op_at + 2 &&
        interpreter::fast::word_literal_equality(code, left, *interpreter::code_at(node, op_at + 1));
}

// A label of an instruction the hot paths do not use, so that adding one
// does not move the registers of the others (GCC places its code apart;
// clang takes the attribute on functions only).
#if defined(__GNUC__) && !defined(__clang__)
#define KEL_COLD_LABEL __attribute__((cold));
#else
#define KEL_COLD_LABEL
#endif

// OP_ANY_ALL_TEST: the instruction to go on with (out of line: the
// executor's hot paths keep their registers).
[[gnu::noinline]] const Insn* any_all_test(const Insn* ip, Cell* base, const Plan& p) {
    const Cell& v = base[ip->a + 2];
    if (logic::is_false(v) == (ip->x != 0)) return ip + 1;
    base[ip->a + 1] = ip->x ? v : none_value;
    return p.code.data() + ip->b;
}

// Whether the activation goes on while something is traced: its plan sends
// the profiler's events at its call outs, the profiler alone traces, and it
// is no function body run in the executor's loop (whose prolog was not
// sent, and whose epilog would not be).
inline bool profiled_on(const Activation& a) {
    return a.plan->profiled && !a.ret && interpreter::trace::profiler_alone();
}

// The walker finishes the activation from the site: the registers are
// written, then each step finishes one construct, innermost first. From
// the traced loop (traced), the steps of constructs whose call the plan
// sent (a conditional's branch, an operator's operand) send what the
// traced walker sends at their end, and the argument frame is the traced
// walker's (Site::caller).
[[gnu::noinline]] uint32_t hand_over(Activation& a, int32_t site_index, int32_t from = -1, bool traced = false) {
    note_hand_over();
    ++a.plan->handed_over;
    const Plan& p = *a.plan;
    const Site& site = p.sites[size_t(site_index)];
    sync(a, site);
    traced = traced && state.tracing;
    if (traced) stack::state.arguments = a.base + site.caller;
    // The walker closes the frames the plan opened.
    stack::materialize(a.frames);
    NodeId running = site.seed_node;
    int32_t i = site.seed_index;
    if (from >= 0 && site.first < site.last) {
        // The walker stands at `from` in the first step's code.
        running = site.seed_node ? site.seed_node : p.steps[size_t(site.first)].node;
        i = from;
    }
    for (int32_t k = site.first; k < site.last; ++k) {
        const Step& st = p.steps[size_t(k)];
        if (st.kind <= S_REDUCE && st.node != running) {
            running = st.node;
            i = st.index;
        }
        uint32_t status = 0;
        uint32_t frame = a.frames + uint32_t(st.frame);
        switch (st.kind) {
        case S_EXPR: {
            Cell code{TYPE_BLOCK, 0, st.node, 0};
            status = interpreter::next_expression(code, i, st.flag, false);
            break;
        }
        case S_INFIX:
            status = interpreter::resume_infix(st.node, i, a.base + st.off);
            break;
        case S_BLOCK:
            if (st.off2 == -1) {
                status = interpreter::resume_block(a.block, i, a.base, a.caller, a.set, saved_of(a), p.library);
                if (!status) a.finished = true;
            } else if (st.aux == -2) {
                // A while loop's condition: its part of the turn ends as the
                // activation would.
                status = interpreter::resume_block(st.k, i, a.base + st.off, a.base + st.off2, st.flag, a.saved);
                if (!status) a.finished = true;
            } else {
                Cell saved = st.aux < 0 ? a.block : p.consts[size_t(st.aux)];
                saved.data1 = uint32_t(st.index2);
                status =
                    interpreter::resume_block(st.k, i, a.base + st.off, a.base + st.off2, st.flag, saved, p.library);
            }
            break;
        case S_CALL:
            status = interpreter::resume_call(a.base + st.off, st.k, st.node, i, st.aux, frame);
            break;
        case S_PATH_CALL:
            status = interpreter::resume_path_call(a.base + st.off, st.k, st.k2, st.index2, st.node, i, st.aux, frame);
            break;
        case S_COMPOSE:
            status = natives::print::resume_compose(a.base + st.off, i, frame);
            break;
        case S_REDUCE:
            status = natives::print::resume_reduce(a.base + st.off, st.node, i, st.index2, frame,
                                                   a.frames + uint32_t(st.aux));
            break;
        case S_SEEK:
            running = st.node;
            i = st.index;
            break;
        case S_SET_PATH_END: {
            Cell code{TYPE_BLOCK, 0, st.node, 0};
            int32_t none = 0;
            status = interpreter::eval_path(st.k, code, none, false, true);
            if (!status) stack::close_keep(frame);
            break;
        }
        case S_COND:
            // Traced: the native's call and return around its run, as the
            // traced walker's call of it.
            status = traced ? interpreter::resume_call(a.base + st.off, st.k, st.node, i, 1, frame)
                            : interpreter::resume_conditional(a.base + st.off, st.k, st.node, i, frame);
            break;
        case S_ANY_ALL:
            status = natives::control::resume_any_all(a.base + st.off, i, frame, st.flag);
            break;
        case S_BRANCH_END: {
            stack::close_keep(frame);
            Cell* slot = a.base + st.off;
            if (traced) {
                Cell name = st.k;
                interpreter::trace::event_at(interpreter::trace::RETURN, &name, stack::state.top - 1,
                                             stack::index_of(a.base + st.off2), true);
            }
            *slot = *(stack::state.top - 1);
            stack::state.top = slot + 1;
            break;
        }
        case S_OPERAND_END: {
            Cell* left = a.base + st.off;
            Cell name = st.k;
            Cell callee = native::op_callee(st.k2);
            if (traced)
                interpreter::trace::event_at(interpreter::trace::CALL, &name, &callee, stack::index_of(left), true);
            stack::close_keep(frame);
            if (interpreter::fast::compute(st.fast, left[0], left[1], left[0]))
                stack::state.top = left + 1;
            else
                status = interpreter::call_operands(callee, name, left);
            if (traced && !status) {
                interpreter::trace::event_at(interpreter::trace::RETURN, &name, left, stack::index_of(a.base + st.off2),
                                             true);
            }
            break;
        }
        case S_SET_END: {
            Cell* value = a.base + st.off;
            if (type_of(*value) == TYPE_UNSET) return raise_error(ErrorId::script_need_value, {st.k});
            Cell target = st.k;
            context::set(target, *value);
            stack::close_keep(frame);
            break;
        }
        }
        if (status) return status;
    }
    return 0;
}

// The slot of the word an instruction names (k), through the instruction's
// cache for a word of a context whose values are no stack frame.
// A word of a context whose values are on the stack (a function's) has no
// cached slot: its epoch is this mark, and each read finds the slot inline.
// Without Self, a word with no value has no slot (the owner cell is not
// taken).
inline constexpr uint64_t STACK_WORD = ~uint64_t(0) - 1;
template <bool Self = true>
[[gnu::noinline]] const Cell* refresh_slot(const Cell& word, const Cell*& cached, uint64_t& epoch) {
    const Cell* slot = interpreter::peek(word);
    if constexpr (Self)
        if (!slot) slot = context::self_slot(word);  // the owner cell, in the context's own block
    if (slot && !context::on_stack(*context::cell_of(word.data1))) {
        cached = slot;
        epoch = memory::buffers_moved;
    } else if (slot) {
        epoch = STACK_WORD;
    }
    return slot;
}
[[gnu::always_inline]] inline const Cell* slot_of(const Insn* ip) {
    if (ip->epoch == memory::buffers_moved) [[likely]]
        return ip->slot;
    if (ip->epoch == STACK_WORD) {
        if (const Cell* slot = interpreter::peek(ip->k)) return slot;
    }
    return refresh_slot(ip->k, ip->slot, ip->epoch);
}
// The slot of OP_OP_WORD's right operand.
[[gnu::always_inline]] inline const Cell* operand_slot_of(const Insn* ip, const Plan& p) {
    if (ip->operand_epoch == memory::buffers_moved) [[likely]]
        return ip->operand_slot;
    return refresh_slot(p.consts[size_t(ip->c)], ip->operand_slot, ip->operand_epoch);
}

// The slot of the head word of a path of a word and a field, as the
// walker's path code reads it (bound, resolved, its context has values),
// cached as slot_of caches; null for any other word.
[[gnu::always_inline]] inline const Cell* head_slot(const Cell& word, const Cell*& cached, uint64_t& epoch) {
    if (epoch == memory::buffers_moved) [[likely]]
        return cached;
    if (epoch == STACK_WORD) {
        if (const Cell* slot = interpreter::peek(word)) return slot;
    }
    return refresh_slot<false>(word, cached, epoch);
}

// The cell of field ip->d (a symbol, looked up as the walker's path code
// looks it up) of obj when obj is an object! that has it, else null;
// through the instruction's cache of the field's index in the objects of
// one word table (plan-code.h).
[[gnu::noinline]] Cell* refresh_field(const Insn* ip, const Cell& obj) {
    int32_t i = object::find_field(obj, ip->d);  // allocates nothing
    if (i < 0) return nullptr;
    const Cell* c = context::cell_of(obj.data1);
    ip->field_table = c->data1;
    ip->field_index = i;
    ip->field_cycles = collector::stats.cycles;
    return context::values_of(*c) + i;
}
[[gnu::always_inline]] inline Cell* field_of(const Insn* ip, const Cell& obj) {
    if (type_of(obj) != TYPE_OBJECT) [[unlikely]]
        return nullptr;
    const Cell* c = context::cell_of(obj.data1);
    if (c->data1 == ip->field_table && ip->field_cycles == collector::stats.cycles) [[likely]]
        return context::values_of(*c) + ip->field_index;
    return refresh_field(ip, obj);
}

// The slot a set-word k is set through inline (a plain target), or null;
// cached as slot_of caches.
[[gnu::noinline]] Cell* refresh_set_slot(const Cell& word, const Cell*& cached, uint64_t& epoch) {
    if (!context::plain_target(word)) return nullptr;
    Cell* slot = context::get_in(word, word.data1);
    if (!context::on_stack(*context::cell_of(word.data1))) {
        cached = slot;
        epoch = memory::buffers_moved;
    }
    return slot;
}
[[gnu::always_inline]] inline Cell* set_slot_of(const Insn* ip) {
    if (ip->epoch == memory::buffers_moved) [[likely]]
        return const_cast<Cell*>(ip->slot);
    return refresh_set_slot(ip->k, ip->slot, ip->epoch);
}

// Sets a loop's word (its target found plain before the loop) through the
// cached slot. A slot in a function's frame on the argument stack stays
// good for the whole loop: at each turn's head the function's context
// points at the same frame as when the loop began (a call in between puts
// it back when it ends).
[[gnu::always_inline]] inline void set_loop_word(const Activation& a, LoopTurns& turns, const Cell& value) {
    if (turns.epoch != memory::buffers_moved) [[unlikely]] {
        turns.slot = context::plain_target(turns.word) ? context::get_in(turns.word, turns.word.data1) : nullptr;
        turns.epoch = memory::buffers_moved;
    }
    if (turns.slot) [[likely]] {
        *turns.slot = value;
    } else {
        loop_registers(a);
        Cell target = turns.word;
        context::set(target, value);
    }
}

[[gnu::noinline, noreturn]] void overflow(Activation& a, const Insn* ip) {
    sync(a, a.plan->sites[size_t(ip->sync)]);
    stack::raise_overflow();
}

// Frame records. A frame the plan opens is reserved with the walker's limit
// check (so an overflow comes at the same depth) and written lazily: the
// open writes the head of its record (Insn::record: the name, the kind,
// true from then on, with stack::FRAME_PENDING, and its own index in the
// saved-arguments field), a function frame also its context's values index,
// which its close puts back. The rest is written by `write_pending_frames`
// when anything reads frames (stack::materialize). A pending frame's index
// finds the activation that opened it: the last one whose entry height is
// not above the index (an activation opens frames only while it is the
// innermost one, and every frame it opened is closed or dropped before it
// is popped). A pending record above the top (its frame closed) keeps the
// name the walker's would have there, which an error's Stack line may read
// after the throw has left the frames.
//
// The verifier's mode (run<..., true>) keeps the record the walker would
// have written beside each pending one; the materializer compares.
stack::CallFrame expected[stack::FRAME_COUNT];

// Writes the fields of the record that the open ip of activation a makes
// which its open left (the argument frame, the function context; a native
// frame's saved values index), as the walker's open_frame writes them.
void write_record(const Activation& a, const Insn& ip, stack::CallFrame& f) {
    // (Every open's registers are synced from a site made before the frame
    // it opens.)
    f.saved_arguments = stack::index_of(a.base + (a.traced ? a.plan->sites[size_t(ip.sync)].caller : ip.c));
    if (ip.op == OP_CALL_OPEN || ip.op == OP_CALL_OPEN_ARG || ip.op == OP_CALL_LONE || ip.op == OP_KEEP_LONE ||
        (ip.op == OP_PATH_CALL_OPEN && type_of(ip.k2) == TYPE_FUNCTION)) {
        f.function_context = ip.k2.data1;
    } else {
        f.function_context = 0;
        f.saved_values = 0;
    }
}

// Opens the frame of the instruction: reserved, its record pending.
template <bool Verify>
[[gnu::always_inline]] inline stack::CallFrame& open_record(Activation& a, const Insn* ip) {
    uint32_t i = stack::calls.top;
    if (i >= stack::calls.limit) [[unlikely]]
        overflow(a, ip);
    stack::CallFrame& f = stack::calls.frames[i];
    static_assert(offsetof(stack::CallFrame, word_context) == 3 * sizeof(uint32_t));
    __builtin_memcpy(&f, ip->record, sizeof(ip->record));
    stack::calls.pending = true;
    if constexpr (Verify) {
        // (An open the compiler's last pass gave no head would leave a
        // record without a kind.)
        if (!(ip->record[1] & stack::FRAME_PENDING)) internal_fault();
        __builtin_memcpy(&expected[i], ip->record, sizeof(ip->record));
        write_record(a, *ip, expected[i]);
    }
    stack::calls.top = i + 1;
    return f;
}

// A function frame (its context, the callee's, at ip->k2).
template <bool Verify>
[[gnu::always_inline]] inline void open(Activation& a, const Insn* ip) {
    stack::CallFrame& f = open_record<Verify>(a, ip);
    f.saved_values = context::cell_of(ip->k2.data1)->data2;  // (a function's context: never 0)
    if constexpr (Verify) expected[&f - stack::calls.frames].saved_values = f.saved_values;
}
template <bool Verify>
[[gnu::always_inline]] inline void open_native(Activation& a, const Insn* ip) {
    open_record<Verify>(a, ip);
}
[[gnu::always_inline]] inline void close_native(uint32_t index) {
    if (stack::calls.top != index + 1) [[unlikely]]
        stack::detail::frame_out_of_order();
    stack::calls.top = index;
}

// Closes function frame `index`, the top one, putting the function's
// context (`context`, as its record may be pending) back; the argument
// stack's registers are left to the next sync.
[[gnu::always_inline]] inline void close(uint32_t index, NodeId context) {
    if (stack::calls.top != index + 1) [[unlikely]]
        stack::detail::frame_out_of_order();
    context::cell_of(context)->data2 = stack::calls.frames[index].saved_values;
    stack::calls.top = index;
}

// OP_PATH_CALL_OPEN (out of line: the executor's hot paths keep their
// registers): false when the guard fails (nothing written).
template <bool Verify>
[[gnu::noinline]] bool path_call_open(Activation& a, const Insn* ip, Cell* base, const Plan& p) {
    Cell* w = base + ip->a;
    const Cell& path = p.consts[size_t(ip->e)];
    Cell holder;
    if (ip->x) {
        Cell callee;
        if (!interpreter::path_method(path, ip->d, &callee, &holder) || !same(callee, ip->k2)) return false;
    } else {
        const Cell* slot = slot_of(ip);
        if (!slot || !same(*slot, ip->k2)) return false;
    }
    for (int32_t k = 0; k < interpreter::PATH_RECORD; ++k) w[k] = none_value;
    interpreter::path_call_record(w, path, ip->x ? &holder : nullptr, ip->k2, ip->d);
    w[interpreter::PATH_RECORD] = ip->k2;
    if (type_of(ip->k2) == TYPE_FUNCTION)
        open<Verify>(a, ip);
    else
        open_native<Verify>(a, ip);
    return true;
}

// OP_NATIVE_RUN of put (three arguments) or select (two) on a map!: the
// map's own set or lookup, as the action's slot does it, with the registers
// synced as for the call (a new key may allocate; a key the map refuses
// raises with the action's frame still the top one). The result is in
// base[a + 1]; false (nothing done) when the target is not a map!.
template <bool Library>
[[gnu::noinline]] bool map_run(const Activation& a, const Insn* ip, Cell* base, const Plan& p) {
    Cell* args = base + ip->a + 1;
    if (type_of(args[0]) != TYPE_MAP) return false;
    if (ip->x == NATIVE_PUT) {
        Cell v = args[2];
        // A put that neither allocates nor raises needs no registers.
        if (!map::set_in_place(args[0], args[1], v)) {
            sync_in<Library>(a, p.sites[size_t(ip->sync)]);
            map::set(args[0], args[1], v, false, nullptr);
        }
        args[0] = v;
    } else {
        sync_in<Library>(a, p.sites[size_t(ip->sync)]);
        const Cell* found = map::lookup(args[0], args[1], COMP_EQUAL);
        args[0] = found ? *found : none_value;
    }
    return true;
}

// The reads of a call's arguments each read alone (the instructions from
// `first` the mask names: compile's `reads_alone`), done again as the loop
// does them without their effects: false when any would hand over or raise.
[[gnu::always_inline]] inline bool reads_again(const Activation& a, const Insn* first, uint32_t mask, Cell* base) {
    for (; mask; mask &= mask - 1) {
        const Insn* in = first + __builtin_ctz(mask);
        if (in->op == OP_WORD) [[likely]] {
            const Cell* slot = slot_of(in);
            if (!slot || !pushed_as_is(*slot)) return false;
            base[in->a] = *slot;
        } else if (in->op == OP_ARG) {
            const Cell& v = a.args[in->b];
            if (!pushed_as_is(v)) return false;
            base[in->a] = v;
        } else if (in->op == OP_LIT) {
            base[in->a] = in->k;
        } else if (in->op == OP_END_CHECK) {
            const Cell* slot = slot_of(in);
            if (slot && type_of(*slot) == TYPE_OP) return false;
        } else if (!interpreter::accepts(in->k2, type_of(base[in->a]))) {  // OP_CHECK_ARG
            return false;
        }
    }
    return true;
}

// OP_MAP_ACCESS: put's or select's answer into base[a] without the action's
// frame, when its arguments read alone are a map! and a key the map's leaf
// takes (an integer, or a text in one-byte units ignoring case: the leaf
// neither collects nor raises), the word still
// holds the action and the call stack has room for the frame the call
// opens (so an overflow comes where the open raises it); else false. The
// reads are the instructions the mask names, done as the loop does them,
// without their effects: any that would hand over or raise refuses.
[[gnu::noinline]] bool map_access(const Activation& a, const Insn* ip, Cell* base, const Plan& p) {
    const Cell* fn = slot_of(ip);
    if (!fn || !same(*fn, ip->k2) || stack::calls.top >= stack::calls.limit ||
        !reads_again(a, p.code.data() + ip->b, uint32_t(ip->e), base))
        return false;
    Cell* args = base + ip->a + 1;
    if (type_of(args[0]) != TYPE_MAP) return false;
    if (ip->x == NATIVE_PUT) {
        if (!map::set_in_place(args[0], args[1], args[2])) return false;
        base[ip->a] = args[2];
        return true;
    }
    return map::select_in_place(args[0], args[1], base[ip->a]);
}

// An inline operator's value on a number and the integer r as
// fast::compute gives it: the sum, difference or product of two integers
// that fits at once, any other out of line (so the leaves below keep their
// registers).
[[gnu::noinline]] bool compute_apart(int32_t code, const Cell& x, const Cell& y, Cell& out) {
    return interpreter::fast::compute(code, x, y, out);
}
[[gnu::always_inline]] inline bool op_value(int32_t code, const Cell& x, const Cell& y, Cell& out) {
    if (type_of(x) == TYPE_INTEGER && type_of(y) == TYPE_INTEGER) {
        int32_t l = int32_t(x.data2), r = int32_t(y.data2), v = 0;
        bool fits = code == MATH_ADD ? !__builtin_add_overflow(l, r, &v)
            : code == MATH_SUBTRACT  ? !__builtin_sub_overflow(l, r, &v)
            : code == MATH_MULTIPLY  ? !__builtin_mul_overflow(l, r, &v)
                                     : false;
        if (fits) [[likely]] {
            out = Cell{TYPE_INTEGER, 0, uint32_t(v), 0};
            return true;
        }
    }
    return compute_apart(code, x, y, out);
}

// OP_SELECT_DIRECT's key: the value its read `in` would put into the
// argument cell, computed again without its effects (an operator as the
// fused form computes it); false when that read would hand over or raise.
// A word's value is taken as it is: only the key types the lookup takes
// (all pushed as they are) go on.
[[gnu::always_inline]] inline bool key_again(const Activation& a, const Insn* in, const Plan& p, Cell& key) {
    switch (in->op) {
    case OP_LIT:
        key = in->k;
        return true;
    case OP_WORD: {
        const Cell* v = slot_of(in);
        if (!v) return false;
        key = *v;
        return true;
    }
    case OP_ARG:
        key = a.args[in->b];
        return true;
    default: {  // OP_WORD_OP_LIT, OP_ARG_OP_LIT, OP_ARG_ADD_LIT, OP_ARG_SUB_LIT
        const Cell* v = in->op == OP_WORD_OP_LIT ? operand_slot_of(in, p) : &a.args[in->b];
        const Cell* op = slot_of(in);
        return v && op && same(*op, in->k2) && op_value(in->x, *v, Cell{TYPE_INTEGER, 0, uint32_t(in->e), 0}, key);
    }
    }
}

// The look-ahead check of the instruction at `at` passes (no check: -1).
[[gnu::always_inline]] inline bool checked_again(const Plan& p, int32_t at) {
    if (at < 0) return true;
    const Cell* slot = slot_of(&p.code[size_t(at)]);
    return !slot || type_of(*slot) != TYPE_OP;
}

// OP_SELECT_DIRECT: select's answer into `out` without the action's frame
// (plan-code.h), when the word still holds the action, the call stack has
// room for the frames the walker would open from here to the action's
// (`frames`: 1, and 2 or 3 under an operator's and a set-word's, so an
// overflow comes where an open raises it), the target read is a map!, the
// key's read and the look-ahead checks would pass, and the key is an
// integer the map's leaf takes, or a text or a word, whose lookup neither
// allocates nor raises; else false, `out` perhaps written.
[[gnu::always_inline]] inline bool select_answer(const Activation& a, const Insn* ip, const Plan& p, uint32_t frames,
                                                 Cell& out) {
    const Cell* fn = slot_of(ip);
    if (!fn || !same(*fn, ip->k2) || stack::calls.top + frames > stack::calls.limit) return false;
    const Insn* target = p.code.data() + ip->b;
    const Cell* m = target->op == OP_ARG ? &a.args[target->b] : slot_of(target);
    Cell key;
    if (!m || type_of(*m) != TYPE_MAP || !key_again(a, p.code.data() + ip->c, p, key) || !checked_again(p, ip->e) ||
        !checked_again(p, ip->check))
        return false;
    uint32_t t = type_of(key);
    if (t == TYPE_INTEGER && map::select_in_place(*m, key, out)) return true;
    if (t != TYPE_INTEGER && t != TYPE_CHAR && !type_families::is_any_string(t) && !type_families::is_any_word(t))
        return false;
    memory::Held held;
    const Cell* found = map::lookup(*m, key, COMP_EQUAL);
    KEL_ASSERT(held.unchanged());
    out = found ? *found : none_value;
    return true;
}
[[gnu::noinline]] bool select_direct(const Activation& a, const Insn* ip, Cell* base, const Plan& p) {
    return select_answer(a, ip, p, 1, base[ip->a]);
}

// OP_OPERAND_SELECT: `left op select ...` into `out` without the operand's
// frame or the action's, when the op word holds its op, the OP_SELECT_DIRECT
// after it answers (`frames` counting the operand's frame and those above
// it) and the op computes on the left operand (a number, the caller's
// check) and the answer; else false.
[[gnu::always_inline]] inline bool operand_answer(const Activation& a, const Insn* ip, const Plan& p, uint32_t frames,
                                                  const Cell& left, Cell& out) {
    const Cell* op = slot_of(ip);
    Cell right;
    return op && same(*op, ip->k2) && select_answer(a, ip + 1, p, frames + 1, right) &&
        op_value(ip->x, left, right, out);
}
[[gnu::noinline]] bool operand_select(const Activation& a, const Insn* ip, Cell* base, const Plan& p) {
    Cell out;
    if (!interpreter::fast::is_number(type_of(base[ip->a])) || !operand_answer(a, ip, p, 1, base[ip->a], out))
        return false;
    base[ip->a] = out;
    return true;
}

// OP_SET_SELECT: `w: x op select ...` without the set-word's frame, the
// operand's or the action's, when the read of x after it would pass and
// give a number, w's target is plain, the OP_OPERAND_SELECT after the read
// answers and the look-ahead's check after the value (e, -1: none) passes;
// else false (nothing written).
[[gnu::noinline]] bool set_select(const Activation& a, const Insn* ip, Cell* base, const Plan& p) {
    const Insn* read = ip + 1;
    const Cell* x = read->op == OP_ARG ? &a.args[read->b] : slot_of(read);
    if (!x || !interpreter::fast::is_number(type_of(*x))) return false;
    Cell left = *x, out;
    Cell* target = set_slot_of(ip);
    if (!target || !operand_answer(a, ip + 2, p, 2, left, out) || !checked_again(p, ip->e)) return false;
    *target = out;
    base[ip->a] = out;
    return true;
}

// OP_PATH_CALL_RUN: the callee's status, or 0 with its result in base[a].
template <bool Library>
[[gnu::noinline]] uint32_t path_call_run(Activation& a, const Insn* ip, Cell* base, const Plan& p) {
    sync_in<Library>(a, p.sites[size_t(ip->sync)]);
    Cell* slot = base + ip->a + interpreter::PATH_RECORD;
    Cell fn = *slot;
    interpreter::Refinements refinements;
    for (int32_t k = 0; k < ip->c; ++k) {
        const Cell& r = p.consts[size_t(ip->e + k)];
        refinements[r.data1] = int32_t(r.data2);
    }
    if (uint32_t s = interpreter::run_refined(fn, refinements)) return s;
    if (type_of(fn) == TYPE_FUNCTION)
        close(a.frames + uint32_t(ip->d), fn.data1);
    else
        close_native(a.frames + uint32_t(ip->d));
    base[ip->a] = slot[1];
    return 0;
}

// An integer operation of the inline operators on two integers, or false
// (an overflow, or an operator that is none of these).
[[gnu::always_inline]] inline bool integer_op(uint32_t code, int32_t x, int32_t y, Cell& out) {
    using interpreter::fast::COMPARE_BASE;
    int32_t r;
    switch (code) {
    case MATH_ADD:
        if (__builtin_add_overflow(x, y, &r)) return false;
        break;
    case MATH_SUBTRACT:
        if (__builtin_sub_overflow(x, y, &r)) return false;
        break;
    case MATH_REMAINDER:
        // (A zero divisor and the smallest integer by -1 are the action's
        // errors.)
        if (y == 0 || (y == -1 && x == INT32_MIN)) return false;
        r = x % y;
        break;
    case COMPARE_BASE + COMP_LESSER:
        out = Cell{TYPE_LOGIC, uint32_t(x < y), 0, 0};
        return true;
    case COMPARE_BASE + COMP_GREATER:
        out = Cell{TYPE_LOGIC, uint32_t(x > y), 0, 0};
        return true;
    case COMPARE_BASE + COMP_EQUAL:
    case COMPARE_BASE + COMP_STRICT_EQUAL:
        out = Cell{TYPE_LOGIC, uint32_t(x == y), 0, 0};
        return true;
    default:
        return false;
    }
    out = Cell{TYPE_INTEGER, 0, uint32_t(r), 0};
    return true;
}

// `+`, `-` or `*` of a float and a number, as fast::compute answers it (a
// float of the double arithmetic), or false for any other operands or op.
[[gnu::always_inline]] inline bool float_op(int32_t code, const Cell& left, const Cell& right, Cell& out) {
    uint32_t rt = type_of(right);
    if (type_of(left) != TYPE_FLOAT || uint32_t(code) > uint32_t(MATH_MULTIPLY) ||
        (rt != TYPE_FLOAT && rt != TYPE_INTEGER))
        return false;
    double x = cell_double(left);
    double y = rt == TYPE_INTEGER ? double(int32_t(right.data2)) : cell_double(right);
    double r = code == MATH_ADD ? x + y : code == MATH_SUBTRACT ? x - y : x * y;
    out = Cell{TYPE_FLOAT, 0, 0, 0};
    set_cell_double(out, r);
    return true;
}

// The value of a fused assignment's op (OP_SET_OP, OP_SET_OP_LIT) where the
// instructions it stands for would compute it: two integers without an
// overflow, a float and a number, else fast::compute of a number; false
// leaves them to run.
[[gnu::always_inline]] inline bool assigned_op(int32_t code, const Cell& v, const Cell& right, Cell& out) {
    return (type_of(v) == TYPE_INTEGER && type_of(right) == TYPE_INTEGER &&
            integer_op(uint32_t(code), int32_t(v.data2), int32_t(right.data2), out)) ||
        float_op(code, v, right, out) ||
        (interpreter::fast::is_number(type_of(v)) && interpreter::fast::compute(code, v, right, out));
}

// The argument of an argument-operator-literal instruction when it is an
// integer and the op word holds the op it was made for; else null.
[[gnu::always_inline]] inline const Cell* integer_argument(const Activation& a, const Insn* ip) {
    const Cell* v = a.args + ip->b;
    const Cell* op = slot_of(ip);
    return type_of(*v) == TYPE_INTEGER && op && same(*op, ip->k2) ? v : nullptr;
}

// The plan of the body of the function fn, to run in the same loop, when it
// has a valid one (made now if need be) and the activation fits; the call's
// cache is kept, a miss too (null: the walker runs the body until anything
// decoded may have changed).
[[gnu::always_inline]] inline Plan* callee_plan(const Cell& fn, const Cell& body, const Insn* ip) {
    // (Every activation in this loop but the entry's has a function frame,
    // opened with the call stack's limit check, so activations fit.)
    Plan* q;
    if (ip->callee_generation == code::invalidations) [[likely]] {
        q = ip->callee;
        if (!q) return nullptr;
    } else {
        bool final = true;
        q = type_of(body) == TYPE_BLOCK && body.data1 == 0 ? callee_body_plan(cell_node(body), final) : nullptr;
        if (q && q->context && q->context != fn.data1) q = nullptr;
        if (!final) return nullptr;  // asked again at the next call
        // (Making the plan may have moved the count: the cache is of now.)
        ip->callee = q;
        ip->callee_body = body;
        ip->callee_generation = code::invalidations;
        if (!q) return nullptr;
    }
    if (stack::state.top + q->cells + 8 >= stack::state.limit) [[unlikely]]
        return nullptr;
    return q;
}

// OP_CALL_LONE: the value of the call of the function k2 into base[a]
// without its frame, when its body's plan (the cache of the call's run, at
// d - 1) is one expression computed inline (Plan::lone) and nothing on the
// ordinary road would differ: the word still holds the function, the
// arguments read alone pass their reads and checks, no Ctrl-C is pending
// (a body that polls would take it), the call stack has room for the frames
// the call and its body would open and the argument stack for the body's
// activation (so an overflow comes where the call raises it), no verifier
// runs, and the expression computes where its instruction would neither
// hand over nor fail (the same compute-or-refuse helpers). Else false, with
// nothing written but cells the ordinary road writes again.
[[gnu::always_inline]] inline bool lone_call(const Activation& a, const Insn* ip, Cell* base, const Plan& p) {
    const Insn& run = p.code[size_t(ip->d - 1)];
    const Plan* q = run.callee;
    if (run.callee_generation != code::invalidations || !q || q->lone < 0) return false;
    const Insn& body = q->code[size_t(q->lone)];
    const Cell* fn = slot_of(ip);
    Cell* args = base + ip->a + 1;
    if (!fn || !same(*fn, ip->k2) || interrupt::requested || body.b >= run.b ||
        stack::calls.top + (body.op == OP_PARITY ? 1u : 0u) >= stack::calls.limit ||
        args + run.b + q->cells + 8 >= stack::state.limit || !reads_again(a, ip + 1, uint32_t(ip->e), base))
        return false;
    const Cell& v = args[body.b];
    if (body.op == OP_PARITY) {
        const Cell* action = operand_slot_of(&body, *q);
        if (type_of(v) != TYPE_INTEGER || !action || !same(*action, body.k2)) return false;
        base[ip->a] = logic::make_cell(((v.data2 & 1) != 0) == (body.x == NATIVE_ODD));
        return true;
    }
    const Cell* op = slot_of(&body);
    if (!op || !same(*op, body.k2)) return false;
    if (type_of(v) == TYPE_INTEGER && integer_op(body.x, int32_t(v.data2), body.e, base[ip->a])) return true;
    if (!inline_operand(v)) return false;
    Cell left = v;
    return interpreter::fast::compute(body.x, left, q->consts[size_t(body.c)], base[ip->a]);
}

// OP_KEEP_LONE (a keep intrinsic's call): its one value written into the
// collected block by intrinsics::keep_value without keep's frame, when the
// word still holds keep, its argument read alone passes its read and check
// and the call stack has room for the frame the call opens (so an overflow
// comes where the open raises it); the value is keep's result. Else false.
[[gnu::always_inline]] inline bool lone_keep(const Activation& a, const Insn* ip, Cell* base) {
    const Cell* fn = slot_of(ip);
    if (!fn || !same(*fn, ip->k2) || stack::calls.top >= stack::calls.limit ||
        !reads_again(a, ip + 1, uint32_t(ip->e), base) || !intrinsics::keep_value(base[ip->a + 1]))
        return false;
    base[ip->a] = base[ip->a + 1];
    return true;
}

// The word after a conditional's blocks (consts[e]) holds no op!, as when
// the plan was made (else the walker's conditional takes it).
[[gnu::always_inline]] inline bool after_conditional_plain(const Insn* ip, const Plan& p) {
    if (ip->nothing_after) [[likely]]
        return true;
    const Cell& after = p.consts[size_t(ip->e)];
    if (type_of(after) != TYPE_WORD) return true;
    const Cell* held = interpreter::peek(after);
    return held && type_of(*held) != TYPE_OP;
}

template <bool Library, bool Verify, bool Traced>
uint32_t run(uint32_t first, const Insn* resume, bool returning);

// The traced loop's operator on numbers taken inline (its left operand at
// `left`, the right one `right`, the op's site s): computed as the walker
// computes it, its call and return done by the profiler in C++ with the
// frames the traced walker gives them (the call's at the left operand, the
// return's the caller's). False when the walker is to take the op from its
// site: operands the op's action must see (none written), or a call or
// return the C++ handler would leave to the profiler's Kel body (nothing
// sent).
template <bool Library>
[[gnu::noinline]] bool op_traced(const Activation& a, const Insn* ip, Cell* left, const Cell& right, const Site& s) {
    Cell result;
    if (!interpreter::fast::is_number(type_of(*left)) || !interpreter::fast::compute(ip->x, *left, right, result))
        return false;
    sync_in<Library>(a, s);
    Cell name = ip->k;
    Cell callee = native::op_callee(ip->k2);
    int64_t back = stack::index_of(a.base + s.caller);
    if (!interpreter::trace::op_events_by_profiler(&name, &callee, stack::index_of(left), back)) return false;
    *left = result;
    return true;
}

// The traced loop's conditional (the native at base[a], its condition
// checked): its call, done by the profiler in C++ with the native's
// argument frame; false (nothing sent) leaves the conditional to the
// walker's traced call from the condition on.
template <bool Library>
[[gnu::noinline]] bool conditional_call(const Activation& a, const Insn* ip, Cell* base, const Plan& p) {
    sync_in<Library>(a, p.sites[size_t(ip->sync)]);
    Cell name = ip->k;
    Cell fn = base[ip->a];
    return interpreter::trace::call_by_profiler(&name, &fn, stack::index_of(base + ip->a + 1));
}

// The traced loop's close of an operator's right operand: the op's call
// (its frame at the left operand), the op computed or its callee called,
// the return with the caller's frame, as the traced walker's call of the op
// sends them. The callee's status, or 0.
template <bool Library>
[[gnu::noinline]] uint32_t operand_close_traced(const Activation& a, const Insn* ip, Cell* base, const Plan& p) {
    Cell* left = base + ip->a;
    sync_in<Library>(a, p.sites[size_t(ip->sync)]);
    Cell name = ip->k;
    Cell callee = native::op_callee(ip->k2);
    interpreter::trace::event_at(interpreter::trace::CALL, &name, &callee, stack::index_of(left), true);
    close_native(a.frames + uint32_t(ip->b));
    if (!(type_of(left[0]) == TYPE_INTEGER && type_of(left[1]) == TYPE_INTEGER &&
          integer_op(ip->x, int32_t(left[0].data2), int32_t(left[1].data2), left[0])) &&
        !interpreter::fast::compute(ip->x, left[0], left[1], left[0])) {
        if (uint32_t s = interpreter::call_operands(callee, name, left)) return s;
    }
    const Site& after = p.sites[size_t(ip->site)];
    sync_in<Library>(a, after);
    interpreter::trace::event_at(interpreter::trace::RETURN, &name, left, stack::index_of(a.base + after.caller), true);
    return 0;
}

// The executor's loop for the kind of code, the verifier's mode and whether
// the entry was traced (a profiled plan under the profiler).
using Runner = uint32_t (*)(uint32_t, const Insn*, bool);
constexpr Runner runners[8] = {run<false, false, false>, run<true, false, false>, run<false, true, false>,
                               run<true, true, false>,   run<false, false, true>, run<true, false, true>,
                               run<false, true, true>,   run<true, true, true>};

// The record of frame i, just written from its open, against the one the
// walker would have written (kept as it was opened, in the verifier's mode).
void check_record(uint32_t i) {
    const stack::CallFrame& f = stack::calls.frames[i];
    const stack::CallFrame& e = expected[i];
    if (f.saved_arguments == e.saved_arguments && f.function_context == e.function_context &&
        f.saved_values == e.saved_values)
        return;
    std::fprintf(stderr,
                 "frame verifier: the record of frame %u written late differs from the one written at its open "
                 "(arguments %u/%u, function context %u/%u, values %u/%u)\n",
                 unsigned(i), unsigned(f.saved_arguments), unsigned(e.saved_arguments), unsigned(f.function_context),
                 unsigned(e.function_context), unsigned(f.saved_values), unsigned(e.saved_values));
    std::fflush(stderr);
    std::_Exit(exit_status::ASSERTION_FAILED);
}

}  // namespace

void write_pending_frames(uint32_t from) {
    uint32_t high = stack::calls.top;
    uint32_t k = activation_top;
    while (k > 0 && high > from) {
        const Activation& a = activations[--k];
        for (uint32_t i = a.frames > from ? a.frames : from; i < high; ++i) {
            stack::CallFrame& f = stack::calls.frames[i];
            if (!(f.kind & stack::FRAME_PENDING)) continue;
            uint32_t at = f.saved_arguments;
            if (at >= a.plan->code.size() || !(a.plan->code[at].record[1] & stack::FRAME_PENDING)) internal_fault();
            f.kind &= ~stack::FRAME_PENDING;
            write_record(a, a.plan->code[at], f);
            if (code_verifier::active) [[unlikely]]
                check_record(i);
        }
        if (a.frames < high) high = a.frames;
    }
    // Nothing is pending any more when every activation's frames were
    // written (below them all no plan has a frame open).
    if (k > 0 || from > high) return;
    for (uint32_t i = 0; i < high && code_verifier::active; ++i)
        if (stack::calls.frames[i].kind & stack::FRAME_PENDING) internal_fault();
    stack::calls.pending = false;
}

bool room_for_activation() { return activation_top < MAX_ACTIVATIONS; }

uint32_t execute(Plan& p, const Cell& block, int32_t pc, bool set, Cell* args, LoopTurns* loop) {
    uint32_t first = activation_top;
    activations[activation_top++] = Activation{&p,
                                               stack::state.top,
                                               stack::state.arguments,
                                               args,
                                               stack::calls.top,
                                               nullptr,
                                               loop,
                                               block,
                                               state.current_block,
                                               set,
                                               false,
                                               state.tracing,
                                               false};
    ++p.active;
    // Every activation still open when an error passes ends as the walker's
    // guards would end it.
    struct Unwind {
        uint32_t first;
        ~Unwind() {
            while (activation_top > first) abandon_top();
        }
    } unwind{first};
    const Insn* resume = p.code.data() + pc;
    bool returning = false;
    // A plan entered while tracing (a profiled one, under the profiler alone)
    // runs the loop that sends the events of its call outs for the whole
    // entry; one entered untraced runs the loop that has no event site (it
    // hands over at the first call out after which something traces).
    Runner runner = runners[(p.library ? 1 : 0) + (code_verifier::active ? 2 : 0) + (state.tracing ? 4 : 0)];
    for (;;) {
        uint32_t status;
        try {
            // (The natives' work the loop does in place refuses C++ blocks
            // as any native's does: internal/no-memory, raised in the
            // frame open then, cxx-buffers.h.)
            status = memory::raising_refusals([&] { return runner(first, resume, returning); });
        } catch (const ThrownFunctionExit& t) {
            // A return or exit thrown through C++ (a callback's Kel code)
            // ends the innermost function body running in this loop. Only
            // those stop here: errors, throws, break and continue unwind
            // through without a catch (the Unwind guard ends the
            // activations on their way).
            if (activation_top - 1 <= first) throw;
            handled();
            status = t.code;
        }
        if (activation_top == first) return status;  // the entry's activation ended
        // A status in a nested activation: each function body it leaves ends
        // as the walker's function run ends it; return and exit stop at the
        // innermost, whose caller goes on.
        for (;;) {
            if (activation_top - 1 == first) return status;  // the guard ends the entry's activation
            const Insn* ret = activations[activation_top - 1].ret;
            abandon_top();
            status = interpreter::function_exit(status);
            if (!status) {
                resume = ret;
                returning = true;
                break;
            }
        }
    }
}

namespace {

// The executor's loop: runs from `resume` in the activation on top (with
// `returning`, `resume` is the OP_CALL_RUN whose callee just ended) until
// the activation at `first` ends (answers 0, popped) or a status comes (the
// activations stay for the caller to end). With Verify the record the walker
// would write is kept beside each pending one. With Traced (an entry made
// while tracing: a profiled plan under the profiler alone) every call out
// sends call and return and runs its callee through the walker; without it
// nothing is traced at an instruction's start (the loop hands over at the
// first call out after which something traces), so the call instructions
// test nothing for tracing.
template <bool Library, bool Verify, bool Traced>
uint32_t run(uint32_t first, const Insn* resume, bool returning) {
    Activation* a = &activations[activation_top - 1];
    Plan* p = a->plan;
    Cell* base = a->base;
    const Insn* ip = resume;
    uint32_t status = 0;
    int32_t chosen = 0;  // a conditional's branch (OP_COND_CHOOSE, OP_COND_LOGIC)
    // A call into a planned body (OP_CALL_RUN, OP_CALL_RUN_LOCALS): its
    // argument frame, the new activation's base and the body's plan.
    Cell* call_args = nullptr;
    Cell* call_top = nullptr;
    Plan* call_plan = nullptr;
    // One label per opcode, made from the one list of them (plan-code.h).
    static void* const labels[] = {
#define KEL_PLAN_OP_LABEL(name) &&L_##name,
        KEL_PLAN_OPS(KEL_PLAN_OP_LABEL)
#undef KEL_PLAN_OP_LABEL
    };
#define DISPATCH() goto* labels[ip->op]
#define NEXT()      \
    do {            \
        ++ip;       \
        DISPATCH(); \
    } while (0)
// On by the instruction's step in bytes (an integer form skips the check
// after it that cannot fail).
#define STEP()                                                                            \
    do {                                                                                  \
        ip = reinterpret_cast<const Insn*>(reinterpret_cast<const char*>(ip) + ip->step); \
        DISPATCH();                                                                       \
    } while (0)
// A comparison's integer form: its answer chooses the branch of the
// OP_COND_LOGIC after it (Insn::fuses_next), else on by its step.
#define CHOOSE_OR_STEP(truth)       \
    do {                            \
        if (ip->fuses_next) {       \
            ++ip;                   \
            if (truth) goto L_TRUE; \
            goto L_FALSE;           \
        }                           \
        STEP();                     \
    } while (0)
// Hands the rest of the activation to the walker, from the site.
#define HAND_OVER(site_index)                           \
    do {                                                \
        status = hand_over(*a, site_index, -1, Traced); \
        goto L_HANDED_OVER;                             \
    } while (0)
// After a call out: the plan goes on only while its code is unchanged and
// nothing is traced (in the traced loop: the profiler alone, and the plan
// profiled).
#define AFTER_CALL_OUT()                                                                                       \
    do {                                                                                                       \
        if (code::generation != p->generation || (state.tracing && !(Traced && profiled_on(*a)))) [[unlikely]] \
            HAND_OVER(ip->site);                                                                               \
        if (Verify) [[unlikely]]                                                                               \
            verify(*p);                                                                                        \
    } while (0)
    if (returning) goto L_CALL_RETURN;
    if (Verify) [[unlikely]]
        verify(*p);
    DISPATCH();

L_POLL:
    if (interrupt::requested) [[unlikely]] {
        sync_in<Library>(*a, p->sites[size_t(ip->sync)]);
        interpreter::take_interrupt();
    }
    NEXT();
L_LIT:
    base[ip->a] = ip->k;
    NEXT();
L_ARG : {
    const Cell& v = a->args[ip->b];
    if (!pushed_as_is(v)) [[unlikely]]
        HAND_OVER(ip->site);
    if (!Traced && ip->fuses_next) {
        // The branch's end after it (OP_BRANCH_END with x): the
        // conditional's frame closed, the value into its cell.
        ++ip;
        close_native(a->frames + uint32_t(ip->d));
        base[ip->e] = v;
        ip = p->code.data() + ip->c + 1;
        DISPATCH();
    }
    base[ip->a] = v;
    STEP();
}
L_WORD : {
    const Cell* slot = slot_of(ip);
    if (!slot || !pushed_as_is(*slot)) [[unlikely]]
        HAND_OVER(ip->site);
    base[ip->a] = *slot;
    STEP();
}
L_ARG_OP_LIT : {
    if (Traced) goto L_ARG_OP_TRACED;
    const Cell& v = a->args[ip->b];
    const Cell* op = slot_of(ip);
    if (!op || !same(*op, ip->k2)) [[unlikely]] {
        // The argument is taken, then the op's guard fails where the walker
        // would meet the op.
        if (!inline_operand(v)) HAND_OVER(ip->site);
        base[ip->a] = v;
        HAND_OVER(ip->d);
    }
    if (type_of(v) == TYPE_INTEGER && integer_op(ip->x, int32_t(v.data2), ip->e, base[ip->a])) [[likely]]
        NEXT();
    if (!inline_operand(v)) [[unlikely]]
        HAND_OVER(ip->site);
    base[ip->a] = v;
    if (!interpreter::fast::compute(ip->x, base[ip->a], p->consts[size_t(ip->c)], base[ip->a])) [[unlikely]]
        HAND_OVER(ip->d);
    NEXT();
}
// An argument and an integer literal through an operator: integers inline,
// anything else (or an overflow) the generic way.
L_ARG_ADD_LIT : {
    if (Traced) goto L_ARG_OP_TRACED;
    const Cell* v = integer_argument(*a, ip);
    int32_t r;
    if (v && !__builtin_add_overflow(int32_t(v->data2), ip->e, &r)) [[likely]] {
        base[ip->a] = Cell{TYPE_INTEGER, 0, uint32_t(r), 0};
        STEP();
    }
    goto L_ARG_OP_LIT;
}
L_ARG_SUB_LIT : {
    if (Traced) goto L_ARG_OP_TRACED;
    const Cell* v = integer_argument(*a, ip);
    int32_t r;
    if (v && !__builtin_sub_overflow(int32_t(v->data2), ip->e, &r)) [[likely]] {
        base[ip->a] = Cell{TYPE_INTEGER, 0, uint32_t(r), 0};
        STEP();
    }
    goto L_ARG_OP_LIT;
}
L_ARG_LT_LIT : {
    if (Traced) goto L_ARG_OP_TRACED;
    const Cell* v = integer_argument(*a, ip);
    if (!v) [[unlikely]]
        goto L_ARG_OP_LIT;
    bool truth = int32_t(v->data2) < ip->e;
    base[ip->a] = Cell{TYPE_LOGIC, uint32_t(truth), 0, 0};
    CHOOSE_OR_STEP(truth);
}
L_ARG_GT_LIT : {
    if (Traced) goto L_ARG_OP_TRACED;
    const Cell* v = integer_argument(*a, ip);
    if (!v) [[unlikely]]
        goto L_ARG_OP_LIT;
    bool truth = int32_t(v->data2) > ip->e;
    base[ip->a] = Cell{TYPE_LOGIC, uint32_t(truth), 0, 0};
    CHOOSE_OR_STEP(truth);
}
L_ARG_EQ_LIT : {
    if (Traced) goto L_ARG_OP_TRACED;
    const Cell* v = integer_argument(*a, ip);
    if (!v) [[unlikely]]
        goto L_ARG_OP_LIT;
    bool truth = int32_t(v->data2) == ip->e;
    base[ip->a] = Cell{TYPE_LOGIC, uint32_t(truth), 0, 0};
    CHOOSE_OR_STEP(truth);
}
// A word and an integer literal through an operator: integers inline,
// anything else as OP_WORD then OP_OP_LIT would take it.
L_WORD_OP_LIT : {
    if (Traced) goto L_WORD_OP_TRACED;
    const Cell* v = operand_slot_of(ip, *p);
    const Cell* op = slot_of(ip);
    if (v && op && type_of(*v) == TYPE_INTEGER && same(*op, ip->k2) &&
        integer_op(ip->x, int32_t(v->data2), ip->e, base[ip->a])) [[likely]]
        NEXT();
    if (!v || !inline_operand(*v)) [[unlikely]]
        HAND_OVER(ip->site);
    base[ip->a] = *v;
    if (!op || !same(*op, ip->k2) ||
        !interpreter::fast::compute(ip->x, base[ip->a], Cell{TYPE_INTEGER, 0, uint32_t(ip->e), 0}, base[ip->a]))
        [[unlikely]]
        HAND_OVER(ip->d);
    NEXT();
}
// The traced loop's forms: the operand read as above, the op sent by
// op_traced or handed over at its site.
L_ARG_OP_TRACED : {
    const Cell& v = a->args[ip->b];
    if (!inline_operand(v)) [[unlikely]]
        HAND_OVER(ip->site);
    base[ip->a] = v;
    const Cell* op = slot_of(ip);
    if (!op || !same(*op, ip->k2) ||
        !op_traced<Library>(*a, ip, base + ip->a, p->consts[size_t(ip->c)], p->sites[size_t(ip->d)])) [[unlikely]]
        HAND_OVER(ip->d);
    NEXT();
}
L_WORD_OP_TRACED : {
    const Cell* v = operand_slot_of(ip, *p);
    if (!v || !inline_operand(*v)) [[unlikely]]
        HAND_OVER(ip->site);
    base[ip->a] = *v;
    const Cell* op = slot_of(ip);
    if (!op || !same(*op, ip->k2) ||
        !op_traced<Library>(*a, ip, base + ip->a, Cell{TYPE_INTEGER, 0, uint32_t(ip->e), 0}, p->sites[size_t(ip->d)]))
        [[unlikely]]
        HAND_OVER(ip->d);
    NEXT();
}
L_INFIX_CALL : {
    const Cell* op = slot_of(ip);
    if (!op || !same(*op, ip->k2) || (ip->x && interpreter::fast::is_number(type_of(base[ip->a])))) [[unlikely]]
        HAND_OVER(ip->site);
    if (ip->x && words_compared(ip->x - 1, base[ip->a], NodeId(ip->e), ip->b, ip->c)) NEXT();
    sync_in<Library>(*a, p->sites[size_t(ip->sync)]);
    Cell code{TYPE_BLOCK, 0, NodeId(ip->e), 0};
    int32_t next = ip->b + 1;
    Cell callee = native::op_callee(ip->k2);
    Cell name = ip->k;
    if (uint32_t s = interpreter::eval_call(callee, &code, next, name, nullptr, 0, true)) return s;
    if (next != ip->c || code::generation != p->generation || state.tracing) [[unlikely]] {
        // The right operand ended elsewhere, or the plan stopped being
        // valid: the walker goes on from where the call stopped.
        status = hand_over(*a, ip->d, next, Traced);
        goto L_HANDED_OVER;
    }
    if (Verify) [[unlikely]]
        verify(*p);
    NEXT();
}
L_OP_LIT : {
    const Cell* op = slot_of(ip);
    if (Traced) {
        if (!op || !same(*op, ip->k2) ||
            !op_traced<Library>(*a, ip, base + ip->a, p->consts[size_t(ip->c)], p->sites[size_t(ip->site)]))
            HAND_OVER(ip->site);
        NEXT();
    }
    if (!op || !same(*op, ip->k2) ||
        !interpreter::fast::compute(ip->x, base[ip->a], p->consts[size_t(ip->c)], base[ip->a])) [[unlikely]]
        HAND_OVER(ip->site);
    NEXT();
}
L_OP_ARG : {
    const Cell* op = slot_of(ip);
    const Cell& right = a->args[ip->b];
    if (Traced) {
        if (!op || !same(*op, ip->k2) || !op_traced<Library>(*a, ip, base + ip->a, right, p->sites[size_t(ip->site)]))
            HAND_OVER(ip->site);
        NEXT();
    }
    if (!op || !same(*op, ip->k2) || !interpreter::fast::is_number(type_of(right)) ||
        !interpreter::fast::compute(ip->x, base[ip->a], right, base[ip->a])) [[unlikely]]
        HAND_OVER(ip->site);
    NEXT();
}
L_OP_WORD : {
    const Cell* op = slot_of(ip);
    const Cell* right = operand_slot_of(ip, *p);
    if (!op || !same(*op, ip->k2) || !right) [[unlikely]]
        HAND_OVER(ip->site);
    if (Traced) {
        if (!op_traced<Library>(*a, ip, base + ip->a, *right, p->sites[size_t(ip->site)])) HAND_OVER(ip->site);
        NEXT();
    }
    if (type_of(base[ip->a]) == TYPE_INTEGER && type_of(*right) == TYPE_INTEGER &&
        integer_op(ip->x, int32_t(base[ip->a].data2), int32_t(right->data2), base[ip->a])) [[likely]]
        NEXT();
    if (!interpreter::fast::is_number(type_of(*right)) ||
        !interpreter::fast::compute(ip->x, base[ip->a], *right, base[ip->a])) [[unlikely]]
        HAND_OVER(ip->site);
    NEXT();
}
L_END_CHECK : {
    const Cell* slot = slot_of(ip);
    if (slot && type_of(*slot) == TYPE_OP) [[unlikely]]
        HAND_OVER(ip->site);
    NEXT();
}
L_SET_CHECK:
    if (!set_slot_of(ip)) [[unlikely]]
        HAND_OVER(ip->site);
    NEXT();
// An assignment of a word through one op computed whole: the check, then
// the reads, guards and op of the instructions after it through their own
// caches and helpers; anything they would refuse runs them.
L_SET_OP : {
    Cell* target = set_slot_of(ip);
    if (!target) [[unlikely]]
        HAND_OVER(ip->site);
    if (Traced) NEXT();
    const Insn* o = ip + 2;
    const Cell* v = slot_of(ip + 1);
    const Cell* op = slot_of(o);
    const Cell* right = operand_slot_of(o, *p);
    if (!v || !op || !right || !same(*op, o->k2)) [[unlikely]]
        NEXT();
    Cell r;
    if (assigned_op(o->x, *v, *right, r)) [[likely]] {
        *target = r;
        base[ip->a] = r;
        STEP();  // (its step: past the instructions it computed)
    }
    NEXT();
}
// The same over OP_WORD_OP_LIT (a word through an op and an integer literal).
L_SET_OP_LIT : {
    Cell* target = set_slot_of(ip);
    if (!target) [[unlikely]]
        HAND_OVER(ip->site);
    if (Traced) NEXT();
    const Insn* o = ip + 1;
    const Cell* v = operand_slot_of(o, *p);
    const Cell* op = slot_of(o);
    if (!v || !op || !same(*op, o->k2)) [[unlikely]]
        NEXT();
    Cell r;
    if (assigned_op(o->x, *v, Cell{TYPE_INTEGER, 0, uint32_t(o->e), 0}, r)) [[likely]] {
        *target = r;
        base[ip->a] = r;
        STEP();
    }
    NEXT();
}
L_SET_STORE:
    // (The target was found plain by the check before the value, and
    // nothing since could change that.)
    *set_slot_of(ip) = base[ip->a];
    NEXT();
L_SET_ARG:
    a->args[ip->b] = base[ip->a];
    NEXT();
L_SET_OPEN:
    open_native<Verify>(*a, ip);
    NEXT();
L_SET_CLOSE : {
    Cell* value = base + ip->a;
    if (type_of(*value) == TYPE_UNSET) [[unlikely]] {
        sync_in<Library>(*a, p->sites[size_t(ip->sync)]);
        return raise_error(ErrorId::script_need_value, {ip->k});
    }
    Cell target = ip->k;
    if (context::plain_target(target)) [[likely]] {
        context::set(target, *value);
        close_native(a->frames + uint32_t(ip->b));
        NEXT();
    }
    sync_in<Library>(*a, p->sites[size_t(ip->sync)]);
    context::set(target, *value);
    close_native(a->frames + uint32_t(ip->b));
    AFTER_CALL_OUT();
    NEXT();
}
// A call whose one-expression body is computed here, or keep's value
// written: on past its run.
L_CALL_LONE:
    if (!Traced && !Verify && lone_call(*a, ip, base, *p)) [[likely]] {
        ip = p->code.data() + ip->d;
        DISPATCH();
    }
    goto L_CALL_OPEN;
L_KEEP_LONE:
    if (!Traced && lone_keep(*a, ip, base)) [[likely]] {
        ip = p->code.data() + ip->d;
        DISPATCH();
    }
L_CALL_OPEN : {
    const Cell* slot = slot_of(ip);
    if (!slot || !same(*slot, ip->k2)) [[unlikely]]
        HAND_OVER(ip->site);
    base[ip->a] = ip->k2;
    open<Verify>(*a, ip);
    NEXT();
}
// The open, then the argument through `+` or `-` and its run without
// dispatching them, where the argument's integer form computes.
L_CALL_OPEN_ARG : {
    if (Traced) goto L_CALL_OPEN;
    const Cell* slot = slot_of(ip);
    if (!slot || !same(*slot, ip->k2)) [[unlikely]]
        HAND_OVER(ip->site);
    base[ip->a] = ip->k2;
    stack::CallFrame& f = open_record<Verify>(*a, ip);
    Cell* context = context::cell_of(ip->k2.data1);
    f.saved_values = context->data2;  // (a function's context: never 0)
    if constexpr (Verify) expected[&f - stack::calls.frames].saved_values = f.saved_values;
    ++ip;
    const Cell* v = integer_argument(*a, ip);
    int32_t r;
    if (v &&
        !(ip->op == OP_ARG_ADD_LIT ? __builtin_add_overflow(int32_t(v->data2), ip->e, &r)
                                   : __builtin_sub_overflow(int32_t(v->data2), ip->e, &r))) [[likely]] {
        base[ip->a] = Cell{TYPE_INTEGER, 0, uint32_t(r), 0};
        ip = reinterpret_cast<const Insn*>(reinterpret_cast<const char*>(ip) + ip->step);
        // The run's checks as OP_CALL_RUN makes them; where they pass, its
        // entry with the context and the frame the open found (nothing ran
        // or allocated since), else OP_CALL_RUN itself. (Going there rather
        // than to its general road keeps the loop's other paths' registers
        // as they were: measured, reduce 1,043 against 1,018.)
        call_args = base + ip->a + 1;
        call_top = call_args + 1;
        call_plan = ip->callee;
        if (ip->callee_generation != code::invalidations || !call_plan ||
            call_top + call_plan->cells + 8 >= stack::state.limit) [[unlikely]]
            goto L_CALL_RUN;
        context->data2 = stack::index_of(call_args) + 1;
        f.kind |= stack::FRAME_RETURN_TARGET;
        goto L_CALL_PUSH;
    }
    DISPATCH();
}
L_CHECK_ARG:
    if (!interpreter::accepts(ip->k2, type_of(base[ip->a]))) [[unlikely]] {
        sync_in<Library>(*a, p->sites[size_t(ip->sync)]);
        return interpreter::raise_argument_type(base[ip->b], p->consts[size_t(ip->d)], base[ip->a], ip->c);
    }
    NEXT();
L_CALL_RUN:
    if (Traced) goto L_CALL_TRACED;
    call_args = base + ip->a + 1;
    call_top = call_args + ip->b;
    call_plan = ip->callee;
    if (ip->callee_generation != code::invalidations || !call_plan ||
        call_top + call_plan->cells + 8 >= stack::state.limit) [[unlikely]]
        goto L_CALL_GENERAL;
    goto L_CALL_ENTER;
// A call of a function with locals: they are written where the walker's
// push would put them (the first, the /local refinement's cell, false).
L_CALL_RUN_LOCALS:
    if (Traced) goto L_CALL_TRACED;
    call_args = base + ip->a + 1;
    call_top = call_args + ip->b + ip->c;
    call_plan = ip->callee;
    if (ip->callee_generation != code::invalidations || !call_plan ||
        call_top + call_plan->cells + 8 >= stack::state.limit) [[unlikely]]
        goto L_CALL_GENERAL;
    call_args[ip->b] = Cell{TYPE_LOGIC, 0, 0, 0};
    for (int32_t k = 1; k < ip->c; ++k) call_args[ip->b + k] = none_value;
    goto L_CALL_ENTER;
// keep's one cell written in place, its argument its value (nothing fails
// or calls out there); else the general road.
L_KEEP_RUN:
    if (Traced) goto L_CALL_TRACED;
    if (intrinsics::keep_value(base[ip->a + 1])) [[likely]] {
        close(a->frames + uint32_t(ip->d), base[ip->a].data1);
        base[ip->a] = base[ip->a + 1];
        NEXT();
    }
    call_args = base + ip->a + 1;
    goto L_CALL_GENERAL;
// The general road: the registers written, the locals pushed, the body's
// plan looked up, or the walker's function run; a call the plan leaves to
// the walker's run (x) goes there at once.
L_CALL_GENERAL : {
    sync_in<Library>(*a, p->sites[size_t(ip->sync)]);
    KEL_ASSERT(callee_below_top(base + ip->a));
    Cell fn = base[ip->a];
    if (ip->x) {
        if (uint32_t s = interpreter::run_after_arguments(fn)) return s;
        goto L_CALL_RETURN;
    }
    if (ip->c > 0) function::push_locals(ip->c);
    call_plan = callee_plan(fn, interpreter::more_of(fn)[0], ip);
    if (!call_plan) {
        if (uint32_t s = interpreter::run_function_untraced(fn)) return s;
        goto L_CALL_RETURN;
    }
    call_top = stack::state.top;
}
// The body runs in this loop: a new activation, the function's context
// pointed at its argument frame as the walker's function run does. The
// registers are left to the callee's syncs (its activation records what they
// were).
L_CALL_ENTER:
    context::cell_of(base[ip->a].data1)->data2 = stack::index_of(call_args) + 1;
    stack::calls.frames[stack::calls.top - 1].kind |= stack::FRAME_RETURN_TARGET;
// (Entered here with the two writes above made.)
L_CALL_PUSH:
    // (The running activation is the top one: the new one lies above it.)
    KEL_ASSERT(a == &activations[activation_top - 1]);
    ++activation_top;
    ++a;
    a->plan = call_plan;
    a->base = call_top;
    a->caller = call_args;
    a->args = call_args;
    a->frames = stack::calls.top;
    a->ret = ip;
    a->loop = nullptr;
    a->block = ip->callee_body;
    // (set, and neither finished nor traced, in one store)
    static_assert(offsetof(Activation, finished) == offsetof(Activation, set) + 1 &&
                  offsetof(Activation, traced) == offsetof(Activation, set) + 2);
    {
        constexpr uint32_t flags = 1;  // set (little-endian: its byte first)
        __builtin_memcpy(&a->set, &flags, sizeof flags);
    }
    ++call_plan->active;
    p = call_plan;
    base = call_top;
    ip = call_plan->code.data();
    if (Verify) [[unlikely]]
        verify(*p);
    DISPATCH();
// A call out while the profiler traces: call sent with the callee's
// argument frame, the walker's run of the callee (a function's sends prolog
// and epilog), return sent after its frame's close with the caller's frame
// (L_CALL_RETURN). No callee body runs in this loop then.
L_CALL_TRACED : {
    sync_in<Library>(*a, p->sites[size_t(ip->sync)]);
    Cell fn = base[ip->a];
    Cell name = ip->k;
    interpreter::trace::event_at(interpreter::trace::CALL, &name, &fn, stack::index_of(base + ip->a + 1), true);
    if (uint32_t s = interpreter::run_after_arguments(fn)) return s;
    goto L_CALL_RETURN;
}
L_NATIVE_TRACED : {
    sync_in<Library>(*a, p->sites[size_t(ip->sync)]);
    Cell fn = base[ip->a];
    Cell name = ip->k;
    interpreter::trace::event_at(interpreter::trace::CALL, &name, &fn, stack::index_of(base + ip->a + 1), true);
    if (uint32_t s = ip->x == NATIVE_ROUTINE ? interpreter::run_after_arguments(fn) : interpreter::run_callee_plain(fn))
        return s;
    close_native(a->frames + uint32_t(ip->d));
    stack::state.top = base + ip->a + 2;
    interpreter::trace::event_at(interpreter::trace::RETURN, &name, base + ip->a + 1,
                                 stack::index_of(base + p->sites[size_t(ip->site)].caller), true);
    base[ip->a] = base[ip->a + 1];
    AFTER_CALL_OUT();
    NEXT();
}
L_NATIVE_RUN : {
    if (Traced) goto L_NATIVE_TRACED;
    // `append` of one value to a block or a string with room: the action's
    // cell or units written without its call (it neither fails nor calls out
    // there).
    if (ip->x == NATIVE_APPEND &&
        (block::append_value_in_place(base + ip->a + 1, base[ip->a + 1], base[ip->a + 2]) ||
         string::append_value_in_place(base + ip->a + 1, base[ip->a + 1], base[ip->a + 2]))) {
        close_native(a->frames + uint32_t(ip->d));
        base[ip->a] = base[ip->a + 1];
        NEXT();
    }
    // `even?` or `odd?` of an integer: the action's answer, which it gives
    // without failing or calling out.
    if (ip->x >= NATIVE_EVEN && type_of(base[ip->a + 1]) == TYPE_INTEGER) {
        bool odd = base[ip->a + 1].data2 & 1;
        close_native(a->frames + uint32_t(ip->d));
        base[ip->a] = logic::make_cell(odd == (ip->x == NATIVE_ODD));
        NEXT();
    }
    if ((ip->x == NATIVE_PUT || ip->x == NATIVE_SELECT) && map_run<Library>(*a, ip, base, *p)) {
        close_native(a->frames + uint32_t(ip->d));
        base[ip->a] = base[ip->a + 1];
        AFTER_CALL_OUT();
        NEXT();
    }
    // `length?` of a string, binary or block: the units or cells from its
    // head (none past the tail), the series action those types share, which
    // neither fails nor calls out.
    if (ip->x == NATIVE_LENGTH) {
        Cell* series = base + ip->a + 1;
        uint32_t t = type_of(*series);
        if (t == TYPE_STRING || t == TYPE_BINARY || t == TYPE_BLOCK) {
            int32_t n = actions::call_slot<ACTION_LENGTH_Q>(series::length, series);
            close_native(a->frames + uint32_t(ip->d));
            base[ip->a] = make_integer(n);
            NEXT();
        }
    }
    sync_in<Library>(*a, p->sites[size_t(ip->sync)]);
    KEL_ASSERT(callee_below_top(base + ip->a));
    Cell fn = base[ip->a];
    // (A routine takes cells for its unused refinements.)
    if (uint32_t s = ip->x == NATIVE_ROUTINE ? interpreter::run_after_arguments(fn) : interpreter::run_callee_plain(fn))
        return s;
    close_native(a->frames + uint32_t(ip->d));
    base[ip->a] = base[ip->a + 1];
    AFTER_CALL_OUT();
    NEXT();
}
L_REDUCE_BEGIN : {
    sync_in<Library>(*a, p->sites[size_t(ip->sync)]);
    stack::push(ip->k);
    block::push_only(ip->e);
    uint32_t i = stack::calls.top;
    if (i >= stack::calls.limit) [[unlikely]]
        stack::raise_overflow();
    stack::CallFrame& f = stack::calls.frames[i];
    f.symbol = ip->k2.data2;
    f.word_context = ip->k2.data1;
    f.kind = stack::KIND_NATIVE;
    f.saved_arguments = stack::index_of(base + ip->a + 1);
    f.function_context = 0;
    f.saved_values = 0;
    stack::calls.top = i + 1;
    NEXT();
}
L_COMPOSE_BEGIN:
    KEL_COLD_LABEL
    sync_in<Library>(*a, p->sites[size_t(ip->sync)]);
    stack::push(ip->k);
    block::push_only(ip->e);
    NEXT();
L_COMPOSE_CELLS:
    KEL_COLD_LABEL
    sync_in<Library>(*a, p->sites[size_t(ip->sync)]);
    natives::print::compose_cells(base + ip->a, NodeId(ip->e), ip->b, ip->c);
    NEXT();
L_COMPOSE_VALUE:
    KEL_COLD_LABEL
    sync_in<Library>(*a, p->sites[size_t(ip->sync)]);
    natives::print::compose_value(base + ip->a);
    NEXT();
L_COMPOSE_END:
    KEL_COLD_LABEL
    close_native(a->frames + uint32_t(ip->b));
    base[ip->a] = base[ip->a + 3];
    NEXT();
L_REDUCE_END:
    sync_in<Library>(*a, p->sites[size_t(ip->sync)]);
    natives::print::reduce_end(base + ip->a, ip->c);
    close_native(a->frames + uint32_t(ip->d));
    close_native(a->frames + uint32_t(ip->b));
    base[ip->a] = base[ip->a + 3];
    NEXT();
L_PATH : {
    if (type_of(ip->k2) == TYPE_WORD) [[likely]] {
        // A word and a field: read as the walker's path code reads it,
        // which has no effect, so anything else takes the path code.
        const Cell* held = head_slot(ip->k2, ip->slot, ip->epoch);
        const Cell* v = held ? field_of(ip, *held) : nullptr;
        if (v && pushed_as_is(*v)) [[likely]] {
            base[ip->a] = *v;
            NEXT();
        }
    }
    sync_in<Library>(*a, p->sites[size_t(ip->sync)]);
    Cell code{TYPE_BLOCK, 0, NodeId(ip->e), 0};
    int32_t next = ip->b;
    if (uint32_t s = interpreter::eval_path(ip->k, code, next, ip->x != 0, false)) return s;
    if (next != ip->c) [[unlikely]] {
        // A function at the path's head took arguments: the walker goes on
        // from where it stopped.
        status = hand_over(*a, ip->site, next, Traced);
        goto L_HANDED_OVER;
    }
    AFTER_CALL_OUT();
    NEXT();
}
L_PATH_CALL_OPEN:
    KEL_COLD_LABEL
    if (!path_call_open<Verify>(*a, ip, base, *p)) [[unlikely]]
        HAND_OVER(ip->site);
    NEXT();
L_PATH_CALL_RUN:
    KEL_COLD_LABEL
    if (uint32_t s = path_call_run<Library>(*a, ip, base, *p)) return s;
    AFTER_CALL_OUT();
    NEXT();
L_SET_PATH_OPEN:
    open_native<Verify>(*a, ip);
    NEXT();
L_SET_PATH_CLOSE : {
    if (type_of(ip->k2) == TYPE_WORD) [[likely]] {
        // A field of an object! without change handlers, set to a value
        // that is set, as the walker's path code sets it: the field takes
        // the value and is marked changed; nothing can fail or run code.
        const Cell* held = head_slot(ip->k2, ip->slot, ip->epoch);
        const Cell& value = base[ip->a];
        Cell* field = held && held->data3 == 0 && type_of(value) != TYPE_UNSET ? field_of(ip, *held) : nullptr;
        if (field) [[likely]] {
            NodeId ctx = held->data1;
            *field = value;
            context::mark_changed(ctx, uint32_t(ip->field_index));
            close_native(a->frames + uint32_t(ip->b));
            NEXT();
        }
    }
    sync_in<Library>(*a, p->sites[size_t(ip->sync)]);
    Cell code{TYPE_BLOCK, 0, NodeId(ip->e), 0};
    int32_t none = 0;
    if (uint32_t s = interpreter::eval_path(ip->k, code, none, false, true)) return s;
    close_native(a->frames + uint32_t(ip->b));
    AFTER_CALL_OUT();
    NEXT();
}
L_OP_FIELD : {
    // (Where the operand's frame would overflow the call stack the road
    // with the frame raises as the walker does.)
    const Cell* op = slot_of(ip);
    const Cell* held = head_slot(p->consts[size_t(ip->c)], ip->operand_slot, ip->operand_epoch);
    const Cell* right =
        op && held && same(*op, ip->k2) && stack::calls.top < stack::calls.limit ? field_of(ip, *held) : nullptr;
    if (right) [[likely]] {
        Cell* left = base + ip->a;
        if ((type_of(*left) == TYPE_INTEGER && type_of(*right) == TYPE_INTEGER &&
             integer_op(ip->x, int32_t(left->data2), int32_t(right->data2), *left)) ||
            interpreter::fast::compute(ip->x, *left, *right, *left)) [[likely]] {
            ip = p->code.data() + ip->b;
            DISPATCH();
        }
    }
    NEXT();
}
L_GET_WORD : {
    const Cell* slot = interpreter::peek(ip->k);
    if (!slot) [[unlikely]] {
        sync_in<Library>(*a, p->sites[size_t(ip->sync)]);
        slot = context::get(ip->k);
    }
    base[ip->a] = *slot;
    NEXT();
}
// The callee of the OP_CALL_RUN at ip ended, its result in its frame's first
// cell.
L_CALL_RETURN:
    close(a->frames + uint32_t(ip->d), base[ip->a].data1);
    if constexpr (Traced) {
        // The walker's call sends return after its frame's close.
        stack::state.top = base + ip->a + 2;
        Cell name = ip->k;
        interpreter::trace::event_at(interpreter::trace::RETURN, &name, base + ip->a + 1,
                                     stack::index_of(base + p->sites[size_t(ip->site)].caller), true);
    }
    base[ip->a] = base[ip->a + 1];
    AFTER_CALL_OUT();
    NEXT();
L_NATIVE_OPEN : {
    const Cell* slot = slot_of(ip);
    if (!slot || !same(*slot, ip->k2)) [[unlikely]]
        HAND_OVER(ip->site);
    base[ip->a] = ip->k2;
    open_native<Verify>(*a, ip);
    NEXT();
}
L_COND_CHOOSE : {
    Cell* slot = base + ip->a;
    uint32_t t = type_of(slot[1]);
    if (!interpreter::accepts(ip->k2, t)) [[unlikely]] {
        sync_in<Library>(*a, p->sites[size_t(ip->sync)]);
        return interpreter::raise_argument_type(slot[0], ip->k, slot[1], 0);
    }
    if (!after_conditional_plain(ip, *p)) [[unlikely]]
        HAND_OVER(ip->site);
    // Traced: the native's call sent here, after its arguments (an unset
    // condition goes to the native's own call, which raises).
    if (Traced && (t == TYPE_UNSET || !conditional_call<Library>(*a, ip, base, *p))) [[unlikely]]
        HAND_OVER(ip->site);
    if (t == TYPE_UNSET) [[unlikely]] {
        // The natives' own choice: `either` raises script/no-return.
        sync_in<Library>(*a, p->sites[size_t(ip->sync)]);
        chosen = natives::control::branch(ip->x, slot[1]);
    } else {
        chosen = logic::is_false(slot[1]) ? (ip->x == natives::EITHER ? 2 : 0) : 1;
    }
    goto L_CHOSEN;
}
L_COND_LOGIC:
    if (!after_conditional_plain(ip, *p)) [[unlikely]]
        HAND_OVER(ip->site);
    if (Traced && !conditional_call<Library>(*a, ip, base, *p)) [[unlikely]]
        HAND_OVER(ip->site);
    if (base[ip->a + 1].data1) {
    L_TRUE:
        base[ip->a + 2] = p->consts[size_t(ip->e + 1)];
        ip = p->code.data() + ip->b;
        DISPATCH();
    }
L_FALSE:
    chosen = ip->x == natives::EITHER ? 2 : 0;
// The branch chosen (0: none, `if`'s false): its block pushed as the
// native's would be, and run from its code.
L_CHOSEN:
    if (chosen == 0) {
        base[ip->a + 1] = none_value;
        ip = p->code.data() + ip->d;
        DISPATCH();
    }
    base[ip->a + 2] = p->consts[size_t(ip->e + chosen)];
    ip = p->code.data() + (chosen == 1 ? ip->b : ip->c);
    DISPATCH();
L_BRANCH_END:
    if (!Traced && ip->x) {
        // The conditional's close (OP_COND_END at c) done here.
        close_native(a->frames + uint32_t(ip->d));
        base[ip->e] = base[ip->b];
        ip = p->code.data() + ip->c + 1;
        DISPATCH();
    }
    base[ip->a] = base[ip->b];
    ip = p->code.data() + ip->c;
    DISPATCH();
L_COND_END:
    close_native(a->frames + uint32_t(ip->b));
    if (Traced) {
        // The conditional's return, with the caller's frame; the Kel body,
        // if it takes it, may change anything: the plan goes on as after a
        // call out.
        const Site& after = p->sites[size_t(ip->site)];
        sync_in<Library>(*a, after);
        stack::state.top = base + ip->a + 2;
        Cell name = ip->k;
        interpreter::trace::event_at(interpreter::trace::RETURN, &name, base + ip->a + 1,
                                     stack::index_of(base + after.caller), true);
        base[ip->a] = base[ip->a + 1];
        AFTER_CALL_OUT();
        NEXT();
    }
    base[ip->a] = base[ip->a + 1];
    NEXT();
L_JUMP:
    ip = p->code.data() + ip->b;
    DISPATCH();
// The answer of `even?` or `odd?` on an integer needs no frame: the action
// neither fails nor calls out there. The room check keeps an overflow where
// the call's open raises it.
L_PARITY : {
    const Cell* v = ip->e ? &a->args[ip->b] : slot_of(ip);
    const Cell* fn = operand_slot_of(ip, *p);
    if (v && fn && type_of(*v) == TYPE_INTEGER && same(*fn, ip->k2) && stack::calls.top < stack::calls.limit)
        [[likely]] {
        base[ip->a] = logic::make_cell(((v->data2 & 1) != 0) == (ip->x == NATIVE_ODD));
        ip = p->code.data() + ip->d;
        DISPATCH();
    }
    NEXT();
}
// put or select of a map! with a key its leaf takes (integer or one-byte
// text) needs no frame: the leaf neither fails nor calls out. (A plan holding it is never profiled, so the
// traced loop never meets it; there the call would send its events.)
L_MAP_ACCESS:
    if (!Traced && map_access(*a, ip, base, *p)) [[likely]] {
        ip = p->code.data() + ip->d;
        DISPATCH();
    }
    NEXT();
// select of a map! whose reads are known when the plan is made: the same
// (never met by the traced loop either).
L_SELECT_DIRECT:
    if (!Traced && select_direct(*a, ip, base, *p)) [[likely]] {
        ip = p->code.data() + ip->d;
        DISPATCH();
    }
    NEXT();
L_SET_SELECT:
    if (!Traced && set_select(*a, ip, base, *p)) [[likely]] {
        ip = p->code.data() + ip->d;
        DISPATCH();
    }
    goto L_SET_OPEN;
L_OPERAND_SELECT:
    if (!Traced && operand_select(*a, ip, base, *p)) [[likely]] {
        ip = p->code.data() + ip->d + 1;
        DISPATCH();
    }
    goto L_OPERAND_OPEN;
L_OPERAND_OPEN : {
    const Cell* op = slot_of(ip);
    if (!op || !same(*op, ip->k2)) [[unlikely]]
        HAND_OVER(ip->site);
    if (!interpreter::fast::is_number(type_of(base[ip->a]))) [[unlikely]] {
        // The walker calls the op's callee with this left operand, its
        // right one fetched from the code: so does the plan, then goes on
        // after the close while the operand ended where it did.
        const Insn& close = p->code[size_t(ip->d)];
        // (The traced walker calls the op even there.)
        if (!Traced && words_compared(ip->x, base[ip->a], NodeId(ip->e), close.d, close.c)) {
            ip = &close;
            NEXT();
        }
        sync_in<Library>(*a, p->sites[size_t(ip->sync)]);
        Cell code{TYPE_BLOCK, 0, NodeId(ip->e), 0};
        int32_t next = close.d + 1;
        Cell callee = native::op_callee(ip->k2);
        Cell name = ip->k;
        if (uint32_t s = interpreter::eval_call(callee, &code, next, name, nullptr, 0, true)) return s;
        if (next != close.c || code::generation != p->generation || state.tracing) [[unlikely]] {
            status = hand_over(*a, close.site, next, Traced);
            goto L_HANDED_OVER;
        }
        if (Verify) [[unlikely]]
            verify(*p);
        ip = &close;
        NEXT();
    }
    open_native<Verify>(*a, ip);
    NEXT();
}
L_OPERAND_CLOSE : {
    if (Traced) {
        if (uint32_t s = operand_close_traced<Library>(*a, ip, base, *p)) return s;
        AFTER_CALL_OUT();
        NEXT();
    }
    close_native(a->frames + uint32_t(ip->b));
    Cell* left = base + ip->a;
    if (type_of(left[0]) == TYPE_INTEGER && type_of(left[1]) == TYPE_INTEGER &&
        integer_op(ip->x, int32_t(left[0].data2), int32_t(left[1].data2), left[0])) [[likely]]
        NEXT();
    if (interpreter::fast::compute(ip->x, left[0], left[1], left[0])) NEXT();
    sync_in<Library>(*a, p->sites[size_t(ip->sync)]);
    if (uint32_t s = interpreter::call_operands(native::op_callee(ip->k2), ip->k, left)) return s;
    AFTER_CALL_OUT();
    NEXT();
}
L_END:
    if (a->ret) {
        // A function body: its value into the function's frame, the registers
        // left to the caller's next sync.
        if (!Traced) {
            // Popped at once (nothing between can unwind it), its value
            // straight into the call's cell below its argument frame, where
            // the return puts it; the caller goes on after the call.
            const Insn* ret = a->ret;
            Cell* call = a->caller - 1;
            Cell* value = base;
            --activation_top;
            release(*p);
            --a;
            p = a->plan;
            base = a->base;
            ip = ret;
            close(a->frames + uint32_t(ip->d), call->data1);
            __builtin_memcpy(call, value, sizeof(Cell));
            AFTER_CALL_OUT();
            NEXT();
        }
        __builtin_memcpy(a->caller, base, sizeof(Cell));
        a->finished = true;
        goto L_ACTIVATION_ENDED;
    }
    if (a->set) __builtin_memcpy(a->caller, base, sizeof(Cell));
    stack::state.top = base + 1;
    stack::state.arguments = a->caller;
    __builtin_memcpy(&state.current_block, &a->saved, sizeof(Cell));
    a->finished = true;
// The activation on top ended (its value where the walker's would be):
// popped, and its caller, if it runs in this loop, goes on.
L_ACTIVATION_ENDED : {
    const Insn* ret = a->ret;
    --activation_top;
    release(*p);
    if (activation_top == first) return 0;
    a = &activations[activation_top - 1];
    p = a->plan;
    base = a->base;
    ip = ret;
    goto L_CALL_RETURN;
}
// The walker finished the activation from a site (status 0), or left it
// with a status. A loop's turn ended so: the next turn runs here while the
// plan is still valid, else the loop goes on in the walker.
L_HANDED_OVER:
    if (status) return status;
    if (a->loop && p->turns && code::generation == p->generation && !state.tracing) {
        // The walker finished the block of the turn's part: the turn goes on
        // after it.
        a->finished = false;
        if (Verify) [[unlikely]]
            verify(*p);
        ip = p->code.data() + a->loop->after;
        DISPATCH();
    }
    if (a->loop && a->loop->k < a->loop->count && code::generation == p->generation && !state.tracing) {
        ++a->loop->k;
        a->finished = false;
        if (Verify) [[unlikely]]
            verify(*p);
        ip = p->code.data();
        DISPATCH();
    }
    goto L_ACTIVATION_ENDED;
// A counted loop's turn: the walker sets the word, then its loop body polls
// and counts the budget before it evaluates the block.
L_LOOP_TOP:
    if (a->loop->has_word) set_loop_word(*a, *a->loop, Cell{TYPE_INTEGER, 0, uint32_t(a->loop->k), 0});
    turn_checks(*a);
    NEXT();
// (The turn's value goes into the loop frame once, as the loop ends: no
// one reads it between turns, and every other way out writes its own.)
// The next turn's head (OP_LOOP_TOP) is done here.
L_LOOP_NEXT : {
    LoopTurns& turns = *a->loop;
    if (turns.k < turns.count) {
        ++turns.k;
        if (turns.has_word) set_loop_word(*a, turns, Cell{TYPE_INTEGER, 0, uint32_t(turns.k), 0});
        turn_checks(*a);
        ip = p->code.data() + 1;
        DISPATCH();
    }
    if (a->set) __builtin_memcpy(a->caller, base, sizeof(Cell));
    goto L_LOOP_LEAVE;
}
// A part of a turn of a while, until, forever or foreach loop: the walker's
// loop body polls and counts the budget before it evaluates the block.
L_TURN_TOP : {
    LoopTurns& turns = *a->loop;
    turns.part = uint8_t(ip->x);
    turns.after = ip->b;
    turn_checks(*a);
    NEXT();
}
// foreach's step: the series (a copy in the native's frame, at base[-2]) is
// read as it stands now; its next value goes to the word and its head moves.
L_FOREACH_STEP : {
    LoopTurns& turns = *a->loop;
    if (turns.step) {
        loop_registers(*a);
        if (!turns.step(base)) goto L_TURNS_ENDED;
        NEXT();
    }
    Cell& series = base[-2];
    SeriesBuffer* b = memory::buffer_of(cell_node(series));
    int32_t head = int32_t(series.data1);
    if (head < 0 || uint64_t(head) >= b->cell_count()) goto L_TURNS_ENDED;
    Cell value = b->cells()[head];
    series.data1 = uint32_t(head + 1);
    set_loop_word(*a, turns, value);
    NEXT();
}
// while: a falsy condition ends the loop; an unset one goes back to the
// native, whose test raises.
L_WHILE_TEST:
    if (type_of(base[0]) == TYPE_UNSET) [[unlikely]]
        goto L_LOOP_LEAVE;
    if (logic::is_false(base[0])) goto L_TURNS_ENDED;
    NEXT();
// until: a truthy body value ends the loop (it is the loop's value); an
// unset one goes back to the native, whose test raises.
L_UNTIL_TEST:
    if (type_of(base[0]) == TYPE_UNSET) [[unlikely]]
        goto L_LOOP_LEAVE;
    if (!logic::is_false(base[0])) goto L_TURNS_ENDED;
    ip = p->code.data();
    DISPATCH();
L_TURN_NEXT:
    ip = p->code.data();
    DISPATCH();
L_TURNS_ENDED:
    a->loop->part = PART_ENDED;
    goto L_LOOP_LEAVE;
// The loop's activation ends here, the registers as the walker's block
// evaluation leaves them.
L_LOOP_LEAVE:
    stack::state.top = base + 1;
    stack::state.arguments = a->caller;
    __builtin_memcpy(&state.current_block, &a->saved, sizeof(Cell));
    a->finished = true;
    goto L_ACTIVATION_ENDED;
L_ANY_ALL_TEST:
    KEL_COLD_LABEL
    ip = any_all_test(ip, base, *p);
    DISPATCH();
#undef DISPATCH
#undef NEXT
#undef STEP
#undef AFTER_CALL_OUT
#undef HAND_OVER
}

}  // namespace

}  // namespace kel::plans
