/*
 * Runs the typed forms of the actions: each finds the function that a value's type, or a port's
 * native actor, keeps for an action, and calls it. The pending-error rule is checked around each
 * call. by_type dispatches on the value's type. by_value does the same but sends a port to
 * io_slot. by_io always uses io_slot. make, to, eval-path and read call their slots directly,
 * because those slots may leave an error pending, and then take it or throw it. The comparison
 * forms turn the compare slot's three-way result into an answer. Equality ops give 1 or 0, and
 * ordering ops on incomparable values give an error.
 */
#include "runtime/datatypes/actions.h"

#include <utility>

#include "runtime/core/debug-assert.h"
#include "runtime/core/fire.h"
#include "runtime/core/system.h"
#include "runtime/datatypes/logic.h"
#include "runtime/datatypes/none.h"
#include "runtime/datatypes/runtime-words.h"
#include "runtime/datatypes/string.h"
#include "runtime/datatypes/word.h"
#include "runtime/evaluator/call-stack.h"
#include "runtime/evaluator/dispatch.h"
#include "runtime/memory/roots.h"
#include "runtime/memory/stack.h"

namespace kel::actions {

namespace {
// The word naming the call: the innermost named frame's word, or the
// action's own name when runtime code called the action outside any call.
Cell call_word(int action) {
    Cell name = stack::current_call_word();
    // Only data2 is compared with the not_found word. A match means no named call word is
    // available, so the action's own name is used instead.
    if (name.data2 != words::word(words::Word::not_found).data2) return name;
    // An action with an empty name is reported by its number, as an integer!.
    if (!*action_name(action)) return make_integer(action);  // slot 8 has no name
    return word::make_global(action_name(action));
}
}  // namespace

void slot_left_pending(const char* place, int action) {
    // __FILE__ and __LINE__ are this function's own, so the failure identifies the broken call by
    // its place text and the action's name.
    error_left_pending(__FILE__, __LINE__, place, action_name(action));
}

uint32_t raise_expect_arg(int action, uint32_t type, int argument) {
    Cell name = call_word(action);
    // raise_error records the error on the status road and its status is handed back unchanged.
    // fire_expect_arg builds the error this same way and then throws it.
    return raise_error(ErrorId::script_expect_arg, {name, datatype::make(type), stack::call_arg_word(argument)});
}

void fire_expect_arg(int action, uint32_t type, int argument) {
    system_throw(raise_expect_arg(action, type, argument));
    // The status from raise_expect_arg names an error, so system_throw throws. The builtin lets
    // the compiler accept the [[noreturn]] declaration.
    __builtin_unreachable();
}

void fire_not_related(int action, uint32_t type) {
    fire(ErrorId::script_not_related, {call_word(action), datatype::make(type)});
}

namespace {
// make and to dispatch on the type they produce.
uint32_t target_type(const Cell& proto) {
    // Example: `make integer! spec` dispatches on the type that integer! names. `make 5 spec` also
    // lands on integer!, but there it is the proto's own type.
    return type_of(proto) == TYPE_DATATYPE ? datatype::type_of_value(proto) : type_of(proto);
}
}  // namespace

namespace {
// The slot of an I/O action for a value: a port's native actor entry when
// it has one, else its type's slot.
template <int A>
typename ActionSlot<A>::type io_slot(const Cell& value) {
    // lookup_value answers an untyped function. The cast gives it the signature ActionSlot<A>
    // declares, so callers must pass exactly those arguments.
    return reinterpret_cast<typename ActionSlot<A>::type>(lookup_value(value, A));
}
// The slot of a series action: a port goes through io_slot (its native
// actor), every other value to its type's slot.
template <int A>
typename ActionSlot<A>::type value_slot(const Cell& value) {
    // Any type other than a port takes the table lookup, which fires expect-arg on an empty slot.
    if (type_of(value) == TYPE_PORT) [[unlikely]]
        return io_slot<A>(value);
    return slot_for<A>(type_of(value));
}

// call_slot with the slot of the value, a port's native actor first
// (by_value), or of an I/O action (by_io).
template <int A, class... Args>
[[gnu::always_inline]] inline decltype(auto) by_value(const Cell& value, Args&&... args) {
    return call_slot<A>(value_slot<A>(value), std::forward<Args>(args)...);
}
template <int A, class... Args>
[[gnu::always_inline]] inline decltype(auto) by_io(const Cell& value, Args&&... args) {
    return call_slot<A>(io_slot<A>(value), std::forward<Args>(args)...);
}
}  // namespace

uint32_t make_status(Cell* out, Cell* proto, Cell* spec) {
    // Nothing may be pending here; otherwise take_pending below would answer an earlier, unrelated
    // error as this slot's.
    KEL_ASSERT_NOTHING_PENDING("before a make slot");
    uint32_t type = target_type(*proto);
    // The slot is called directly, not through call_slot, whose static_assert refuses make because
    // this slot may leave its error pending.
    slot_for<ACTION_MAKE>(type)(out, proto, spec, type);
    // Answers thrown::ERROR when the slot left an error, else 0.
    return take_pending();
}

uint32_t to_status(Cell* out, Cell* proto, Cell* spec) {
    KEL_ASSERT_NOTHING_PENDING("before a to slot");
    uint32_t type = target_type(*proto);
    slot_for<ACTION_TO>(type)(out, proto, spec, type);
    return take_pending();
}

// The throwing forms: a 0 status returns normally and an error status is thrown.
void make(Cell* out, Cell* proto, Cell* spec) { system_throw(make_status(out, proto, spec)); }
void to(Cell* out, Cell* proto, Cell* spec) { system_throw(to_status(out, proto, spec)); }

void random(Cell* out, Cell* value, const RandomOptions& options) {
    by_type<ACTION_RANDOM>(type_of(*value), out, value, options);
}

void reflect(Cell* out, Cell* value, int32_t field) { by_type<ACTION_REFLECT>(type_of(*value), out, value, field); }

int64_t form(Cell value, Cell buffer, bool part, int64_t limit) {
    return by_type<ACTION_FORM>(type_of(value), value, buffer, part, limit);
}

Cell formed(const Cell& value) {
    // The value is copied and rooted, and the new string is rooted too, so both stay alive if form
    // grows the buffer and memory is collected.
    Cell v = value;
    Rooted keep(v);
    Cell text = make_unset();
    string::ks_make_at(text, 16);
    Rooted keep_text(text);
    // With INT32_MAX as the limit, form cuts no text short, and the answered remaining count is
    // dropped.
    form(v, text, false, INT32_MAX);
    return text;
}

int64_t mold(Cell value, Cell buffer, const MoldOptions& options) {
    return by_type<ACTION_MOLD>(type_of(value), value, buffer, options);
}

void complement(Cell* out, Cell* value) { by_type<ACTION_COMPLEMENT>(type_of(*value), out, value); }

void clear(Cell* out, Cell* series) { by_value<ACTION_CLEAR>(*series, out, series); }

void find(Cell* out, Cell* series, Cell* value, const FindOptions& options) {
    by_value<ACTION_FIND>(*series, out, series, value, options);
}

void select(Cell* out, Cell* series, Cell* value, const FindOptions& options) {
    by_value<ACTION_SELECT>(*series, out, series, value, options);
}

int32_t length(Cell* series) { return by_value<ACTION_LENGTH_Q>(*series, series); }

void pick(Cell* out, Cell* series, int32_t index, Cell* index_cell) {
    by_value<ACTION_PICK>(*series, out, series, index, index_cell);
}

void poke(Cell* out, Cell* series, int32_t index, Cell* value, Cell* index_cell) {
    by_value<ACTION_POKE>(*series, out, series, index, value, index_cell);
}

void remove(Cell* out, Cell* series, Cell* part, Cell* key) {
    by_value<ACTION_REMOVE>(*series, out, series, part, key);
}

void take(Cell* out, Cell* series, const TakeOptions& options) { by_value<ACTION_TAKE>(*series, out, series, options); }

void modify(Cell* out, Cell* value, Cell* field, Cell* new_value, bool case_sensitive) {
    by_value<ACTION_MODIFY>(*value, out, value, field, new_value, case_sensitive);
}

void negate(Cell* out, Cell* value) { by_type<ACTION_NEGATE>(type_of(*value), out, value); }

void round(Cell* out, Cell* value, const RoundOptions& options) {
    by_type<ACTION_ROUND>(type_of(*value), out, value, options);
}

bool even(const Cell& value) { return by_type<ACTION_EVEN_Q>(type_of(value), value); }
bool odd(const Cell& value) { return by_type<ACTION_ODD_Q>(type_of(value), value); }

void eval_path(Cell* out, Cell* parent, Cell* element, Cell* value, const PathStep& step) {
    KEL_ASSERT_NOTHING_PENDING("before an eval-path slot's typed form");
    // eval-path also calls its slot directly, since that slot may leave an error pending. There is
    // no status form, so throw_pending throws the error at once.
    slot_for<ACTION_EVAL_PATH>(type_of(*parent))(out, parent, element, value, step);
    throw_pending();
}

void append(Cell* out, Cell* series, Cell* value, const AppendOptions& options) {
    // The trailing flag is the only argument that separates append (true) from insert (false).
    by_value<ACTION_APPEND>(*series, out, series, value, options, true);
}

void insert(Cell* out, Cell* series, Cell* value, const AppendOptions& options) {
    by_value<ACTION_INSERT>(*series, out, series, value, options, false);
}

void change(Cell* out, Cell* series, Cell* value, const AppendOptions& options) {
    by_value<ACTION_CHANGE>(*series, out, series, value, options);
}

void copy(Cell* out, Cell* series, const CopyOptions& options) { by_value<ACTION_COPY>(*series, out, series, options); }

void move(Cell* out, Cell* origin, Cell* target, Cell* part) {
    by_value<ACTION_MOVE>(*origin, out, origin, target, part);
}

void put(Cell* out, Cell* series, Cell* key, Cell* value, bool case_sensitive) {
    by_value<ACTION_PUT>(*series, out, series, key, value, case_sensitive);
}

void reverse(Cell* out, Cell* series, Cell* part, Cell* skip) {
    by_value<ACTION_REVERSE>(*series, out, series, part, skip);
}

void sort(Cell* out, Cell* series, const SortOptions& options) { by_value<ACTION_SORT>(*series, out, series, options); }

void swap(Cell* out, Cell* series1, Cell* series2) { by_value<ACTION_SWAP>(*series1, out, series1, series2); }

void trim(Cell* out, Cell* series, const TrimOptions& options) { by_value<ACTION_TRIM>(*series, out, series, options); }

uint32_t read_status(Cell* out, Cell* source, const ReadArgs& args) {
    KEL_ASSERT_NOTHING_PENDING("before a read slot");
    // read, like make and to, bypasses call_slot. io_slot still lets a port's native actor handle
    // the read.
    io_slot<ACTION_READ> (*source)(out, source, args);
    return take_pending();
}

void read(Cell* out, Cell* source, const ReadArgs& args) { system_throw(read_status(out, source, args)); }
void write(Cell* out, Cell* destination, Cell* data, const WriteArgs& args) {
    by_io<ACTION_WRITE>(*destination, out, destination, data, args);
}
void open(Cell* out, Cell* spec, const OpenArgs& args) { by_io<ACTION_OPEN>(*spec, out, spec, args); }
void delete_(Cell* out, Cell* target) { by_io<ACTION_DELETE>(*target, out, target); }
void query(Cell* out, Cell* target) { by_io<ACTION_QUERY>(*target, out, target); }
void rename(Cell* out, Cell* from, Cell* to) { by_io<ACTION_RENAME>(*from, out, from, to); }
void create(Cell* out, Cell* port) { by_io<ACTION_CREATE>(*port, out, port); }
void close(Cell* out, Cell* port) { by_io<ACTION_CLOSE>(*port, out, port); }
void update(Cell* out, Cell* port) { by_io<ACTION_UPDATE>(*port, out, port); }

namespace {

// The answer of a comparison from the slot's three-way result: 1 or 0, or
// -1 when an ordering op met values that cannot be compared.
int32_t answer_of(int32_t r, int32_t op) {
    // Equality ops answer before the not-comparable check. With r = -2, COMP_EQUAL gives 0 and
    // COMP_NOT_EQUAL gives 1, while COMP_LESSER gives -1.
    switch (op) {
    case COMP_EQUAL:
    case COMP_STRICT_EQUAL:
    case COMP_SAME:
    case COMP_CASE_MATCH:
    case COMP_MATCH:
    case COMP_FIND:
        return r == 0;
    case COMP_NOT_EQUAL:
        return r != 0;
    default:
        break;
    }
    // Only ordering ops reach this point, so an incomparable pair is reported as -1 rather than as
    // a truth.
    if (r == COMP_NOT_COMPARABLE) return -1;
    switch (op) {
    case COMP_LESSER:
        return r < 0;
    case COMP_LESSER_EQUAL:
        return r <= 0;
    case COMP_GREATER:
        return r > 0;
    case COMP_GREATER_EQUAL:
        return r >= 0;
    default:
        internal_fault();  // the sort orders are three-way only
    }
}

}  // namespace

bool compare(const Cell& value1, const Cell& value2, int32_t op) {
    int32_t answer = answer_of(by_type<ACTION_COMPARE>(type_of(value1), value1, value2, op), op);
    // A -1 answer comes only from an ordering op, so equality tests never fire invalid-compare.
    if (answer < 0) fire(ErrorId::script_invalid_compare, {value1, value2});
    return answer != 0;
}

int32_t compare_values(const Cell& value1, const Cell& value2, int32_t op) {
    // The slot is looked up before the same-type shortcut. A type with no compare slot therefore
    // fires expect-arg even when the shortcut could answer.
    auto fn = slot_for<ACTION_COMPARE>(type_of(value1));
    // Values of one type order by what identifies them, for every op: logic
    // by truth, natives, actions and ops by table index, functions and
    // routines by their more block. A value of another type goes to the
    // slot, which answers "not comparable": true is never 1, and a function
    // is never compared with a block's node.
    uint32_t t = type_of(value1);
    if (t == type_of(value2)) {
        // order gives -1, 0 or 1. For example, a = 3 and b = 7 give 0 - 1 = -1, and a = b gives 0.
        auto order = [](uint32_t a, uint32_t b) { return int32_t(a > b) - int32_t(a < b); };
        switch (t) {
        case TYPE_LOGIC:
            // logic::get of each value is compared as unsigned, so false orders before true
            // whenever truth is 0 or 1.
            return order(logic::get(value1), logic::get(value2));
        case TYPE_NATIVE:
        case TYPE_ACTION:
        case TYPE_OP:
            return order(value1.data1, value2.data1);
        case TYPE_FUNCTION:
        case TYPE_ROUTINE:
            return order(value1.data3, value2.data3);
        default:
            break;
        }
    }
    // Values of different types, and types without a shortcut, go to value1's slot. The slot may
    // answer -2, and this function leaves that to its caller.
    return call_slot<ACTION_COMPARE>(fn, value1, value2, op);
}

uint32_t compare_to_logic(int32_t op) {
    // frame[0] and frame[1] are the two arguments of the comparison call, read in place from the
    // argument frame.
    Cell* frame = stack::arguments();
    int32_t answer = answer_of(by_type<ACTION_COMPARE>(type_of(frame[0]), frame[0], frame[1], op), op);
    if (answer < 0) [[unlikely]]
        return raise_error(ErrorId::script_invalid_compare, {frame[0], frame[1]});
    // frame[0] is overwritten only after the slot has read both arguments. 0 is the success
    // status.
    frame[0] = logic::make_cell(answer != 0);
    return 0;
}

}  // namespace kel::actions
