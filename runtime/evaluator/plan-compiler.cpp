// The plan compiler: decodes a code block, and the branches and parens it
// holds, into one flat instruction array (plan-code.h). Words are taken as
// they stand now and guarded at run time: what a word holds when the plan is
// made decides the form it is compiled as, and a guard that fails hands the
// rest of the activation to the walker.
//
// Compiled: literals, lit-words, get-words, words read as values (a
// function's arguments and locals by slot) and `self`; set-words (by slot in
// the plan's own function context) and set-paths; parens; the inline
// operators on numbers, and other ops through their callees; calls of
// function! values (in the plan's loop, or through the walker's run of the
// function for library and traced functions, functions with refinements and
// calls from library code); calls of natives, actions and routines as the
// plain call makes them (the arguments before the first refinement, every
// refinement unused), with `if` and `either` over literal blocks inline,
// `reduce`, `compose`, `any` and `all` over literal blocks, and leaves for
// `append`, `put`, `select`, `even?` and `odd?`; paths that read fields,
// and paths that call a function, native or action (held by the head word,
// or a method reached through objects' fields) with the refinements they
// name. The turns of the loop natives (`loop`, `repeat`, `while`, `until`,
// `forever`, `foreach`) are compiled as plans of their own (compile_turns).
//
// Not taken, which leaves the whole block to the walker: an unbound word, an
// op! where an expression starts, a path calling a routine or an op, a
// refinement named by a get-word in a path, a quoted argument the walker
// would evaluate, more than 16 arguments, a block met inside itself, more
// than 24 nested blocks or 4096 instructions.
#include <algorithm>
#include <memory>

#include "runtime/core/debug-assert.h"
#include "runtime/core/types.h"
#include "runtime/datatypes/context.h"
#include "runtime/datatypes/function.h"
#include "runtime/datatypes/native.h"
#include "runtime/datatypes/none.h"
#include "runtime/datatypes/object.h"
#include "runtime/datatypes/runtime-words.h"
#include "runtime/evaluator/arity-cache.h"
#include "runtime/evaluator/call-stack.h"
#include "runtime/evaluator/fast-ops.h"
#include "runtime/evaluator/interpreter.h"
#include "runtime/evaluator/intrinsics.h"
#include "runtime/evaluator/natives.h"
#include "runtime/evaluator/plan-code.h"
#include "runtime/evaluator/walker-resume.h"

namespace kel::plans {

namespace {

constexpr int MAX_DEPTH = 24;  // nested blocks inlined into one plan
constexpr int32_t MAX_ARGUMENTS = 16;

// The typesets of a callee's arguments, in order (no allocation: compiling
// is mostly growing arrays otherwise).
struct ArgEntries {
    Cell cells[MAX_ARGUMENTS];
    int32_t count = 0;
    void push_back(const Cell& c) { cells[count++] = c; }
    size_t size() const { return size_t(count); }
    const Cell& operator[](size_t i) const { return cells[i]; }
};
constexpr size_t MAX_CODE = 4096;  // instructions of one plan

using interpreter::code_at;
using interpreter::code_tail;
using interpreter::peek;

bool is_number(uint32_t t) { return t == TYPE_INTEGER || t == TYPE_FLOAT; }
bool inert(uint32_t t) { return t < 64 && ((interpreter::INERT_TYPES >> t) & 1); }

// The value a word holds now, or an unset cell when it has none to read.
Cell value_of(const Cell& word) {
    const Cell* slot = peek(word);
    if (!slot) slot = context::self_slot(word);
    return slot ? *slot : Cell{TYPE_UNSET, 0, 0, 0};
}

// The value a word operand is compiled for: its value, or a number when it
// has none yet (its guard decides at run time).
Cell speculated(const Cell& word) {
    Cell v = value_of(word);
    return type_of(v) == TYPE_UNSET ? Cell{TYPE_INTEGER, 0, 0, 0} : v;
}

int32_t arity_node(const Cell& fn) {
    const Cell& cached = interpreter::more_of(fn)[1];
    return type_of(cached) == TYPE_BLOCK ? int32_t(cell_node(cached)) : -1;
}

struct Compiler {
    explicit Compiler(Plan& plan) : p(plan) {}
    Plan& p;
    // Steps that finish the constructs enclosing the expression being
    // compiled, outermost first.
    std::vector<Step> cont;
    std::vector<NodeId> open;  // blocks being compiled, to refuse a block inside itself
    int32_t frames = 0;  // frames open, from the activation's height
    int32_t arguments = 0;  // offset of the walker's argument frame now
    // Whether that frame is an operator's, opened for its right operand: the
    // traced walker's call of the op opens it at the left operand, one cell
    // lower (Site::caller).
    bool op_frame = false;
    int32_t block = -1;  // consts index of the current block's cell (-1: the activation's)
    int32_t expr = 0;  // start of the current block's current expression
    bool ok = true;

    // Whether every way to the next instruction passed a poll (OP_POLL, or a
    // counted loop's turn head) with nothing since that calls out, loops or
    // jumps: reads, inline operators, checks, assignments taken inline, the
    // opens of calls and the choice of a conditional (each branch starts
    // with the state at its choice). A block entered there polls no more:
    // the walker's second poll would find what the first found (a Ctrl-C
    // coming between them is taken at the next poll, as one coming a moment
    // later would be).
    bool polled = false;
    static bool keeps_polled(uint16_t op) {
        switch (op) {
        case OP_LIT:
        case OP_ARG:
        case OP_WORD:
        case OP_GET_WORD:
        case OP_OP_LIT:
        case OP_OP_ARG:
        case OP_OP_WORD:
        case OP_ARG_OP_LIT:
        case OP_ARG_ADD_LIT:
        case OP_ARG_SUB_LIT:
        case OP_ARG_LT_LIT:
        case OP_ARG_GT_LIT:
        case OP_ARG_EQ_LIT:
        case OP_WORD_OP_LIT:
        case OP_END_CHECK:
        case OP_SET_CHECK:
        case OP_SET_STORE:
        case OP_SET_ARG:
        case OP_CALL_OPEN:
        case OP_NATIVE_OPEN:
        case OP_CHECK_ARG:
        case OP_COND_CHOOSE:
        case OP_COND_LOGIC:
            return true;
        default:
            return false;
        }
    }
    int32_t emit(Insn i) {
        if (p.code.size() >= MAX_CODE) ok = false;
        p.code.push_back(i);
        polled = i.op == OP_POLL || i.op == OP_LOOP_TOP || (polled && keeps_polled(i.op));
        return int32_t(p.code.size() - 1);
    }
    int32_t constant(const Cell& c) {
        p.consts.push_back(c);
        return int32_t(p.consts.size() - 1);
    }
    void use(int32_t cells) { p.cells = std::max(p.cells, cells); }
    // The argument frame the traced walker has now (the one a frame opened
    // now gives back when it closes): one cell lower in an operator's frame.
    int32_t caller() const { return op_frame ? arguments - 1 : arguments; }

    // The frame bookkeeping of a frame the plan opens: where it stands (the
    // frames open before it) and the walker's argument frame its close gives
    // back, with whether that is an operator's.
    struct FrameMark {
        int32_t frame;
        int32_t arguments;
        bool op_frame;
    };
    FrameMark frame_here() const { return {frames, arguments, op_frame}; }
    // The frame opened: the walker's argument frame at `args` (an operator's,
    // opened for its right operand, when `op`).
    void enter_frame(int32_t args, bool op = false) {
        ++frames;
        arguments = args;
        op_frame = op;
    }
    // Its close (with any frame opened inside it that closes with it): the
    // bookkeeping from before its open.
    void close_frame(const FrameMark& mark) {
        KEL_ASSERT(frames > mark.frame);
        frames = mark.frame;
        arguments = mark.arguments;
        op_frame = mark.op_frame;
    }

    // A site: the registers now with `top`, the given steps (innermost
    // first), then the enclosing constructs'.
    int32_t site(int32_t top, std::initializer_list<Step> inner) { return make_site(top, inner, true); }
    // A site with no step of its own: the walker stands at position i of the
    // code at node, in the innermost construct of the enclosing ones.
    int32_t seeded_site(int32_t top, NodeId node, int32_t i) {
        int32_t k = make_site(top, {}, true);
        p.sites[size_t(k)].seed_node = node;
        p.sites[size_t(k)].seed_index = i;
        return k;
    }
    // The registers only: where a call out or an error needs them.
    int32_t sync(int32_t top) { return make_site(top, {}, false); }
    int32_t make_site(int32_t top, std::initializer_list<Step> inner, bool chain) {
        Site s;
        s.top = top;
        s.arguments = arguments;
        s.caller = caller();
        s.block = block;
        s.index = expr;
        s.first = int32_t(p.steps.size());
        for (const Step& st : inner) p.steps.push_back(st);
        if (chain)
            for (auto it = cont.rbegin(); it != cont.rend(); ++it) p.steps.push_back(*it);
        s.last = int32_t(p.steps.size());
        p.sites.push_back(s);
        use(top + 1);
        return int32_t(p.sites.size() - 1);
    }

    static Step expr_step(NodeId node, int32_t index, int32_t off, bool no_infix) {
        Step s{};
        s.kind = S_EXPR;
        s.node = node;
        s.index = index;
        s.off = off;
        s.flag = no_infix;
        return s;
    }
    // Where the walker stands in the code at node once a nested block (a
    // branch, a paren, a reduced block) and what ends it are done: the step
    // just outside the nested block's own, before any step in node.
    static Step seek_step(NodeId node, int32_t index) {
        Step s{};
        s.kind = S_SEEK;
        s.node = node;
        s.index = index;
        return s;
    }
    // The rest of a construct (kind) in the code at node whose value goes to
    // off, in frame `frame`: the walker goes on from where it stands.
    static Step rest_step(StepKind kind, NodeId node, int32_t off, int32_t frame) {
        Step s{};
        s.kind = kind;
        s.node = node;
        s.index = -1;
        s.off = off;
        s.frame = frame;
        return s;
    }
    static Step infix_step(NodeId node, int32_t index, int32_t off) {
        Step s{};
        s.kind = S_INFIX;
        s.node = node;
        s.index = index;
        s.off = off;
        return s;
    }

    // Whether the expression at i is one the walker takes inline
    // (fast::push_inline, or an assignment of such a value to a plain
    // target), judged by the values the words hold now.
    bool inline_shaped(NodeId node, int32_t i) {
        int32_t tail = code_tail(node);
        Cell v = *code_at(node, i);
        if (type_of(v) == TYPE_SET_WORD) {
            if (!context::plain_target(v) || i + 1 >= tail) return false;
            ++i;
            v = *code_at(node, i);
        }
        Cell value = v;
        if (type_of(v) == TYPE_WORD) {
            value = value_of(v);
            // A word with no value yet is taken as the value it will hold
            // (a loop's counter, a word set later): its guard decides.
            if (type_of(value) == TYPE_UNSET) value = Cell{TYPE_INTEGER, 0, 0, 0};
            if (type_of(value) == TYPE_WORD) return false;
        }
        if (!inert(type_of(value))) return false;
        ++i;
        while (i < tail && type_of(*code_at(node, i)) == TYPE_WORD) {
            Cell op = value_of(*code_at(node, i));
            if (type_of(op) != TYPE_OP) return true;
            if (interpreter::fast::op_code(op) < 0 || i + 1 >= tail) return false;
            Cell right = *code_at(node, i + 1);
            if (type_of(right) == TYPE_WORD) right = speculated(right);
            if (!is_number(type_of(right))) return false;
            i += 2;
        }
        return true;
    }

    // A word read as a value into base[off]: an argument of the plan's
    // function context, or any other word.
    // Whether the word is one of the plan's function context (an argument
    // or a local, read and set by slot in the activation's argument frame);
    // the first such word names that context.
    bool argument_word(const Cell& w) {
        NodeId ctx = w.data1;
        if (!ctx || int32_t(w.data3) < 0 || !context::on_stack(*context::cell_of(ctx)) ||
            (p.context && p.context != ctx))
            return false;
        p.context = ctx;
        return true;
    }

    void word_value(const Cell& w, int32_t off, int32_t fail) {
        if (argument_word(w)) {
            emit(Insn{OP_ARG, 0, off, int32_t(w.data3), 0, 0, fail, -1, w, {}});
        } else {
            emit(Insn{OP_WORD, 0, off, 0, 0, 0, fail, -1, w, {}});
        }
    }

    // Whether the value the plan put at base[off] last is of a kind known now
    // and no number: a literal, or a word's or argument's value as it is
    // now (its guard or the op's decides at run time).
    bool left_not_number(int32_t off) {
        if (p.code.empty() || p.code.back().a != off) return false;
        const Insn& last = p.code.back();
        Cell v;
        if (last.op == OP_LIT)
            v = last.k;
        else if (last.op == OP_WORD || last.op == OP_ARG || last.op == OP_GET_WORD)
            v = value_of(last.k);
        else
            return false;
        uint32_t t = type_of(v);
        // A local is none until it is set: a plan made as its function is
        // entered knows nothing of it yet.
        if (last.op == OP_ARG && t == TYPE_NONE) return false;
        return t != TYPE_UNSET && !is_number(t);
    }

    // Moves i past the expression at i in the code at node as a plan would
    // compile it now (a compiler of its own, whose code is dropped); false
    // when the compiler does not take it.
    bool measured(NodeId node, int32_t& i, bool no_infix) {
        Plan scratch;
        scratch.context = p.context;
        Compiler dry(scratch);
        dry.open = open;
        dry.expression(node, i, 0, no_infix);
        return dry.ok;
    }

    // The op w (holding op) at i called as the walker calls an op it does not
    // compute inline (`code`: its op code, below 0 for one it never computes
    // inline on numbers): its callee,
    // the left operand at base[off], the right one from the code. The plan
    // goes on after the right operand's extent as the compiler finds it now.
    void infix_call(NodeId node, int32_t& i, int32_t off, const Cell& w, const Cell& op, int32_t code, int32_t here) {
        Cell callee = native::op_callee(op);
        int32_t cache = arity_node(callee);
        if (cache < 0) {
            ok = false;
            return;
        }
        NodeId c = NodeId(cache);
        if (code_tail(c) < 4 || type_of(*code_at(c, 0)) != TYPE_TYPESET || type_of(*code_at(c, 1)) != TYPE_TYPESET) {
            ok = false;
            return;
        }
        int32_t end = i + 1;
        if (interpreter::arg_kind(*code_at(c, 1)) != interpreter::ARG_NORMAL) {
            ++end;
        } else {
            // The right operand is one expression without the infix look-ahead.
            if (!measured(node, end, true)) {
                ok = false;
                return;
            }
        }
        // A dead function some op wrapped may give its node ids to a new one.
        if (type_classes::context_in_word1(native::wrapped_type(op))) p.watched.push_back(op.data1);
        if (op.data3) p.watched.push_back(op.data3);
        int32_t after = site(off + 1, {infix_step(node, end, off)});
        // x: the op's code + 1, or 0 for one never computed inline.
        Insn call{OP_INFIX_CALL, uint16_t(code + 1), off, i, end, after, here, sync(off + 1), w, op};
        call.e = int32_t(node);
        emit(call);
        use(off + 2);
        i = end;
    }

    // The infix look-ahead after the value at base[off], from i. `fail`
    // overrides the sites of its guards (an assignment taken inline hands
    // over from its set-word).
    void infix(NodeId node, int32_t& i, int32_t off, int32_t fail) {
        int32_t tail = code_tail(node);
        while (ok && i < tail) {
            Cell w = *code_at(node, i);
            if (type_of(w) != TYPE_WORD) return;
            Cell op = value_of(w);
            int32_t here = fail >= 0 ? fail : site(off + 1, {infix_step(node, i, off)});
            if (type_of(op) != TYPE_OP) {
                emit(Insn{OP_END_CHECK, 0, off, 0, 0, 0, here, -1, w, {}});
                return;
            }
            int32_t code = interpreter::fast::op_code(op);
            if (i + 1 >= tail) {
                ok = false;
                return;
            }
            if (code < 0 || (fail < 0 && left_not_number(off))) {
                // The walker calls the op's callee: an op it never computes
                // inline, or one whose left operand is no number now (an
                // assignment taken inline keeps the inline road: its guards
                // hand the whole assignment over).
                if (fail >= 0) {
                    ok = false;
                    return;
                }
                infix_call(node, i, off, w, op, code, here);
                continue;
            }
            Cell right = *code_at(node, i + 1);
            Cell held = type_of(right) == TYPE_WORD ? speculated(right) : right;
            if (is_number(type_of(held))) {
                if (type_of(right) != TYPE_WORD) {
                    Insn* last = p.code.empty() ? nullptr : &p.code.back();
                    bool fuse = last && last->a == off && type_of(right) == TYPE_INTEGER &&
                        (last->op == OP_ARG || last->op == OP_WORD);
                    if (fuse) {
                        // An argument or a word with an operator and an
                        // integer literal: one instruction (a word then read
                        // through the operand slot, consts[c]).
                        using interpreter::fast::COMPARE_BASE;
                        if (last->op == OP_WORD) {
                            last->op = OP_WORD_OP_LIT;
                            last->c = constant(last->k);
                        } else {
                            last->op = code == MATH_ADD               ? OP_ARG_ADD_LIT
                                : code == MATH_SUBTRACT               ? OP_ARG_SUB_LIT
                                : code == COMPARE_BASE + COMP_LESSER  ? OP_ARG_LT_LIT
                                : code == COMPARE_BASE + COMP_GREATER ? OP_ARG_GT_LIT
                                : code == COMPARE_BASE + COMP_EQUAL   ? OP_ARG_EQ_LIT
                                                                      : OP_ARG_OP_LIT;
                            last->c = constant(right);
                        }
                        last->x = uint16_t(code);
                        last->d = here;
                        last->e = int32_t(right.data2);
                        last->k = w;
                        last->k2 = op;
                    } else {
                        emit(Insn{OP_OP_LIT, uint16_t(code), off, 0, constant(right), 0, here, -1, w, op});
                    }
                } else if (argument_word(right)) {
                    emit(Insn{OP_OP_ARG, uint16_t(code), off, int32_t(right.data3), 0, 0, here, -1, w, op});
                } else {
                    emit(Insn{OP_OP_WORD, uint16_t(code), off, 0, constant(right), 0, here, -1, w, op});
                }
                i += 2;
                continue;
            }
            if (fail >= 0) {
                ok = false;
                return;
            }
            // The right operand is an expression of its own, evaluated in a
            // frame named by the op.
            FrameMark mark = frame_here();
            // A path of a word and a field as the right operand is first
            // tried without the operand's frame (OP_OP_FIELD), when the
            // compiled operand comes to be that path's read alone.
            int32_t field_at = -1;
            if (Insn shape{}; type_of(right) == TYPE_PATH && field_path(right, shape))
                field_at = emit(Insn{OP_OP_FIELD, uint16_t(code), off, 0, 0, 0, -1, -1, w, op});
            int32_t open_at = int32_t(p.code.size());
            Insn open_insn{OP_OPERAND_OPEN, uint16_t(code), off, mark.frame, arguments, 0, here, sync(off + 1), w, op};
            open_insn.e = int32_t(node);
            emit(open_insn);
            Step end{};
            end.kind = S_OPERAND_END;
            end.off = off;
            end.off2 = caller();
            enter_frame(off + 1, true);
            end.frame = mark.frame;
            end.fast = uint16_t(code);
            end.k = w;
            end.k2 = op;
            cont.push_back(infix_step(node, -1, off));
            cont.push_back(end);
            int32_t j = i + 1;
            expression(node, j, off + 1, true);
            cont.pop_back();
            cont.pop_back();
            close_frame(mark);
            int32_t after = site(off + 1, {infix_step(node, j, off)});
            // The close knows the op's place and the operand's end, the open
            // its close: a left operand that is no number calls the op's
            // callee as the walker does, then goes on after the close.
            p.code[size_t(open_at)].d = int32_t(p.code.size());
            // A right operand that is a select answered directly (its run
            // just before the close) may leave both frames unopened.
            if (ok && p.code.size() > size_t(open_at) + 1 && p.code[size_t(open_at) + 1].op == OP_SELECT_DIRECT &&
                p.code[size_t(open_at) + 1].a == off + 1 && p.code[size_t(open_at) + 1].d == int32_t(p.code.size()))
                p.code[size_t(open_at)].op = OP_OPERAND_SELECT;
            emit(Insn{OP_OPERAND_CLOSE, uint16_t(code), off, mark.frame, j, i, after, sync(off + 2), w, op});
            if (field_at >= 0) {
                Insn& try_field = p.code[size_t(field_at)];
                const Insn& read = p.code[size_t(open_at) + 1];
                if (j == i + 2 && p.code.size() == size_t(open_at) + 3 && read.op == OP_PATH &&
                    type_of(read.k2) == TYPE_WORD) {
                    try_field.b = int32_t(p.code.size());
                    try_field.c = constant(read.k2);
                    try_field.d = read.d;
                } else {
                    try_field = Insn{OP_JUMP, 0, 0, open_at, 0, 0, -1, -1, {}, {}};
                }
            }
            i = j;
        }
    }

    // Whether the path cell is a word and a field (`o/x`: two plain words
    // from its head); then in.k2 is the head word, in.d the field's symbol,
    // and the path's block is among the plan's blocks, so a write into it
    // (another word or field) makes the plan stale.
    bool field_path(const Cell& path, Insn& in) {
        NodeId elements = cell_node(path);
        int32_t head = int32_t(path.data1);
        if (!elements || head < 0 || head + 2 != code_tail(elements)) return false;
        const Cell& first = *code_at(elements, head);
        const Cell& field = *code_at(elements, head + 1);
        if (type_of(first) != TYPE_WORD || type_of(field) != TYPE_WORD) return false;
        in.k2 = first;
        in.d = int32_t(field.data2);
        if (std::find(p.nodes.begin(), p.nodes.end(), elements) == p.nodes.end()) p.nodes.push_back(elements);
        return true;
    }

    // The arguments of the call of the callee named by w whose frame
    // (`frame`) is open with its slot at base[off]: each expression in turn,
    // checked against its entry (a check the integer form before it cannot
    // fail is skipped by that form).
    void call_arguments(NodeId node, int32_t& i, int32_t off, bool no_infix, const Cell& w, int32_t frame,
                        const ArgEntries& entries) {
        int32_t name = constant(w);
        int32_t count = int32_t(entries.size());
        for (int32_t e = 0; e < count && ok; ++e) {
            if (i >= code_tail(node)) {
                ok = false;
                break;
            }
            if (interpreter::arg_kind(entries[size_t(e)]) != interpreter::ARG_NORMAL) {
                // A quoted argument: the cell as it stands in the code (one
                // the walker would evaluate, a paren, get-word or get-path,
                // is not taken).
                Cell v = *code_at(node, i);
                uint32_t t = type_of(v);
                if (interpreter::arg_kind(entries[size_t(e)]) == interpreter::ARG_LIT &&
                    (t == TYPE_PAREN || t == TYPE_GET_WORD || t == TYPE_GET_PATH)) {
                    ok = false;
                    break;
                }
                emit(Insn{OP_LIT, 0, off + 1 + e, 0, 0, 0, -1, -1, v, {}});
                ++i;
                emit(Insn{OP_CHECK_ARG, 0, off + 1 + e, off, e, name, -1, sync(off + 2 + e), {}, entries[size_t(e)]});
                continue;
            }
            Step rest = rest_step(S_CALL, node, off, frame);
            rest.aux = e + 1;
            rest.k = w;
            if (!no_infix) cont.push_back(infix_step(node, -1, off));
            cont.push_back(rest);
            expression(node, i, off + 1 + e, false);
            cont.pop_back();
            if (!no_infix) cont.pop_back();
            Insn& last = p.code.back();
            bool integer = last.op == OP_ARG_ADD_LIT || last.op == OP_ARG_SUB_LIT;
            bool logic = last.op == OP_ARG_LT_LIT || last.op == OP_ARG_GT_LIT || last.op == OP_ARG_EQ_LIT;
            bool word = last.op == OP_WORD || last.op == OP_ARG;
            if (last.a == off + 1 + e &&
                ((integer && interpreter::accepts(entries[size_t(e)], TYPE_INTEGER)) ||
                 (logic && interpreter::accepts(entries[size_t(e)], TYPE_LOGIC)) ||
                 (word && takes_every_pushed(entries[size_t(e)]))))
                last.step = int16_t(2 * sizeof(Insn));  // the fast path's result passes the check
            emit(Insn{OP_CHECK_ARG, 0, off + 1 + e, off, e, name, -1, sync(off + 2 + e), {}, entries[size_t(e)]});
        }
    }

    // A call of the function! fn named by the word w at i - 1.
    // A function with flags (a library function, a traced or untraced one),
    // one with refinements (none used: the arguments end at the first), or
    // any function called from library code runs by the walker's run
    // (OP_CALL_RUN with x); the others in the plan's loop.
    void call(NodeId node, int32_t start, int32_t& i, int32_t off, bool no_infix, const Cell& w, const Cell& fn) {
        int32_t cache = arity_node(fn);
        if (cache < 0) {
            ok = false;
            return;
        }
        int32_t n = code_tail(NodeId(cache));
        bool refined = interpreter::cache_refinements(NodeId(cache)) != 0;
        bool general = p.library || refined ||
            (fn.header & (interpreter::FLAG_SYSTEM | function::FLAG_NO_TRACE | function::FLAG_TRACE));
        int32_t count = 0;
        while (count < n - 2 && type_of(*code_at(NodeId(cache), count)) == TYPE_TYPESET) ++count;
        if (count > MAX_ARGUMENTS || (!refined && count != n - 2)) {
            ok = false;
            return;
        }
        ArgEntries entries;
        for (int32_t e = 0; e < count; ++e) {
            Cell entry = *code_at(NodeId(cache), e);
            if (type_of(entry) != TYPE_TYPESET) {
                ok = false;
                return;
            }
            entries.push_back(entry);
        }
        int32_t locals = interpreter::cache_locals(NodeId(cache));
        p.watched.push_back(fn.data1);
        p.watched.push_back(fn.data3);
        FrameMark mark = frame_here();
        int32_t fail = site(off, {expr_step(node, start, off, no_infix)});
        int32_t open_at = emit(Insn{OP_CALL_OPEN, 0, off, mark.frame, arguments, 0, fail, sync(off + 1), w, fn});
        enter_frame(off + 1);
        call_arguments(node, i, off, no_infix, w, mark.frame, entries);
        int32_t run = sync(off + 1 + count);
        // After the call its frame is closed: the caller's argument frame again.
        close_frame(mark);
        int32_t after = no_infix ? seeded_site(off + 1, node, i) : site(off + 1, {infix_step(node, i, off)});
        // (The walker's run pushes the locals and refinements itself, with
        // its own room checks.)
        uint16_t road = !general                                                 ? CALL_IN_PLAN
            : intrinsics::of(fn) == intrinsics::KEEP && count == 1 && !p.library ? CALL_KEEP
                                                                                 : CALL_WALKER;
        Op run_op = road == CALL_KEEP ? OP_KEEP_RUN : !general && locals > 0 ? OP_CALL_RUN_LOCALS : OP_CALL_RUN;
        int32_t run_at = emit(Insn{run_op, road, off, count, general ? 0 : locals, mark.frame, after, run, w, {}});
        p.code.back().e = mark.arguments;
        // Arguments each read alone: the open may compute a one-expression
        // body's value without the call (OP_CALL_LONE), or write keep's
        // value (OP_KEEP_LONE), with no frame.
        uint32_t mask = 0;
        if (((road == CALL_IN_PLAN && locals == 0) || road == CALL_KEEP) &&
            reads_alone(open_at + 1, run_at, off, count, 0, mask)) {
            Insn& o = p.code[size_t(open_at)];
            o.op = road == CALL_KEEP ? OP_KEEP_LONE : OP_CALL_LONE;
            o.d = run_at + 1;
            o.e = int32_t(mask);
        }
        use(off + 1 + count + (general ? 0 : locals) + 1);
        if (!no_infix) infix(node, i, off, -1);
    }

    // Whether an argument entry's typeset allows every type a word's value
    // is pushed with (the check after OP_WORD or OP_ARG cannot fail).
    static bool takes_every_pushed(const Cell& entry) {
        for (uint32_t t = 0; t < 64; ++t)
            if (!((NOT_PUSHED_TYPES >> t) & 1) && !interpreter::accepts(entry, t)) return false;
        return true;
    }

    // OP_NATIVE_RUN's x for a call of fn with count arguments.
    static uint16_t native_run_kind(const Cell& fn, int32_t count) {
        if (type_of(fn) == TYPE_ROUTINE) return NATIVE_ROUTINE;
        if (type_of(fn) != TYPE_ACTION) return NATIVE_PLAIN;
        if (fn.data1 == uint32_t(ACTION_APPEND) && count == 2) return NATIVE_APPEND;
        if (fn.data1 == uint32_t(ACTION_PUT) && count == 3) return NATIVE_PUT;
        if (fn.data1 == uint32_t(ACTION_SELECT) && count == 2) return NATIVE_SELECT;
        if (fn.data1 == uint32_t(ACTION_LENGTH_Q) && count == 1) return NATIVE_LENGTH;
        if (fn.data1 == uint32_t(ACTION_EVEN_Q) && count == 1) return NATIVE_EVEN;
        if (fn.data1 == uint32_t(ACTION_ODD_Q) && count == 1) return NATIVE_ODD;
        return NATIVE_PLAIN;
    }

    // A call of the native or action fn named by the word w at i - 1, as the
    // plain call makes it: the arguments before its first refinement, each
    // refinement unused.
    void native_call(NodeId node, int32_t start, int32_t& i, int32_t off, bool no_infix, const Cell& w,
                     const Cell& fn) {
        int32_t cache = arity_node(fn);
        if (cache < 0) {
            ok = false;
            return;
        }
        int32_t n = code_tail(NodeId(cache));
        int32_t count = 0;
        ArgEntries entries;
        while (count < n - 2 && type_of(*code_at(NodeId(cache), count)) == TYPE_TYPESET) {
            Cell entry = *code_at(NodeId(cache), count);
            if (count >= MAX_ARGUMENTS) {
                ok = false;
                return;
            }
            entries.push_back(entry);
            ++count;
        }
        FrameMark mark = frame_here();
        uint16_t kind = native_run_kind(fn, count);
        // `even?` or `odd?`: a place for the instruction that answers for an
        // integer without the call (OP_PARITY, filled in below when the
        // argument is a word or a function's argument read alone), else a
        // jump to the call.
        // `put` or `select`: the same for OP_MAP_ACCESS, when every argument
        // is read alone.
        int32_t parity_at = kind == NATIVE_EVEN || kind == NATIVE_ODD || kind == NATIVE_PUT || kind == NATIVE_SELECT
            ? emit(Insn{OP_JUMP, 0, 0, int32_t(p.code.size()) + 1, 0, 0, -1, -1, {}, {}})
            : -1;
        int32_t fail = site(off, {expr_step(node, start, off, no_infix)});
        emit(Insn{OP_NATIVE_OPEN, 0, off, mark.frame, arguments, 0, fail, sync(off + 1), w, fn});
        enter_frame(off + 1);
        if (fn.data1 == uint32_t(natives::REDUCE) && type_of(fn) == TYPE_NATIVE && count == 1 && i < code_tail(node) &&
            type_of(*code_at(node, i)) == TYPE_BLOCK && code_at(node, i)->data1 == 0) {
            reduce(node, i, off, no_infix, mark, constant(w), entries[0]);
            return;
        }
        if (fn.data1 == uint32_t(natives::COMPOSE) && type_of(fn) == TYPE_NATIVE && count == 1 && !p.library &&
            i < code_tail(node) && type_of(*code_at(node, i)) == TYPE_BLOCK && code_at(node, i)->data1 == 0) {
            compose(node, i, off, no_infix, mark, constant(w), entries[0]);
            return;
        }
        if ((fn.data1 == uint32_t(natives::ANY) || fn.data1 == uint32_t(natives::ALL)) && type_of(fn) == TYPE_NATIVE &&
            count == 1 && i < code_tail(node) && type_of(*code_at(node, i)) == TYPE_BLOCK &&
            code_at(node, i)->data1 == 0) {
            any_all(node, i, off, no_infix, mark, constant(w), entries[0], fn.data1 == uint32_t(natives::ANY));
            return;
        }
        call_arguments(node, i, off, no_infix, w, mark.frame, entries);
        int32_t run = sync(off + 1 + count);
        close_frame(mark);
        int32_t after = no_infix ? seeded_site(off + 1, node, i) : site(off + 1, {infix_step(node, i, off)});
        int32_t run_at = emit(Insn{OP_NATIVE_RUN, kind, off, count, 0, mark.frame, after, run, w, {}});
        p.code.back().e = mark.arguments;
        if (parity_at >= 0 && kind == NATIVE_SELECT && select_direct(parity_at, run_at, off, w, fn, entries))
            ;
        else if (parity_at >= 0 && (kind == NATIVE_PUT || kind == NATIVE_SELECT))
            map_access(parity_at, run_at, off, w, fn, kind, entries);
        else if (parity_at >= 0)
            parity(parity_at, run_at, off, w, fn, kind);
        use(off + 2 + count);
        if (!no_infix) infix(node, i, off, -1);
    }

    // The instruction at `at` made OP_PARITY when the call of `even?` or
    // `odd?` (fn, named by w) that follows it, run at `run_at`, reads its
    // argument as a word or a function's argument alone: its open, the read,
    // the argument's check and the run, nothing else. Its result goes where
    // the run puts it (off); on an integer it goes on after the run.
    void parity(int32_t at, int32_t run_at, int32_t off, const Cell& w, const Cell& fn, uint16_t kind) {
        const Insn& read = p.code[size_t(at + 2)];
        bool alone = (read.op == OP_ARG || read.op == OP_WORD) && read.a == off + 1 &&
            (run_at == at + 3 || (run_at == at + 4 && p.code[size_t(at + 3)].op == OP_CHECK_ARG));
        if (!alone) return;
        Insn in{OP_PARITY, kind, off, read.b, constant(w), run_at + 1, -1, -1, read.k, fn};
        in.e = read.op == OP_ARG;
        p.code[size_t(at)] = in;
    }

    // The instruction at `at` made OP_MAP_ACCESS when the call of `put` or
    // `select` (fn, named by w, with the argument entries given) that
    // follows it, run at `run_at`, reads each argument alone: between its
    // open and its run only literals, words and function arguments read into
    // the argument cells, the infix look-aheads' checks and the arguments'
    // checks, none of which has an effect but a hand-over or an error, so
    // the instruction can do them again without one and leave any refusal
    // to them. It does only those that may refuse where the answer would
    // not: a look-ahead's check of the word read next (its read refuses an
    // op! too), the target's and the key's checks (it takes only a map! and
    // an integer), the value's when every value read alone passes it.
    void map_access(int32_t at, int32_t run_at, int32_t off, const Cell& w, const Cell& fn, uint16_t kind,
                    const ArgEntries& entries) {
        uint32_t mask = 0;
        if (!interpreter::accepts(entries[0], TYPE_MAP) || !interpreter::accepts(entries[1], TYPE_INTEGER) ||
            !reads_alone(at + 2, run_at, off, int32_t(entries.size()), 3, mask))
            return;
        Insn in{OP_MAP_ACCESS, kind, off, at + 2, -1, run_at + 1, -1, -1, w, fn};
        in.e = int32_t(mask);
        p.code[size_t(at)] = in;
    }

    // Whether a key read into a select's argument cell is one OP_SELECT_DIRECT
    // computes again: a literal, a word's or argument's value, or one of
    // those through an inline operator and an integer literal whose value is
    // a number (the fused forms; a comparison gives no key a map holds).
    static bool direct_key(uint16_t op) {
        switch (op) {
        case OP_LIT:
        case OP_WORD:
        case OP_ARG:
        case OP_WORD_OP_LIT:
        case OP_ARG_OP_LIT:
        case OP_ARG_ADD_LIT:
        case OP_ARG_SUB_LIT:
            return true;
        default:
            return false;
        }
    }

    // Whether the key read `key` reads the word w's value (a look-ahead's
    // check of w before it is left to the read, which refuses an op!).
    bool key_reads(const Insn& key, const Cell& w) const {
        switch (key.op) {
        case OP_WORD:
            return same(key.k, w);
        case OP_WORD_OP_LIT:
            return same(p.consts[size_t(key.c)], w);
        case OP_ARG:
        case OP_ARG_OP_LIT:
        case OP_ARG_ADD_LIT:
        case OP_ARG_SUB_LIT:
            // (An argument word names its slot by its context and index.)
            return p.context && w.data1 == p.context && int32_t(w.data3) == key.b;
        default:
            return false;
        }
    }

    // The instruction at `at` made OP_SELECT_DIRECT when the call of
    // `select` (fn, named by w, with the argument entries given) that
    // follows it, run at `run_at`, reads its target as a word or a
    // function's argument alone and its key as direct_key takes it: between
    // its open and its run only those two reads, the arguments' checks (the
    // instruction takes only a map! and keys the key's entry allows) and at
    // most one look-ahead check after each read. A check before the key of
    // the word the key reads is left to that read. False when the call has
    // another shape.
    bool select_direct(int32_t at, int32_t run_at, int32_t off, const Cell& w, const Cell& fn,
                       const ArgEntries& entries) {
        if (entries.size() != 2 || !interpreter::accepts(entries[0], TYPE_MAP) || !takes_every_pushed(entries[1]))
            return false;
        int32_t target = -1, key = -1, before = -1, after = -1;
        for (int32_t k = at + 2; k < run_at; ++k) {
            const Insn& in = p.code[size_t(k)];
            if (in.op == OP_CHECK_ARG && (in.a == off + 1 || in.a == off + 2)) continue;
            if (k == at + 2 && (in.op == OP_WORD || in.op == OP_ARG) && in.a == off + 1) {
                target = k;
            } else if (target >= 0 && key < 0 && in.a == off + 2 && direct_key(in.op)) {
                key = k;
            } else if (in.op == OP_END_CHECK && target >= 0 && (key < 0 ? before : after) < 0) {
                (key < 0 ? before : after) = k;
            } else {
                return false;
            }
        }
        if (target < 0 || key < 0) return false;
        if (before >= 0 && key_reads(p.code[size_t(key)], p.code[size_t(before)].k)) before = -1;
        Insn in{OP_SELECT_DIRECT, NATIVE_SELECT, off, target, key, run_at + 1, -1, -1, w, fn};
        in.e = before;
        in.check = after;
        p.code[size_t(at)] = in;
        return true;
    }

    // Whether the instructions first..end (at most 32) of a call's arguments
    // (count of them, from base[off + 1]) read each argument alone: only
    // literals, words and function arguments read into the argument cells,
    // the infix look-aheads' checks and the arguments' checks, none of which
    // has an effect but a hand-over or an error, so an instruction can do
    // them again without one and leave any refusal to them. The mask names
    // those it must do: the reads, and the checks that may refuse (a
    // look-ahead's check of the word read next is left to that read, which
    // refuses an op! too; an argument's check that a word read alone or the
    // literal read cannot fail is left out, and so is the check of every
    // argument n whose bit n is in `own`, which the caller makes itself).
    bool reads_alone(int32_t first, int32_t end, int32_t off, int32_t count, uint32_t own, uint32_t& mask) {
        if (end - first > 31) return false;
        mask = 0;
        for (int32_t k = first; k < end; ++k) {
            const Insn& in = p.code[size_t(k)];
            bool needed = true;
            switch (in.op) {
            case OP_LIT:
            case OP_WORD:
            case OP_ARG:
                if (in.a < off + 1 || in.a > off + count) return false;
                break;
            case OP_END_CHECK: {
                int32_t next = k + 1;
                while (next < end && p.code[size_t(next)].op == OP_CHECK_ARG) ++next;
                needed = !(next < end && p.code[size_t(next)].op == OP_WORD && same(p.code[size_t(next)].k, in.k));
                break;
            }
            case OP_CHECK_ARG: {
                int32_t n = in.a - off - 1;
                const Insn& read = p.code[size_t(k - 1)];
                bool alone = read.a == in.a && (read.op == OP_WORD || read.op == OP_ARG);
                needed = !((own >> n) & 1) && !(alone && takes_every_pushed(in.k2)) &&
                    !(read.a == in.a && read.op == OP_LIT && interpreter::accepts(in.k2, type_of(read.k)));
                break;
            }
            default:
                return false;
            }
            if (needed) mask |= 1u << (k - first);
        }
        return true;
    }

    // The literal block `source` at i taken as the native's argument at
    // off + 1 (its check against entry, named consts[name]) and opened for
    // the expressions the plan runs inline; 0 (the plan refused) when the
    // block is already open.
    NodeId literal_block_argument(int32_t& i, int32_t off, int32_t name, const Cell& entry, const Cell& source) {
        NodeId src = cell_node(source);
        if (std::find(open.begin(), open.end(), src) != open.end()) {
            ok = false;
            return 0;
        }
        ++i;
        emit(Insn{OP_LIT, 0, off + 1, 0, 0, 0, -1, -1, source, {}});
        emit(Insn{OP_CHECK_ARG, 0, off + 1, off, 0, name, -1, sync(off + 2), {}, entry});
        p.nodes.push_back(src);
        open.push_back(src);
        return src;
    }

    // The literal block at i as the argument of reduce or compose (as
    // literal_block_argument takes it), then `begin`, the instruction that
    // pushes the source and the new block (k the source, e the new block's
    // size): the source's node, or 0.
    NodeId literal_source(NodeId node, int32_t& i, int32_t off, int32_t name, const Cell& entry, Insn begin) {
        Cell source = *code_at(node, i);
        NodeId src = literal_block_argument(i, off, name, entry, source);
        if (!src) return 0;
        int32_t length = code_tail(src);
        begin.k = source;
        begin.e = length > 0 ? length : 1;
        emit(begin);
        return src;
    }

    // `reduce` (its frame, `frame`, open) of the literal block at i, run
    // inline with the native's own stack layout and frames.
    void reduce(NodeId node, int32_t& i, int32_t off, bool no_infix, const FrameMark& mark, int32_t name,
                const Cell& entry) {
        int32_t body = frames;
        NodeId src = literal_source(
            node, i, off, name, entry,
            Insn{OP_REDUCE_BEGIN, 0, off, mark.frame, body, 0, -1, sync(off + 2), {}, words::word(words::Word::body)});
        if (!src) return;
        int32_t length = code_tail(src);
        enter_frame(off + 4);
        int32_t k = 0;
        int32_t j = 0;
        while (ok && j < length) {
            if (k >= 64) {  // the native appends its values in batches of 64
                ok = false;
                break;
            }
            Step rest = rest_step(S_REDUCE, src, off, mark.frame);
            rest.aux = body;
            rest.index2 = k + 1;
            if (!no_infix) cont.push_back(infix_step(node, i, off));
            cont.push_back(seek_step(node, i));
            cont.push_back(rest);
            expression(src, j, off + 4 + k, false);
            cont.pop_back();
            cont.pop_back();
            if (!no_infix) cont.pop_back();
            ++k;
        }
        open.pop_back();
        int32_t end_sync = sync(off + 4 + k);
        close_frame(mark);
        emit(Insn{OP_REDUCE_END, 0, off, mark.frame, k, body, -1, end_sync, {}, {}});
        use(off + 5 + k);
        if (!no_infix) infix(node, i, off, -1);
    }

    // `compose` (its frame, `frame`, open) of the literal block at i, run
    // inline with the native's own stack layout (script code only: in a
    // library body the native evaluates a paren as the library's or its
    // caller's code): the runs of cells that are no parens copied in one
    // step each, every paren that is not empty run inline in the native's
    // frame, its value added as compose adds it.
    void compose(NodeId node, int32_t& i, int32_t off, bool no_infix, const FrameMark& mark, int32_t name,
                 const Cell& entry) {
        NodeId src = literal_source(node, i, off, name, entry,
                                    Insn{OP_COMPOSE_BEGIN, 0, off, 0, 0, 0, -1, sync(off + 2), {}, {}});
        if (!src) return;
        int32_t length = code_tail(src);
        arguments = off + 1;
        op_frame = false;
        int32_t run = 0;  // the first cell not added yet
        auto add_cells = [&](int32_t to) {
            if (to > run) {
                Insn cells{OP_COMPOSE_CELLS, 0, off, run, to, 0, -1, sync(off + 4), {}, {}};
                cells.e = int32_t(src);
                emit(cells);
            }
            run = to + 1;
        };
        for (int32_t j = 0; j < length && ok; ++j) {
            Cell v = *code_at(src, j);
            if (type_of(v) != TYPE_PAREN) continue;
            add_cells(j);
            if (code_tail(cell_node(v)) <= int32_t(v.data1)) continue;  // (an empty paren adds nothing)
            Step rest = rest_step(S_COMPOSE, src, off, mark.frame);
            rest.index = j + 1;
            if (!no_infix) cont.push_back(infix_step(node, i, off));
            cont.push_back(seek_step(node, i));
            cont.push_back(rest);
            nested(v, off + 4, -2);
            cont.pop_back();
            cont.pop_back();
            if (!no_infix) cont.pop_back();
            emit(Insn{OP_COMPOSE_VALUE, 0, off, 0, 0, 0, -1, sync(off + 5), {}, {}});
        }
        add_cells(length);
        open.pop_back();
        emit(Insn{OP_COMPOSE_END, 0, off, mark.frame, 0, 0, -1, -1, {}, {}});
        use(off + 5);
        close_frame(mark);
        if (!no_infix) infix(node, i, off, -1);
    }

    // `any` or `all` (its frame, `frame`, open) of the literal block at i, run
    // inline with the native's stack layout: each expression's value at
    // off + 2 (the native's value cell), tested as the native tests it.
    void any_all(NodeId node, int32_t& i, int32_t off, bool no_infix, const FrameMark& mark, int32_t name,
                 const Cell& entry, bool any) {
        Cell source = *code_at(node, i);
        NodeId src = literal_block_argument(i, off, name, entry, source);
        if (!src) return;
        arguments = off + 1;
        op_frame = false;
        int32_t length = code_tail(src);
        std::vector<int32_t> tests;
        int32_t j = 0;
        while (ok && j < length) {
            Step rest{};
            rest.kind = S_ANY_ALL;
            rest.flag = any;
            rest.node = src;
            rest.index = -1;
            rest.off = off;
            rest.frame = mark.frame;
            if (!no_infix) cont.push_back(infix_step(node, i, off));
            cont.push_back(seek_step(node, i));
            cont.push_back(rest);
            expression(src, j, off + 2, false);
            cont.pop_back();
            cont.pop_back();
            if (!no_infix) cont.pop_back();
            tests.push_back(emit(Insn{OP_ANY_ALL_TEST, uint16_t(any), off, 0, 0, 0, -1, -1, {}, {}}));
        }
        open.pop_back();
        if (!ok) return;
        // No value decided: none for any (or an empty block), all's last value.
        int32_t last = -1;
        if (any || length == 0)
            emit(Insn{OP_LIT, 0, off + 1, 0, 0, 0, -1, -1, none_value, {}});
        else
            last = emit(Insn{OP_BRANCH_END, 0, off + 1, off + 2, 0, 0, -1, -1, {}, {}});
        int32_t end_pc = emit(Insn{OP_COND_END, 0, off, mark.frame, 0, 0, -1, -1, {}, {}});
        if (last >= 0) p.code[size_t(last)].c = end_pc;
        for (int32_t t : tests) p.code[size_t(t)].b = end_pc;
        use(off + 3);
        close_frame(mark);
        if (!no_infix) infix(node, i, off, -1);
    }

    // `if` or `either` (the native fn, named by w at i - 1) over literal
    // blocks, the chosen block run inline in the native's frame.
    void conditional(NodeId node, int32_t start, int32_t& i, int32_t off, bool no_infix, const Cell& w,
                     const Cell& fn) {
        int32_t blocks = fn.data1 == uint32_t(natives::EITHER) ? 2 : 1;
        int32_t cache = arity_node(fn);
        if (cache < 0 || code_tail(NodeId(cache)) - 2 != blocks + 1 ||
            interpreter::cache_refinements(NodeId(cache)) != 0) {
            ok = false;
            return;
        }
        Cell entry = *code_at(NodeId(cache), 0);
        if (interpreter::arg_kind(entry) != interpreter::ARG_NORMAL) {
            ok = false;
            return;
        }
        for (int32_t k = 1; k <= blocks; ++k)
            if (!interpreter::accepts(*code_at(NodeId(cache), k), TYPE_BLOCK)) {
                ok = false;
                return;
            }
        // Branches that are no literal blocks in the code (words or paths
        // holding blocks): the walker calls the native as any other, and so
        // does the plan.
        {
            int32_t end = i;
            bool taken = end >= code_tail(node) || measured(node, end, false);
            bool literal = taken && end + blocks <= code_tail(node);
            for (int32_t k = 0; literal && k < blocks; ++k) literal = type_of(*code_at(node, end + k)) == TYPE_BLOCK;
            if (taken && !literal) {
                native_call(node, start, i, off, no_infix, w, fn);
                return;
            }
        }
        FrameMark mark = frame_here();
        int32_t fail = site(off, {expr_step(node, start, off, no_infix)});
        int32_t back = caller();  // the frame the conditional's return is sent with
        emit(Insn{OP_NATIVE_OPEN, 0, off, mark.frame, arguments, 0, fail, sync(off + 1), w, fn});
        enter_frame(off + 1);
        Step rest = rest_step(S_COND, node, off, mark.frame);
        rest.k = w;
        if (!no_infix) cont.push_back(infix_step(node, -1, off));
        cont.push_back(rest);
        if (i >= code_tail(node)) ok = false;
        if (ok) expression(node, i, off + 1, false);
        cont.pop_back();
        if (!no_infix) cont.pop_back();
        if (!ok || i + blocks > code_tail(node)) {
            ok = false;
            return;
        }
        for (int32_t k = 0; k < blocks; ++k)
            if (type_of(*code_at(node, i + k)) != TYPE_BLOCK) {
                ok = false;
                return;
            }
        Cell after_word{TYPE_UNSET, 0, 0, 0};
        if (i + blocks < code_tail(node) && type_of(*code_at(node, i + blocks)) == TYPE_WORD) {
            after_word = *code_at(node, i + blocks);
            Cell held = value_of(after_word);
            if (!peek(after_word) || type_of(held) == TYPE_OP) {
                ok = false;
                return;
            }
        }
        int32_t cells = constant(after_word);
        Cell branches[2];
        for (int32_t k = 0; k < blocks; ++k) {
            branches[k] = *code_at(node, i + k);
            constant(branches[k]);
        }
        // Handing over here (a word after the blocks came to hold an op!): the
        // walker's conditional takes it from the condition's check.
        Step cond_rest = rest;
        cond_rest.index = i;
        int32_t choose_site =
            no_infix ? site(off + 2, {cond_rest}) : site(off + 2, {cond_rest, infix_step(node, -1, off)});
        // A condition computed by a comparison instruction is a logic! when
        // the plan goes on from it (any other operand hands over), as is
        // the answer of `even?` or `odd?`.
        using interpreter::fast::COMPARE_BASE;
        const Insn& last = p.code.back();
        bool compared = last.a == off + 1 &&
            (last.op == OP_ARG_LT_LIT || last.op == OP_ARG_GT_LIT || last.op == OP_ARG_EQ_LIT ||
             ((last.op == OP_ARG_OP_LIT || last.op == OP_WORD_OP_LIT) && last.x >= COMPARE_BASE) ||
             (last.op == OP_NATIVE_RUN && (last.x == NATIVE_EVEN || last.x == NATIVE_ODD))) &&
            interpreter::accepts(entry, TYPE_LOGIC);
        int32_t choose = emit(Insn{uint16_t(compared ? OP_COND_LOGIC : OP_COND_CHOOSE), uint16_t(fn.data1), off, 0, 0,
                                   0, choose_site, sync(off + 2), w, entry});
        p.code[size_t(choose)].e = cells;
        p.code[size_t(choose)].nothing_after = type_of(p.consts[size_t(cells)]) != TYPE_WORD;
        int32_t after = i + blocks;
        std::vector<int32_t> jumps;
        int32_t targets[2] = {0, 0};
        bool polled_at_choice = polled;
        for (int32_t k = 0; k < blocks && ok; ++k) {
            targets[k] = int32_t(p.code.size());
            polled = polled_at_choice;
            Step end{};
            end.kind = S_BRANCH_END;
            end.off = off;
            end.off2 = back;
            end.frame = mark.frame;
            end.k = w;
            if (!no_infix) cont.push_back(infix_step(node, after, off));
            cont.push_back(end);
            cont.push_back(seek_step(node, after));
            nested(branches[k], off + 3, off + 1);
            cont.pop_back();
            cont.pop_back();
            if (!no_infix) cont.pop_back();
            // The branch's value into the frame's first cell, then on to the end.
            jumps.push_back(emit(Insn{OP_BRANCH_END, 0, off + 1, off + 3, 0, 0, -1, -1, {}, {}}));
        }
        int32_t end_pc = emit(Insn{OP_COND_END, 0, off, mark.frame, 0, 0, -1, -1, {}, {}});
        for (int32_t j : jumps) {
            // A branch's end closes the conditional itself where the loop
            // sends no return (x: the close's frame d, its value into base[e]).
            Insn& end = p.code[size_t(j)];
            end.c = end_pc;
            end.x = 1;
            end.d = mark.frame;
            end.e = off;
        }
        Insn& c = p.code[size_t(choose)];
        c.b = targets[0];
        c.c = targets[1];
        c.d = end_pc;
        use(off + 4);
        i = after;
        close_frame(mark);
        // Where the walker goes on after the conditional's return (sent
        // while the profiler traces, which may run its Kel body).
        Insn& close = p.code[size_t(end_pc)];
        close.k = w;
        close.site = no_infix ? seeded_site(off + 1, node, i) : site(off + 1, {infix_step(node, i, off)});
        if (!no_infix) infix(node, i, off, -1);
    }
    // One expression at i into base[off].
    void expression(NodeId node, int32_t& i, int32_t off, bool no_infix) {
        if (!ok) return;
        int32_t start = i;
        Cell v = *code_at(node, i);
        uint32_t t = type_of(v);
        ++i;
        use(off + 1);
        if (t == TYPE_SET_WORD) {
            assignment(node, start, i, off, no_infix, v);
            return;
        }
        if (t == TYPE_WORD) {
            // (`self` has no index: it reads its context's owner.)
            if (!v.data1 || (int32_t(v.data3) < 0 && !context::self_slot(v))) {
                ok = false;
                return;
            }
            Cell held = value_of(v);
            uint32_t ht = type_of(held);
            if (ht == TYPE_FUNCTION) {
                call(node, start, i, off, no_infix, v, held);
                return;
            }
            if (ht == TYPE_NATIVE && (held.data1 == uint32_t(natives::EITHER) || held.data1 == uint32_t(natives::IF))) {
                conditional(node, start, i, off, no_infix, v, held);
                return;
            }
            if (ht == TYPE_NATIVE || ht == TYPE_ACTION || ht == TYPE_ROUTINE) {
                native_call(node, start, i, off, no_infix, v, held);
                return;
            }
            if (ht == TYPE_OP) {
                ok = false;
                return;
            }
            word_value(v, off, site(off, {expr_step(node, start, off, no_infix)}));
        } else if (t == TYPE_PAREN) {
            Step after = infix_step(node, i, off);
            if (!no_infix) cont.push_back(after);
            cont.push_back(seek_step(node, i));
            nested(v, off, -2);
            cont.pop_back();
            if (!no_infix) cont.pop_back();
        } else if (inert(t)) {
            emit(Insn{OP_LIT, 0, off, 0, 0, 0, -1, -1, v, {}});
        } else if (t == TYPE_PATH || t == TYPE_GET_PATH) {
            // A path whose head holds no callee now: it takes no arguments.
            Cell head = type_of(v) == TYPE_GET_PATH || !cell_node(v) || code_tail(cell_node(v)) == 0
                ? Cell{}
                : *code_at(cell_node(v), int32_t(v.data1));
            // A path that calls (its head holds a function, native or
            // action now) takes its arguments from the code through the
            // walker's path code; the plan goes on after them, at the place
            // their extent now gives (a callee that comes to take other
            // arguments hands the rest to the walker from where it stopped).
            // So does a path through fields of objects to a function (a
            // method, the elements after it its refinements).
            int32_t end = i;
            if (type_of(head) == TYPE_WORD) {
                Cell held = value_of(head);
                int32_t from = int32_t(v.data1) + 1;
                NodeId elements = cell_node(v);
                while (type_of(held) == TYPE_OBJECT && from < code_tail(elements) &&
                       type_of(*code_at(elements, from)) == TYPE_WORD) {
                    int32_t field = object::find_field(held, int32_t(code_at(elements, from)->data2));
                    if (field < 0) break;
                    held = context::values_of(*context::cell_of(held.data1))[field];
                    ++from;
                }
                uint32_t ht = type_of(held);
                bool callable = ht == TYPE_FUNCTION || ht == TYPE_NATIVE || ht == TYPE_ACTION;
                if (t == TYPE_PATH && callable && path_call(node, start, i, off, no_infix, v, from - 1, held)) return;
                if (from == int32_t(v.data1) + 1) {
                    if (ht == TYPE_ROUTINE || ht == TYPE_OP || (callable && !call_path_end(node, v, from, held, end))) {
                        ok = false;
                        return;
                    }
                } else if ((callable || ht == TYPE_ROUTINE) && !call_path_end(node, v, from, held, end)) {
                    // A method whose extent is not known now: taken as
                    // taking nothing (the guard after the path hands over).
                    end = i;
                }
            }
            int32_t after = no_infix ? seeded_site(off + 1, node, end) : site(off + 1, {infix_step(node, end, off)});
            Insn path{OP_PATH, uint16_t(t == TYPE_GET_PATH), off, i, end, 0, after, sync(off), v, {}};
            path.e = int32_t(node);
            if (end == i) field_path(v, path);
            emit(path);
            i = end;
        } else if (t == TYPE_SET_PATH) {
            set_path(node, i, off, no_infix, v);
            return;
        } else if (t == TYPE_GET_WORD) {
            if (!v.data1 || int32_t(v.data3) < 0) {
                ok = false;
                return;
            }
            emit(Insn{OP_GET_WORD, 0, off, 0, 0, 0, -1, sync(off), v, {}});
        } else if (t == TYPE_LIT_WORD) {
            // The word itself, as the walker pushes it (no flags kept).
            Cell word = v;
            word.header = TYPE_WORD;
            emit(Insn{OP_LIT, 0, off, 0, 0, 0, -1, -1, word, {}});
        } else {
            ok = false;
            return;
        }
        if (!no_infix) infix(node, i, off, -1);
    }

    void assignment(NodeId node, int32_t start, int32_t& i, int32_t off, bool no_infix, const Cell& sw) {
        if (i >= code_tail(node) || !sw.data1 || int32_t(sw.data3) < 0) {
            ok = false;
            return;
        }
        if (inline_shaped(node, start)) {
            // Taken whole, with no frame: any guard failing hands the whole
            // assignment to the walker.
            // A word of the plan's function context is set by slot (the
            // context runs while the plan does, so its target is plain).
            int32_t fail = site(off, {expr_step(node, start, off, no_infix)});
            bool by_slot = argument_word(sw);
            if (!by_slot) emit(Insn{OP_SET_CHECK, 0, off, 0, 0, 0, fail, -1, sw, {}});
            Cell v = *code_at(node, i);
            ++i;
            if (type_of(v) == TYPE_WORD)
                word_value(v, off, fail);
            else
                emit(Insn{OP_LIT, 0, off, 0, 0, 0, -1, -1, v, {}});
            infix(node, i, off, fail);
            if (by_slot)
                emit(Insn{OP_SET_ARG, 0, off, int32_t(sw.data3), 0, 0, -1, -1, sw, {}});
            else
                emit(Insn{OP_SET_STORE, 0, off, 0, 0, 0, -1, -1, sw, {}});
            return;
        }
        FrameMark mark = frame_here();
        size_t open_at = size_t(emit(Insn{OP_SET_OPEN, 0, off, mark.frame, arguments, 0, -1, sync(off), sw, {}}));
        enter_frame(off);
        Step end{};
        end.kind = S_SET_END;
        end.off = off;
        end.frame = mark.frame;
        end.k = sw;
        if (!no_infix) cont.push_back(infix_step(node, -1, off));
        cont.push_back(end);
        expression(node, i, off, false);
        cont.pop_back();
        if (!no_infix) cont.pop_back();
        int32_t close = sync(off + 1);
        close_frame(mark);
        int32_t after = no_infix ? seeded_site(off + 1, node, i) : site(off + 1, {infix_step(node, i, off)});
        // `w: x op select ...`: the value a read and an operator over a select
        // answered directly, the operator's close followed by the set's (and
        // the look-ahead's check of a word after the value between them).
        if (ok && p.code.size() > open_at + 2) {
            Insn& set_open = p.code[open_at];
            const Insn& read = p.code[open_at + 1];
            const Insn& op_select = p.code[open_at + 2];
            int32_t between = int32_t(p.code.size()) - op_select.d - 1;
            if ((read.op == OP_WORD || read.op == OP_ARG) && read.a == off && op_select.op == OP_OPERAND_SELECT &&
                op_select.a == off && (between == 0 || (between == 1 && p.code.back().op == OP_END_CHECK))) {
                set_open.op = OP_SET_SELECT;
                set_open.d = int32_t(p.code.size()) + 1;
                set_open.e = between ? int32_t(p.code.size()) - 1 : -1;
            }
        }
        emit(Insn{OP_SET_CLOSE, 0, off, mark.frame, 0, 0, after, close, sw, {}});
        if (!no_infix) infix(node, i, off, -1);
    }

    // Where the arguments of the callee fn called through the path end, from
    // i on: its arguments before its first refinement, then those of each
    // refinement the path names, each expression's extent as a plan would
    // take it. False when a form is not taken or the path names no
    // refinement of fn.
    bool call_path_end(NodeId node, const Cell& path, int32_t from, const Cell& fn, int32_t& i) {
        int32_t cache = arity_node(fn);
        if (cache < 0) return false;
        NodeId c = NodeId(cache);
        int32_t n = code_tail(c);
        std::vector<uint32_t> kinds;
        for (int32_t e = 0; e < n - 2 && type_of(*code_at(c, e)) == TYPE_TYPESET; ++e)
            kinds.push_back(interpreter::arg_kind(*code_at(c, e)));
        NodeId elements = cell_node(path);
        for (int32_t k = from; k < code_tail(elements); ++k) {
            Cell element = *code_at(elements, k);
            if (type_of(element) != TYPE_WORD) return false;
            int32_t place = interpreter::find_refinement(c, int32_t(element.data2));
            if (place < 0) return false;
            for (int32_t e = place + 1; e < n - 2 && type_of(*code_at(c, e)) == TYPE_TYPESET; ++e)
                kinds.push_back(interpreter::arg_kind(*code_at(c, e)));
        }
        for (uint32_t kind : kinds) {
            if (i >= code_tail(node)) return false;
            if (kind != interpreter::ARG_NORMAL) {
                ++i;
                continue;
            }
            if (!measured(node, i, false)) return false;
        }
        return true;
    }

    // A path at i - 1 that calls fn (held by its head word, or a method met
    // through fields of objects at its element `at`) with the refinements
    // its words after `at` name, as the walker's path code calls it: the
    // walk's record, the callee's slot and frame above it, the arguments
    // before its first refinement, a function's cells of every refinement,
    // then each refinement the path names (a function's cell set, a native's
    // argument offset kept for the run) and its arguments. False, with
    // nothing emitted, for a path of another form (refinements by get-word,
    // a name fn lacks or given twice, a quoted argument the walker would
    // evaluate, an argument the plan does not take): the walker's path code
    // calls it then.
    bool path_call(NodeId node, int32_t start, int32_t& i, int32_t off, bool no_infix, const Cell& path, int32_t at,
                   const Cell& fn) {
        int32_t cache_node = arity_node(fn);
        if (cache_node < 0) return false;
        NodeId cache = NodeId(cache_node);
        NodeId elements = cell_node(path);
        int32_t head = int32_t(path.data1);
        int32_t n = code_tail(cache);
        int32_t count = 0;
        while (count < n - 2 && type_of(*code_at(cache, count)) == TYPE_TYPESET) ++count;
        // The arguments' entries in the order the walker fetches them, each
        // with its place among the spec's arguments and refinements; -1
        // marks a refinement set.
        struct Item {
            int32_t place;
            Cell entry;
        };
        std::vector<Item> items;
        for (int32_t e = 0; e < count; ++e) items.push_back({e, *code_at(cache, e)});
        std::vector<int32_t> used;
        for (int32_t k = at + 1; k < code_tail(elements); ++k) {
            Cell element = *code_at(elements, k);
            if (type_of(element) != TYPE_WORD) return false;
            int32_t r = interpreter::find_refinement(cache, int32_t(element.data2));
            if (r < 0 || std::find(used.begin(), used.end(), r) != used.end()) return false;
            used.push_back(r);
            items.push_back({-1, Cell{}});
            for (int32_t e = r + 1; e < n - 2 && type_of(*code_at(cache, e)) == TYPE_TYPESET; ++e)
                items.push_back({e, *code_at(cache, e)});
        }
        if (int32_t(items.size()) > MAX_ARGUMENTS) return false;
        // Every argument is one the plan takes.
        for (int32_t j = i, k = 0; k < int32_t(items.size()); ++k) {
            if (items[size_t(k)].place < 0) continue;
            if (j >= code_tail(node)) return false;
            uint32_t kind = interpreter::arg_kind(items[size_t(k)].entry);
            if (kind == interpreter::ARG_NORMAL) {
                if (!measured(node, j, false)) return false;
                continue;
            }
            uint32_t t = type_of(*code_at(node, j));
            if (kind == interpreter::ARG_LIT && (t == TYPE_PAREN || t == TYPE_GET_WORD || t == TYPE_GET_PATH))
                return false;
            ++j;
        }
        bool method = at > head;
        bool cells = type_of(fn) == TYPE_FUNCTION;
        Cell name = *code_at(elements, at);
        if (cells) {
            p.watched.push_back(fn.data1);
            p.watched.push_back(fn.data3);
        }
        p.nodes.push_back(elements);  // its refinements are decoded
        FrameMark mark = frame_here();
        int32_t slot = off + interpreter::PATH_RECORD;
        int32_t fail = site(off, {expr_step(node, start, off, no_infix)});
        Insn open_insn{
            OP_PATH_CALL_OPEN, uint16_t(method), off, mark.frame, arguments, at, fail, sync(slot + 1), name, fn};
        open_insn.e = constant(path);
        emit(open_insn);
        enter_frame(slot + 1);
        int32_t name_index = constant(name);
        Step rest = rest_step(S_PATH_CALL, node, off, mark.frame);
        rest.k = name;
        rest.k2 = path;
        rest.index2 = at;
        // Where each next value goes: a function's arguments and refinement
        // cells are the frame's (a refinement's argument is made above them,
        // then moved into its cell); a native's follow one another.
        int32_t top = slot + 1;
        std::vector<Cell> offsets;  // a native's refinements
        size_t next_refinement = 0;
        if (cells && count == 0) top = push_refinement_cells(cache, slot, 0);
        for (int32_t k = 0; k < int32_t(items.size()) && ok; ++k) {
            const Item& item = items[size_t(k)];
            if (item.place < 0) {
                int32_t r = used[next_refinement++];
                if (cells)
                    emit(Insn{OP_LIT, 0, slot + 1 + r, 0, 0, 0, -1, -1, Cell{TYPE_LOGIC, 1, 0, 0}, {}});
                else
                    offsets.push_back(Cell{TYPE_INTEGER, code_at(cache, r)->data3 - 1, uint32_t(top - (slot + 1)), 0});
                continue;
            }
            int32_t at_value = top;
            if (interpreter::arg_kind(item.entry) != interpreter::ARG_NORMAL) {
                emit(Insn{OP_LIT, 0, at_value, 0, 0, 0, -1, -1, *code_at(node, i), {}});
                ++i;
            } else {
                rest.aux = k + 1;
                if (!no_infix) cont.push_back(infix_step(node, -1, off));
                cont.push_back(rest);
                expression(node, i, at_value, false);
                cont.pop_back();
                if (!no_infix) cont.pop_back();
            }
            emit(Insn{OP_CHECK_ARG, 0, at_value, slot, item.place, name_index, -1, sync(at_value + 1), {}, item.entry});
            bool refinement_argument = item.place >= count;
            if (cells && refinement_argument) {
                // (A move: OP_BRANCH_END going on at the next instruction.)
                int32_t move = emit(Insn{OP_BRANCH_END, 0, slot + 1 + item.place, at_value, 0, 0, -1, -1, {}, {}});
                p.code[size_t(move)].c = move + 1;
            } else {
                ++top;
            }
            // A function's refinement cells follow its last argument before
            // its first refinement.
            if (cells && !refinement_argument && item.place == count - 1)
                top = push_refinement_cells(cache, slot, count);
        }
        if (!ok) return true;
        int32_t first_offset = int32_t(p.consts.size());
        for (const Cell& c : offsets) constant(c);
        int32_t run = sync(top);
        close_frame(mark);
        int32_t after = no_infix ? seeded_site(off + 1, node, i) : site(off + 1, {infix_step(node, i, off)});
        Insn run_insn{OP_PATH_CALL_RUN, 0, off, 0, int32_t(offsets.size()), mark.frame, after, run, {}, {}};
        run_insn.e = first_offset;
        emit(run_insn);
        use(top + 1);
        if (!no_infix) infix(node, i, off, -1);
        return true;
    }

    // A function's cells of its refinements and their arguments (false and
    // none, the frame's cells after its count arguments): the top after them.
    int32_t push_refinement_cells(NodeId cache, int32_t slot, int32_t count) {
        int32_t n = code_tail(cache);
        for (int32_t e = count; e < n - 2; ++e) {
            bool refinement = type_of(*code_at(cache, e)) == TYPE_REFINEMENT;
            emit(Insn{
                OP_LIT, 0, slot + 1 + e, 0, 0, 0, -1, -1, refinement ? Cell{TYPE_LOGIC, 0, 0, 0} : none_value, {}});
        }
        return slot + 1 + (n - 2);
    }

    // A set-path p at i - 1: its value in a frame named by `set-path`, then
    // the path set to it.
    void set_path(NodeId node, int32_t& i, int32_t off, bool no_infix, const Cell& path) {
        if (i >= code_tail(node)) {
            ok = false;
            return;
        }
        FrameMark mark = frame_here();
        emit(Insn{
            OP_SET_PATH_OPEN, 0, off, mark.frame, arguments, 0, -1, sync(off), words::word(words::Word::set_path), {}});
        enter_frame(off);
        Step end{};
        end.kind = S_SET_PATH_END;
        end.node = node;
        end.off = off;
        end.frame = mark.frame;
        end.k = path;
        if (!no_infix) cont.push_back(infix_step(node, -1, off));
        cont.push_back(end);
        expression(node, i, off, false);
        cont.pop_back();
        if (!no_infix) cont.pop_back();
        int32_t close = sync(off + 1);
        close_frame(mark);
        int32_t after = no_infix ? seeded_site(off + 1, node, i) : site(off + 1, {infix_step(node, i, off)});
        Insn c{OP_SET_PATH_CLOSE, 0, off, mark.frame, 0, 0, after, close, path, {}};
        c.e = int32_t(node);
        field_path(path, c);
        emit(c);
        if (!no_infix) infix(node, i, off, -1);
    }

    // A block run inline: a paren (caller < -1: its value stays at scope)
    // or a conditional's branch (its value into base[caller]).
    void nested(const Cell& cell, int32_t scope, int32_t caller) {
        NodeId node = cell_node(cell);
        if (open.size() >= size_t(MAX_DEPTH) || std::find(open.begin(), open.end(), node) != open.end() ||
            cell.data1 != 0) {
            ok = false;
            return;
        }
        open.push_back(node);
        p.nodes.push_back(node);
        int32_t saved_block = block, saved_expr = expr, saved_arguments = arguments;
        bool saved_op_frame = op_frame;
        int32_t cell_index = constant(cell);
        Step rest{};
        rest.kind = S_BLOCK;
        rest.node = node;
        rest.index = -1;
        rest.off = scope;
        rest.off2 = arguments;  // the argument frame the block's scope gives back
        rest.flag = caller >= 0;
        rest.aux = saved_block;
        rest.index2 = saved_expr;
        rest.k = cell;
        int32_t tail = code_tail(node);
        bool single = tail > 0 && inline_shaped(node, 0) && expression_end(node, 0) == tail;
        block = cell_index;
        expr = 0;
        arguments = scope;
        op_frame = false;
        // The walker polls on entering a block it does not end at once (the
        // plan's entry and its call outs check the verifier for every block),
        // but where the plan just polled (`polled`).
        if (!single && !polled) emit(Insn{OP_POLL, 0, 0, 0, 0, 0, -1, sync(scope), {}, {}});
        if (tail == 0) emit(Insn{OP_LIT, 0, scope, 0, 0, 0, -1, -1, Cell{TYPE_UNSET, 0, 0, 0}, {}});
        int32_t i = 0;
        while (ok && i < tail) {
            expr = i;
            cont.push_back(rest);
            expression(node, i, scope, false);
            cont.pop_back();
        }
        use(scope + 1);
        block = saved_block;
        expr = saved_expr;
        arguments = saved_arguments;
        op_frame = saved_op_frame;
        open.pop_back();
    }

    // Where the walker's inline form of the expression at i ends (the
    // expression is inline-shaped).
    int32_t expression_end(NodeId node, int32_t i) {
        int32_t tail = code_tail(node);
        if (type_of(*code_at(node, i)) == TYPE_SET_WORD) ++i;
        ++i;
        while (i < tail && type_of(*code_at(node, i)) == TYPE_WORD && type_of(value_of(*code_at(node, i))) == TYPE_OP)
            i += 2;
        return i;
    }

    // The code of a block run from its head in the activation's argument
    // frame at base (the plan's own block, or a while loop's condition),
    // `rest` the step by which the walker finishes it. The walker takes a
    // first expression it can take inline before it polls; otherwise it
    // polls first. An empty block polls and gives unset.
    void block_code(NodeId node, const Step& rest) {
        int32_t tail = code_tail(node);
        bool first_inline = tail > 0 && inline_shaped(node, 0);
        bool single = first_inline && expression_end(node, 0) >= tail;
        open.push_back(node);
        p.nodes.push_back(node);
        if (!first_inline && !polled) emit(Insn{OP_POLL, 0, 0, 0, 0, 0, -1, sync(0), {}, {}});
        if (tail == 0) emit(Insn{OP_LIT, 0, 0, 0, 0, 0, -1, -1, Cell{TYPE_UNSET, 0, 0, 0}, {}});
        int32_t i = 0;
        bool first = true;
        while (ok && i < tail) {
            expr = i;
            cont.push_back(rest);
            expression(node, i, 0, false);
            cont.pop_back();
            if (first && first_inline && !single) {
                // The entry after that expression (the walker took it) is the poll.
                expr = i;
                int32_t poll = emit(Insn{OP_POLL, 0, 0, 0, 0, 0, -1, sync(0), {}, {}});
                if (!p.loop) {
                    p.first_end = i;
                    p.entry = poll;
                }
            }
            first = false;
        }
        use(1);
        open.pop_back();
    }

    // The walker's rest of the plan's own block, or of a while loop's
    // condition (`own` false: its value set into the loop frame's first
    // cell, the current-block cell back to the activation's saved one).
    static Step block_rest(NodeId node, bool own, const Cell& cell) {
        Step rest{};
        rest.kind = S_BLOCK;
        rest.node = node;
        rest.k = cell;
        rest.index = -1;
        rest.off = 0;
        rest.off2 = own ? -1 : 0;
        rest.aux = own ? -1 : -2;
        rest.flag = true;
        return rest;
    }

    // The plan's own block, evaluated from its head with the activation's
    // argument frame at base.
    // A loop's plan (`loop`) runs the block once per turn of a counted loop:
    // each turn starts at OP_LOOP_TOP and ends at OP_LOOP_NEXT.
    // A block of one expression the walker takes inline gets no plan (its
    // fast path ends it before the table is asked), but as a function's
    // body (`body`), which a call in a plan runs in the plan's loop.
    bool top(NodeId node, bool loop, bool body) {
        int32_t tail = code_tail(node);
        if (tail == 0) return false;
        bool single = inline_shaped(node, 0) && expression_end(node, 0) >= tail;
        if (single && !loop && !body) return false;
        p.loop = loop;
        if (loop) emit(Insn{OP_LOOP_TOP, 0, 0, 0, 0, 0, -1, sync(0), {}, {}});
        block_code(node, block_rest(node, true, {}));
        emit(Insn{loop ? OP_LOOP_NEXT : OP_END, 0, 0, 0, 0, 0, -1, -1, {}, {}});
        return ok;
    }

    // One part of a turn of a conditional loop: its head (poll, budget),
    // then the block; a hand-over in it goes on at the instruction after it.
    void turn_part(NodeId node, bool condition, const Cell& cell) {
        int32_t head = emit(Insn{OP_TURN_TOP, uint16_t(condition), 0, 0, 0, 0, -1, -1, {}, {}});
        block = condition ? constant(cell) : -1;
        block_code(node, block_rest(node, !condition, cell));
        block = -1;
        p.code[size_t(head)].b = int32_t(p.code.size());
    }

    // The turn of a while, until, forever or foreach loop over the body at
    // node: each turn starts at pc 0 and ends at OP_TURN_NEXT or
    // OP_UNTIL_TEST.
    bool turns(TurnsKind kind, const Cell& condition, NodeId node) {
        p.loop = true;
        p.turns = kind;
        p.condition = condition;
        if (kind == TURNS_FOREACH) emit(Insn{OP_FOREACH_STEP, 0, 0, 0, 0, 0, -1, -1, {}, {}});
        if (kind == TURNS_WHILE) {
            turn_part(cell_node(condition), true, condition);
            emit(Insn{OP_WHILE_TEST, 0, 0, 0, 0, 0, -1, -1, {}, {}});
        }
        turn_part(node, false, {});
        emit(Insn{kind == TURNS_UNTIL ? OP_UNTIL_TEST : OP_TURN_NEXT, 0, 0, 0, 0, 0, -1, -1, {}, {}});
        return ok;
    }
};

// A plan to compile, its arrays at the size a plan of the block's length
// commonly comes to: compiling is mostly growing them otherwise. A block
// longer than a plan may grow (MAX_CODE) reserves no more than such a plan
// needs: the compiler gives it up at that length. (The compilers that only
// measure an extent start empty: they emit little.) Owned until it is
// answered, so that a throw (memory refused, an error raised) leaves
// nothing behind.
std::unique_ptr<Plan> new_plan(NodeId node) {
    auto p = std::make_unique<Plan>();
    p->node = node;
    size_t cells = std::min(size_t(code_tail(node)), MAX_CODE / 2);
    p->code.reserve(8 + 2 * cells);
    p->sites.reserve(8 + 2 * cells);
    p->steps.reserve(32 + 8 * cells);
    p->consts.reserve(4);
    return p;
}

// The head of the record each frame open of the plan writes at once
// (Insn::record): the name, the walker's kind for the plan's kind of code
// (the interpreter's mark in a script's code) pending, the open's index.
void lazy_records(Plan& p) {
    uint32_t mark = p.library ? 0u : stack::FRAME_INTERP;
    for (size_t i = 0; i < p.code.size(); ++i) {
        Insn& in = p.code[i];
        uint32_t kind;
        if (in.op == OP_CALL_OPEN || in.op == OP_CALL_OPEN_ARG || in.op == OP_CALL_LONE || in.op == OP_KEEP_LONE ||
            (in.op == OP_PATH_CALL_OPEN && type_of(in.k2) == TYPE_FUNCTION))
            kind = stack::KIND_FUNCTION;
        else if (in.op == OP_PATH_CALL_OPEN)
            kind = stack::KIND_NATIVE;
        else if (in.op == OP_NATIVE_OPEN || in.op == OP_SET_OPEN || in.op == OP_SET_PATH_OPEN ||
                 in.op == OP_OPERAND_OPEN || in.op == OP_OPERAND_SELECT || in.op == OP_SET_SELECT)
            kind = stack::KIND_NATIVE;
        else
            continue;
        in.record[0] = in.k.data2;
        in.record[1] = kind | mark | stack::FRAME_PENDING;
        in.record[2] = uint32_t(i);
        in.record[3] = in.k.data1;
    }
}

// Whether the plan may run while the profiler alone traces: the events the
// profiler asks for (call, return, prolog, epilog) come only from its call
// outs (OP_CALL_RUN and OP_NATIVE_RUN send call and return around the run
// and call functions through the walker's run, which sends prolog and
// epilog), its operators on numbers and its conditionals (the executor's
// traced loop sends their call and return where the traced walker does),
// and every step its hand-overs take has a traced form (the walker finishes
// the activation sending what it would have sent). Paths, reduce, compose,
// any/all, operators called as functions and loops have event sites of
// their own: a plan with any of them runs only untraced.
// The instructions whose run sends the profiler's events (call and return,
// and prolog and epilog through the walker's run of a function).
bool sends_events(uint16_t op) {
    switch (op) {
    case OP_CALL_RUN:
    case OP_CALL_RUN_LOCALS:
    case OP_NATIVE_RUN:
    case OP_ARG_OP_LIT:
    case OP_ARG_ADD_LIT:
    case OP_ARG_SUB_LIT:
    case OP_ARG_LT_LIT:
    case OP_ARG_GT_LIT:
    case OP_ARG_EQ_LIT:
    case OP_WORD_OP_LIT:
    case OP_OP_LIT:
    case OP_OP_ARG:
    case OP_OP_WORD:
    case OP_COND_CHOOSE:
    case OP_COND_LOGIC:
    case OP_OPERAND_CLOSE:
        return true;
    default:
        return false;
    }
}

void mark_profiled(Plan& p) {
    if (p.loop || p.turns) return;
    // A plan with no event site sends nothing: the walker's evaluation of so
    // small a block costs less than entering the plan.
    bool events = false;
    for (const Insn& in : p.code) {
        if (sends_events(in.op)) {
            events = true;
            continue;
        }
        switch (in.op) {
        case OP_POLL:
        case OP_LIT:
        case OP_ARG:
        case OP_WORD:
        case OP_END_CHECK:
        case OP_SET_CHECK:
        case OP_SET_OP:  // (the traced loop takes them as the check)
        case OP_SET_OP_LIT:
        case OP_SET_STORE:
        case OP_SET_ARG:
        case OP_SET_OPEN:
        case OP_SET_CLOSE:
        case OP_CALL_OPEN:
        case OP_CALL_LONE:  // (the traced loop takes it as the open)
        case OP_CALL_OPEN_ARG:
        case OP_CHECK_ARG:
        case OP_NATIVE_OPEN:
        case OP_GET_WORD:
        case OP_END:
        case OP_BRANCH_END:
        case OP_JUMP:
        case OP_OPERAND_OPEN:
            break;
        case OP_COND_END:
            // (any/all's has no site after it: those plans are refused by
            // their test instruction anyway)
            if (in.site < 0) return;
            break;
        default:
            return;
        }
    }
    for (const Step& st : p.steps) {
        switch (st.kind) {
        case S_EXPR:
        case S_INFIX:
        case S_CALL:
        case S_SEEK:
        case S_SET_END:
        case S_COND:
        case S_BRANCH_END:
        case S_OPERAND_END:
            break;
        case S_BLOCK:
            if (st.aux == -2) return;
            break;
        default:
            return;
        }
    }
    p.profiled = events;
}

}  // namespace

// Plan::lone of a function body's plan: its one instruction when the body
// is an argument through an inline operator and a literal, or `even?` or
// `odd?` of an argument, read by an op or action word that is none of the
// function's own.
void find_lone(Plan& p) {
    if (p.loop || p.library || !p.context) return;
    const std::vector<Insn>& code = p.code;
    // (OP_ARG_OP_LIT to OP_ARG_EQ_LIT: the argument-operator-literal forms.)
    static_assert(OP_ARG_EQ_LIT - OP_ARG_OP_LIT == 5);
    if (code.size() == 2 && code[1].op == OP_END && code[0].op >= OP_ARG_OP_LIT && code[0].op <= OP_ARG_EQ_LIT &&
        code[0].a == 0 && code[0].k.data1 != p.context) {
        p.lone = 0;
        return;
    }
    if (code.size() > 2 && code[0].op == OP_POLL && code[1].op == OP_PARITY && code[1].e == 1 && code[1].a == 0 &&
        code[1].d >= 2 && size_t(code[1].d) < code.size() && code[size_t(code[1].d)].op == OP_END &&
        p.consts[size_t(code[1].c)].data1 != p.context)
        p.lone = 1;
}

// An assignment of a word through one op (OP_SET_CHECK, OP_WORD,
// OP_OP_WORD, OP_SET_STORE; or OP_SET_CHECK, OP_WORD_OP_LIT, OP_SET_STORE):
// its check becomes OP_SET_OP, which computes the whole assignment where
// nothing would hand over, and runs the instructions after it otherwise.
// No pc points inside an inline assignment (a branch or block starts before
// its check).
void fuse_assignments(Plan& p) {
    std::vector<Insn>& code = p.code;
    for (size_t i = 0; i + 2 < code.size(); ++i) {
        if (code[i].op != OP_SET_CHECK) continue;
        Insn& check = code[i];
        const Insn& w = code[i + 1];
        if (w.a != check.a) continue;
        if (w.op == OP_WORD && i + 3 < code.size() && code[i + 2].op == OP_OP_WORD && code[i + 2].a == check.a &&
            code[i + 3].op == OP_SET_STORE && code[i + 3].a == check.a && same(code[i + 3].k, check.k)) {
            check.op = OP_SET_OP;
            check.d = int32_t(i + 4);
            check.step = int16_t(4 * sizeof(Insn));
        } else if (w.op == OP_WORD_OP_LIT && code[i + 2].op == OP_SET_STORE && code[i + 2].a == check.a &&
                   same(code[i + 2].k, check.k)) {
            check.op = OP_SET_OP_LIT;
            check.d = int32_t(i + 3);
            check.step = int16_t(3 * sizeof(Insn));
        }
    }
}

// A call's open followed by its one argument through `+` or `-` and an
// integer literal, then its run in the plan's loop: OP_CALL_OPEN_ARG.
void fuse_calls(Plan& p) {
    std::vector<Insn>& code = p.code;
    for (size_t i = 0; i + 2 < code.size(); ++i) {
        const Insn& arg = code[i + 1];
        if (code[i].op != OP_CALL_OPEN || (arg.op != OP_ARG_ADD_LIT && arg.op != OP_ARG_SUB_LIT) ||
            arg.a != code[i].a + 1 || arg.step % int32_t(sizeof(Insn)) != 0)
            continue;
        size_t run = i + 1 + size_t(arg.step / int32_t(sizeof(Insn)));
        if (run < code.size() && code[run].op == OP_CALL_RUN && code[run].x == CALL_IN_PLAN && code[run].b == 1 &&
            code[run].a == code[i].a)
            code[i].op = OP_CALL_OPEN_ARG;
    }
}

// An instruction whose fast path does the one after it (Insn::fuses_next):
// a comparison of an argument and an integer literal right before the
// OP_COND_LOGIC that takes it as its condition, with no word after the
// conditional's blocks; a branch's lone argument before the branch's end
// that closes the conditional.
void fuse_next(Plan& p) {
    std::vector<Insn>& code = p.code;
    for (size_t i = 0; i + 1 < code.size(); ++i) {
        Insn& in = code[i];
        const Insn& next = code[i + 1];
        if (in.step != int16_t(sizeof(Insn))) continue;
        if ((in.op == OP_ARG_LT_LIT || in.op == OP_ARG_GT_LIT || in.op == OP_ARG_EQ_LIT) && next.op == OP_COND_LOGIC &&
            next.nothing_after && in.a == next.a + 1)
            in.fuses_next = true;
        if (in.op == OP_ARG && next.op == OP_BRANCH_END && next.x && next.b == in.a) in.fuses_next = true;
    }
}

Plan* compile(NodeId node, bool loop, bool library, bool body) {
    std::unique_ptr<Plan> p = new_plan(node);
    p->library = library;
    Compiler c(*p);
    if (!c.top(node, loop, body)) return nullptr;
    fuse_assignments(*p);
    fuse_calls(*p);
    fuse_next(*p);
    lazy_records(*p);
    mark_profiled(*p);
    find_lone(*p);
    return p.release();
}

Plan* compile_turns(TurnsKind kind, const Cell& condition, NodeId node) {
    std::unique_ptr<Plan> p = new_plan(node);
    Compiler c(*p);
    if (!c.turns(kind, condition, node)) return nullptr;
    fuse_assignments(*p);
    lazy_records(*p);
    return p.release();
}

}  // namespace kel::plans
