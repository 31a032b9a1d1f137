// Contexts: making, finding and adding words, binding, and the error paths
// of reading and writing values.
#include "runtime/datatypes/context.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "runtime/core/debug-assert.h"
#include "runtime/core/fire.h"
#include "runtime/core/type-families.h"
#include "runtime/datatypes/block.h"
#include "runtime/datatypes/datatype.h"
#include "runtime/datatypes/symbol.h"
#include "runtime/hashing/symbol-table.h"
#include "runtime/memory/code-barrier.h"
#include "runtime/memory/collector.h"
#include "runtime/memory/cycle-guard.h"
#include "runtime/memory/heap-parts.h"
#include "runtime/memory/roots.h"

namespace kel::context {

namespace {

NodeId the_global = 0;
OnChange on_change = nullptr;

// The words the global context is made for before the runtime's parts
// (heap-parts.h); it grows as words are added.
inline constexpr uint32_t START_GLOBAL_SIZE = 256;

int32_t self_symbol() {
    static int32_t id = 0;
    if (!id) id = symbol::make("self");
    return id;
}

// A cell that keeps a context (its series, table and values) reachable
// under a Rooted guard: a word bound to it.
Cell holder_of(NodeId ctx) { return Cell{TYPE_WORD, ctx, 0, NO_INDEX}; }

NodeId table_of(NodeId ctx) { return cell_of(ctx)->data1; }

// The word cell of the table itself (good until the next allocation).
Cell* table_cell(NodeId ctx, int32_t index) { return hashtable::get_ctx_word(*cell_of(ctx), index); }

// Marks a context's table as held by more than one context: its word cells
// lose their binding (word_at answers each bound to the context asked), so
// the table keeps no context alive.
void share_table(NodeId ctx) {
    Cell* c = cell_of(ctx);
    c->header |= SHARED_WORDS;
    SeriesBuffer* wb = hashtable::ctx_words_to_write(*c);
    for (Cell* w = wb->cells(); w < wb->cells_tail(); ++w) w->data1 = 0;
}

// Binds the word cells of a context's own table to it.
void own_table_words(NodeId ctx) {
    KEL_ASSERT(!shares_words(ctx));
    SeriesBuffer* wb = hashtable::ctx_words_to_write(*cell_of(ctx));
    for (Cell* w = wb->cells(); w < wb->cells_tail(); ++w) w->data1 = ctx;
}

// Binding reaches every word type but issue!.
bool is_word_type(uint32_t t) { return type_families::is_all_word(t) && t != TYPE_ISSUE; }

// Appends one unset value to the heap values of a context (at the tail of
// its own series, which may move).
void append_unset_value(NodeId ctx) {
    const Cell* c = cell_of(ctx);
    if (on_stack(*c)) return;
    alloc_tail(memory::buffer_of(ctx));
}

// A new context series with room for `values` heap values after its two
// cells, which it holds (unset) with no value yet.
NodeId alloc_context(uint32_t values) {
    NodeId ctx = memory::alloc_unset_cells(VALUES_AT + uint64_t(values));
    memory::buffer_of(ctx)->tail = VALUES_AT * sizeof(Cell);
    return ctx;
}

void mark_global() {
    if (the_global) collector::mark_context(the_global);
}

// Looks a word up in the context's word table (the general case).
struct TableLookup {
    NodeId ctx;
    int32_t operator()(int32_t symbol) const { return find_word(ctx, symbol, true); }
};

// Looks a word up in a map from canonical symbol ids to word indexes, filled
// from a small context before a walk: binding a body to a function's or an
// object's context asks for every word of the body, most of them absent, and
// a direct index answers each in one load where the table probes. One map
// serves the process; `Binder::open` refuses while it is in use (bindings do
// not nest today, but a refusal only means the table is used) and when the
// context holds two case variants of one word (the table's probe order
// decides which one binds: only the table can answer that).
//
// A shared word table is never written, so the map filled from one stays
// good after the walk: it is kept (`kept_`, marked by the collector so that
// its node is not reused) and the next binding to any context holding that
// table (objects made from one prototype or spec) skips filling it.
class Binder {
public:
    static constexpr uint32_t MAX_WORDS = 512;

    bool open(NodeId ctx) {
        if (busy_ || word_count(ctx) > MAX_WORDS) return false;
        resolve_ = symbol::Resolver();  // the symbol block may have moved since the last walk
        NodeId table = table_of(ctx);
        if (kept_ && kept_ == table && shares_words(ctx)) {
            busy_ = true;
            return true;
        }
        if (kept_) clear(kept_);
        ctx_ = ctx;
        const SeriesBuffer* words = hashtable::get_ctx_words(*cell_of(ctx));
        const Cell* w = words->cells();
        uint32_t n = uint32_t(words->cell_count());
        for (uint32_t i = 0; i < n; ++i) {
            uint32_t canonical = uint32_t(resolve_(int32_t(w[i].data2)));
            if (canonical >= slots_.size()) {
                // The entries set so far are cleared when memory refuses
                // more room: the map stays empty for the next walk.
                try {
                    slots_.resize(std::max<size_t>(canonical + 1, slots_.size() * 2), 0);
                } catch (const std::bad_alloc&) {
                    filled_ = i;
                    close();
                    throw;
                }
            }
            if (slots_[canonical]) {  // two variants of one word
                filled_ = i;
                close();
                return false;
            }
            slots_[canonical] = int32_t(i) + 1;
        }
        filled_ = n;
        busy_ = true;
        if (shares_words(ctx)) kept_ = table;
        return true;
    }

    // Clears exactly the entries `open` set (nothing allocated meanwhile:
    // the words and the symbols are where `open` found them), unless they
    // are kept for a shared table.
    void close() {
        busy_ = false;
        if (kept_) return;
        const Cell* w = hashtable::get_ctx_words(*cell_of(ctx_))->cells();
        for (uint32_t i = 0; i < filled_; ++i) slots_[uint32_t(resolve_(int32_t(w[i].data2)))] = 0;
        filled_ = 0;
        ctx_ = 0;
    }

    // The shared table whose entries stay filled (0: none).
    NodeId kept() const { return kept_; }

    int32_t operator()(int32_t symbol) const {
        uint32_t canonical = uint32_t(resolve_(symbol));
        return canonical < slots_.size() ? slots_[canonical] - 1 : -1;
    }

private:
    // Clears the entries kept for a shared table.
    void clear(NodeId table) {
        const Cell* w = memory::buffer_of(hashtable::record(table)->block)->cells();
        for (uint32_t i = 0; i < filled_; ++i) slots_[uint32_t(resolve_(int32_t(w[i].data2)))] = 0;
        filled_ = 0;
        kept_ = 0;
        ctx_ = 0;
    }

    std::vector<int32_t> slots_;
    symbol::Resolver resolve_;
    NodeId ctx_ = 0;
    NodeId kept_ = 0;
    uint32_t filled_ = 0;
    bool busy_ = false;
};

Binder* the_binder() {
    static Binder* binder = new Binder();
    return binder;
}

// The word tables last made for spec blocks of `make object!`, by the spec's
// node: the next object made from that spec shares the table when it still
// names the same words. Entries are guesses, checked word by word (the spec
// may have changed, or its node been reused); the tables are kept alive by
// the collector's root marker below.
struct SpecLayout {
    NodeId spec;
    NodeId table;
};
constexpr uint32_t SPEC_LAYOUTS = 64;
SpecLayout spec_layouts[SPEC_LAYOUTS] = {};
bool marker_installed = false;

// Marks the tables the spec layouts and the binder keep.
void mark_kept_tables() {
    for (const SpecLayout& e : spec_layouts)
        if (e.table) collector::mark_value(hashtable::as_cell(e.table));
    if (NodeId kept = the_binder()->kept()) collector::mark_value(hashtable::as_cell(kept));
}

void install_marker() {
    if (marker_installed) return;
    collector::add_root_marker(mark_kept_tables);
    marker_installed = true;
}

// The table holds exactly the set-words of the block from `head`, in order
// of first use, each by its first spelling.
bool table_matches_spec(NodeId table, NodeId spec, uint32_t head) {
    SeriesBuffer* b = memory::buffer_of(spec);  // nothing below allocates
    const Cell* c = b->cells() + head;
    const Cell* end = b->cells_tail();
    SeriesBuffer* words = memory::buffer_of(hashtable::record(table)->block);
    uint32_t count = uint32_t(words->cell_count());
    uint32_t next = 0;
    for (; c < end; ++c) {
        if (type_of(*c) != TYPE_SET_WORD) continue;
        int32_t index = -1;
        hashtable::find_or_add_ctx_word(table, int32_t(c->data2), true, 0, &index);
        if (index < 0 || uint32_t(index) > next) return false;
        if (uint32_t(index) == next) {
            if (words->cells()[index].data2 != c->data2) return false;
            ++next;
        }
    }
    return next == count;
}

// What a binding walk wrote, for the code barrier. Blocks that something
// was decoded from (flagged) are noted before their cells change, and told
// once the walk ends: when every word the walk moved came from one other
// context holding the same word table (at the same index) and none of their
// words stayed bound to it, the write is a move of that context's words to
// the new one (`code::rebound`), which the decoded state can follow (a spec
// block that each new object of a prototype rebinds keeps its plan); when no
// word moved, the cells are as they were; otherwise each block is written.
// A walk left by an error (too deep) writes every block noted.
class Rebinding {
public:
    explicit Rebinding(NodeId to) : to_(to) {}
    Rebinding(const Rebinding&) = delete;
    Rebinding& operator=(const Rebinding&) = delete;
    ~Rebinding() {
        if (!done_) write_all();
    }

    // Before the walk changes the cells of `series`; answers whether it is
    // noted (the words it leaves bound elsewhere are then to be told).
    bool enter(NodeId series) {
        ++entered_;
        if (!code::decoded(series)) return false;
        if (count_ == MAX_NODES) {
            move_ = false;
            code::written(series);
            return false;
        }
        nodes_[count_++] = series;
        return true;
    }

    // A word of a noted block stays bound to `ctx`.
    void stays(NodeId ctx) {
        if (!move_ || !ctx) return;
        for (uint32_t i = 0; i < staying_count_; ++i)
            if (staying_[i] == ctx) return;
        if (staying_count_ == MAX_STAYING)
            staying_overflow_ = true;
        else
            staying_[staying_count_++] = ctx;
    }

    // The cell at `index` of a noted block is bound by the walk (kept for a
    // walk of one block).
    void binds(uint32_t index) {
        if (bound_count_ < code::BindingMemo::MAX_CELLS) bound_[bound_count_] = index;
        ++bound_count_;
    }

    // A word bound to `ctx` at `index` is bound to the walk's context at
    // `now` (a different binding).
    void moved(NodeId ctx, uint32_t index, uint32_t now) {
        if (!move_) return;
        if (!ctx || index != now) {
            move_ = false;
        } else if (!from_) {
            if (table_of(ctx) == table_of(to_) && ctx != to_)
                from_ = ctx;
            else
                move_ = false;
        } else if (ctx != from_) {
            move_ = false;
        }
    }

    void finish(bool self) {
        done_ = true;
        if (!count_) return;  // nothing decoded
        if (move_ && from_ && !left_bound())
            code::rebound(nodes_, count_, from_, to_);
        else if (!move_ || from_)
            write_all();
        // The memo of each noted block told how it was bound before this
        // walk: made again, or dropped.
        uint32_t i = remember(self) ? 1 : 0;
        for (; i < count_; ++i)
            if (code::BindingMemo* m = code::binding_memo ? code::binding_memo(nodes_[i], false) : nullptr)
                *m = code::BindingMemo{};
    }

private:
    static constexpr uint32_t MAX_NODES = 8;
    static constexpr uint32_t MAX_STAYING = 4;

    // Keeps the memo of a walk over one block that stays flagged (its
    // decoded state kept, or no cell changed), bound to a context whose
    // table is shared, no word of it left bound there but those it bound.
    bool remember(bool self) {
        // (A memo of no cell would hold a context that nothing keeps alive.)
        if (entered_ != 1 || !code::binding_memo || !move_ || staying_overflow_ || bound_count_ == 0 ||
            bound_count_ > code::BindingMemo::MAX_CELLS || !code::decoded(nodes_[0]) || !shares_words(to_))
            return false;
        for (uint32_t i = 0; i < staying_count_; ++i)
            if (staying_[i] == to_) return false;
        code::BindingMemo* m = code::binding_memo(nodes_[0], true);
        if (!m) return false;
        m->context = to_;
        m->table = table_of(to_);
        m->self = self;
        m->count = bound_count_;
        std::copy(bound_, bound_ + bound_count_, m->cells);
        return true;
    }

    void write_all() {
        for (uint32_t i = 0; i < count_; ++i) code::written(nodes_[i]);
    }

    // A word of the noted blocks still bound to `from_` (not in the table).
    bool left_bound() const {
        if (!staying_overflow_) {
            for (uint32_t i = 0; i < staying_count_; ++i)
                if (staying_[i] == from_) return true;
            return false;
        }
        for (uint32_t i = 0; i < count_; ++i) {
            SeriesBuffer* b = memory::buffer_of(nodes_[i]);
            for (const Cell* c = b->cells(); c < b->cells_tail(); ++c)
                if (is_word_type(type_of(*c)) && c->data1 == from_) return true;
        }
        return false;
    }

    NodeId to_;
    NodeId from_ = 0;
    bool move_ = true;
    bool done_ = false;
    uint32_t count_ = 0;
    NodeId nodes_[MAX_NODES] = {};
    // The contexts words of the noted blocks stay bound to (all of them
    // unless overflowing).
    uint32_t staying_count_ = 0;
    bool staying_overflow_ = false;
    NodeId staying_[MAX_STAYING] = {};
    uint32_t entered_ = 0;  // blocks the walk entered
    // The cells of the first noted block the walk bound (their count even
    // past the room).
    uint32_t bound_count_ = 0;
    uint32_t bound_[code::BindingMemo::MAX_CELLS] = {};
};

// Binds a flagged block again by its memo (code::BindingMemo): to a context
// other than the memo's, of the same shared table, with the same `self`.
// The cells the last binding bound are set to `ctx` (their indexes are
// the table's, as then), which moves them from the memo's context, and the
// barrier is told so. Answers false when there is no such memo.
bool bind_by_memo(NodeId node, NodeId ctx, bool self) {
    if (!code::binding_memo || !code::decoded(node)) return false;
    code::BindingMemo* m = code::binding_memo(node, false);
    if (!m || !m->context || m->self != self || m->context == ctx || !shares_words(ctx) || table_of(ctx) != m->table ||
        cycle_guard::find(node))
        return false;
    Cell* cells = memory::buffer_of(node)->cells();
    for (uint32_t i = 0; i < m->count; ++i) cells[m->cells[i]].data1 = ctx;
    NodeId from = m->context;
    m->context = ctx;
    // (Not kept, the block is written, which drops the memo.)
    code::rebound(&node, 1, from, ctx);
    return true;
}

template <typename Lookup>
void bind_cells(NodeId series, NodeId ctx, bool self, const Lookup& lookup, Rebinding& rebinding) {
    if (cycle_guard::find(series)) return;
    cycle_guard::Scope guard(series);  // popped however the walk ends
    bool noted = rebinding.enter(series);
    // (self_symbol may make the symbol, the first time: before the buffer
    // is read.)
    int32_t self_id = self ? self_symbol() : 0;
    // Binding looks words up without adding any: nothing here allocates, so
    // the buffer stays where it is for the walk.
    memory::Held held;
    SeriesBuffer* b = memory::buffer_of(series);
    Cell* const head = b->cells();
    Cell* c = head;
    Cell* end = b->cells_tail();
    for (; c < end; ++c) {
        uint32_t t = type_of(*c);
        if (is_word_type(t)) {
            uint32_t index;
            if (self_id && t == TYPE_WORD && int32_t(c->data2) == self_id) {
                index = NO_INDEX;
            } else if (int32_t found = lookup(int32_t(c->data2)); found >= 0) {
                index = uint32_t(found);
            } else {
                if (noted) rebinding.stays(c->data1);
                continue;
            }
            if (noted) rebinding.binds(uint32_t(c - head));
            if (c->data1 != ctx || c->data3 != index) {
                rebinding.moved(c->data1, c->data3, index);
                c->data1 = ctx;
                c->data3 = index;
            }
        } else if (type_families::is_any_block(t) && c->data2) {
            bind_cells(c->data2, ctx, self, lookup, rebinding);
        }
    }
    KEL_ASSERT(held.unchanged());
}

}  // namespace

NodeId global() { return the_global; }

NodeId make(uint32_t size, bool values_on_stack, bool self, NodeId prototype, uint32_t kind) {
    NodeId ctx = alloc_context(values_on_stack ? 0 : size);
    if (size == 0) size = 1;  // the word table's room
    Cell keep = holder_of(ctx);
    Rooted guard(keep);
    uint32_t header = TYPE_CONTEXT | (kind << KIND_SHIFT) | (values_on_stack ? VALUES_ON_STACK : 0) | (self ? SELF : 0);
    Cell keep_proto = holder_of(prototype);
    Rooted guard_proto(keep_proto);
    NodeId table;
    if (prototype && kind == KIND_OBJECT && !values_on_stack && kind_of(*cell_of(prototype)) == KIND_OBJECT &&
        !on_stack(*cell_of(prototype)) && word_count(prototype) <= MAX_SHARED_WORDS) {
        if (!shares_words(prototype)) share_table(prototype);
        table = table_of(prototype);
        header |= SHARED_WORDS;
    } else if (prototype) {
        table = hashtable::clone_word_table(table_of(prototype));
    } else {
        table = hashtable::make_table(size, nullptr, hashtable::KIND_SYMBOL);
    }
    *cell_of(ctx) = Cell{header, table, values_on_stack ? 0 : ctx, 0};
    if (prototype && !(header & SHARED_WORDS)) own_table_words(ctx);
    return ctx;
}

namespace {

// An object context (self, heap values) holding the shared word table
// `table` and n values: a copy of the values of the context `copy_of`
// (read after the allocation, which may move its buffer), or unset with 0.
// The series is made to the exact size (one allocation, nothing to keep
// reachable meanwhile); the owner is unset until the caller stores it.
[[gnu::always_inline]] inline NodeId make_sharing(NodeId table, uint32_t n, NodeId copy_of) {
    NodeId ctx =
        copy_of ? memory::alloc_cells(VALUES_AT + uint64_t(n)) : memory::alloc_unset_cells(VALUES_AT + uint64_t(n));
    SeriesBuffer* b = memory::buffer_of(ctx);
    Cell* c = reinterpret_cast<Cell*>(b->data());
    c[0] = Cell{TYPE_CONTEXT | (KIND_OBJECT << KIND_SHIFT) | SELF | SHARED_WORDS, table, ctx, 0};
    if (copy_of) {
        c[1] = make_unset();
        std::memcpy(c + VALUES_AT, values_of(*cell_of(copy_of)), n * sizeof(Cell));
        for (uint64_t i = VALUES_AT + uint64_t(n); i < b->size / sizeof(Cell); ++i) c[i] = make_unset();
    }
    b->tail = (VALUES_AT + uint64_t(n)) * sizeof(Cell);
    return ctx;
}

}  // namespace

NodeId copy_sharing(NodeId prototype) {
    const Cell* pc = cell_of(prototype);
    if (!(pc->header & SHARED_WORDS) || kind_of(*pc) != KIND_OBJECT || on_stack(*pc)) return 0;
    return make_sharing(table_of(prototype), word_count(prototype), prototype);
}

void own_words(NodeId ctx) {
    if (!shares_words(ctx)) return;
    Cell keep = holder_of(ctx);
    Rooted guard(keep);
    NodeId table = hashtable::clone_word_table(table_of(ctx));
    Cell* c = cell_of(ctx);
    c->data1 = table;
    c->header &= ~SHARED_WORDS;
    own_table_words(ctx);
}

NodeId make_for_spec(const Cell& spec) {
    Cell blk = spec;
    Rooted keep_block(blk);
    block::ks_head(blk);  // clamps a head past the tail
    NodeId node = blk.data2;
    uint32_t head = blk.data1;
    SpecLayout& entry = spec_layouts[hashtable::hash_int(node) % SPEC_LAYOUTS];
    if (node && entry.spec == node && entry.table && table_matches_spec(entry.table, node, head)) {
        uint32_t n = uint32_t(memory::buffer_of(hashtable::record(entry.table)->block)->cell_count());
        return make_sharing(entry.table, n, 0);
    }
    int32_t length = block::ks_length(blk);
    NodeId ctx = make(uint32_t(length > 0 ? length : 0), false, true, 0, KIND_OBJECT);
    Cell keep = holder_of(ctx);
    Rooted guard(keep);
    collect_set_words(ctx, blk);
    if (node && word_count(ctx) <= MAX_SHARED_WORDS) {
        install_marker();
        share_table(ctx);
        entry = SpecLayout{node, table_of(ctx)};
    }
    return ctx;
}

NodeId make_from_block(const Cell& block, bool values_on_stack, bool self, uint32_t kind) {
    Cell blk = block;
    Rooted keep_block(blk);
    int32_t length = block::ks_length(blk);
    NodeId ctx = make(uint32_t(length > 0 ? length : 0), values_on_stack, self, 0, kind);
    Cell keep = holder_of(ctx);
    Rooted guard(keep);
    for (int32_t i = 0; i < length; ++i) {
        const Cell c = block::ks_abs_at(blk, int32_t(blk.data1) + i)[0];
        uint32_t t = type_of(c);
        if (t == TYPE_WORD || t == TYPE_GET_WORD || t == TYPE_LIT_WORD || t == TYPE_REFINEMENT)
            add_word(ctx, int32_t(c.data2));
    }
    return ctx;
}

NodeId make_around(const Cell& ctx_cell, const Cell& owner) {
    Cell c = ctx_cell;
    Cell o = owner;
    Rooted keep_cell(c);
    Rooted keep_owner(o);
    NodeId ctx = alloc_context(0);
    *cell_of(ctx) = c;
    *owner_of(ctx) = o;
    return ctx;
}

NodeId clone(Cell& value, uint32_t kind) {
    NodeId old = value.data1;
    const Cell c = *cell_of(old);
    uint32_t size = word_count(old);
    NodeId ctx = make(size, on_stack(c), (c.header & SELF) != 0, old, kind);
    Cell keep = holder_of(ctx);
    Rooted guard(keep);
    if (!on_stack(c)) memory::buffer_of(ctx)->tail = (VALUES_AT + uint64_t(size)) * sizeof(Cell);
    value.data1 = ctx;
    return ctx;
}

int32_t find_word(NodeId ctx, int32_t symbol, bool by_alias) {
    return hashtable::find_or_add_ctx_word(table_of(ctx), symbol, by_alias, 0, nullptr);
}

int32_t find_or_add(NodeId ctx, int32_t symbol, bool by_alias, int32_t* index) {
    if (shares_words(ctx)) {
        // A shared table is never written: an absent word gets the context
        // a table of its own first.
        int32_t found = hashtable::find_or_add_ctx_word(table_of(ctx), symbol, by_alias, 0, index);
        if (found >= 0) return found;
        own_words(ctx);
    }
    KEL_ASSERT(!shares_words(ctx));  // a word is added to the context's own table only
    return hashtable::find_or_add_ctx_word(table_of(ctx), symbol, by_alias, ctx, index);
}

int32_t add_word(NodeId ctx, int32_t symbol) {
    int32_t index = -1;
    if (find_or_add(ctx, symbol, true, &index) >= 0) return index;
    append_unset_value(ctx);
    return index;
}

void add_or_set(NodeId ctx, int32_t symbol, const Cell& value) {
    Cell v = value;
    Rooted keep(v);
    int32_t index = add_word(ctx, symbol);
    const Cell* c = cell_of(ctx);
    if (on_stack(*c)) {
        if (c->data2) stack::state.bottom[c->data2 - 1 + uint32_t(index)] = v;
        return;
    }
    values_of(*c)[index] = v;
}

Cell* add_if_absent(NodeId ctx, int32_t symbol, const Cell& value) {
    if (find_word(ctx, symbol, true) >= 0) return nullptr;
    Cell v = value;
    Rooted keep(v);
    int32_t index = add_word(ctx, symbol);
    const Cell* c = cell_of(ctx);
    if (on_stack(*c)) return nullptr;
    Cell* slot = values_of(*c) + index;
    *slot = v;
    return slot;
}

bool collect_set_words(NodeId ctx, const Cell& block) {
    Cell blk = block;
    Rooted keep(blk);
    block::ks_head(blk);  // clamps a head past the tail
    uint32_t before = word_count(ctx);
    int32_t length = block::ks_length(blk);
    for (int32_t i = 0; i < length; ++i) {
        const Cell c = block::ks_abs_at(blk, int32_t(blk.data1) + i)[0];
        if (type_of(c) == TYPE_SET_WORD) add_word(ctx, int32_t(c.data2));
    }
    return word_count(ctx) > before;
}

int32_t bind_word(NodeId ctx, Cell& word) {
    int32_t index = find_word(ctx, int32_t(word.data2), true);
    if (index < 0) return -1;
    word.data1 = ctx;
    word.data3 = uint32_t(index);
    return index;
}

void bind(const Cell& block, NodeId ctx, bool self) {
    if (!block.data2) return;
    Binder* binder = the_binder();
    install_marker();
    if (bind_by_memo(block.data2, ctx, self)) return;
    Rebinding rebinding(ctx);
    if (!binder->open(ctx)) {
        bind_cells(block.data2, ctx, self, TableLookup{ctx}, rebinding);
        rebinding.finish(self);
        return;
    }
    struct Closing {
        Binder* b;
        ~Closing() { b->close(); }  // also when the walk raises (too deep)
    } closing{binder};
    memory::Held held;  // the binder's resolver holds the symbol block's address
    bind_cells(block.data2, ctx, self, *binder, rebinding);
    KEL_ASSERT(held.unchanged());
    rebinding.finish(self);
}

uint32_t value_count(const Cell& ctx_cell) {
    return uint32_t(memory::buffer_of(ctx_cell.data2)->cell_count() - VALUES_AT);
}

uint32_t word_count(NodeId ctx) { return uint32_t(hashtable::get_ctx_words(*cell_of(ctx))->cell_count()); }

Cell word_at(NodeId ctx, int32_t index) {
    const Cell* w = table_cell(ctx, index);
    KEL_ASSERT(!shares_words(ctx) || w->data1 == 0);  // a shared table's words are unbound
    return Cell{type_of(*w), ctx, w->data2, w->data3};
}

void mark_changed(NodeId ctx, uint32_t index) {
    if (index < MAX_SHARED_WORDS)
        cell_of(ctx)->data3 |= 1u << index;
    else {
        KEL_ASSERT(!shares_words(ctx));  // a table of more words is the context's own
        table_cell(ctx, int32_t(index))->header |= WORD_CHANGED;
    }
}

bool is_changed(NodeId ctx, uint32_t index) {
    if (index < MAX_SHARED_WORDS) return (cell_of(ctx)->data3 >> index) & 1u;
    return (table_cell(ctx, int32_t(index))->header & WORD_CHANGED) != 0;
}

void clear_changed(NodeId ctx) {
    cell_of(ctx)->data3 = 0;
    uint32_t n = word_count(ctx);
    for (uint32_t i = MAX_SHARED_WORDS; i < n; ++i) table_cell(ctx, int32_t(i))->header &= ~WORD_CHANGED;
}

Cell* self_slot(const Cell& word) {
    NodeId ctx = word.data1;
    if (!ctx || int32_t(word.data3) >= 0) return nullptr;
    return symbol::resolve(int32_t(word.data2)) == symbol::resolve(self_symbol()) ? owner_of(ctx) : nullptr;
}

namespace {

// A set in the object context has its owner's change handler to tell.
[[gnu::always_inline]] inline bool tells_change(NodeId ctx, bool fire_on_change) {
    const Cell& owner = *owner_of(ctx);
    return fire_on_change && on_change && owner.data3 != 0 &&
        (type_of(owner) == TYPE_OBJECT || type_of(owner) == TYPE_ERROR || type_of(owner) == TYPE_PORT);
}

}  // namespace

namespace detail {

Cell* get_slow(const Cell& word, NodeId ctx) {
    if (!ctx) fire(ErrorId::script_not_defined, {word});
    if (int32_t(word.data3) < 0) {
        if (symbol::resolve(int32_t(word.data2)) == symbol::resolve(self_symbol())) return owner_of(ctx);
        fire(ErrorId::script_no_value, {word});
    }
    fire(ErrorId::script_not_in_context, {word});
}

Cell* set_slow(Cell& word, const Cell& value, NodeId ctx, bool fire_on_change) {
    if (!ctx) fire(ErrorId::script_not_defined, {word});
    if (int32_t(word.data3) >= 0) {
        // A field of an object with no change handler to tell: marked
        // changed and stored (nothing allocates).
        const Cell* c = cell_of(ctx);
        if (c->data2 && !on_stack(*c) && kind_of(*c) == KIND_OBJECT && !tells_change(ctx, fire_on_change)) {
            mark_changed(ctx, word.data3);
            Cell* slot = values_of(*c) + word.data3;
            *slot = value;
            return slot;
        }
    }
    Cell v = value;
    Rooted keep_value(v);
    if (int32_t(word.data3) < 0) {
        int32_t index = -1;
        if (find_or_add(ctx, int32_t(word.data2), false, &index) < 0) append_unset_value(ctx);
        word.data3 = uint32_t(index);
    }
    int32_t index = int32_t(word.data3);
    const Cell* c = cell_of(ctx);
    if (!c->data2) fire(ErrorId::script_not_defined, {word});
    if (on_stack(*c)) {
        Cell* slot = stack::state.bottom + (c->data2 - 1) + index;
        *slot = v;
        return slot;
    }
    Cell* slot = values_of(*c) + index;
    if (kind_of(*c) != KIND_OBJECT) {
        *slot = v;
        return slot;
    }
    mark_changed(ctx, uint32_t(index));
    if (!tells_change(ctx, fire_on_change)) {
        *slot = v;
        return slot;
    }
    // The old value waits on the argument stack while the handler runs.
    const Cell owner = *owner_of(ctx);
    stack::Mark mark;
    Cell* old = stack::push(*slot);
    Cell* w = stack::push(word);
    *(values_of(*cell_of(ctx)) + index) = v;
    on_change(owner, *w, *old, v);
    return values_of(*cell_of(ctx)) + index;
}

}  // namespace detail

void install_on_change(OnChange handler) { on_change = handler; }

Cell add_global(int32_t symbol, bool by_alias, bool keep_spelling) {
    NodeId g = the_global;
    int32_t earlier = symbol::alias_of(symbol) > 0 ? find_word(g, symbol, true) : -1;
    int32_t index = -1;
    if (find_or_add(g, symbol, by_alias, &index) >= 0) {
        Cell w = *table_cell(g, index);
        if (by_alias && keep_spelling && int32_t(w.data2) != symbol) w.data2 = uint32_t(symbol);
        return w;
    }
    Cell* w = table_cell(g, index);
    if (earlier >= 0) w->data3 = uint32_t(earlier);
    Cell answer = *w;
    append_unset_value(g);
    return answer;
}

Cell* symbol_value(int32_t symbol, NodeId ctx) {
    if (!ctx || on_stack(*cell_of(ctx))) ctx = the_global;
    int32_t index = find_word(ctx, symbol, true);
    if (index < 0) fire(ErrorId::internal_bad_path, {Cell{TYPE_WORD, 0, uint32_t(symbol), NO_INDEX}});
    return values_of(*cell_of(ctx)) + uint32_t(table_cell(ctx, index)->data3);
}

namespace {

// The heap check's record of the contexts of heap values met: for each word
// table, the first holder, and whether a holder without the shared mark was
// met.
struct Holders {
    std::vector<std::pair<NodeId, NodeId>> by_table;  // (table, first holder)
    NodeId broken = 0;
};

void note_holder(NodeId node, void* data) {
    auto& h = *static_cast<Holders*>(data);
    SeriesBuffer* b = memory::buffer_of(node);
    if (b->unit() != sizeof(Cell) || b->offset != 0 || b->cell_count() < VALUES_AT) return;
    const Cell& c = *reinterpret_cast<const Cell*>(b->data());
    // A context series: its context! cell first, naming itself as the holder
    // of its values (a copy made by make_around names another node).
    if (type_of(c) != TYPE_CONTEXT || on_stack(c) || c.data2 != node) return;
    if (c.header & SHARED_WORDS) {
        const SeriesBuffer* words = hashtable::get_ctx_words(c);
        for (const Cell* w = words->cells(); w < words->cells_tail(); ++w)
            if (w->data1 != 0) h.broken = node;
    }
    h.by_table.push_back({NodeId(c.data1), node});
}

}  // namespace

NodeId broken_table_sharing() {
    Holders h;
    collector::for_each_live_node(note_holder, &h);
    if (h.broken) return h.broken;
    std::sort(h.by_table.begin(), h.by_table.end());
    for (size_t i = 1; i < h.by_table.size(); ++i) {
        if (h.by_table[i].first != h.by_table[i - 1].first) continue;
        for (NodeId ctx : {h.by_table[i - 1].second, h.by_table[i].second})
            if (!shares_words(ctx)) return ctx;
    }
    return 0;
}

void init_global() {
    if (the_global) return;
    symbol_table::init();
    // Made small, as the symbol table is (symbol-table.cpp);
    // `reserve_global` gives its word table the working size.
    NodeId g = make(START_GLOBAL_SIZE, false, false, 0, KIND_GLOBAL);
    the_global = g;
    collector::root_steps.global_context = mark_global;
    if constexpr (debug::assertions_on) collector::root_steps.heap_check = [] { KEL_ASSERT(!broken_table_sharing()); };
}

void reserve_global() { hashtable::resize(table_of(the_global), uint32_t(double(2 * GLOBAL_SIZE) / hashtable::LOAD)); }

void init() { datatype::register_type(datatype::Record(TYPE_CONTEXT, 0, "context!")); }

}  // namespace kel::context
