#include "runtime/evaluator/trace-profiler.h"

#include <cstdint>

#include "runtime/datatypes/block-internal.h"
#include "runtime/datatypes/block.h"
#include "runtime/datatypes/date.h"
#include "runtime/datatypes/function.h"
#include "runtime/datatypes/none.h"
#include "runtime/datatypes/object.h"
#include "runtime/datatypes/symbol.h"
#include "runtime/datatypes/time.h"
#include "runtime/datatypes/typeset.h"
#include "runtime/datatypes/word.h"
#include "runtime/evaluator/arity-cache.h"
#include "runtime/evaluator/interpreter-state.h"
#include "runtime/evaluator/intrinsics.h"
#include "runtime/evaluator/natives-system.h"
#include "runtime/evaluator/trace.h"
#include "runtime/hashing/symbol-table.h"
#include "runtime/memory/code-barrier.h"
#include "runtime/memory/collector.h"
#include "runtime/memory/ownership.h"
#include "runtime/memory/roots.h"

namespace kel::interpreter::trace::profiler {

namespace {

// A field of an object! by its word: the index found last is tried first,
// checked against the context's word there (contexts only grow at their
// ends, but another object may take the field's place).
struct Field {
    int32_t symbol;
    int32_t index = -1;
    // The context the index was last checked in while it is the trace
    // run's tools object (rooted for the run, so its node is no other
    // context's): its word there cannot change. 0: check the word.
    NodeId tools = 0;
    // The context the index was last checked in (any object: options,
    // profile) and the collections run then: while no collection ran since,
    // the node is that context still (only a collection frees a node), and
    // its word at the index is the one checked (words only grow at a
    // context's end).
    NodeId checked = 0;
    int64_t cycles = -1;
};

// The fields the body reads, their words interned at the first event.
struct Fields {
    Field tools{symbol::make("tools")};
    Field profiler{symbol::make("profiler")};
    Field profiling{symbol::make("profiling")};
    Field fun_stk{symbol::make("fun-stk")};
    Field options{symbol::make("options")};
    Field profile{symbol::make("profile")};
    Field types{symbol::make("types")};
};
// Made at the first trace run's start (tools_of), read at every event.
Fields* the_fields = nullptr;
Fields& fields() { return *the_fields; }

// The field of an object! (of no other type), or null. Inline: an event
// reads up to five.
[[gnu::always_inline]] inline const Cell* field(const Cell& obj, Field& f) {
    if (type_of(obj) != TYPE_OBJECT) return nullptr;
    const Cell& ctx = *context::cell_of(obj.data1);  // an object's context node
    if (f.tools == obj.data1 && f.tools == state.profiler_tools.data1) return context::values_of(ctx) + f.index;
    if (f.checked == obj.data1 && f.cycles == collector::stats.cycles) return context::values_of(ctx) + f.index;
    const SeriesBuffer* words = hashtable::get_ctx_words(ctx);
    if (f.index < 0 || uint64_t(f.index) >= words->cell_count() || int32_t(words->cells()[f.index].data2) != f.symbol) {
        f.index = object::find_field(obj, f.symbol);
        if (f.index < 0) {
            f.tools = f.checked = 0;
            return nullptr;
        }
    }
    f.tools = type_of(state.profiler_tools) == TYPE_OBJECT && obj.data1 == state.profiler_tools.data1 ? obj.data1 : 0;
    f.checked = obj.data1;
    f.cycles = collector::stats.cycles;
    return context::values_of(ctx) + f.index;
}

}  // namespace

Cell tools_of(const Cell& tracer) {
    if (!the_fields) the_fields = new Fields;
    for (Field* f : {&the_fields->tools, &the_fields->profiler, &the_fields->profiling, &the_fields->fun_stk,
                     &the_fields->options, &the_fields->profile, &the_fields->types})
        f->tools = f->checked = 0;  // a new run's tools object may stand at a node another context had
    const Cell* tools = field(object::system_value(), fields().tools);
    if (!tools) return none_value;
    const Cell* p = field(*tools, fields().profiler);
    if (!p || type_of(*p) != TYPE_FUNCTION || type_of(tracer) != TYPE_FUNCTION || p->data1 != tracer.data1 ||
        p->data2 != tracer.data2 || p->data3 != tracer.data3)
        return none_value;
    return *tools;
}

namespace {

// A block! at its head that no owner watches: the body's series actions on
// it (clear, poke, append, find) do exactly the writes made here.
[[gnu::always_inline]] inline bool plain(const Cell* c) {
    return c && type_of(*c) == TYPE_BLOCK && int32_t(c->data1) == 0 &&
        !(block::buffer(*c)->flags & ownership::OWNED_FLAG);
}

// The buffer of a plain block (as plain), or null.
[[gnu::always_inline]] inline SeriesBuffer* plain_buffer(const Cell* c) {
    if (!c || type_of(*c) != TYPE_BLOCK || int32_t(c->data1) != 0) return nullptr;
    SeriesBuffer* b = block::buffer(*c);
    return b->flags & ownership::OWNED_FLAG ? nullptr : b;
}

int64_t length(const Cell& blk) { return int64_t(block::buffer(blk)->cell_count()); }
Cell* cells(const Cell& blk) { return block::buffer(blk)->cells(); }

// Writes a cell of the block at an index it has.
[[gnu::always_inline]] inline void poke(const Cell& blk, int64_t at, const Cell& value) {
    code::written(cell_node(blk));
    cells(blk)[at] = value;
}

// The first record of three cells whose first is the name, as find/only/skip
// with 3 finds it: -1 when none. A word is compared as find compares words
// (any word type, by canonical symbol) without the general search.
int64_t find_name(const Cell& profiling, const Cell& name) {
    if (type_of(name) != TYPE_WORD) {
        FindOptions options;
        options.only = true;
        Cell three = make_integer(3);
        options.skip = &three;
        return block::detail::find_position(profiling, name, options).at;
    }
    symbol::Resolver resolve;
    int32_t canonical = resolve(int32_t(name.data2));
    const Cell* c = cells(profiling);  // compare functions never allocate
    for (int64_t p = 0, total = length(profiling); p < total; p += 3) {
        if (word::compared_as_word(type_of(c[p]))
                ? c[p].data2 == name.data2 || resolve(int32_t(c[p].data2)) == canonical
                : block::detail::equal(c[p], name, COMP_FIND))
            return p;
    }
    return -1;
}

// The counted name's triple, found or appended as the body's
//     either triple: find/only/skip profiling :name 3 [triple/2: triple/2 + 1]
//     [triple: skip tail repend profiling [:name 1 0] -3]
// does; false (nothing written) when the count is no integer below the
// limit, or (summed) when the triple's duration is no sum the return adds to.
bool count(const Cell& profiling, const Cell& name, Cell& triple, bool summed = false) {
    int64_t at = find_name(profiling, name);
    if (at >= 0) {
        if (at + 1 >= length(profiling)) return false;
        const Cell& n = cells(profiling)[at + 1];
        if (type_of(n) != TYPE_INTEGER || cell_integer(n) == INT32_MAX) return false;
        if (summed) {
            if (at + 2 >= length(profiling)) return false;
            uint32_t t = type_of(cells(profiling)[at + 2]);
            if (t != TYPE_INTEGER && t != TYPE_TIME) return false;
        }
        poke(profiling, at + 1, make_integer(cell_integer(n) + 1));
        triple = profiling;
        triple.data1 = uint32_t(at);
        return true;
    }
    Cell kept_name = name;
    Rooted keep(kept_name);
    block::append_cell(profiling, kept_name);
    block::append_cell(profiling, make_integer(1));
    block::append_cell(profiling, make_integer(0));
    triple = profiling;
    triple.data1 = uint32_t(length(profiling) - 3);
    return true;
}

// The four cells of a call entry appended to the block (plain) in one step:
// the buffer grown once (when it has no room), the cells written at its
// tail. The entry holds no series of its own.
void append_entry(const Cell& blk, const Cell& triple, const Cell& start, int64_t frame_x) {
    NodeId node = cell_node(blk);
    code::written(node);
    SeriesBuffer* b = memory::buffer_of(node);
    uint64_t need = b->tail + 4 * sizeof(Cell);
    if (need > b->size) [[unlikely]]
        b = memory::grow_series(b, need, 0);
    Cell* at = reinterpret_cast<Cell*>(b->tail_ptr());
    at[0] = triple;
    at[1] = start;
    at[2] = none_value;
    at[3] = make_integer(int32_t(frame_x));
    b->tail = need;
}

// Whether a call of the value, sent from the walker's call sites (which run
// the callee straight after the event), sends prolog before anything else
// happens: a function with a body, no system or no-trace flag and no C++
// body that may take the call without one. run_function does nothing
// between the two events that could fail, run code or read fun-stk.
bool prolog_follows(const Cell& value) {
    if (type_of(value) != TYPE_FUNCTION || (value.header & (FLAG_SYSTEM | function::FLAG_NO_TRACE)) ||
        !(state.trace_mask & PROLOG))
        return false;
    return type_of(more_of(value)[0]) == TYPE_BLOCK && intrinsics::of(value) == 0;
}

// The entry's duration added to its triple's, as
//     triple/3: triple/3 + difference any [entry/3 now'] entry/2
// does; false (nothing written) when a value is not of the kind the body
// adds without an error.
bool add_duration(const Cell& triple, const Cell* entry, const Cell& now) {
    if (type_of(triple) != TYPE_BLOCK || (block::buffer(triple)->flags & ownership::OWNED_FLAG)) return false;
    int64_t at = int64_t(int32_t(triple.data1)) + 2;
    if (int32_t(triple.data1) < 0 || at >= length(triple)) return false;
    const Cell& end = type_of(entry[2]) == TYPE_NONE ? now : entry[2];
    if (type_of(end) != TYPE_DATE || type_of(entry[1]) != TYPE_DATE) return false;
    const Cell& sum = cells(triple)[at];
    if (type_of(sum) != TYPE_INTEGER && type_of(sum) != TYPE_TIME) return false;
    double before = type_of(sum) == TYPE_INTEGER ? double(cell_integer(sum)) : time_::get(sum);
    // Dates of one day and zone (the usual case) differ by their times alone.
    double spent = end.data1 == entry[1].data1 ? 0.0 + (cell_double(end) - cell_double(entry[1]))
                                               : time_::get(date::difference(end, entry[1]));
    poke(triple, at, time_::make_cell(before + spent));
    return true;
}

// paired: the return follows at once, closing this call's entry
// (call_with_return): its duration is added here.
bool on_call(const Cell& tools, const Cell* reference, const Cell* value, int64_t frame_x, bool from_code,
             bool paired = false) {
    Fields& n = fields();
    const Cell* stk = field(tools, n.fun_stk);
    if (!plain(stk)) return false;
    Cell fun_stk = *stk;
    // if all [typeset? types: options/profile/types find types type? :value]
    const Cell* options = field(tools, n.options);
    const Cell* profile = options ? field(*options, n.profile) : nullptr;
    const Cell* types = profile ? field(*profile, n.types) : nullptr;
    if (!types) return false;
    // fun_stk and the triple (a position in profiling) stay reachable
    // through the tools object, rooted for the run: no code runs here that
    // could set its fields.
    Cell triple = none_value;
    uint32_t type = value && type_of(*value) ? type_of(*value) : TYPE_NONE;  // unset is sent as none
    if (type_of(*types) == TYPE_TYPESET && typeset::has(*types, type)) {
        // name: :ref, counted by a word or a path; an anonymous call
        // numbers itself with the counter in the body.
        if (!reference || (type_of(*reference) != TYPE_WORD && type_of(*reference) != TYPE_PATH)) return false;
        const Cell* profiling = field(tools, n.profiling);
        if (!plain(profiling)) return false;
        Cell list = *profiling;
        if (!count(list, *reference, triple, paired)) return false;
    }
    // reduce/into [triple now/precise none frame/x] tail fun-stk. When the
    // prolog comes next it writes the start over this reading, with nothing
    // in between that sees the entry: the clock is not read twice.
    Cell start =
        from_code && value && prolog_follows(*value) ? none_value : natives::system_natives::now_value(true, false);
    if (paired) {
        // The entry the return would clear at once is not written; the
        // return's reading and the duration are done here (count checked
        // that the triple's sum takes it).
        if (type_of(triple) == TYPE_BLOCK) {
            Cell entry[3] = {triple, start, none_value};
            add_duration(triple, entry, natives::system_natives::now_value(true, false));
        }
        return true;
    }
    append_entry(fun_stk, triple, start, frame_x);
    return true;
}

bool on_return(const Cell& tools, int64_t frame_x) {
    const Cell* stk = field(tools, fields().fun_stk);
    SeriesBuffer* b = plain_buffer(stk);
    if (!b) return false;
    NodeId node = cell_node(*stk);
    int64_t total = int64_t(b->cell_count());
    if (total == 0) return true;  // unless tail? fun-stk [...]
    // while [x < pick tail fun-stk -1] [clear skip tail fun-stk -4  if tail? fun-stk [exit]]:
    // the entries of calls a throw or an error unwound are dropped.
    int64_t x = frame_x + 1;
    int64_t kept = total;
    for (;;) {
        const Cell& last = b->cells()[kept - 1];
        if (type_of(last) != TYPE_INTEGER) return false;
        if (!(x < cell_integer(last))) break;
        kept = kept >= 4 ? kept - 4 : 0;
        if (kept == 0) {
            block::truncate_at(*stk, 0);
            return true;
        }
    }
    if (kept < 4) return false;  // entry: skip tail fun-stk -4 would not be an entry
    // if triple: entry/1 [...]  clear entry
    const Cell* entry = b->cells() + (kept - 4);
    uint32_t t = type_of(entry[0]);
    if (t == TYPE_BLOCK) {
        // now': the reading is used only by an entry its epilog did not end
        // (reading the clock allocates nothing: the buffer stays).
        memory::Held held;
        Cell now = type_of(entry[2]) == TYPE_NONE ? natives::system_natives::now_value(true, false) : none_value;
        KEL_ASSERT(held.unchanged());
        Cell triple = entry[0];
        if (!add_duration(triple, entry, now)) return false;
    } else if (t != TYPE_NONE) {
        return false;
    }
    // clear entry: the plain block's tail moved back
    code::written(node);
    b->tail = b->offset + uint64_t(kept - 4) * sizeof(Cell);
    return true;
}

// prolog and epilog: poke tail fun-stk -3 (-2) now/precise.
bool on_mark(const Cell& tools, int64_t back) {
    const Cell* stk = field(tools, fields().fun_stk);
    SeriesBuffer* b = plain_buffer(stk);
    if (!b) return false;
    NodeId node = cell_node(*stk);
    int64_t total = int64_t(b->cell_count());
    if (total == 0) return true;
    if (total < back) return false;
    memory::Held held;
    Cell now = natives::system_natives::now_value(true, false);  // allocates nothing: the buffer stays
    KEL_ASSERT(held.unchanged());
    code::written(node);
    b->cells()[total - back] = now;
    return true;
}

bool on_init(const Cell& tools) {
    const Cell* profiling = field(tools, fields().profiling);
    const Cell* stk = field(tools, fields().fun_stk);
    if (!plain(profiling) || !plain(stk)) return false;
    Cell list = *profiling;
    Cell fun_stk = *stk;
    block::ks_clear(list);
    block::ks_clear(fun_stk);
    return true;
}

}  // namespace

bool handle(uint32_t bit, const Cell* reference, const Cell* value, int64_t frame_x, bool from_code) {
    Cell tools = state.profiler_tools;
    switch (bit) {
    case CALL:
        return on_call(tools, reference, value, frame_x, from_code);
    case RETURN:
        return on_return(tools, frame_x);
    case PROLOG:
        return on_mark(tools, 3);
    case EPILOG:
        return on_mark(tools, 2);
    case INIT:
        return on_init(tools);
    default:
        return false;
    }
}

bool call_with_return(const Cell* reference, const Cell* value, int64_t frame_x, int64_t return_x) {
    // The return drops the entries deeper than its frame + 1 before it
    // closes one: this entry must be the one it closes (a fun-stk that
    // on_call finds plain holds it at its tail then).
    if (frame_x > return_x + 1) return false;
    return on_call(state.profiler_tools, reference, value, frame_x, false, true);
}

}  // namespace kel::interpreter::trace::profiler
