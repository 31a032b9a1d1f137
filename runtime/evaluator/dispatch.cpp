/*
 * Maps each action number to its stack form: a function that reads an action call's arguments from
 * the frame on the stack, packs the given refinements into an options struct, and calls the slot
 * that the first argument's type (or a port's actor table) holds for that action. Refinements
 * arrive as an array of frame offsets in spec order, -1 for one not given, so each form must index
 * it in the order its spec in ACTIONS declares. A form answers a status: 0, or an error it raised
 * or that its slot left pending; void forms are wrapped to answer 0. init_dispatcher fills the
 * table once, make_words turns the specs into action words, and the port hook, path lookup and
 * get_index serve the forms.
 */
#include "runtime/evaluator/dispatch.h"

#include <algorithm>
#include <string>
#include "runtime/core/debug-assert.h"
#include "runtime/core/fire.h"
#include "runtime/core/system.h"
#include "runtime/datatypes/actions.h"
#include "runtime/datatypes/block.h"
#include "runtime/datatypes/logic.h"
#include "runtime/datatypes/none.h"
#include "runtime/datatypes/runtime-words.h"
#include "runtime/datatypes/series-units.h"
#include "runtime/datatypes/series.h"
#include "runtime/datatypes/string.h"
#include "runtime/evaluator/call-stack.h"
#include "runtime/evaluator/natives.h"
#include "runtime/memory/roots.h"
#include "runtime/memory/stack.h"

namespace kel::actions {

namespace {

// A row of the action table: the action's word name, how many refinements its spec declares, and
// the spec text that make_words turns into the action! value. A row with a null spec gets no word.
struct ActionInfo {
    const char* name;
    // The length of the offset array the action's stack form reads, r[0] to r[refinements - 1] in
    // spec order. This count, the spec and the form's indices change together.
    int refinements;
    const char* spec;  // the action! value's spec, as Kel text
};

// In action order, index 1 first. The refinement counts follow the specs.
// Arguments without a type block take any value but unset; the type's slot
// decides the rest. The texts are what `help` shows of each action.
constexpr const char* FIND_SPEC = R"spec(
    series "The series to search (or a map, object, bitset ...)"
    value "The value to look for"
    /part "Limit the search to a length or up to a position"
        length "A count, or a position in the series"
    /only "Treat a series value as one value"
    /case "Characters must have the same case"
    /same "Values must be the same value, not only equal"
    /any "Wildcards * and ? in the value (not built here: refused)"
    /with "Other wildcard characters (not built here: refused)"
        wild [string!] "The wildcard characters"
    /skip "Treat the series as records of a fixed size; compare the first field of each"
        size [integer!] "The size of a record"
    /last "Search from the tail backwards"
    /reverse "Search backwards from the series' position")spec";
// find's description, joined in front of FIND_SPEC and FIND_TAIL by make_words. The trailing space
// and the leading line breaks of the other pieces keep the joined values apart.
constexpr const char* FIND_TEXT = R"spec("Returns the series where a value is found, or NONE" )spec";
// find's two extra refinements come after the nine it shares with select, so its stack form reads
// them at r[9] and r[10]; then its return spec.
constexpr const char* FIND_TAIL = R"spec(
    /tail "Return the position just past the match"
    /match "Match at the series' position only"
    return: [series! none!] "The series at the match, or NONE")spec";
// select's description. With FIND_SPEC shared, select's nine refinements are find's first nine, in
// the same order, so one options builder serves both.
constexpr const char* SELECT_TEXT =
    R"spec("Returns the value that follows a value found in a series, the value of a key in a map or object, or NONE" )spec";
// Ends select's text after FIND_SPEC; select has no /tail or /match, which is why its refinement
// count is 9, not 11.
constexpr const char* SELECT_TAIL = R"spec(
    return: [any-type!] "The value after the match, or NONE")spec";
// Indexed by action number. Rows 0 and 8 are empty and compare's row has no spec, so no word is
// made for them; find and select are built from the pieces above in make_words.
constexpr ActionInfo ACTIONS[ACTION_COUNT + 1] = {
    {"", 0, nullptr},
    {"make", 0, R"spec("Returns a new value of a type, made from a spec"
        type [any-type!] "The datatype, or a value of it to take as a prototype"
        spec [any-type!] "What to make it of: a size, a block of fields, a text ..."
        return: [any-type!])spec"},
    {"random", 3, R"spec("Returns a random value up to a number (1 to it for an integer), or shuffles a series in place"
        value "The maximum (number, char, time, tuple ...), or a series"
        /seed "Restart the generator from the value as seed; returns nothing"
        /secure "Draw from the system's cryptographically secure source"
        /only "Pick one random value of the series instead of shuffling it"
        return: [any-type!])spec"},
    {"reflect", 0,
     R"spec("Returns a part of a value's inside: a function's spec or body, an object's words or values ..."
        value "A function, object, map ..."
        field [word!] "spec, body, words, values, class, owner ..."
        return: [any-type!])spec"},
    {"to", 0, R"spec("Converts a value to a datatype"
        type [any-type!] "The datatype, or a value of it"
        spec [any-type!] "The value to convert"
        return: [any-type!])spec"},
    {"form", 1, R"spec("Returns a user-friendly string representation of a value"
        value [any-type!] "The value"
        /part "Limit the length of the result"
            limit [integer!] "The most characters of the result"
        return: [string!])spec"},
    {"mold", 4, R"spec("Returns a source format string representation of a value"
        value [any-type!] "The value"
        /only "Exclude the outer brackets of a block"
        /all "Return the value in loadable (serialized) format"
        /flat "Exclude all indentation and line breaks"
        /part "Limit the length of the result"
            limit [integer!] "The most characters of the result"
        return: [string!])spec"},
    {"eval-path", 0, R"spec("Internal Use Only" parent element)spec"},
    {"", 0, nullptr},
    {"compare", 0, nullptr},
    {"absolute", 0, R"spec("Returns the non-negative value"
        value "A number, pair, time ..."
        return: [number! char! pair! point2D! point3D! time! money!])spec"},
    {"add", 0, R"spec("Returns the sum of the two values"
        value1 "A number, char, pair, tuple, date, time, money or vector"
        value2 "The second value"
        return: [number! char! pair! point2D! point3D! tuple! vector! time! date! money!])spec"},
    {"divide", 0, R"spec("Returns the quotient of the first value by the second"
        value1 "The dividend"
        value2 "The divisor"
        return: [number! char! pair! point2D! point3D! tuple! vector! time! money!])spec"},
    {"multiply", 0, R"spec("Returns the product of the two values"
        value1 "The first value"
        value2 "The second value"
        return: [number! char! pair! point2D! point3D! tuple! vector! time! money!])spec"},
    {"negate", 0, R"spec("Returns the opposite (additive inverse) value"
        number "A number, pair, time, money or bitset"
        return: [number! pair! point2D! point3D! time! money! bitset!])spec"},
    {"power", 0, R"spec("Returns the number raised to the exponent (a float when an integer result would overflow)"
        number "The base: an integer, float or percent"
        exponent "The power to raise it to: an integer or float"
        return: [number!])spec"},
    {"remainder", 0,
     R"spec("Returns what is left of the first value after dividing it by the second (the sign of the first)"
        value1 "The dividend"
        value2 "The divisor"
        return: [number! char! pair! point2D! point3D! tuple! vector! time! money!])spec"},
    {"round", 7, R"spec("Returns the nearest value of a scale (1 unless /to); halves go away from zero"
        n "The number, money or time to round"
        /to "Round to a multiple of this scale (0.01 for cents)"
            scale "The multiple to round to"
        /even "Halves go to the even multiple"
        /down "Round toward zero (truncate)"
        /half-down "Halves go toward zero"
        /floor "Round toward negative infinity"
        /ceiling "Round toward positive infinity"
        /half-ceiling "Halves go toward positive infinity"
        return: [number! money! time! pair!])spec"},
    {"subtract", 0, R"spec("Returns the second value subtracted from the first"
        value1 "The first value"
        value2 "The second value"
        return: [number! char! pair! point2D! point3D! tuple! vector! time! date! money!])spec"},
    {"even?", 0, R"spec("Returns true if the number is even"
        number "An integer, char, float, money or time"
        return: [logic!])spec"},
    {"odd?", 0, R"spec("Returns true if the number is odd"
        number "An integer, char, float, money or time"
        return: [logic!])spec"},
    {"and~", 0, R"spec("Returns the first value ANDed with the second (bitwise for numbers, intersection for sets)"
        value1 "The first value"
        value2 "The second value"
        return: [logic! integer! char! bitset! binary! tuple! typeset! vector!])spec"},
    {"complement", 0,
     R"spec("Returns the opposite (complement) of a value: each bit inverted, a bitset's set of the others"
        value "A logic, integer, bitset, binary, tuple or typeset"
        return: [logic! integer! bitset! binary! tuple! typeset!])spec"},
    {"or~", 0, R"spec("Returns the first value ORed with the second (bitwise for numbers, union for sets)"
        value1 "The first value"
        value2 "The second value"
        return: [logic! integer! char! bitset! binary! tuple! typeset! vector!])spec"},
    {"xor~", 0, R"spec("Returns the first value exclusive ORed with the second"
        value1 "The first value"
        value2 "The second value"
        return: [logic! integer! char! bitset! binary! tuple! typeset! vector!])spec"},
    {"append", 3, R"spec("Inserts value(s) at series tail; returns series head"
        series "The series to change (modified)"
        value [any-type!] "The value to add; a block's values are added one by one"
        /part "Limit the number of values inserted"
            length "A count, or a position in the value"
        /only "Insert a block as a single value"
        /dup "Duplicate the inserted values"
            count [integer!] "How many times"
        return: [series! port! bitset!] "The series at its head")spec"},
    {"at", 0, R"spec("Returns a series at a given index (1 is the current position)"
        series "The series"
        index "An integer (or a pair for an image)"
        return: [series! port!])spec"},
    {"back", 0, R"spec("Returns a series at the previous index (not before its head)"
        series "The series"
        return: [series! port!])spec"},
    {"change", 3, R"spec("Changes a value in a series and returns the series after the change"
        series "The series at the place to change (modified)"
        value [any-type!] "The new value; a block's values one by one"
        /part "Limit the amount to change to a length or position"
            range "A count, or a position in the series"
        /only "Change with a block as a single value"
        /dup "Duplicate the change"
            count [integer!] "How many times"
        return: [series! port!] "The series just past the change")spec"},
    {"clear", 0,
     R"spec("Removes series values from the current position to the tail; returns the series at that position"
        series "A series, map, bitset or port (modified)"
        return: [series! port! bitset! map! none!])spec"},
    {"copy", 3, R"spec("Returns a copy of a value: a series from its position to its tail, an object, map or bitset"
        value "The series, object, map or bitset to copy"
        /part "Limit the length of the copy"
            length "A count, or a position in the series"
        /deep "Also copy the series and objects the value holds, all the way down"
        /types "With /deep, copy only the nested values of these types"
            kind "A datatype or typeset"
        return: [series! port! bitset! map! object! error!])spec"},
    {"find", 11, nullptr},  // FIND_TEXT, FIND_SPEC and FIND_TAIL
    {"head", 0, R"spec("Returns a series at its first index"
        series "The series"
        return: [series! port!])spec"},
    {"head?", 0, R"spec("Returns true if a series is at its first index"
        series "The series"
        return: [logic!])spec"},
    {"index?", 0, R"spec("Returns the current index of a series, relative to its head (1 at the head)"
        series "The series"
        return: [integer!])spec"},
    {"insert", 3, R"spec("Inserts value(s) at the series' position; returns the series just past the insert"
        series "The series to change (modified)"
        value [any-type!] "The value to insert; a block's values one by one"
        /part "Limit the number of values inserted"
            length "A count, or a position in the value"
        /only "Insert a block as a single value"
        /dup "Duplicate the inserted values"
            count [integer!] "How many times"
        return: [series! port! bitset!] "The series just past the insert")spec"},
    {"length?", 0,
     R"spec("Returns the number of values in a series from its position to its tail (the size of a map or bitset); NONE for NONE"
        series "The series"
        return: [integer! none!])spec"},
    {"move", 1, R"spec("Moves one or more values from a series to a position in the same or another series"
        origin "Where the values are taken from (modified)"
        target "Where they go (modified)"
        /part "Move more than one value"
            length [integer!] "How many"
        return: [series! port!] "The target series")spec"},
    {"next", 0, R"spec("Returns a series at the next index (not past its tail)"
        series "The series"
        return: [series! port!])spec"},
    {"pick", 0,
     R"spec("Returns the value at a given index of a series (1 is the current position), a field of a value, or NONE"
        series "A series, pair, tuple, date, time, map ..."
        index "An integer, a logic (true the first, false the second) or a key"
        return: [any-type!])spec"},
    {"poke", 0, R"spec("Replaces the value at a given index of a series and returns the new value"
        series "The series to change (modified)"
        index "An integer, logic or key"
        value [any-type!] "The new value"
        return: [any-type!])spec"},
    {"put", 1,
     R"spec("Replaces the value following a key in a block or map, or adds the key and value; returns the value"
        series "A block, map, object ... (modified)"
        key "The key to find"
        value [any-type!] "The new value"
        /case "Keys must have the same case"
        return: [any-type!])spec"},
    {"remove", 2, R"spec("Returns the series at the same index after removing a value"
        series "A series, map or bitset (modified)"
        /part "Remove more than one value"
            length "A count, or a position in the series"
        /key "Remove a key and its value from a map, or a value from a bitset"
            key-arg "The key (or the bitset's value) to remove"
        return: [series! port! bitset! map! none!])spec"},
    {"reverse", 2, R"spec("Reverses the order of the values of a series from its position, in place"
        series "The series to reverse (modified)"
        /part "Limit the length reversed"
            length "A count, or a position in the series"
        /skip "Treat the series as fixed-size records, keeping each record whole"
            size [integer!] "The size of a record"
        return: [series! port! pair! point2D! point3D! tuple!])spec"},
    {"select", 9, nullptr},  // SELECT_TEXT, FIND_SPEC and SELECT_TAIL
    {"sort", 7, R"spec("Sorts a series in place and returns it; the default order is ascending, case ignored"
        series "The series to sort (modified)"
        /case "Perform a case-sensitive sort"
        /skip "Treat the series as fixed-size records; sort by their first field"
            size [integer!] "The size of a record"
        /compare "A function [a b] answering true when a must come first: with /skip it is handed each record's first value only, with /skip/all each record as a block; or, with /skip only, a number: the field to sort records by"
            comparator "A function, or an integer offset into each record"
        /part "Sort only part of the series"
            length "A count, or a position in the series"
        /all "Compare all fields of the records, or hand a /compare function each record as a block (with /skip)"
        /reverse "Reverse the sort order"
        /stable "Keep equal values in their order (the default sort may not)"
        return: [series!] "The series, at its position")spec"},
    {"skip", 0,
     R"spec("Returns the series moved forward or backward from its current position (kept within head and tail)"
        series "The series"
        offset "An integer (or a pair for an image)"
        return: [series! port!])spec"},
    {"swap", 0, R"spec("Swaps the first values of two series; returns the first series"
        series1 "The first series (modified)"
        series2 "The second series (modified)"
        return: [series!])spec"},
    {"tail", 0, R"spec("Returns a series at the index after its last value"
        series "The series"
        return: [series! port!])spec"},
    {"tail?", 0, R"spec("Returns true if a series is at its tail or past it"
        series "The series"
        return: [logic!])spec"},
    {"take", 3, R"spec("Removes and returns one or more values from the series' position"
        series "The series to take from (modified)"
        /part "Take more than one value; answers a series of them"
            length "A count, or a position in the series"
        /deep "Copy the series and objects the values hold"
        /last "Take from the tail"
        return: [any-type!])spec"},
    {"trim", 6,
     R"spec("Removes whitespace at the head and tail of each line of a string (a final line break stays), or NONE values from a block; in place"
        series "The string or block to trim (modified)"
        /head "Remove only at the head"
        /tail "Remove only at the tail"
        /auto "Auto indents lines relative to first line (not built here: refused)"
        /lines "Remove all line breaks and extra spaces"
        /all "Remove all whitespace"
        /with "Remove the characters (or values) given, not whitespace"
            str "A char, string or integer code point"
        return: [series!] "The series, at its position")spec"},
    {"create", 0, R"spec("Send port a create action (not built here: refused for files; use write)"
        port "The port"
        return: [any-type!])spec"},
    {"close", 0, R"spec("Closes a port"
        port "The port"
        return: [any-type!])spec"},
    {"delete", 0, R"spec("Deletes a file or an empty directory; returns true, or false when it could not"
        file [any-type!] "A file! or url!"
        return: [logic!])spec"},
    {"modify", 1, R"spec("Change mode for target aggregate value: 'owned, for series and objects"
        target "A series, object ..."
        field "The mode to change"
        value [any-type!] "Its new setting"
        /case "Keys must have the same case"
        return: [any-type!])spec"},
    {"open", 5, R"spec("Opens a port; returns it (a file is not a port here: use read and write)"
        port "The port"
        /new "Create new file - if it exists, deletes it"
        /read "Open for read access"
        /write "Open for write access"
        /seek "Optimize for random access"
        /allow "Specifies the access rights"
            access "The access rights"
        return: [port!])spec"},
    {"open?", 0, R"spec("Returns true if port is open (no port here answers it: refused)"
        port "The port"
        return: [logic!])spec"},
    {"query", 0, R"spec("Returns the modification date of a file or directory, or NONE when it does not exist"
        target "A file! or url!"
        return: [date! none!])spec"},
    {"read", 6,
     R"spec("Reads from a file, directory or URL: a file's UTF-8 text as a string, a directory's names as a block"
        source "A file!, url! or port! to read"
        /part "Read only a given number of bytes, for text too (a count that ends inside a character is refused as invalid UTF-8)"
            length "How many bytes to read"
        /seek "Read from a byte offset"
            index "The byte offset to start at"
        /binary "Preserves contents exactly: a binary!"
        /lines "Convert to block of strings, one a line"
        /info "For a URL: return a block of the status, the headers and the body"
        /as "Read with the specified encoding (not built here: refused; text is UTF-8)"
            encoding "The encoding"
        return: [string! binary! block! none!])spec"},
    {"rename", 0, R"spec("Renames (or moves) a file or directory; returns true, or false when it could not"
        from "The file! to rename"
        to "The new name"
        return: [logic!])spec"},
    {"update", 0, R"spec("Updates external and internal states (after read/write) of a port"
        port "The port"
        return: [any-type!])spec"},
    {"write", 8, R"spec("Writes to a file (replacing its content), URL or port; a string as UTF-8, other values molded"
        destination "A file!, url! or port!"
        data [any-type!] "What to write"
        /binary "Preserves contents exactly"
        /lines "Write each value of a block as a line"
        /info "For a URL: return a block of the status, the headers and the body"
        /append "Write data at the end of the file"
        /part "Partial write a given number of units"
            length "How many units to write"
        /seek "Write at a byte offset"
            index "The byte offset to write at"
        /allow "Specifies protection attributes (not built here: refused)"
            access "The access rights"
        /as "Write with the specified encoding (not built here: refused; text is UTF-8)"
            encoding "The encoding"
        return: [any-type!])spec"},
};
// The stack form of each action by number, entry 0 unused; filled by init_dispatcher and read by
// stack_form. A null entry means the action has no stack form.
StackForm dispatcher[ACTION_COUNT + 1] = {};
// Hook answering a port's table of actor slots (or null), set by install_port_actors and read by
// lookup_value; null means no hook.
PortActors port_actors = nullptr;

// The current call's argument cells. frame()[0] is the first argument, and every form here also
// writes its result there.
Cell* frame() { return stack::state.arguments; }
// r holds one frame offset per refinement in spec order, -1 when the refinement was not given; a
// flag refinement is only tested with this.
bool used(const int32_t* r, int i) { return r[i] != -1; }
// The cell at the refinement's offset, or null when the refinement was not given. With r = {3,
// -1}, argument(r, 0) is frame() + 3 and argument(r, 1) is null.
Cell* argument(const int32_t* r, int i) { return r[i] == -1 ? nullptr : frame() + r[i]; }

// The slot of action A for a value, looked up once: a port's actor (that
// lookup raises for itself), else its type's slot, null when the type
// lacks the action. A stack form answers that as its status (`missing`),
// where the lookup of the typed forms would raise it.
template <int A>
[[gnu::always_inline]] inline typename ActionSlot<A>::type slot_of(const Cell& value) {
    // Ports go through lookup_value, which may answer an actor's slot or raise; every other type's
    // slot is read straight from its type's table, null when the type lacks it.
    datatype::Action fn = type_of(value) == TYPE_PORT ? lookup_value(value, A) : datatype::slot(type_of(value), A);
    // The untyped slot is cast to the signature ActionSlot gives action A; each caller then passes
    // exactly the arguments of that signature.
    return reinterpret_cast<typename ActionSlot<A>::type>(fn);
}

// script/expect-arg for a value whose type lacks action A.
template <int A>
[[gnu::noinline]] uint32_t missing(const Cell& value) {
    // Answers the raised error's status, naming action A and the value's type, for the form to
    // return as its own.
    return raise_expect_arg(A, type_of(value));
}

// Calls `call` with the slot of action A for the value and answers 0, or
// answers the missing action's error when its type has no slot. These
// slots may not leave an error pending (datatype.h): the checked build
// fails, naming the action, when one was pending before the call or is
// after it; in Release a pending error is answered as the status.
template <int A, class Call>
[[gnu::always_inline]] inline uint32_t with_slot(const Cell& value, Call&& call) {
    nothing_pending_at_slot<A>("before the stack form's slot of ");
    // slot_of runs before the null test, so a port whose actor table lacks the action raises in
    // lookup_value instead of reaching missing.
    auto fn = slot_of<A>(value);
    if (!fn) [[unlikely]]
        return missing<A>(value);
    // The lambda of each form picks the slot's arguments from the frame and decides where the
    // answer goes, most often frame()[0].
    call(fn);
    nothing_pending_at_slot<A>("after the stack form's slot of ");
    return take_pending();
}

// The plain slots, make and to may leave an error pending: their stack
// forms answer it.
template <int A>
uint32_t plain(const int32_t*) {
    // Only the entry is checked here: a plain slot may leave an error pending, and that error is
    // taken and answered as the status.
    KEL_ASSERT_NOTHING_PENDING("before a plain slot");
    auto fn = slot_of<A>(frame()[0]);
    if (!fn) [[unlikely]]
        return missing<A>(frame()[0]);
    // The slot takes no arguments, so it reaches its operands through the stack state itself.
    fn();
    return take_pending();
}

// make and to take (out, type, spec) as frame()[0], frame()[0], frame()[1]: the result overwrites
// the type argument, and these status functions answer any error left pending.
uint32_t make_stack(const int32_t*) { return make_status(frame(), frame(), frame() + 1); }
uint32_t to_stack(const int32_t*) { return to_status(frame(), frame(), frame() + 1); }

// Every other stack form raises by throwing: it answers 0.
template <void (*Form)(const int32_t*)>
uint32_t no_status(const int32_t* r) {
    // Lets a void form sit in the dispatcher beside the status forms: if Form returns at all, it
    // did its work, and the status is 0.
    Form(r);
    return 0;
}

// The slot of an action that no type fills yet.
void not_done(const int32_t*) { fire(ErrorId::internal_not_done); }

// random's three refinements are flags only; the value is frame()[0] and the slot writes its
// answer over it.
uint32_t random_stack(const int32_t* r) {
    RandomOptions o;
    o.seed = used(r, 0);
    o.secure = used(r, 1);
    o.only = used(r, 2);
    return with_slot<ACTION_RANDOM>(frame()[0], [&](auto fn) { fn(frame(), frame(), o); });
}

// reflect hands the slot the field argument's data2 as an int32; the slot answers into frame()[0].
uint32_t reflect_stack(const int32_t*) {
    Cell* f = frame();
    return with_slot<ACTION_REFLECT>(f[0], [&](auto fn) { fn(f, f, int32_t(f[1].data2)); });
}

// form and mold: a /part limit of 0 or less gives an empty string without
// calling the type; otherwise the text goes into a new string above the
// frame's first cell, cut to the limit when one was given.
template <class Write>
void text_result(const Cell* part, Write&& write) {
    // No /part stands for no limit (INT32_MAX). The limit is read here, before the stack top is
    // reset and the string pushed at frame() + 1, where one of the frame's arguments may stand.
    int64_t limit = part ? int64_t(cell_integer(*part)) : INT32_MAX;
    stack::state.top = frame() + 1;
    // The new string is held in a stack cell while the type writes into it, and stays there until
    // it is copied into frame()[0].
    Cell* text = stack::push(make_none());
    string::ks_make_at(*text, 16);
    // A /part of 0 or below skips the write and leaves the string empty: /part -2 gives "". With
    // /part 3, a mold of [1 2] is cut to "[1 ".
    if (!part || limit > 0) {
        write(*text, part != nullptr, limit);
        // The cut keeps at most limit characters of whatever the type wrote.
        if (part) string::truncate_at(memory::buffer_of(cell_node(*text)), int32_t(limit));
    }
    // The string replaces the first argument, and resetting the top again drops its stack cell.
    frame()[0] = *text;
    stack::state.top = frame() + 1;
}

// form's only refinement is /part, so its limit cell is at r[0].
void form_stack(const int32_t* r) {
    Cell* part = argument(r, 0);
    text_result(part, [](const Cell& text, bool p, int64_t limit) { form(frame()[0], text, p, limit); });
}

// mold's three flags come first in its spec; /part is its fourth refinement, so its limit cell is
// at r[3].
void mold_stack(const int32_t* r) {
    MoldOptions o;
    o.only = used(r, 0);
    o.all = used(r, 1);
    o.flat = used(r, 2);
    Cell* part = argument(r, 3);
    // The limit and whether one was given go into the options only here, since text_result decides
    // them.
    text_result(part, [&o](const Cell& text, bool p, int64_t limit) {
        o.part = p;
        o.limit = limit;
        mold(frame()[0], text, o);
    });
}

// frame()[0] is the value and frame()[1] the path element. No path and index -1 are given, so a
// type without the slot raises bad-path-type2, naming the element and the value's type.
uint32_t eval_path_stack(const int32_t*) {
    KEL_ASSERT_NOTHING_PENDING("before an eval-path slot's stack form");
    Cell* f = frame();
    PathStep step;
    // lookup_path raises instead of answering null, so fn needs no null test before the call.
    auto fn = reinterpret_cast<ActionSlot<ACTION_EVAL_PATH>::type>(lookup_path(f[0], nullptr, f[1], -1));
    // The slot gets (out, value, element, no path, a fresh local step).
    fn(f, f, f + 1, nullptr, step);
    return take_pending();
}

// /to's scale is the one refinement argument, passed as a cell or null; each of the other six
// refinements sets one rounding mode.
uint32_t round_stack(const int32_t* r) {
    RoundOptions o;
    o.scale = argument(r, 0);
    o.even = used(r, 1);
    o.down = used(r, 2);
    o.half_down = used(r, 3);
    o.floor = used(r, 4);
    o.ceiling = used(r, 5);
    o.half_ceiling = used(r, 6);
    return with_slot<ACTION_ROUND>(frame()[0], [&](auto fn) { fn(frame(), frame(), o); });
}

template <int A>
uint32_t parity_stack(const int32_t*) {
    return with_slot<A>(frame()[0], [](auto fn) { frame()[0] = logic::make_cell(fn(frame()[0])); });
}

// The forms of an (out, value) slot.
template <int A>
uint32_t unary_stack(const int32_t*) {
    // out and value are both frame()[0], so the result replaces the argument in place.
    return with_slot<A>(frame()[0], [](auto fn) { fn(frame(), frame()); });
}

// Builds find's and select's options from their shared refinement order. Only find has r[9] and
// r[10]: select declares nine refinements, so with_tail is false for it and its offsets are never
// read past r[8].
FindOptions find_options(const int32_t* r, bool with_tail) {
    FindOptions o;
    o.part = argument(r, 0);
    o.only = used(r, 1);
    o.case_sensitive = used(r, 2);
    o.same = used(r, 3);
    o.any = used(r, 4);
    // /with and /skip keep their argument cells; the slot reads the values from them.
    o.with = argument(r, 5);
    o.skip = argument(r, 6);
    o.last = used(r, 7);
    o.reverse = used(r, 8);
    if (with_tail) {
        o.tail = used(r, 9);
        o.match = used(r, 10);
    }
    return o;
}

// find and select (out, series, value, options).
template <int A>
uint32_t search_stack(const int32_t* r) {
    // A == ACTION_FIND is fixed for each instance, so find reads /tail and /match and select does
    // not.
    FindOptions o = find_options(r, A == ACTION_FIND);
    // The slot gets (out, series, value, options) as frame()[0], frame()[0] and frame()[1].
    return with_slot<A>(frame()[0], [&](auto fn) { fn(frame(), frame(), frame() + 1, o); });
}

uint32_t length_stack(const int32_t*) {
    return with_slot<ACTION_LENGTH_Q>(frame()[0], [](auto fn) {
        // The slot answers a count, -1 meaning no length: -1 gives NONE and 3 gives the integer 3.
        int32_t n = fn(frame());
        frame()[0] = n == -1 ? none_value : make_integer(n);
    });
}

uint32_t pick_stack(const int32_t*) {
    // The index is taken from frame()[1] before the call; the cell itself is passed as well, since
    // get_index answers 0 for any index that is not an integer, char or logic.
    int32_t index = get_index();
    return with_slot<ACTION_PICK>(frame()[0], [&](auto fn) { fn(frame(), frame(), index, frame() + 1); });
}

uint32_t poke_stack(const int32_t*) {
    int32_t index = get_index();
    // poke's arguments are the series at frame()[0], the index at frame()[1] and the new value at
    // frame()[2]; the slot gets the value cell before the index cell.
    return with_slot<ACTION_POKE>(frame()[0], [&](auto fn) { fn(frame(), frame(), index, frame() + 2, frame() + 1); });
}

uint32_t remove_stack(const int32_t* r) {
    // remove's /part and /key argument cells go straight to the slot, null when not given.
    return with_slot<ACTION_REMOVE>(frame()[0], [&](auto fn) { fn(frame(), frame(), argument(r, 0), argument(r, 1)); });
}

// take: /part carries a cell, /deep and /last are flags; the slot answers into frame()[0].
uint32_t take_stack(const int32_t* r) {
    TakeOptions o;
    o.part = argument(r, 0);
    o.deep = used(r, 1);
    o.last = used(r, 2);
    return with_slot<ACTION_TAKE>(frame()[0], [&](auto fn) { fn(frame(), frame(), o); });
}

// The positions of two cells of one series as a count, within 32 bits.
int32_t distance(const Cell& to, const Cell& from) {
    // Each position is the low 32 bits of data1 read as signed, and the difference is taken in 64
    // bits so it cannot overflow before the clamp. A position of 2 from one of 7 gives -5.
    int64_t d = int64_t(int32_t(to.data1)) - int64_t(int32_t(from.data1));
    return int32_t(std::clamp<int64_t>(d, INT32_MIN, INT32_MAX));
}

// A negative /part count: the head moves back by that many values, no
// further than the series' start; the values passed become the count.
int32_t move_head_back(Cell& value, int32_t count) {
    // -count is taken in 64 bits, since count may be INT32_MIN. The step is the smaller of -count
    // and the position: at 3 with -5 the head goes to 0 and the count becomes 3; at 10 with -4 it
    // goes to 6 and the count is 4.
    int64_t back = std::min(-int64_t(count), int64_t(int32_t(value.data1)));
    value.data1 -= uint32_t(back);
    return int32_t(back);
}

// A /part position on another series: the message names the argument by
// its word, "invalid part argument:".
[[noreturn]] void fire_invalid_part_position(const Cell& part) {
    // The refinement word for part gets a word! header, so the error shows the argument as a plain
    // word.
    Cell word = words::refinement(words::Ref::part);
    word.header = TYPE_WORD;
    fire(ErrorId::script_invalid_refine_arg, {word, part});
}

// A /part argument as a count of the series' values: an integer!, or a
// position of the same series (how far it stands from the series'
// position); a port has no positions to give.
[[gnu::always_inline]] inline int32_t part_count(const Cell& part, const Cell& series) {
    // An integer is the count as it stands, negative included.
    if (type_of(part) == TYPE_INTEGER) return cell_integer(part);
    uint32_t t = type_of(series);
    // A position must have the series' type and data2, and a port is always refused. A series at 2
    // with a part at 5 of it gives 3.
    if (type_of(part) != t || part.data2 != series.data2 || t == TYPE_PORT) fire_invalid_part_position(part);
    return distance(part, series);
}

// append and insert: /part measures the value (a count, or a position of
// the value's own series); a count of 0, or a negative one at the value's
// head, does nothing, and a negative count takes the values before the
// value's position. /dup below 1 does nothing. append works at the
// target's head.
uint32_t append_insert(const int32_t* r, bool append) {
    Cell* f = frame();
    Cell* part = argument(r, 0);
    Cell* dup = argument(r, 2);
    uint32_t t = type_of(f[0]);
    // The position is set to 0 before anything else, so even an early return answers an
    // appended-to series at its head.
    if (append && series::is_series_type(t)) f[0].data1 = 0;
    // (An image's position counts pixels, not the units of its record, and
    // an empty image has no record at all.)
    if (!append && t != TYPE_PORT && t != TYPE_IMAGE && series::is_series_type(t)) series::length_in_units(f[0], false);
    AppendOptions o;
    o.only = used(r, 1);
    // Without /dup there is one copy; a /dup of 0 or -3 ends the call just below.
    o.dup = dup ? cell_integer(*dup) : 1;
    if (o.dup < 1) return 0;  // the target, unchanged, is the result
    if (part) {
        Cell& value = f[1];
        uint32_t vt = type_of(value);
        // Only a series or map value with a nonzero data2 can be measured by /part; anything else
        // is refused as invalid-part.
        if (!(series::is_series_type(vt) || vt == TYPE_MAP) || !value.data2)
            fire(ErrorId::script_invalid_part, {*part});
        series::length_in_units(value, false);
        int32_t count = part_count(*part, value);
        // A count of 0, or a negative count at the value's head, inserts nothing; the target
        // stands as the result (at its head for append).
        if (count == 0 || (count < 0 && value.data1 == 0)) return 0;
        // The value's head moves back and the count becomes positive: a value at position 4 with
        // /part -2 moves to 2 and inserts the two values before its old position.
        if (count < 0) count = move_head_back(value, count);
        o.part = count;
    }
    // (append and insert have one slot type.)
    auto call = [&](auto fn) { fn(f, f, f + 1, o, append); };
    return append ? with_slot<ACTION_APPEND>(f[0], call) : with_slot<ACTION_INSERT>(f[0], call);
}

uint32_t append_stack(const int32_t* r) { return append_insert(r, true); }
uint32_t insert_stack(const int32_t* r) { return append_insert(r, false); }

// change: /part measures the target (a count, or a position of the
// target's own series); a negative count moves the target's head back.
void change_stack(const int32_t* r) {
    Cell* f = frame();
    Cell* part = argument(r, 0);
    Cell* dup = argument(r, 2);
    AppendOptions o;
    o.only = used(r, 1);
    o.dup = dup ? cell_integer(*dup) : 1;
    // A /dup below 1 leaves the target unchanged as the result, before /part is looked at.
    if (o.dup < 1) return;
    if (part) {
        uint32_t t = type_of(f[0]);
        // part_count may refuse the part first; an image then also refuses a position of its own
        // series that part_count accepted.
        int32_t count = part_count(*part, f[0]);
        // An image target takes its /part as a count only.
        if (t == TYPE_IMAGE && type_of(*part) != TYPE_INTEGER) fire_invalid_part_position(*part);
        // A negative count moves a series target's head back, as in append_insert; a port or image
        // target gets a count of 0 instead.
        if (count < 0 && t != TYPE_PORT && t != TYPE_IMAGE) {
            count = move_head_back(f[0], count);
        } else if (count < 0) {
            count = 0;
        }
        o.part = count;
    }
    // change is called directly rather than through a type's slot; the target is frame()[0] and
    // the new value frame()[1].
    actions::change(f, f, f + 1, o);
}

uint32_t copy_stack(const int32_t* r) {
    CopyOptions o;
    o.part = argument(r, 0);
    o.deep = used(r, 1);
    o.types = argument(r, 2);
    // /types must be a datatype or typeset; otherwise expect-arg names the call's word, the given
    // value's type and one of the call's argument words.
    if (o.types && type_of(*o.types) != TYPE_DATATYPE && type_of(*o.types) != TYPE_TYPESET)
        fire(ErrorId::script_expect_arg,
             {stack::current_call_word(), datatype::make(type_of(*o.types)), stack::call_arg_word(6)});
    return with_slot<ACTION_COPY>(frame()[0], [&](auto fn) { fn(frame(), frame(), o); });
}

// Origin is frame()[0] and target frame()[1]; /part's cell, or null, goes straight through.
void move_stack(const int32_t* r) { actions::move(frame(), frame(), frame() + 1, argument(r, 0)); }
// put's key is frame()[1] and its value frame()[2]; /case is its only refinement.
void put_stack(const int32_t* r) { actions::put(frame(), frame(), frame() + 1, frame() + 2, used(r, 0)); }
// reverse's /part and /skip argument cells, or nulls, go straight through.
void reverse_stack(const int32_t* r) { actions::reverse(frame(), frame(), argument(r, 0), argument(r, 1)); }
void swap_stack(const int32_t*) { actions::swap(frame(), frame(), frame() + 1); }

void sort_stack(const int32_t* r) {
    // sort's seven refinements in spec order; /skip, /compare and /part keep their argument cells,
    // and the rest are flags.
    SortOptions o;
    o.case_sensitive = used(r, 0);
    o.skip = argument(r, 1);
    o.compare = argument(r, 2);
    o.part = argument(r, 3);
    o.all = used(r, 4);
    o.reverse = used(r, 5);
    o.stable = used(r, 6);
    actions::sort(frame(), frame(), o);
}

void trim_stack(const int32_t* r) {
    // trim's six refinements in spec order; only /with carries an argument.
    TrimOptions o;
    o.head = used(r, 0);
    o.tail = used(r, 1);
    o.automatic = used(r, 2);
    o.lines = used(r, 3);
    o.all = used(r, 4);
    o.with = argument(r, 5);
    actions::trim(frame(), frame(), o);
}

// modify gets (out, target, field, value) and its one refinement, /case.
void modify_stack(const int32_t* r) { actions::modify(frame(), frame(), frame() + 1, frame() + 2, used(r, 0)); }

// read: /part length /seek index /binary /lines /info /as encoding. (A
// file that cannot be read is an error its slot leaves pending.)
uint32_t read_stack(const int32_t* r) {
    // read is the only form in this group that answers a status: read_status answers the error
    // left pending.
    ReadArgs a;
    a.part = argument(r, 0);
    a.seek = argument(r, 1);
    a.binary = used(r, 2);
    a.lines = used(r, 3);
    a.info = used(r, 4);
    a.as = argument(r, 5);
    return actions::read_status(frame(), frame(), a);
}

// write: /binary /lines /info /append /part length /seek index /allow access
// /as encoding.
void write_stack(const int32_t* r) {
    // write's four flags, then its four argument cells, in spec order; the destination is
    // frame()[0] and the data frame()[1].
    WriteArgs a;
    a.binary = used(r, 0);
    a.lines = used(r, 1);
    a.info = used(r, 2);
    a.append = used(r, 3);
    a.part = argument(r, 4);
    a.seek = argument(r, 5);
    a.allow = argument(r, 6);
    a.as = argument(r, 7);
    actions::write(frame(), frame(), frame() + 1, a);
}

// open: /new /read /write /seek /allow access.
void open_stack(const int32_t* r) {
    // open's five refinements in spec order; only /allow carries an argument, and the port is
    // frame()[0].
    OpenArgs a;
    a.new_ = used(r, 0);
    a.read = used(r, 1);
    a.write = used(r, 2);
    a.seek = used(r, 3);
    a.allow = argument(r, 4);
    actions::open(frame(), frame(), a);
}

// These forms have no refinements and take their arguments straight from the frame.
void delete_stack(const int32_t*) { actions::delete_(frame(), frame()); }
void query_stack(const int32_t*) { actions::query(frame(), frame()); }
void rename_stack(const int32_t*) { actions::rename(frame(), frame(), frame() + 1); }
void create_stack(const int32_t*) { actions::create(frame(), frame()); }
void close_stack(const int32_t*) { actions::close(frame(), frame()); }
void update_stack(const int32_t*) { actions::update(frame(), frame()); }
// No datatype answers open?, a port neither: its value is refused by name.
void open_q_stack(const int32_t*) { actions::fire_expect_arg(ACTION_OPEN_Q, type_of(frame()[0])); }

}  // namespace

// Null outside 1..ACTION_COUNT and also for row 8 and compare, whose entries init_dispatcher sets
// to null; callers get null to test.
StackForm stack_form(int action) {
    if (action < 1 || action > ACTION_COUNT) return nullptr;
    return dispatcher[action];
}

// "" outside the range, and for row 8, whose name is empty.
const char* action_name(int action) {
    if (action < 1 || action > ACTION_COUNT) return "";
    return ACTIONS[action].name;
}

// 0 outside the range, the same as for an action without refinements.
int refinement_count(int action) {
    if (action < 1 || action > ACTION_COUNT) return 0;
    return ACTIONS[action].refinements;
}

void make_words() {
    // find and select share their arguments and refinements; find has two more.
    const std::string find_spec = std::string(FIND_TEXT) + FIND_SPEC + FIND_TAIL;
    const std::string select_spec = std::string(SELECT_TEXT) + FIND_SPEC + SELECT_TAIL;
    for (int a = 1; a <= ACTION_COUNT; ++a) {
        // find and select have no spec in their rows, so the joined texts stand in; a row with a
        // null spec (0, 8, compare) gets no word.
        const char* spec = a == ACTION_FIND ? find_spec.c_str()
            : a == ACTION_SELECT            ? select_spec.c_str()
                                            : ACTIONS[a].spec;
        // The joined strings live until this function ends, so each stays valid during the
        // make_word call that reads it.
        if (spec) natives::make_word(TYPE_ACTION, a, ACTIONS[a].name, spec);
    }
}

void init_dispatcher() {
    // A non-null add entry marks a filled table, so calls after the first return at once.
    if (dispatcher[ACTION_ADD]) return;
    // Every action starts as not_done, so any number left unassigned below raises not-done instead
    // of calling null.
    for (int a = 1; a <= ACTION_COUNT; ++a) dispatcher[a] = no_status<not_done>;
    // Row 8 and compare get no stack form, and stack_form answers null for them.
    dispatcher[8] = nullptr;
    dispatcher[ACTION_COMPARE] = nullptr;
    dispatcher[ACTION_MAKE] = make_stack;
    dispatcher[ACTION_RANDOM] = random_stack;
    dispatcher[ACTION_REFLECT] = reflect_stack;
    dispatcher[ACTION_TO] = to_stack;
    // no_status wraps each void form, so its entry answers 0 when the form returns.
    dispatcher[ACTION_FORM] = no_status<form_stack>;
    dispatcher[ACTION_MOLD] = no_status<mold_stack>;
    dispatcher[ACTION_EVAL_PATH] = eval_path_stack;
    // plain forms call a slot that takes no arguments.
    dispatcher[ACTION_ABSOLUTE] = plain<ACTION_ABSOLUTE>;
    dispatcher[ACTION_ADD] = plain<ACTION_ADD>;
    dispatcher[ACTION_DIVIDE] = plain<ACTION_DIVIDE>;
    dispatcher[ACTION_MULTIPLY] = plain<ACTION_MULTIPLY>;
    // negate, complement and clear use (out, value) slots through unary_stack.
    dispatcher[ACTION_NEGATE] = unary_stack<ACTION_NEGATE>;
    dispatcher[ACTION_POWER] = plain<ACTION_POWER>;
    dispatcher[ACTION_REMAINDER] = plain<ACTION_REMAINDER>;
    dispatcher[ACTION_ROUND] = round_stack;
    dispatcher[ACTION_SUBTRACT] = plain<ACTION_SUBTRACT>;
    dispatcher[ACTION_EVEN_Q] = parity_stack<ACTION_EVEN_Q>;
    dispatcher[ACTION_ODD_Q] = parity_stack<ACTION_ODD_Q>;
    dispatcher[ACTION_AND_T] = plain<ACTION_AND_T>;
    dispatcher[ACTION_COMPLEMENT] = unary_stack<ACTION_COMPLEMENT>;
    dispatcher[ACTION_OR_T] = plain<ACTION_OR_T>;
    dispatcher[ACTION_XOR_T] = plain<ACTION_XOR_T>;
    dispatcher[ACTION_AT] = plain<ACTION_AT>;
    dispatcher[ACTION_BACK] = plain<ACTION_BACK>;
    dispatcher[ACTION_CLEAR] = unary_stack<ACTION_CLEAR>;
    // find and select share search_stack; its template argument decides whether /tail and /match
    // are read.
    dispatcher[ACTION_FIND] = search_stack<ACTION_FIND>;
    dispatcher[ACTION_HEAD] = plain<ACTION_HEAD>;
    dispatcher[ACTION_HEAD_Q] = plain<ACTION_HEAD_Q>;
    dispatcher[ACTION_INDEX_Q] = plain<ACTION_INDEX_Q>;
    dispatcher[ACTION_LENGTH_Q] = length_stack;
    dispatcher[ACTION_NEXT] = plain<ACTION_NEXT>;
    dispatcher[ACTION_PICK] = pick_stack;
    dispatcher[ACTION_POKE] = poke_stack;
    dispatcher[ACTION_REMOVE] = remove_stack;
    dispatcher[ACTION_SELECT] = search_stack<ACTION_SELECT>;
    dispatcher[ACTION_SKIP] = plain<ACTION_SKIP>;
    dispatcher[ACTION_TAIL] = plain<ACTION_TAIL>;
    dispatcher[ACTION_TAIL_Q] = plain<ACTION_TAIL_Q>;
    dispatcher[ACTION_TAKE] = take_stack;
    dispatcher[ACTION_MODIFY] = no_status<modify_stack>;
    dispatcher[ACTION_APPEND] = append_stack;
    dispatcher[ACTION_INSERT] = insert_stack;
    dispatcher[ACTION_CHANGE] = no_status<change_stack>;
    dispatcher[ACTION_COPY] = copy_stack;
    dispatcher[ACTION_MOVE] = no_status<move_stack>;
    dispatcher[ACTION_PUT] = no_status<put_stack>;
    dispatcher[ACTION_REVERSE] = no_status<reverse_stack>;
    dispatcher[ACTION_SORT] = no_status<sort_stack>;
    dispatcher[ACTION_SWAP] = no_status<swap_stack>;
    dispatcher[ACTION_TRIM] = no_status<trim_stack>;
    dispatcher[ACTION_READ] = read_stack;
    dispatcher[ACTION_WRITE] = no_status<write_stack>;
    dispatcher[ACTION_OPEN] = no_status<open_stack>;
    dispatcher[ACTION_DELETE] = no_status<delete_stack>;
    dispatcher[ACTION_QUERY] = no_status<query_stack>;
    dispatcher[ACTION_RENAME] = no_status<rename_stack>;
    dispatcher[ACTION_CREATE] = no_status<create_stack>;
    dispatcher[ACTION_CLOSE] = no_status<close_stack>;
    dispatcher[ACTION_UPDATE] = no_status<update_stack>;
    dispatcher[ACTION_OPEN_Q] = no_status<open_q_stack>;
}

PortActors install_port_actors(PortActors actors) {
    // The previous hook is answered so a caller can restore it; installing null turns port actors
    // off.
    PortActors previous = port_actors;
    port_actors = actors;
    return previous;
}

datatype::Action lookup_value(const Cell& value, int action) {
    // Only a port, only an action from append on, and only with a hook installed reaches an actor
    // table, which is indexed from append: append itself is table[0].
    if (type_of(value) == TYPE_PORT && action >= ACTION_APPEND && port_actors) [[unlikely]] {
        // A null table falls through to the type's own lookup below.
        if (const datatype::Action* table = port_actors(value)) {
            datatype::Action fn = table[action - ACTION_APPEND];
            // A table that lacks the action raises no-port-action rather than falling back to the
            // port type's slot.
            if (!fn) fire(ErrorId::access_no_port_action);
            return fn;
        }
    }
    return lookup(type_of(value), action);
}

datatype::Action lookup_path(const Cell& value, const Cell* path, const Cell& element, int32_t index) {
    // The value's type alone decides; path, element and index are used only to build the error.
    datatype::Action fn = datatype::slot(type_of(value), ACTION_EVAL_PATH);
    if (fn) [[likely]]
        return fn;
    // system_throw does not come back here; the unreachable mark lets the function end without a
    // return.
    system_throw(raise_bad_path_type(value, path, element, index));
    __builtin_unreachable();
}

uint32_t raise_bad_path_type(const Cell& value, const Cell* path, const Cell& element, int32_t index) {
    Cell type = datatype::make(type_of(value));
    // Without a path, the error names only the element and the value's type.
    if (!path) return raise_error(ErrorId::script_bad_path_type2, {element, type});
    Cell whole = *path;
    // Rooted keeps the path cell reachable while push_copy allocates the copy.
    Rooted keep(whole);
    Cell cut = *block::push_copy(whole, false, false);
    // The copy is cut at index + 1, clamped to 0: an index of 1 cuts at 2, and an index of -1 or
    // lower cuts at 0.
    block::truncate_at(cut, index + 1 < 0 ? 0 : index + 1);
    return raise_error(ErrorId::script_bad_path_type, {whole, type, cut});
}

// The index argument at frame()[1]: an integer as it is, a char by its data2, a logic as 1 for
// true and 2 for false, anything else 0. So pick with true takes the first value and with false
// the second.
int32_t get_index() {
    const Cell& c = frame()[1];
    switch (type_of(c)) {
    case TYPE_INTEGER:
        return cell_integer(c);
    case TYPE_CHAR:
        return int32_t(c.data2);
    case TYPE_LOGIC:
        return c.data1 ? 1 : 2;
    default:
        return 0;
    }
}

}  // namespace kel::actions
