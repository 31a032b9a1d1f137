// The C++ bodies of collect and of the keep it makes (intrinsics.h).
//
// collect's Kel body:
//     keep: func [v /only] [either only [append/only collected :v] [append collected :v] :v]
//     unless into [collected: make block! 16]
//     rule: [any [pos: ['keep | 'collected] (pos/1: bind pos/1 'keep)
//         | any-string! | binary! | into rule | skip]]
//     parse body rule
//     do body
//     either into [collected] [head collected]
// The C++ makes keep with `func` (and marks it as the keep intrinsic), walks
// the body as the rule does (every word! and lit-word! spelled keep or
// collected, in the body and in the blocks, parens and paths nested in it
// from their own positions, strings and binaries skipped, is bound to this
// call's context in place, through the code barrier), sets `rule` and `pos`
// as the parse left them, and runs the body with `do`'s frame open. A body
// nested deeper than the walk follows, or one holding a series with an
// owner (whose change handler the rule's store would call), runs the Kel
// body instead.
//
// keep appends to `collected` as found through its word when that is a
// block! without an owner; anything else (no collect running, another
// target) runs the Kel body.
#include <cstring>
#include <vector>

#include "runtime/core/type-families.h"
#include "runtime/datatypes/actions.h"
#include "runtime/datatypes/block.h"
#include "runtime/datatypes/context.h"
#include "runtime/datatypes/logic.h"
#include "runtime/datatypes/series-units.h"
#include "runtime/datatypes/symbol.h"
#include "runtime/evaluator/callee-frame.h"
#include "runtime/evaluator/interpreter-state.h"
#include "runtime/evaluator/intrinsics-internal.h"
#include "runtime/memory/code-barrier.h"
#include "runtime/memory/ownership.h"
#include "runtime/memory/stack.h"

namespace kel::intrinsics::detail {

namespace {

struct CollectNames {
    Named keep_set, func, do_, either, head, collected, rule_set;
    Cell keep_spec{}, keep_body{}, rule{};
    int32_t keep_symbol = 0, collected_symbol = 0;
} cn;

// Levels of nested series the walk follows before leaving the body to the
// Kel rule (whose parse stacks bound it).
constexpr int32_t WALK_DEPTH = 32;

// A place the rule binds: the series (as the rule's input saw it) and the
// index.
struct Match {
    Cell series;
    int64_t index;
};

struct Walk {
    std::vector<Match> matches;

    bool is_target(const Cell& c) const {
        uint32_t t = type_of(c);
        if (t != TYPE_WORD && t != TYPE_LIT_WORD) return false;
        int32_t s = symbol::resolve(int32_t(c.data2));
        return s == cn.keep_symbol || s == cn.collected_symbol;
    }

    // The series from its position; false when the Kel rule must walk it.
    bool walk(const Cell& series, int32_t depth) {
        if (depth > WALK_DEPTH) return false;
        SeriesBuffer* b = memory::buffer_of(cell_node(series));
        if (b->flags & ownership::OWNED_FLAG) return false;
        int64_t n = int64_t(b->cell_count());
        for (int64_t i = series::head_inside(series, n); i < n; ++i) {
            Cell c = memory::buffer_of(cell_node(series))->cells()[i];
            uint32_t t = type_of(c);
            if (is_target(c)) {
                matches.push_back(Match{series, i});
            } else if (type_families::is_any_block(t)) {
                if (!walk(c, depth + 1)) return false;
            }
        }
        return true;
    }
};

}  // namespace

bool install_collect(const Cell& body) {
    Cell only_branch, collected_branch, head_branch, set_branch;
    Named ignored, collected_word;
    bool shaped = take_word(body, 0, TYPE_SET_WORD, "keep", cn.keep_set) &&
        take_word(body, 1, TYPE_WORD, "func", cn.func) && take_block(body, 2, cn.keep_spec) &&
        take_block(body, 3, cn.keep_body) && take_word(body, 4, TYPE_WORD, "unless", ignored) &&
        take_block(body, 6, set_branch) && take_word(set_branch, 0, TYPE_SET_WORD, "collected", ignored) &&
        take_word(body, 7, TYPE_SET_WORD, "rule", cn.rule_set) && take_block(body, 8, cn.rule) &&
        take_word(body, 9, TYPE_WORD, "parse", ignored) && take_word(body, 12, TYPE_WORD, "do", cn.do_) &&
        take_word(body, 14, TYPE_WORD, "either", cn.either) && take_block(body, 16, collected_branch) &&
        take_word(collected_branch, 0, TYPE_WORD, "collected", cn.collected) && take_block(body, 17, head_branch) &&
        take_word(head_branch, 0, TYPE_WORD, "head", cn.head) && take_block(cn.keep_body, 2, only_branch) &&
        take_word(only_branch, 1, TYPE_WORD, "collected", collected_word) && type_of(cn.func.value) == TYPE_NATIVE &&
        type_of(cn.do_.value) == TYPE_NATIVE && type_of(cn.either.value) == TYPE_NATIVE;
    if (!shaped) return false;
    // keep's `collected` is collect's own word (its body is bound to collect's
    // context before func copies it).
    if (collected_word.word.data1 != cn.collected.word.data1 || collected_word.word.data3 != cn.collected.word.data3)
        return false;
    cn.keep_symbol = symbol::resolve(int32_t(cn.keep_set.word.data2));
    cn.collected_symbol = symbol::resolve(int32_t(cn.collected.word.data2));
    return true;
}

bool collect(uint32_t& status) {
    BodyScope scope;
    Cell* args = scope.function;  // body, /into, collected, /local, keep, rule, pos
    Cell* top = stack::state.top;
    Walk walk;
    if (!walk.walk(args[0], 0)) return false;
    // keep: func [v /only] [...]
    {
        Cell spec_and_body[2] = {cn.keep_spec, cn.keep_body};
        if ((status = call_as_code(cn.func, spec_and_body, 2))) return true;
        Cell keep = stack::state.top[-1];
        context::set(cn.keep_set.word, keep);
        mark(keep, KEEP);
    }
    stack::state.top = top;
    // unless into [collected: make block! 16]
    if (logic::is_false(args[1])) {
        Cell* made = block::push_only(16);
        context::set(cn.collected.word, *made);
    }
    stack::state.top = top;
    // rule: [...], then the rule's binding stores; pos is where the rule's
    // last turn stood: the body's tail.
    context::set(cn.rule_set.word, cn.rule);
    NodeId ctx = cn.keep_set.word.data1;
    for (const Match& m : walk.matches) {
        NodeId node = cell_node(m.series);
        code::written(node);
        Cell w = memory::buffer_of(node)->cells()[m.index];
        context::bind_word(ctx, w);
        memory::buffer_of(node)->cells()[m.index] = w;
    }
    Cell pos = args[0];
    pos.data1 = uint32_t(block::buffer(pos)->cell_count());
    args[6] = pos;
    // do body
    Cell body = args[0];
    if ((status = call_as_code(cn.do_, &body, 1))) return true;
    stack::state.top = top;
    // either into [collected] [head collected]
    Cell collected = *context::get(cn.collected.word);
    if (!logic::is_false(args[1])) {
        scope.answer(collected);
    } else if (type_of(collected) == TYPE_BLOCK) {
        collected.data1 = 0;
        scope.answer(collected);
    } else {
        interpreter::CalleeFrame either_call(cn.either.value, TYPE_NATIVE, cn.either.word, interpreter::Opener::CODE);
        if ((status = call_as_code(cn.head, &collected, 1))) return true;
        Cell result = stack::state.top[-1];
        either_call.finish();
        scope.answer(result);
    }
    status = 0;
    return true;
}

namespace {

// The block keep appends to: `collected` while a collect runs, when it is a
// block! without an owner; false for anything else (the Kel body runs).
bool keep_target(Cell& target) {
    const Cell* ctx = context::cell_of(cn.collected.word.data1);
    if (!ctx->data2) return false;  // no collect running: the word has no value
    target = *context::get(cn.collected.word);
    return type_of(target) == TYPE_BLOCK && !(block::buffer(target)->flags & ownership::OWNED_FLAG);
}

}  // namespace

}  // namespace kel::intrinsics::detail

namespace kel::intrinsics {

bool keep_value(const Cell& v) {
    using namespace detail;
    if (!ready(KEEP)) return false;
    // block::append_value_in_place's rule written out for the plans' hot
    // path (a call of it costs a keep about 40 instructions more):
    // `collected` read in place (no value while no collect runs), its
    // buffer's flags tested once.
    if (series::is_block_type(type_of(v))) return false;
    const Cell* target = interpreter::peek(cn.collected.word);
    if (!target || type_of(*target) != TYPE_BLOCK) return false;
    SeriesBuffer* b = block::buffer(*target);
    if ((b->flags & (ownership::OWNED_FLAG | code::DECODED_CODE)) || b->tail + sizeof(Cell) > b->size) return false;
    std::memcpy(b->tail_ptr(), &v, sizeof(Cell));
    b->tail += sizeof(Cell);
    return true;
}

}  // namespace kel::intrinsics

namespace kel::intrinsics::detail {

bool keep(uint32_t& status) {
    Cell target;
    if (!keep_target(target)) return false;
    Cell* args = stack::state.arguments;  // v, /only
    bool only = !logic::is_false(args[1]);
    Cell out;
    if (!block::append_value_in_place(&out, target, args[0], only)) {
        Cell* series = stack::push(target);
        AppendOptions options;
        options.only = only;
        actions::append(series, series, &args[0], options);
    }
    answer(args[0]);
    status = 0;
    return true;
}

}  // namespace kel::intrinsics::detail
