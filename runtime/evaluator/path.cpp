// Path evaluation: the head word's value, then each element selects into the
// value so far through its type's eval-path action; a function met on the
// way is called with the rest of the path as refinements.
//
// The walk keeps its values on the argument stack above the caller's cells
// (current value, grand-parent, previous element, selector, the path), so a
// collection during a paren element or an action keeps them. A paren
// element may change what the walk stands on (the head word, the block cell
// or object field the current value came from): after it the current value
// is read again from where it was read (`Source`). The path's tail is read
// again at every step.
//
// A value whose payload refers to nothing (pair!, tuple!, time!, date!, the
// points) lives in the cell that holds it, so the walk selects into a copy.
// A set-path whose last step changes such a value stores the changed value
// back where it was read: into the step before through that holder's own
// eval-path (a block's poke, an object's field with its on-change*, a map's
// key), and on up while the holder is such a value too, ending at the head
// word (whose object, if any, hears the change as for any assignment). The
// change is reported once: an object holder's store calls its on-change*
// (the field word, the old and the new value, the field already holding
// it), while the owner of any other holder hears it from the changed
// value's own step (set-path, the part, its index) and the store back into
// that holder adds nothing. A set-path records each step's parent and
// selector for that walk back.
#include "runtime/core/debug-assert.h"
#include "runtime/core/fire.h"
#include "runtime/core/type-classes.h"
#include "runtime/core/type-families.h"
#include "runtime/datatypes/block.h"
#include "runtime/datatypes/context.h"
#include "runtime/datatypes/map.h"
#include "runtime/datatypes/none.h"
#include "runtime/datatypes/object.h"
#include "runtime/evaluator/dispatch.h"
#include "runtime/evaluator/interpreter-state.h"
#include "runtime/evaluator/interpreter.h"
#include "runtime/evaluator/trace.h"
#include "runtime/evaluator/walker-resume.h"
#include "runtime/memory/ownership.h"

namespace kel::interpreter {

namespace {

enum Slot { CURRENT, GRAND, PREVIOUS, SELECTOR, BEFORE, PATH, SLOTS };

// A value held by its cell: nothing else shares it, so a change made to a
// copy is lost unless the copy goes back. An event! shares its record block
// but keeps its type, the one field a path sets, in the cell.
inline bool held_in_cell(uint32_t t) { return !type_classes::of(t).refers() || t == TYPE_EVENT; }

// One step of the walk: selects `selector` in `parent` (or, with a value,
// sets it) into *out through the parent's eval-path. Answers a status: a
// value that has no path, a missing field and the error an eval-path slot
// left pending travel the status road.
[[nodiscard]] uint32_t select(Cell* out, Cell* parent, Cell* selector, Cell* value, PathStep& step) {
    if (object::is_object_like(type_of(*parent)) && !datatype::slot(type_of(*parent), ACTION_EVAL_PATH)) {
        // Objects, errors and ports answer their fields through the
        // object module's path access.
        return object::eval_path(out, *parent, *selector, value, *step.path, step.get, step.last);
    }
    auto fn = reinterpret_cast<ActionSlot<ACTION_EVAL_PATH>::type>(datatype::slot(type_of(*parent), ACTION_EVAL_PATH));
    if (!fn) [[unlikely]]
        return actions::raise_bad_path_type(*parent, step.path, *selector, step.index);
    KEL_ASSERT_NOTHING_PENDING("before an eval-path slot of the path walk");
    fn(out, parent, selector, value, step);
    return take_pending();
}

// A store whose change its owner has heard of already: no deep-change
// report while it runs (nothing in it runs Kel code).
struct UnreportedStore {
    ownership::DeepChange saved = ownership::install_deep_change(nullptr);
    ~UnreportedStore() { ownership::install_deep_change(saved); }
};

// After the last step of a set-path changed w[BEFORE], a value held by its
// cell, in place: stores it into the parent of the step before (trail[2j]
// at selector trail[2j + 1]) and on up while that parent is held by its
// cell too; past the first step, into the head word.
[[nodiscard]] uint32_t write_back(Cell* w, Cell* trail, int32_t last_index, const Cell& head, bool case_sensitive) {
    Cell* changed = &w[BEFORE];
    for (int32_t j = last_index - 1; j >= 0; --j) {
        PathStep step;
        step.path = &w[PATH];
        step.index = j;
        step.case_sensitive = case_sensitive;
        Cell* holder = &trail[2 * j];
        Cell* out = stack::push(none_value);
        if (j == last_index - 1 && !object::is_object_like(type_of(*holder))) {
            // The changed value's step told this holder's owner already
            // (set-path, the part and its index): the store adds no report.
            UnreportedStore quiet;
            if (uint32_t s = select(out, holder, &trail[2 * j + 1], changed, step)) return s;
        } else if (uint32_t s = select(out, holder, &trail[2 * j + 1], changed, step)) {
            return s;
        }
        if (!held_in_cell(type_of(*holder))) return 0;
        changed = holder;
    }
    Cell word = head;
    context::set(word, *changed);
    return 0;
}

// Where the current value was read, so that a paren element, which may
// change what the walk stands on, makes the walk read it again from there:
// a word (the head, or an object's field: the word bound to its context
// and index), a cell of a block or a map (its node and index), or nowhere
// (a value the step made: walked on as it is). The node is alive while the
// walk holds the parent it belongs to.
struct Source {
    enum Kind { NOWHERE, WORD, CELL } kind = NOWHERE;
    Cell word{};
    NodeId node = 0;
    int32_t index = -1;
};

// The source of the current value, found when a paren element comes (the
// walk's steps record nothing): the head word before the first step, else
// the place the step before read in its parent (w[GRAND]) with its
// selector (w[SELECTOR]; an object's path action bound it to the field).
Source source_of(const Cell* w, const Cell& head, int32_t step_index, bool case_sensitive) {
    Source s;
    if (step_index == 0) {
        s.kind = Source::WORD;
        s.word = head;
        return s;
    }
    const Cell& parent = w[GRAND];
    const Cell& selector = w[SELECTOR];
    uint32_t t = type_of(parent);
    int32_t at = -1;
    if (type_families::is_any_block(t)) {
        at = block::path_cell_at(parent, selector, case_sensitive);
    } else if (t == TYPE_MAP) {
        const Cell* found = map::lookup(parent, selector, case_sensitive ? COMP_STRICT_EQUAL : COMP_EQUAL);
        if (found) at = int32_t(found - map::buffer(parent)->cells());
    } else if (object::is_object_like(t) && type_families::is_any_word(type_of(selector)) &&
               selector.data1 == parent.data1 && int32_t(selector.data3) >= 0) {
        s.kind = Source::WORD;
        s.word = selector;
    }
    if (at >= 0) {
        s.kind = Source::CELL;
        s.node = cell_node(parent);
        s.index = at;
    }
    return s;
}

// The value at the source now; `value` (the one read before) when it has
// none or its cell is gone.
Cell read_again(const Source& s, const Cell& value) {
    switch (s.kind) {
    case Source::WORD:
        return *context::get(s.word);
    case Source::CELL: {
        SeriesBuffer* b = memory::buffer_of(s.node);
        if (uint64_t(s.index) >= b->cell_count()) return value;
        Cell v = b->cells()[s.index];
        return v.header == 0 ? none_value : v;  // a removed pair of a map
    }
    case Source::NOWHERE:
        break;
    }
    return value;
}

// What read_object_fields found.
enum class Read { WALK, VALUE, METHOD, ERROR };

// Reads `word/field/field ...` through plain objects, the commonest path,
// without the walk's record, and a last step into a pair! (`face/size/x`,
// `cursor/:axis`) through the pair's own path action as the walk calls it:
// VALUE with the value in *out; METHOD when a field holds a function,
// native or action (a method the walk would call, the rest of the path its
// refinements; not for a get-path): the callee in *out, its object in
// *holder and its element's index in *at_out; ERROR when the pair's path
// action raised, its error left pending for the caller to take; WALK to
// leave the path to the walk (another kind of step or value, a head word
// the walk must raise for, an absent or unset field or selector, a callee
// at the head). Reading fields has no effect, so the walk starts again from
// the head. With `methods_only` the pair's path action is left to the walk:
// nothing is called.
Read read_object_fields(const Cell& path_cell, bool get, bool case_sensitive, Cell* out, Cell* holder, int32_t* at_out,
                        bool methods_only = false) {
    NodeId pnode = cell_node(path_cell);
    int32_t head = int32_t(path_cell.data1);
    int32_t tail = code_tail(pnode);
    if (head < 0 || head + 1 >= tail) return Read::WALK;
    const Cell* cells = code_at(pnode, 0);
    const Cell& first = cells[head];
    NodeId hctx = first.data1;
    if (type_of(first) != TYPE_WORD || !hctx || int32_t(first.data3) < 0 || !context::cell_of(hctx)->data2)
        return Read::WALK;
    Cell v = *context::get_in(first, hctx);
    for (int32_t at = head + 1; at < tail; ++at) {
        Cell element = cells[at];  // find_field allocates nothing
        if (type_of(v) == TYPE_PAIR && at == tail - 1) {
            if (methods_only) return Read::WALK;
            if (type_of(element) == TYPE_GET_WORD) {
                NodeId ctx = element.data1;
                if (!ctx || int32_t(element.data3) < 0 || !context::cell_of(ctx)->data2) return Read::WALK;
                element = *context::get_in(element, ctx);
                if (type_of(element) == TYPE_UNSET) return Read::WALK;
            } else if (type_of(element) != TYPE_WORD && type_of(element) != TYPE_INTEGER) {
                return Read::WALK;
            }
            Cell path = path_cell;
            PathStep step;
            step.path = &path;
            step.index = at - head - 1;
            step.case_sensitive = case_sensitive;
            step.get = get;
            auto fn = reinterpret_cast<ActionSlot<ACTION_EVAL_PATH>::type>(datatype::slot(TYPE_PAIR, ACTION_EVAL_PATH));
            Cell parent = v;
            KEL_ASSERT_NOTHING_PENDING("before pair!'s eval-path slot of a field read");
            fn(out, &parent, &element, nullptr, step);
            return pending_status ? Read::ERROR : Read::VALUE;
        }
        if (type_of(v) != TYPE_OBJECT || type_of(element) != TYPE_WORD) return Read::WALK;
        int32_t i = object::find_field(v, int32_t(element.data2));
        if (i < 0) return Read::WALK;
        Cell object = v;
        v = context::values_of(*context::cell_of(v.data1))[i];
        if (!get && type_families::is_direct_callable(type_of(v))) {
            *out = v;
            *holder = object;
            *at_out = at;
            return Read::METHOD;
        }
    }
    uint32_t t = type_of(v);
    if (t == TYPE_UNSET || type_families::is_direct_callable(t)) return Read::WALK;
    *out = v;
    return Read::VALUE;
}

// Sets `word/field: value` on a plain object (no change handlers), the
// commonest set-path, as the walk would: the field takes the value and is
// marked changed, and the value is the result. False, with nothing done,
// for any other path, value or object, which the walk then takes.
bool set_object_field(const Cell& path_cell, Cell* start) {
    NodeId pnode = cell_node(path_cell);
    int32_t head = int32_t(path_cell.data1);
    if (head < 0 || head + 2 != code_tail(pnode)) return false;
    const Cell* cells = code_at(pnode, 0);
    const Cell& first = cells[head];
    const Cell& element = cells[head + 1];
    NodeId hctx = first.data1;
    if (type_of(first) != TYPE_WORD || type_of(element) != TYPE_WORD || !hctx || int32_t(first.data3) < 0 ||
        !context::cell_of(hctx)->data2)
        return false;
    const Cell obj = *context::get_in(first, hctx);
    const Cell value = *stack::state.arguments;
    if (type_of(obj) != TYPE_OBJECT || obj.data3 != 0 || type_of(value) == TYPE_UNSET) return false;
    int32_t i = object::find_field(obj, int32_t(element.data2));  // allocates nothing
    if (i < 0) return false;
    context::values_of(*context::cell_of(obj.data1))[i] = value;
    context::mark_changed(obj.data1, uint32_t(i));
    *start = value;
    stack::state.top = start + 1;
    return true;
}

}  // namespace

static_assert(SLOTS == PATH_RECORD);

bool path_method(const Cell& path, int32_t at, Cell* callee, Cell* holder) {
    int32_t found = -1;
    return read_object_fields(path, false, false, callee, holder, &found, true) == Read::METHOD && found == at;
}

void path_call_record(Cell* w, const Cell& path, const Cell* holder, const Cell& callee, int32_t at) {
    w[PATH] = path;
    if (!holder) return;
    w[CURRENT] = callee;
    w[BEFORE] = *holder;
    w[SELECTOR] = *code_at(cell_node(path), at);
}

uint32_t eval_path(const Cell& path_cell, const Cell& code, int32_t& index, bool get, bool set, bool case_sensitive) {
    Cell* start = stack::state.top;
    Cell* w = start;
    if (set && !state.tracing && set_object_field(path_cell, start)) return 0;
    if (!set && !state.tracing) {
        Cell v, holder;
        int32_t at = 0;
        switch (read_object_fields(path_cell, get, case_sensitive, &v, &holder, &at)) {
        case Read::VALUE:
            stack::push(v);
            return 0;
        case Read::METHOD: {
            // The walk's record as it stands when it meets the method, and
            // the method called as the walk calls it.
            for (int i = 0; i < SLOTS; ++i) stack::push(none_value);
            path_call_record(w, path_cell, &holder, v, at);
            Cell element = w[SELECTOR];
            if (uint32_t s = eval_call(v, &code, index, element, &w[PATH], at, false)) return s;
            *start = *(stack::state.top - 1);
            stack::state.top = start + 1;
            return 0;
        }
        case Read::ERROR:
            return take_pending();
        case Read::WALK:
            break;
        }
    }
    for (int i = 0; i < SLOTS; ++i) stack::push(none_value);
    w[PATH] = path_cell;
    NodeId pnode = cell_node(w[PATH]);
    int32_t head = int32_t(w[PATH].data1);
    if (head >= code_tail(pnode)) return raise_error(ErrorId::script_empty_path);
    if (state.tracing) [[unlikely]]
        trace::event(trace::ENTER, &w[PATH], head, nullptr, nullptr);
    Cell first = *code_at(pnode, head);
    if (type_of(first) != TYPE_WORD) return raise_error(ErrorId::script_word_first, {w[PATH]});
    w[CURRENT] = *context::get(first);
    uint32_t t = type_of(w[CURRENT]);
    if (type_families::is_direct_callable(t)) {
        if (set) return raise_error(ErrorId::script_invalid_path_set, {w[PATH]});
        if (get) return raise_error(ErrorId::script_invalid_path_get, {w[PATH]});
        Cell fn = w[CURRENT];
        if (uint32_t s = eval_call(fn, &code, index, first, &w[PATH], head, false)) return s;
        *start = *(stack::state.top - 1);
        stack::state.top = start + 1;
        return 0;
    }
    if (t == TYPE_UNSET) return raise_error(ErrorId::script_unset_path, {w[PATH], first});
    // The grand-parent of the second element: the owner of the head word's
    // context when that is neither the global context nor an object.
    if (first.data1 && first.data1 != context::global()) {
        Cell owner = *context::owner_of(first.data1);
        if (type_of(owner) != TYPE_OBJECT) w[GRAND] = owner;
    }
    w[PREVIOUS] = first;
    // A set-path's trail: each step's parent and selector, above the slots.
    Cell* trail = w + SLOTS;
    int32_t step_index = 0;
    for (int32_t at = head + 1; at < code_tail(pnode); ++at, ++step_index) {
        Cell element = *code_at(pnode, at);
        if (state.tracing) [[unlikely]]
            trace::event(trace::FETCH, &w[PATH], at, nullptr, &element);
        switch (type_of(element)) {
        case TYPE_GET_WORD:
            w[SELECTOR] = *context::get(element);
            break;
        case TYPE_PAREN: {
            Source source = source_of(w, first, step_index, case_sensitive);
            stack::ParenNested nested;
            if (uint32_t s = eval(element, false)) return s;
            w[SELECTOR] = *(stack::state.top - 1);
            stack::pop(1);
            w[CURRENT] = read_again(source, w[CURRENT]);
            break;
        }
        default:
            w[SELECTOR] = element;
            break;
        }
        if (type_of(w[SELECTOR]) == TYPE_UNSET) return raise_error(ErrorId::script_invalid_path, {w[PATH], element});
        bool last = at == code_tail(pnode) - 1;
        Cell* value = set && last ? stack::state.arguments : nullptr;
        w[BEFORE] = w[CURRENT];
        bool written_back = value && held_in_cell(type_of(w[BEFORE]));
        if (set) {
            stack::state.top = trail + 2 * step_index;
            stack::push(w[BEFORE]);
            stack::push(w[SELECTOR]);
        }
        PathStep step;
        step.path = &w[PATH];
        step.grand_parent = &w[GRAND];
        step.previous = &w[PREVIOUS];
        step.index = step_index;
        step.case_sensitive = case_sensitive;
        step.get = get;
        step.last = last;
        step.event = set && last && step_index >= 1 && type_families::is_any_block(type_of(w[GRAND]));
        if (uint32_t s = select(&w[CURRENT], &w[BEFORE], &w[SELECTOR], value, step)) return s;
        if (written_back)
            if (uint32_t s = write_back(w, trail, step_index, first, case_sensitive)) return s;
        if (!get && !set && type_families::is_direct_callable(type_of(w[CURRENT]))) {
            // A method: the rest of the path is its refinements.
            Cell method = w[CURRENT];
            if (uint32_t s = eval_call(method, &code, index, element, &w[PATH], at, false)) return s;
            w[CURRENT] = *(stack::state.top - 1);
            break;
        }
        w[GRAND] = w[BEFORE];
        w[PREVIOUS] = element;
    }
    if (state.tracing) [[unlikely]]
        trace::event(trace::EXIT, &w[PATH], code_tail(pnode), nullptr, &w[CURRENT]);
    *start = w[CURRENT];
    stack::state.top = start + 1;
    return 0;
}

}  // namespace kel::interpreter
