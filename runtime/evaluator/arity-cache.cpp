// The arity cache (arity-cache.h): building it from the spec, and the
// steps of a call that read it.
#include "runtime/evaluator/arity-cache.h"

#include <vector>

#include "runtime/core/fire.h"
#include "runtime/core/system.h"
#include "runtime/datatypes/block.h"
#include "runtime/datatypes/context.h"
#include "runtime/datatypes/logic.h"
#include "runtime/datatypes/none.h"
#include "runtime/datatypes/runtime-words.h"
#include "runtime/datatypes/symbol.h"
#include "runtime/datatypes/typeset.h"
#include "runtime/datatypes/word.h"
#include "runtime/memory/cxx-buffers.h"
#include "runtime/memory/roots.h"
#include "runtime/memory/stack.h"

namespace kel::interpreter {

// The cache holds one typeset per argument word (its kind in the header bits) and one cell per
// refinement, in spec order, then the locals count and the refinement count. For [a [integer!]
// /only b /local x y] the cache is [typeset /only typeset 3 1]: /local sets locals to 1 and each
// later word adds one.
NodeId build_arity_cache(const Cell& fn) {
    // The spec is read into C++ vectors first: memory refusing them raises
    // internal/no-memory here, in the caller's frame, before the callee is
    // changed (cxx-buffers.h).
    return memory::raising_refusals([&] {
        Cell callee = fn;
        Rooted keep(callee);
        SeriesBuffer* spec = memory::buffer_of(callee.data2);
        std::vector<Cell> cells(spec->cells(), spec->cells_tail());
        // Both sides are compared as canonical ids, so /local is found whatever its letter case.
        int32_t local = symbol::resolve(int32_t(words::refinement(words::Ref::local).data2));
        bool ordinals = !takes_refinement_cells(type_of(callee));
        std::vector<Cell> entries;
        int32_t locals = 0, refinements = 0;
        for (size_t i = 0; i < cells.size(); ++i) {
            const Cell& c = cells[i];
            uint32_t t = type_of(c);
            // After /local, words are only counted, and a set-word ends the scan.
            if (locals) {
                if (t == TYPE_SET_WORD) break;
                if (t == TYPE_WORD) ++locals;
                continue;
            }
            if (t == TYPE_WORD || t == TYPE_GET_WORD || t == TYPE_LIT_WORD) {
                // Only a non-empty block after the word is read as its types; otherwise the
                // default typeset is used.
                bool typed =
                    i + 1 < cells.size() && type_of(cells[i + 1]) == TYPE_BLOCK && block::ks_length(cells[i + 1]) > 0;
                Cell ts = typed ? typeset::from_block(cells[i + 1]) : typeset::make_default();
                uint32_t kind = t == TYPE_GET_WORD ? ARG_GET : t == TYPE_LIT_WORD ? ARG_LIT : ARG_NORMAL;
                ts.header = TYPE_TYPESET | (kind << ARG_KIND_SHIFT);
                entries.push_back(ts);
            } else if (t == TYPE_REFINEMENT) {
                if (symbol::resolve(int32_t(c.data2)) == local) {
                    locals = 1;
                    continue;
                }
                Cell r = c;
                r.header = TYPE_REFINEMENT;
                ++refinements;
                // A native or action takes its refinements by ordinal, in a
                // list of MAX_REFINEMENTS (a script may make one with a
                // longer spec); functions and routines take theirs as cells,
                // as many as any.
                if (ordinals && refinements > MAX_REFINEMENTS) fire(ErrorId::script_bad_func_def, {c});
                // Ordinals start at 1; set_refinement subtracts one to index its list.
                if (ordinals) r.data3 = uint32_t(refinements);
                entries.push_back(r);
            } else if (t == TYPE_SET_WORD && !words::is(int32_t(c.data2), words::Sym::return_)) {
                fire(ErrorId::script_bad_func_def, {c});
            }
        }
        entries.push_back(make_integer(locals));
        entries.push_back(make_integer(refinements));
        // The block is built on the stack so it stays reachable while it is made and filled, and
        // it is popped once stored in the callee.
        Cell* cache = stack::push(make_none());
        block::make_at(*cache, int32_t(entries.size()));
        cache->header = TYPE_BLOCK;
        for (const Cell& e : entries) block::append_cell(*cache, e);
        NodeId node = cell_node(*cache);
        more_of(callee)[1] = *cache;
        stack::pop(1);
        return node;
    });
}

// k is 0-based over argument words and refinements in spec order; /local and the words after it
// count too. Past the end, none is returned.
Cell spec_word(const Cell& fn, int32_t k) {
    SeriesBuffer* spec = memory::buffer_of(fn.data2);
    for (const Cell* c = spec->cells(); c < spec->cells_tail(); ++c) {
        uint32_t t = type_of(*c);
        if (t == TYPE_WORD || t == TYPE_GET_WORD || t == TYPE_LIT_WORD || t == TYPE_REFINEMENT) {
            if (k-- == 0) return Cell{TYPE_WORD, 0, c->data2, context::NO_INDEX};
        }
    }
    return make_none();
}

// Any word kind becomes a word! with the same binding; any other name becomes the anon word.
Cell call_name(const Cell& name) {
    return word::is_any_word(type_of(name)) ? Cell{TYPE_WORD, name.data1, name.data2, name.data3}
                                            : words::word(words::Word::anon);
}

// Returns the cache index, not the ordinal. Callers that take refinements as cells use it directly
// as the frame slot.
int32_t find_refinement(NodeId cache, int32_t symbol) {
    int32_t s = symbol::resolve(symbol);
    SeriesBuffer* b = memory::buffer_of(cache);
    int32_t n = int32_t(b->cell_count());
    for (int32_t k = 0; k < n; ++k) {
        const Cell& e = b->cells()[k];
        if (type_of(e) == TYPE_REFINEMENT && symbol::resolve(int32_t(e.data2)) == s) return k;
    }
    return -1;
}

// Cell-taking callees need the slot to still hold false. For the others, only a true refinement is
// recorded: the slot at its ordinal gets the stack top's distance from the frame, where its
// arguments will begin, and -1 means not yet given.
int32_t set_refinement(const Cell& fn, NodeId cache, const Cell& element, bool truth, int32_t* refinements,
                       const Cell& name, const Cell& culprit) {
    int32_t r = find_refinement(cache, int32_t(element.data2));
    if (r < 0) fire(ErrorId::script_no_refine, {call_name(name), element});
    Cell* frame = stack::state.arguments;
    if (takes_refinement_cells(type_of(fn))) {
        if (type_of(frame[r]) != TYPE_LOGIC || frame[r].data1) fire(ErrorId::script_dup_refine, {culprit});
        frame[r] = logic::make_cell(truth);
    } else if (truth) {
        int32_t& slot = refinements[code_at(cache, r)->data3 - 1];
        if (slot != -1) fire(ErrorId::script_dup_refine, {culprit});
        slot = int32_t(stack::state.top - frame);
    }
    return r;
}

// Cell-taking callees move the top value into the frame slot, or store none for an unused
// refinement. The others drop only an unused refinement's argument and leave a used one on the
// stack.
void place_refinement_argument(const Cell& fn, int32_t place, int32_t arg, bool truth) {
    if (takes_refinement_cells(type_of(fn))) {
        stack::state.arguments[place + arg] = truth ? *(stack::state.top - 1) : none_value;
        stack::pop(1);
    } else if (!truth) {
        stack::pop(1);
    }
}

}  // namespace kel::interpreter
