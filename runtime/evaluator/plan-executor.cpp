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
// the one it was made in and nothing is traced; otherwise the walker
// finishes the activation from that point.
#include "runtime/evaluator/plan-executor.h"
#include "runtime/core/fire.h"
#include "runtime/core/interrupt.h"
#include "runtime/datatypes/context.h"
#include "runtime/datatypes/function.h"
#include "runtime/datatypes/native.h"
#include "runtime/datatypes/none.h"
#include "runtime/evaluator/arity-cache.h"
#include "runtime/evaluator/call-stack.h"
#include "runtime/evaluator/code-verifier.h"
#include "runtime/evaluator/fast-ops.h"
#include "runtime/evaluator/interpreter-state.h"
#include "runtime/evaluator/interpreter.h"
#include "runtime/evaluator/interrupt-check.h"
#include "runtime/evaluator/natives-control.h"
#include "runtime/evaluator/walker-resume.h"
#include "runtime/memory/code-barrier.h"

namespace kel::plans {

using interpreter::state;

namespace {

struct Activation {
    Plan& plan;
    Cell* base;
    Cell* caller;
    Cell* args;  // the argument frame of the plan's function context
    uint32_t frames;  // the call stack's height at entry
    Cell block;
    Cell saved;
    bool set;
    bool finished = false;

    ~Activation() {
        if (stack::calls.top > frames) [[unlikely]]
            stack::drop_frames(frames);
        if (!finished) [[unlikely]] {
            stack::state.arguments = caller;
            stack::state.top = base;
            __builtin_memcpy(&state.current_block, &saved, sizeof(Cell));
        }
        release(plan);
    }
};

// Writes the walker's registers of a site.
[[gnu::always_inline]] inline void sync(const Activation& a, const Site& s) {
    stack::state.top = a.base + s.top;
    stack::state.arguments = a.base + s.arguments;
    const Cell& block = s.block < 0 ? a.block : a.plan.consts[size_t(s.block)];
    __builtin_memcpy(&state.current_block, &block, sizeof(Cell));
    state.current_block.data1 = uint32_t(s.index);
}

// An operand the walker takes inline: an inert value (a word's value must
// not be unset or a word either).
[[gnu::always_inline]] inline bool inline_operand(const Cell& v) {
    constexpr uint64_t TAKEN = interpreter::INERT_TYPES & ~(1ull << TYPE_UNSET);
    uint32_t t = type_of(v);
    return t < 64 && ((TAKEN >> t) & 1);
}

[[gnu::always_inline]] inline bool same(const Cell& x, const Cell& y) {
    return __builtin_memcmp(&x, &y, sizeof(Cell)) == 0;
}

// The target a set-word is set through inline.
[[gnu::always_inline]] inline bool plain_target(const Cell& word) {
    NodeId ctx = word.data1;
    if (!ctx || int32_t(word.data3) < 0) return false;
    const Cell* c = context::cell_of(ctx);
    return c->data2 && (c->header & context::KIND_MASK) != (context::KIND_OBJECT << context::KIND_SHIFT);
}

void verify(const Plan& p) {
    for (NodeId n : p.nodes) code_verifier::enter(n);
}

// The walker finishes the activation from the site: the registers are
// written, then each step finishes one construct, innermost first.
[[gnu::noinline]] uint32_t hand_over(Activation& a, int32_t site_index) {
    note_hand_over();
    const Plan& p = a.plan;
    const Site& site = p.sites[size_t(site_index)];
    sync(a, site);
    NodeId running = 0;
    int32_t i = 0;
    for (int32_t k = site.first; k < site.last; ++k) {
        const Step& st = p.steps[size_t(k)];
        if (st.kind <= S_COND && st.node != running) {
            running = st.node;
            i = st.index;
        }
        uint32_t status = 0;
        uint32_t frame = a.frames + uint32_t(st.frame);
        switch (st.kind) {
        case S_EXPR: {
            Cell code{TYPE_BLOCK, 0, st.node, 0};
            status = interpreter::expression<false>(code, i, st.flag, false);
            break;
        }
        case S_INFIX:
            status = interpreter::resume_infix(st.node, i, a.base + st.off);
            break;
        case S_BLOCK:
            if (st.off2 == -1) {
                status = interpreter::resume_block(a.block, i, a.base, a.caller, a.set, a.saved);
                if (!status) a.finished = true;
            } else {
                Cell saved = st.aux < 0 ? a.block : p.consts[size_t(st.aux)];
                saved.data1 = uint32_t(st.index2);
                status = interpreter::resume_block(st.k, i, a.base + st.off, a.base + st.off2, st.flag, saved);
            }
            break;
        case S_CALL:
            status = interpreter::resume_call(a.base + st.off, st.k, st.node, i, st.aux, frame);
            break;
        case S_COND:
            status = interpreter::resume_conditional(a.base + st.off, st.k, st.node, i, frame);
            break;
        case S_BRANCH_END: {
            stack::close_keep(frame);
            Cell* slot = a.base + st.off;
            *slot = *(stack::state.top - 1);
            stack::state.top = slot + 1;
            break;
        }
        case S_OPERAND_END: {
            stack::close_keep(frame);
            Cell* left = a.base + st.off;
            if (interpreter::fast::compute(st.fast, left[0], left[1], left[0]))
                stack::state.top = left + 1;
            else
                status = interpreter::call_operands(native::op_callee(st.k2), st.k, left);
            break;
        }
        case S_SET_END: {
            Cell* value = a.base + st.off;
            if (type_of(*value) == TYPE_UNSET) fire(ErrorId::script_need_value, {st.k});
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

}  // namespace

uint32_t execute(Plan& p, const Cell& block, int32_t pc, bool set, Cell* args) {
    Activation a{p, stack::state.top, stack::state.arguments, args, stack::calls.top, block, state.current_block, set};
    ++p.active;
    stack::state.arguments = a.base;
    if (code_verifier::active) [[unlikely]]
        verify(p);
    Cell* const base = a.base;
    const uint64_t generation = p.generation;
    const Insn* ip = p.code.data() + pc;
    static void* const labels[] = {
        &&L_POLL,       &&L_ENTER,     &&L_LIT,       &&L_ARG,          &&L_WORD,          &&L_OP_LIT,
        &&L_OP_ARG,     &&L_OP_WORD,   &&L_END_CHECK, &&L_SET_CHECK,    &&L_SET_STORE,     &&L_SET_OPEN,
        &&L_SET_CLOSE,  &&L_CALL_OPEN, &&L_CHECK_ARG, &&L_CALL_RUN,     &&L_COND_OPEN,     &&L_COND_CHOOSE,
        &&L_BRANCH_END, &&L_COND_END,  &&L_JUMP,      &&L_OPERAND_OPEN, &&L_OPERAND_CLOSE, &&L_END,
    };
    static_assert(sizeof(labels) / sizeof(labels[0]) == OP_END + 1);
#define DISPATCH() goto* labels[ip->op]
#define NEXT()      \
    do {            \
        ++ip;       \
        DISPATCH(); \
    } while (0)
// After a call out: the plan goes on only while its code is unchanged and
// nothing is traced.
#define AFTER_CALL_OUT()                                                  \
    do {                                                                  \
        if (code::generation != generation || state.tracing) [[unlikely]] \
            return hand_over(a, ip->site);                                \
        if (code_verifier::active) [[unlikely]]                           \
            verify(p);                                                    \
    } while (0)
    DISPATCH();

L_POLL:
    if (interrupt::requested) [[unlikely]] {
        sync(a, p.sites[size_t(ip->sync)]);
        interpreter::take_interrupt();
    }
    NEXT();
L_ENTER:
    if (code_verifier::active) [[unlikely]]
        code_verifier::enter(NodeId(ip->b));
    if (ip->x && interrupt::requested) [[unlikely]] {
        sync(a, p.sites[size_t(ip->sync)]);
        interpreter::take_interrupt();
    }
    NEXT();
L_LIT:
    base[ip->a] = ip->k;
    NEXT();
L_ARG : {
    const Cell& v = a.args[ip->b];
    if (!inline_operand(v)) [[unlikely]]
        return hand_over(a, ip->site);
    base[ip->a] = v;
    NEXT();
}
L_WORD : {
    const Cell* slot = interpreter::peek(ip->k);
    if (!slot || !inline_operand(*slot)) [[unlikely]]
        return hand_over(a, ip->site);
    base[ip->a] = *slot;
    NEXT();
}
L_OP_LIT : {
    const Cell* op = interpreter::peek(ip->k);
    if (!op || !same(*op, ip->k2) ||
        !interpreter::fast::compute(ip->x, base[ip->a], p.consts[size_t(ip->c)], base[ip->a])) [[unlikely]]
        return hand_over(a, ip->site);
    NEXT();
}
L_OP_ARG : {
    const Cell* op = interpreter::peek(ip->k);
    const Cell& right = a.args[ip->b];
    if (!op || !same(*op, ip->k2) || !interpreter::fast::is_number(type_of(right)) ||
        !interpreter::fast::compute(ip->x, base[ip->a], right, base[ip->a])) [[unlikely]]
        return hand_over(a, ip->site);
    NEXT();
}
L_OP_WORD : {
    const Cell* op = interpreter::peek(ip->k);
    const Cell* right = interpreter::peek(p.consts[size_t(ip->c)]);
    if (!op || !same(*op, ip->k2) || !right || !interpreter::fast::is_number(type_of(*right)) ||
        !interpreter::fast::compute(ip->x, base[ip->a], *right, base[ip->a])) [[unlikely]]
        return hand_over(a, ip->site);
    NEXT();
}
L_END_CHECK : {
    const Cell* slot = interpreter::peek(ip->k);
    if (slot && type_of(*slot) == TYPE_OP) [[unlikely]]
        return hand_over(a, ip->site);
    NEXT();
}
L_SET_CHECK:
    if (!plain_target(ip->k)) [[unlikely]]
        return hand_over(a, ip->site);
    NEXT();
L_SET_STORE : {
    Cell target = ip->k;
    context::set(target, base[ip->a]);
    NEXT();
}
L_SET_OPEN:
    sync(a, p.sites[size_t(ip->sync)]);
    stack::open_frame(ip->k, stack::KIND_NATIVE | stack::FRAME_INTERP);
    NEXT();
L_SET_CLOSE : {
    Cell* value = base + ip->a;
    if (type_of(*value) == TYPE_UNSET) [[unlikely]] {
        sync(a, p.sites[size_t(ip->sync)]);
        fire(ErrorId::script_need_value, {ip->k});
    }
    Cell target = ip->k;
    if (plain_target(target)) [[likely]] {
        context::set(target, *value);
        stack::close_keep(a.frames + uint32_t(ip->b));
        NEXT();
    }
    sync(a, p.sites[size_t(ip->sync)]);
    context::set(target, *value);
    stack::close_keep(a.frames + uint32_t(ip->b));
    AFTER_CALL_OUT();
    NEXT();
}
L_CALL_OPEN : {
    const Cell* slot = interpreter::peek(ip->k);
    if (!slot || !same(*slot, ip->k2)) [[unlikely]]
        return hand_over(a, ip->site);
    base[ip->a] = ip->k2;
    sync(a, p.sites[size_t(ip->sync)]);
    stack::open_frame(ip->k, stack::KIND_FUNCTION | stack::FRAME_INTERP, ip->k2.data1);
    NEXT();
}
L_CHECK_ARG:
    if (!interpreter::accepts(ip->k2, type_of(base[ip->a]))) [[unlikely]] {
        sync(a, p.sites[size_t(ip->sync)]);
        interpreter::fire_argument_type(base[ip->b], p.consts[size_t(ip->d)], base[ip->a], ip->c);
    }
    NEXT();
L_CALL_RUN : {
    sync(a, p.sites[size_t(ip->sync)]);
    if (ip->c > 0) function::push_locals(ip->c);
    Cell fn = base[ip->a];
    if (uint32_t s = interpreter::run_function_untraced(fn)) return s;
    stack::close_keep(a.frames + uint32_t(ip->d));
    base[ip->a] = *(stack::state.top - 1);
    AFTER_CALL_OUT();
    NEXT();
}
L_COND_OPEN : {
    const Cell* slot = interpreter::peek(ip->k);
    if (!slot || !same(*slot, ip->k2)) [[unlikely]]
        return hand_over(a, ip->site);
    base[ip->a] = ip->k2;
    sync(a, p.sites[size_t(ip->sync)]);
    stack::open_frame(ip->k, stack::KIND_NATIVE | stack::FRAME_INTERP);
    NEXT();
}
L_COND_CHOOSE : {
    Cell* slot = base + ip->a;
    if (!interpreter::accepts(ip->k2, type_of(slot[1]))) [[unlikely]] {
        sync(a, p.sites[size_t(ip->sync)]);
        interpreter::fire_argument_type(slot[0], ip->k, slot[1], 0);
    }
    const Cell& after = p.consts[size_t(ip->e)];
    if (type_of(after) == TYPE_WORD) {
        const Cell* held = interpreter::peek(after);
        if (!held || type_of(*held) == TYPE_OP) [[unlikely]]
            return hand_over(a, ip->site);
    }
    int32_t chosen = natives::control::branch(ip->x, slot[1]);
    if (chosen == 0) {
        slot[1] = none_value;
        ip = p.code.data() + ip->d;
        DISPATCH();
    }
    slot[2] = p.consts[size_t(ip->e + chosen)];
    ip = p.code.data() + (chosen == 1 ? ip->b : ip->c);
    DISPATCH();
}
L_BRANCH_END:
    base[ip->a] = base[ip->b];
    NEXT();
L_COND_END:
    stack::close_keep(a.frames + uint32_t(ip->b));
    base[ip->a] = base[ip->a + 1];
    NEXT();
L_JUMP:
    ip = p.code.data() + ip->b;
    DISPATCH();
L_OPERAND_OPEN : {
    const Cell* op = interpreter::peek(ip->k);
    if (!op || !same(*op, ip->k2) || !interpreter::fast::is_number(type_of(base[ip->a]))) [[unlikely]]
        return hand_over(a, ip->site);
    sync(a, p.sites[size_t(ip->sync)]);
    stack::open_frame(ip->k, stack::KIND_NATIVE | stack::FRAME_INTERP);
    NEXT();
}
L_OPERAND_CLOSE : {
    stack::close_keep(a.frames + uint32_t(ip->b));
    Cell* left = base + ip->a;
    if (interpreter::fast::compute(ip->x, left[0], left[1], left[0])) [[likely]]
        NEXT();
    sync(a, p.sites[size_t(ip->sync)]);
    if (uint32_t s = interpreter::call_operands(native::op_callee(ip->k2), ip->k, left)) return s;
    AFTER_CALL_OUT();
    NEXT();
}
L_END:
    if (set) __builtin_memcpy(a.caller, base, sizeof(Cell));
    stack::state.top = base + 1;
    stack::state.arguments = a.caller;
    __builtin_memcpy(&state.current_block, &a.saved, sizeof(Cell));
    a.finished = true;
    return 0;
#undef DISPATCH
#undef NEXT
#undef AFTER_CALL_OUT
}

}  // namespace kel::plans
