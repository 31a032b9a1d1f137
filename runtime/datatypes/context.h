// Contexts: the binding targets of words (the global context, objects,
// function specs) and the context! datatype (id 14, every action empty).
//
// A context is a node whose series holds the context! cell, the owner value
// (the object, function or routine it belongs to; unset for the global
// context and unowned contexts) and, for heap values, the values themselves
// from cell VALUES_AT on (value i belongs to word i): one series, one node.
// Words refer to a context by this node, which never moves.
//
// context! cell: header type 14, kind in bits 11-12 (0 global or plain,
// 1 function, 2 object), bit 22 values on the argument stack, bit 24 self,
// bit 25 shared words; word 1 the word table (a hash table of kind 2 whose
// block holds one word! cell per word, in the order added); word 2 the
// values: the node of the context series that holds them from cell
// VALUES_AT (the context's own node; a copy of the cell made by
// `make_around` names the context it was copied from), or with bit 22 the
// argument-stack index of the running call's first argument + 1 (0 while no
// call runs); word 3 the changed flags of an object's fields 0-31 (bit i for
// field i). Word 2 is never 0 for heap values, so "has values" is one test
// for both kinds. The values grow at the series' tail as words are added.
//
// Shared layouts: an object made from another (a prototype, `copy`, an error
// from the error prototype) or from a spec block whose words an earlier
// object took in the same order, with at most MAX_SHARED_WORDS words, holds
// the other's word table instead of a copy, and both contexts carry bit 25.
// A table held so is never written: a context with bit 25 that adds a word
// first takes a copy of its own (`own_words`) and drops the bit; the others
// keep theirs (conservatively: the last holder copies too when it adds).
// The word cells of a shared table are unbound (word 1 is 0), so the table
// keeps no context alive; `word_at` answers each word bound to the context
// asked about. A field's changed flag lives in the context! cell (word 3),
// or, for fields from 32 on, in the word cell of the table, which is then
// always the context's own.
//
// A bound word (word family payload: context node, symbol id, index) finds
// its slot from its own cell alone: context node -> context! cell -> values
// block or stack index -> slot. `get` and `set` of a bound word are inline
// below; every error path is out of line.
//
// Case variants in the global context: a spelling that differs from an
// earlier one only in letter case gets a word cell of its own whose index is
// the first spelling's, so both read and write one slot.
//
// Collector discipline: every function here that adds words or makes a
// context may allocate. The addresses answered (slots, word cells) are good
// until the next allocation. The global context is marked by its root step.
#pragma once
#include <cstdint>

#include "runtime/core/cell.h"
#include "runtime/memory/memory.h"
// A function word's slot is an argument cell counted from the stack's
// bottom, read inline: the word access path needs the stack's own pointers.
#include "runtime/memory/stack.h"

namespace kel::context {

inline constexpr uint32_t KIND_SHIFT = 11;
inline constexpr uint32_t KIND_MASK = 0x1800;
inline constexpr uint32_t KIND_GLOBAL = 0;
inline constexpr uint32_t KIND_FUNCTION = 1;
inline constexpr uint32_t KIND_OBJECT = 2;
inline constexpr uint32_t VALUES_ON_STACK = 0x400000;  // header bit 22
inline constexpr uint32_t SELF = 0x1000000;  // header bit 24
inline constexpr uint32_t SHARED_WORDS = 0x2000000;  // header bit 25: the word table may be held by others
// The most words a context may have and still share its word table: the
// changed flags of a shared table's fields fit word 3 of the context! cell.
inline constexpr uint32_t MAX_SHARED_WORDS = 32;
// The changed flag of a word cell in an object's own word table (bit 13),
// for fields from MAX_SHARED_WORDS on.
inline constexpr uint32_t WORD_CHANGED = 0x2000;
inline constexpr uint32_t NO_INDEX = 0xFFFFFFFFu;  // a word not resolved yet (-1)
inline constexpr uint32_t GLOBAL_SIZE = 4000;

// The heap check of the shared-table invariant above, run by each
// collection where assertions are on (debug-assert.h), after marking: a
// live context of heap values whose table another holds while it lacks the
// shared mark, or whose shared table holds a bound word; 0 when none. Only
// inside a collection (it walks the nodes marked live).
NodeId broken_table_sharing();

// A context series keeps its first cell at the start of its data (offset 0:
// it is made so and only ever grows at the tail), so the word access path
// reads it without the offset.
inline Cell* first_cell(NodeId node) { return reinterpret_cast<Cell*>(memory::buffer_of(node)->data()); }
// The cell of a context series where heap values start (after the context!
// cell and the owner).
inline constexpr uint32_t VALUES_AT = 2;

// The context! cell and the owner cell of a context node (good until the
// next allocation).
inline Cell* cell_of(NodeId ctx) { return first_cell(ctx); }
inline Cell* owner_of(NodeId ctx) { return first_cell(ctx) + 1; }
inline uint32_t kind_of(const Cell& ctx_cell) { return (ctx_cell.header & KIND_MASK) >> KIND_SHIFT; }
inline bool on_stack(const Cell& ctx_cell) { return (ctx_cell.header & VALUES_ON_STACK) != 0; }

// The global context's node (0 before `init_global`).
NodeId global();

// Makes a context. With `prototype` (a context node, or 0) the new one has
// the prototype's words: an object context of heap values made from an
// object prototype of at most MAX_SHARED_WORDS words shares its table (see
// above); any other gets a copy, its word cells bound to the new context. Heap values get room for size values in the context
// series and none yet; stack values leave word 2 0.
NodeId make(uint32_t size, bool values_on_stack, bool self, NodeId prototype, uint32_t kind);
// A copy of an object context that shares its word table already (bit 25,
// heap values): a new context holding the same table and a copy of its
// values, flagged as make flags it with `self`, nothing changed. Answers 0
// for any other context, which make copies. The prototype must stay
// reachable across the allocation.
NodeId copy_sharing(NodeId prototype);
// The context holds a word table that others may hold too (bit 25).
inline bool shares_words(NodeId ctx) { return (first_cell(ctx)->header & SHARED_WORDS) != 0; }
// Gives a context with bit 25 a copy of the word table of its own (its word
// cells bound to it) and drops the bit; nothing for any other context.
void own_words(NodeId ctx);
// An object context of heap values sized for the words of the spec's
// set-words (from its clamped head), holding them in order of first use:
// the word table of the last object made from the same spec block is shared
// when it holds exactly those words in that order, otherwise a new one is
// made and kept for the next call. Answers the context.
NodeId make_for_spec(const Cell& spec);
// A context sized for the block's length holding every word!, get-word!,
// lit-word! and refinement! of it once (by alias, the first occurrence
// wins), in order; heap values get one unset value per word.
NodeId make_from_block(const Cell& block, bool values_on_stack, bool self, uint32_t kind);
// A context node holding a copy of a context! cell and its owner: natives
// and actions keep the context made from their spec only as such a copy, so
// binding a word to it (`in`) needs a node around it. The word table is
// shared with the copy.
NodeId make_around(const Cell& ctx_cell, const Cell& owner);
// A new context with the same words and flags as the one in value's word 1
// (kind replaced), every word cell rebound to it, heap values unset; value's
// word 1 is switched to the new node, which is also answered.
NodeId clone(Cell& value, uint32_t kind);

// Index of the symbol in the context, -1 when absent.
int32_t find_word(NodeId ctx, int32_t symbol, bool by_alias);
// Present: its index (also in *index); absent: adds a word cell (no value),
// stores the new index in *index and answers -1.
int32_t find_or_add(NodeId ctx, int32_t symbol, bool by_alias, int32_t* index);
// The index of the word's symbol (by alias); an absent one is added, with an
// unset value for heap values.
int32_t add_word(NodeId ctx, int32_t symbol);
// Adds the symbol with a copy of the value, or overwrites its value.
void add_or_set(NodeId ctx, int32_t symbol, const Cell& value);
// Absent: adds the symbol with a copy of the value and answers its slot.
// Present: changes nothing and answers null.
Cell* add_if_absent(NodeId ctx, int32_t symbol, const Cell& value);
// Adds every set-word of the block (from its clamped head); answers whether
// the word table grew.
bool collect_set_words(NodeId ctx, const Cell& block);
// When the word's symbol is in the context (by alias), binds the word to it
// and answers the index; otherwise -1 and the word is unchanged.
int32_t bind_word(NodeId ctx, Cell& word);
// Binds the words of the block and of its nested blocks, parens, paths and
// hash! values. With self, a plain word `self` is bound with index -1 (it
// reads the owner). A block met again while binding is skipped.
void bind(const Cell& block, NodeId ctx, bool self);

// The number of words of a context.
uint32_t word_count(NodeId ctx);
// The word at an index of the context's word table, bound to the context
// (its type kept, its flags dropped; word 3 as the table holds it: the index,
// or for a case variant of a global word the first spelling's). A copy: the
// table is written only through the functions above.
Cell word_at(NodeId ctx, int32_t index);

// Changed flags of object fields (set by assignment, read by reflection).
void mark_changed(NodeId ctx, uint32_t index);
bool is_changed(NodeId ctx, uint32_t index);
void clear_changed(NodeId ctx);
// The first value cell of heap values.
inline Cell* values_of(const Cell& ctx_cell) { return first_cell(ctx_cell.data2) + VALUES_AT; }
// The number of heap values a context series holds (its cells past the
// owner).
uint32_t value_count(const Cell& ctx_cell);

// Reading and writing --------------------------------------------------------

namespace detail {
Cell* get_slow(const Cell& word, NodeId ctx);
Cell* set_slow(Cell& word, const Cell& value, NodeId ctx, bool fire_on_change);
}  // namespace detail

// The slot of the word in the context: a word not resolved yet (index -1)
// reads the owner when it is `self`, else raises script/no-value; a context
// whose values are missing (a function outside its call) raises
// script/not-in-context.
inline Cell* get_in(const Cell& word, NodeId ctx) {
    int32_t index = int32_t(word.data3);
    const Cell* c = cell_of(ctx);
    if (index >= 0 && c->data2) [[likely]] {
        if (!(c->header & VALUES_ON_STACK)) return values_of(*c) + index;
        return stack::state.bottom + (c->data2 - 1) + index;
    }
    return detail::get_slow(word, ctx);
}
// The owner cell a bound word with no index reads when it is `self` (as
// get_in reads it), else null.
Cell* self_slot(const Cell& word);

// The slot of a word in its own context; an unbound word raises
// script/not-defined.
inline Cell* get(const Cell& word) {
    if (!word.data1) [[unlikely]]
        return detail::get_slow(word, 0);
    return get_in(word, word.data1);
}

// The word is set by set_in's inline path (no error, no change handler):
// bound, resolved, its context has values and is no object's.
inline bool plain_target(const Cell& word) {
    NodeId ctx = word.data1;
    if (!ctx || int32_t(word.data3) < 0) return false;
    const Cell* c = cell_of(ctx);
    return c->data2 && (c->header & KIND_MASK) != (KIND_OBJECT << KIND_SHIFT);
}

// Copies the value into the word's slot and answers the slot. A word not
// resolved yet is looked up exactly (added when absent) and its index stored
// in the cell, which must therefore stay put for the call. A context without
// values raises script/not-defined. In an object context the word is marked
// changed and, with fire_on_change, the object's change handler is told.
inline Cell* set_in(Cell& word, const Cell& value, NodeId ctx, bool fire_on_change) {
    int32_t index = int32_t(word.data3);
    const Cell* c = cell_of(ctx);
    if (index >= 0 && c->data2 && (c->header & KIND_MASK) != (KIND_OBJECT << KIND_SHIFT)) [[likely]] {
        Cell* slot =
            (c->header & VALUES_ON_STACK) ? stack::state.bottom + (c->data2 - 1) + index : values_of(*c) + index;
        *slot = value;
        return slot;
    }
    return detail::set_slow(word, value, ctx, fire_on_change);
}
inline Cell* set(Cell& word, const Cell& value) {
    if (!word.data1) [[unlikely]]
        return detail::set_slow(word, value, 0, true);
    return set_in(word, value, word.data1, true);
}

// The change handler of objects (installed by the object module): called by
// set_in for an object context whose owner has change handlers, after the
// value was stored, with the owner, the word, the old and the new value.
using OnChange = void (*)(const Cell& owner, const Cell& word, const Cell& old_value, const Cell& new_value);
void install_on_change(OnChange handler);

// The global context --------------------------------------------------------

// The word cell of the symbol in the global context, added (with an unset
// value) when missing. With by_alias and keep_spelling, a word found under
// another spelling is answered with the requested spelling and the shared
// slot (a copy; the table keeps its own).
Cell add_global(int32_t symbol, bool by_alias, bool keep_spelling);
// The value slot of the symbol (by alias) in the context; a context whose
// values live on the stack is replaced by the global context. An absent
// symbol raises internal/bad-path with the word, never reading outside the
// values.
Cell* symbol_value(int32_t symbol, NodeId ctx);

// Makes the global context (size 4000, heap values, kind 0) and installs
// its root step; later calls do nothing.
void init_global();
// Registers context! (id 14, no parent, no action).
void init();

}  // namespace kel::context
