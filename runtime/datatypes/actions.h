// Action dispatch: the typed forms of the actions, which find a value's
// function in the per-type action table and call it, and the comparison layer
// on top of action compare.
//
// This is the part runtime code calls with explicit values. The stack forms
// (which read the arguments of an action! call from the argument frame), the
// dispatcher table of action! values and port actors are
// runtime/evaluator/dispatch.h.
#pragma once
#include <cstdint>
#include <type_traits>
#include <utility>

#include "runtime/core/cell.h"
#include "runtime/core/debug-assert.h"
#include "runtime/core/fire.h"
#include "runtime/datatypes/datatype.h"

namespace kel::actions {

// script/expect-arg for an action that the type lacks: the word of the
// innermost named call (the action's own name outside any call), the
// datatype and the word of that call's argument at `argument` (counted
// from 1: the first, unless the refused value is a later argument).
[[noreturn]] void fire_expect_arg(int action, uint32_t type, int argument = 1);
// The same error on the status road (raise_error): answers thrown::ERROR.
[[nodiscard]] uint32_t raise_expect_arg(int action, uint32_t type, int argument = 1);

// The slot of a type for an action; an empty slot raises script/expect-arg.
// The typed forms of the series and I/O actions send a port with a native
// actor table to its entries (dispatch.h's lookup_value).
inline datatype::Action lookup(uint32_t type, int action) {
    datatype::Action fn = datatype::slot(type, action);
    if (!fn) [[unlikely]]
        fire_expect_arg(action, type);
    return fn;
}
inline datatype::Action lookup_for_value(const Cell& value, int action) { return lookup(type_of(value), action); }

// The typed slot of a value's type for action A.
template <int A>
typename ActionSlot<A>::type slot_for(uint32_t type) {
    return reinterpret_cast<typename ActionSlot<A>::type>(lookup(type, A));
}

// Calling a slot ----------------------------------------------------------
//
// A slot's caller holds it to the pending-error rule (datatype.h, fire.h):
// nothing may be pending when a slot is called, and only the slots of make,
// to, eval-path, read and the plain actions may leave an error pending. The
// typed forms below call their slots through these, and so does runtime
// code that calls a slot it looked up itself (another type's slot a slot
// hands its work to, a compare function called in a loop) or names by its
// function (`call_slot<ACTION_ROUND>(float_::round, ...)`). In the checked
// build (Sanitize and fuzz: KEL_ASSERT_NOTHING_PENDING) a break fails at
// the call, naming the action: "an error pending before the slot of find"
// is a caller that left an earlier error untaken, "... after the slot of
// find" a slot that left one it may not. In Release they are the bare call.

// The failure of those checks: "an error pending <place><action's name>".
[[noreturn]] void slot_left_pending(const char* place, int action);
template <int A>
[[gnu::always_inline]] inline void nothing_pending_at_slot(const char* place) {
    if (debug::assertions_on && pending_status) [[unlikely]]
        slot_left_pending(place, A);
}

// Calls the slot of action A (not make, to, eval-path, read or a plain
// one), checked before and after.
template <int A, class... Args>
[[gnu::always_inline]] inline decltype(auto) call_slot(typename ActionSlot<A>::type fn, Args&&... args) {
    static_assert(A != ACTION_MAKE && A != ACTION_TO && A != ACTION_EVAL_PATH && A != ACTION_READ);
    nothing_pending_at_slot<A>("before the slot of ");
    if constexpr (std::is_void_v<decltype(fn(std::forward<Args>(args)...))>) {
        fn(std::forward<Args>(args)...);
        nothing_pending_at_slot<A>("after the slot of ");
    } else {
        auto answer = fn(std::forward<Args>(args)...);
        nothing_pending_at_slot<A>("after the slot of ");
        return answer;
    }
}

// The same with the slot of a type.
template <int A, class... Args>
[[gnu::always_inline]] inline decltype(auto) by_type(uint32_t type, Args&&... args) {
    return call_slot<A>(slot_for<A>(type), std::forward<Args>(args)...);
}

// A make, to or eval-path slot that ends by handing its work to another
// type's slot of the same action calls it through hand_on, checked before
// the call only: the error that slot may leave pending is for the first
// slot's caller to take, and the first slot returns at once.
template <int A, class... Args>
[[gnu::always_inline]] inline void hand_on(uint32_t type, Args&&... args) {
    static_assert(A == ACTION_MAKE || A == ACTION_TO || A == ACTION_EVAL_PATH);
    nothing_pending_at_slot<A>("before another type's slot of ");
    slot_for<A>(type)(std::forward<Args>(args)...);
}

// script/not-related for an action on an operand of an unrelated type: the
// call's word as for expect-arg and the operand's datatype.
[[noreturn]] void fire_not_related(int action, uint32_t type);

// Typed forms ---------------------------------------------------------------
//
// Each has its slot's signature (datatype.h): the answer goes into `out`,
// which may be the first argument's cell (the stack forms pass the frame's
// first cell for both) and must stay put for the call.

// make and to: by the type a datatype! proto names, else the proto's type.
// A slot may leave its error pending (fire.h): make and to throw it, the
// status forms answer it (thrown::ERROR, else 0) for the stack forms.
void make(Cell* out, Cell* proto, Cell* spec);
void to(Cell* out, Cell* proto, Cell* spec);
[[nodiscard]] uint32_t make_status(Cell* out, Cell* proto, Cell* spec);
[[nodiscard]] uint32_t to_status(Cell* out, Cell* proto, Cell* spec);
void random(Cell* out, Cell* value, const RandomOptions& options);
void reflect(Cell* out, Cell* value, int32_t field);
// Appends the text of value to the target string; returns limit minus the
// code points written.
int64_t form(Cell value, Cell buffer, bool part, int64_t limit);
// The value's formed text as a new string!.
Cell formed(const Cell& value);
int64_t mold(Cell value, Cell buffer, const MoldOptions& options);
void complement(Cell* out, Cell* value);
void clear(Cell* out, Cell* series);
void find(Cell* out, Cell* series, Cell* value, const FindOptions& options);
void select(Cell* out, Cell* series, Cell* value, const FindOptions& options);
// The slot's count: -1 stands for none.
int32_t length(Cell* series);
void pick(Cell* out, Cell* series, int32_t index, Cell* index_cell);
void poke(Cell* out, Cell* series, int32_t index, Cell* value, Cell* index_cell);
void remove(Cell* out, Cell* series, Cell* part, Cell* key);
void take(Cell* out, Cell* series, const TakeOptions& options);
void modify(Cell* out, Cell* value, Cell* field, Cell* new_value, bool case_sensitive);
void negate(Cell* out, Cell* value);
void round(Cell* out, Cell* value, const RoundOptions& options);
bool even(const Cell& value);
bool odd(const Cell& value);
void eval_path(Cell* out, Cell* parent, Cell* element, Cell* value, const PathStep& step);
// append and insert take the counts of the action layer (datatype.h,
// AppendOptions): a /part series already turned into a count.
void append(Cell* out, Cell* series, Cell* value, const AppendOptions& options);
void insert(Cell* out, Cell* series, Cell* value, const AppendOptions& options);
void change(Cell* out, Cell* series, Cell* value, const AppendOptions& options);
void copy(Cell* out, Cell* series, const CopyOptions& options);
void move(Cell* out, Cell* origin, Cell* target, Cell* part);
void put(Cell* out, Cell* series, Cell* key, Cell* value, bool case_sensitive);
void reverse(Cell* out, Cell* series, Cell* part, Cell* skip);
void sort(Cell* out, Cell* series, const SortOptions& options);
void swap(Cell* out, Cell* series1, Cell* series2);
void trim(Cell* out, Cell* series, const TrimOptions& options);
// The I/O actions: a port's own actor when it has one, else its type's slot.
// A read slot may leave its error pending (fire.h): read throws it, its
// status form answers it.
void read(Cell* out, Cell* source, const ReadArgs& args);
[[nodiscard]] uint32_t read_status(Cell* out, Cell* source, const ReadArgs& args);
void write(Cell* out, Cell* destination, Cell* data, const WriteArgs& args);
void open(Cell* out, Cell* spec, const OpenArgs& args);
void delete_(Cell* out, Cell* target);
void query(Cell* out, Cell* target);
void rename(Cell* out, Cell* from, Cell* to);
void create(Cell* out, Cell* port);
void close(Cell* out, Cell* port);
void update(Cell* out, Cell* port);

// Comparison ----------------------------------------------------------------

// The machine truth of value1 <op> value2 (ops 0-6 and 9-12). Values that
// cannot be compared are unequal; ordering them (ops 3-6) raises
// script/invalid-compare.
bool compare(const Cell& value1, const Cell& value2, int32_t op);
// The three-way result of value1's compare function, -2 included, without
// the "cannot compare" error.
int32_t compare_values(const Cell& value1, const Cell& value2, int32_t op);
// Compares the first two cells of the current argument frame and makes the
// first a logic! holding the answer; values that cannot be ordered raise
// on the status road (the comparison natives answer it).
[[nodiscard]] uint32_t compare_to_logic(int32_t op);

}  // namespace kel::actions
