// The runtime word table: interning the five groups once.
#include "runtime/datatypes/runtime-words.h"

#include <algorithm>
#include <iterator>

#include "runtime/datatypes/context.h"
#include "runtime/datatypes/symbol.h"
#include "runtime/datatypes/word.h"
#include "runtime/memory/heap-parts.h"
#include "runtime/memory/memory.h"
#include "runtime/memory/roots.h"

namespace kel::words {

namespace {

#define KEL_SPELLING(name, spelling) spelling,
// Each list macro expands to its spellings in declaration order, so an array index equals the
// matching enum value.
const char* const symbol_spellings[] = {KEL_RUNTIME_SYMBOLS(KEL_SPELLING)};
const char* const symbol_word_spellings[] = {KEL_RUNTIME_SYMBOL_WORDS(KEL_SPELLING)};
const char* const word_spellings[] = {KEL_RUNTIME_GLOBAL_WORDS(KEL_SPELLING)};
#undef KEL_SPELLING
const char* const refinement_spellings[] = {"local", "extern", "compare", "part", "skip", "with"};

// These counts pin the table's size: 25 symbol words, 105 global words, 6 refinements and one
// issue make the 137 cells of CELL_COUNT.
static_assert(sizeof symbol_spellings / sizeof *symbol_spellings == 112);
static_assert(sizeof symbol_word_spellings / sizeof *symbol_word_spellings == 25);
static_assert(sizeof word_spellings / sizeof *word_spellings == 105);
static_assert(CELL_COUNT == 137);

int32_t symbol_ids[uint32_t(Sym::count)];
// Their canonical ids: a symbol's alias never changes once it is interned.
int32_t canonical_ids[uint32_t(Sym::count)];
// Holds data2 of the global word cell for Word::changed, set at the end of build.
int32_t changed = 0;
NodeId block_node = 0;
// The fixed series the table is written into, made ahead by `reserve`.
NodeId reserved = 0;

// The cells are laid out in the order build writes them: symbol words from 0, then global words,
// then refinements, then the single issue.
constexpr uint32_t WORDS_AT = uint32_t(SymWord::count);
constexpr uint32_t REFINEMENTS_AT = WORDS_AT + uint32_t(Word::count);
constexpr uint32_t ISSUE_AT = REFINEMENTS_AT + uint32_t(Ref::count);

const Cell& cell_at(uint32_t i) { return memory::buffer_of(block_node)->cells()[i]; }

}  // namespace

void reserve() {
    // Runs once; the fixed series is appended to the roots so it stays reachable.
    if (reserved) return;
    reserved = memory::alloc_fixed_series(CELL_COUNT, sizeof(Cell), 0);
    roots::append(Cell{TYPE_BLOCK, 0, reserved, 0});
}

void build() {
    // build runs once; after an earlier build or an attach, block_node is already set and it
    // returns at once.
    if (block_node) return;
    reserve();
    for (uint32_t i = 0; i < uint32_t(Sym::count); ++i) {
        symbol_ids[i] = symbol::make(symbol_spellings[i]);
        // Canonical ids are resolved at interning time, and is() compares against them, so an
        // alias of a symbol still matches.
        canonical_ids[i] = symbol::resolve(symbol_ids[i]);
    }
    NodeId node = reserved;
    // The block is fixed: its cells never move, so they are written in place.
    Cell* c = memory::buffer_of(node)->cells();
    uint32_t at = 0;
    // Symbol words are added to the global context, the other groups are made global words,
    // refinements and an issue.
    for (const char* s : symbol_word_spellings) c[at++] = context::add_global(symbol::make(s), false, false);
    for (const char* s : word_spellings) c[at++] = word::make_global(s);
    for (const char* s : refinement_spellings) c[at++] = word::refinement_of(s);
    c[at++] = word::issue_of("ooo");
    // The tail is set to the used size in bytes past the offset, at cells of sizeof(Cell) each.
    memory::buffer_of(node)->tail = memory::buffer_of(node)->offset + uint64_t(at) * sizeof(Cell);
    block_node = node;
    // word() reads through block_node, so this lookup only works after block_node is set on the
    // line above.
    changed = int32_t(word(Word::changed).data2);
}

void save(heap_parts::State& state) {
    std::copy(std::begin(symbol_ids), std::end(symbol_ids), state.word_symbols);
    std::copy(std::begin(canonical_ids), std::end(canonical_ids), state.word_canonicals);
    state.word_block = block_node;
    state.word_changed = changed;
}

// attach also sets reserved, so later reserve and build calls find the series and allocate
// nothing.
void attach(const heap_parts::State& state) {
    std::copy(std::begin(state.word_symbols), std::end(state.word_symbols), symbol_ids);
    std::copy(std::begin(state.word_canonicals), std::end(state.word_canonicals), canonical_ids);
    block_node = state.word_block;
    reserved = state.word_block;
    changed = state.word_changed;
}

int32_t symbol(Sym s) { return symbol_ids[uint32_t(s)]; }
const Cell& word(SymWord w) { return cell_at(uint32_t(w)); }
const Cell& word(Word w) { return cell_at(WORDS_AT + uint32_t(w)); }
const Cell& refinement(Ref r) { return cell_at(REFINEMENTS_AT + uint32_t(r)); }
const Cell& issue_ooo() { return cell_at(ISSUE_AT); }
int32_t changed_symbol() { return changed; }
NodeId cells() { return block_node; }

// The given id is resolved first, so any alias of the symbol compares equal to its canonical id.
bool is(int32_t symbol_id, Sym s) { return symbol::resolve(symbol_id) == canonical_ids[uint32_t(s)]; }
int32_t canonical(Sym s) { return canonical_ids[uint32_t(s)]; }

}  // namespace kel::words
