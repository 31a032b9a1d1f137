// The plan table: node id -> the block's plan and how often it was seen,
// an open-addressed table of the blocks the walker evaluated past its fast
// path. A block gets its plan at its second evaluation; a block the
// compiler does not take is marked never and left to the walker, as is one
// whose plan was invalidated too often.
#include "runtime/evaluator/plans.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <unordered_map>
#include <vector>

#include "runtime/core/type-families.h"
#include "runtime/datatypes/context.h"
#include "runtime/evaluator/call-stack.h"
#include "runtime/evaluator/code-verifier.h"
#include "runtime/evaluator/exits.h"
#include "runtime/evaluator/interpreter-state.h"
#include "runtime/evaluator/plan-code.h"
#include "runtime/evaluator/plan-executor.h"
#include "runtime/memory/code-barrier.h"
#include "runtime/memory/collector.h"
#include "runtime/memory/memory.h"

namespace kel::plans {

bool enabled = true;
int8_t resumed = -1;

namespace {

constexpr uint8_t MAX_COMPILES = 16;  // plans made for one block before it is left to the walker
// A plan that hands over to the walker at more than one entry in
// HAND_OVER_SHARE (once it did HAND_OVER_FLOOR times) runs its guards and
// the walker both: its block is left to the walker.
constexpr uint32_t HAND_OVER_SHARE = 4;
constexpr uint32_t HAND_OVER_FLOOR = 16;

// One kind of plan of a block: the plan, how many were made, and whether
// the walker keeps the block for this kind for good.
struct Kept {
    Plan* plan = nullptr;
    uint8_t compiles = 0;
    bool never = false;
};

struct Entry {
    NodeId node = 0;  // 0: free
    uint8_t seen = 0;
    bool watched = false;  // a node of a function some plan calls (Plan::watched)
    Kept body;  // the block's plan
    Kept loop;  // its plan as a counted loop's body
    Kept turns;  // as the body of a while, until, forever or foreach loop (compile_turns)
    // The body of the last while loop's plan made with this block as its
    // condition: the only plan that may hold it, dropped when it dies (a new
    // block may come to have its node).
    NodeId condition_of = 0;
    // The block's last binding (code::BindingMemo), owned here: dropped
    // when the block is written or freed.
    code::BindingMemo* memo = nullptr;
};

struct Table {
    // One bit per low 16 bits of a node's hash, set for every node given an
    // entry (cleared only when the table is rebuilt): the collector tells
    // the table of every dead series, and most never had an entry, so one
    // bit test dismisses them without a probe.
    static constexpr size_t FILTER_WORDS = 1024;
    uint64_t filter[FILTER_WORDS] = {};
    // Small at first, doubled as blocks come: a short script meets a few
    // dozen blocks, and making a table of 1,024 entries was 3 % of an empty
    // script's instructions.
    std::vector<Entry> slots = std::vector<Entry>(64);
    size_t used = 0;
    size_t mask() const { return slots.size() - 1; }
};

Table& table() {
    static auto* t = new Table();
    return *t;
}

Counts tally;

inline size_t hash(NodeId n) { return size_t((uint64_t(n) * 0x9E3779B97F4A7C15ull) >> 40); }

inline void note_entry(Table& t, NodeId n) {
    size_t h = hash(n) & (Table::FILTER_WORDS * 64 - 1);
    t.filter[h / 64] |= uint64_t(1) << (h % 64);
}
inline bool may_have_entry(const Table& t, NodeId n) {
    size_t h = hash(n) & (Table::FILTER_WORDS * 64 - 1);
    return (t.filter[h / 64] >> (h % 64)) & 1;
}

// Every block a live plan was decoded from -> that plan: a write into the
// block makes just those plans stale.
std::unordered_multimap<NodeId, Plan*>& users() {
    static auto* u = new std::unordered_multimap<NodeId, Plan*>();
    return *u;
}

// The generation of a plan made stale by a write into one of its blocks: no
// generation the code reaches.
constexpr uint64_t STALE = ~uint64_t(0);

Entry* find(NodeId node);

void node_written(NodeId node) {
    auto range = users().equal_range(node);
    for (auto it = range.first; it != range.second; ++it) it->second->generation = STALE;
    if (Entry* e = find(node)) {
        delete e->memo;
        e->memo = nullptr;
    }
}

void retire(Plan* p) {
    if (!p) return;
    auto& u = users();
    for (NodeId n : p->nodes) {
        auto range = u.equal_range(n);
        for (auto it = range.first; it != range.second; ++it)
            if (it->second == p) {
                u.erase(it);
                break;
            }
    }
    if (p->active > 0)
        p->retired = true;
    else
        delete p;
}

// Doubles the table; false (the table as it was) when memory refuses the
// larger one.
bool grow() {
    Table& t = table();
    std::vector<Entry> old;
    try {
        old.resize(t.slots.size() * 2);
    } catch (const std::bad_alloc&) {
        return false;
    }
    old.swap(t.slots);
    for (uint64_t& w : t.filter) w = 0;
    for (const Entry& e : old) {
        if (!e.node) continue;
        note_entry(t, e.node);
        size_t i = hash(e.node) & t.mask();
        while (t.slots[i].node) i = (i + 1) & t.mask();
        t.slots[i] = e;
    }
    return true;
}

Entry& find_or_add(NodeId node) {
    Table& t = table();
    size_t i = hash(node) & t.mask();
    for (;;) {
        Entry& e = t.slots[i];
        if (e.node == node) [[likely]]
            return e;
        if (!e.node) break;
        i = (i + 1) & t.mask();
    }
    if ((t.used + 1) * 4 > t.slots.size() * 3) {
        if (grow()) return find_or_add(node);
        // Memory refused a larger table: this one fills further while a
        // slot stays free (a probe ends at one), and is grown again at the
        // next entry added.
        if (t.used + 2 > t.slots.size()) memory::raise_no_memory();
    }
    ++t.used;
    t.slots[i].node = node;
    note_entry(t, node);
    return t.slots[i];
}

Entry* find(NodeId node) {
    Table& t = table();
    size_t i = hash(node) & t.mask();
    for (;;) {
        Entry& e = t.slots[i];
        if (e.node == node) return &e;
        if (!e.node) return nullptr;
        i = (i + 1) & t.mask();
    }
}

// Drops the while loop's plan of the body that holds `condition` as its
// condition block, if it still does.
void drop_condition_of(NodeId body, NodeId condition) {
    Entry* e = body ? find(body) : nullptr;
    Plan* p = e ? e->turns.plan : nullptr;
    if (!p || p->turns != TURNS_WHILE || cell_node(p->condition) != condition) return;
    retire(p);
    e->turns.plan = nullptr;
}

// Removes the node's entry (backward-shift deletion keeps the probes whole).
[[gnu::noinline]] void forget(NodeId node) {
    Table& t = table();
    size_t i = hash(node) & t.mask();
    for (;;) {
        Entry& e = t.slots[i];
        if (!e.node) return;
        if (e.node == node) break;
        i = (i + 1) & t.mask();
    }
    // A callee some plan was made for died: a new function may come to hold
    // its node ids, so every plan is made again.
    if (t.slots[i].watched) code::invalidate_all();
    // (Calls may cache the plans retired here: they look again.)
    if (t.slots[i].body.plan || t.slots[i].loop.plan) ++code::invalidations;
    // The entry lets go of its plans before any is retired: the body whose
    // while plan held this block as its condition may be this very block.
    Entry dead = t.slots[i];
    t.slots[i].body.plan = t.slots[i].loop.plan = t.slots[i].turns.plan = nullptr;
    retire(dead.body.plan);
    retire(dead.loop.plan);
    retire(dead.turns.plan);
    delete dead.memo;
    drop_condition_of(dead.condition_of, node);
    t.slots[i] = Entry{};
    --t.used;
    size_t hole = i;
    for (size_t j = (i + 1) & t.mask(); t.slots[j].node; j = (j + 1) & t.mask()) {
        size_t home = hash(t.slots[j].node) & t.mask();
        // Move the entry into the hole when its home is not between the hole and it.
        bool between = hole <= j ? (home > hole && home <= j) : (home > hole || home <= j);
        if (!between) {
            t.slots[hole] = t.slots[j];
            t.slots[j] = Entry{};
            hole = j;
        }
    }
}

// What the collector calls for every dead series: most never had an entry.
void forget_dead(NodeId node) {
    if (may_have_entry(table(), node)) [[unlikely]]
        forget(node);
}

bool is_bound_word(const Cell& c) { return type_families::is_all_word(type_of(c)) && type_of(c) != TYPE_ISSUE; }

// Lists the plan's word cells bound to `ctx` (plan-code.h, BoundCells).
void list_bound(Plan& p, NodeId ctx) {
    BoundCells& b = p.bound;
    b.context = ctx;
    b.cells.clear();
    b.insns.clear();
    b.others.clear();
    auto visit = [&](Cell& c) {
        if (!is_bound_word(c)) return false;
        if (c.data1 == ctx) {
            b.cells.push_back(&c);
            return true;
        }
        if (std::find(b.others.begin(), b.others.end(), c.data1) == b.others.end()) b.others.push_back(c.data1);
        return false;
    };
    for (Step& st : p.steps) {
        visit(st.k);
        visit(st.k2);
    }
    std::vector<bool> listed(p.consts.size());
    for (size_t i = 0; i < p.consts.size(); ++i) listed[i] = visit(p.consts[i]);
    for (size_t i = 0; i < p.code.size(); ++i) {
        Insn& in = p.code[i];
        bool own = visit(in.k);
        own |= visit(in.k2);
        // (c names the constant of an operand's slot cache where it has one;
        // a cache dropped needlessly is only looked up again.)
        if (own || (in.c >= 0 && size_t(in.c) < listed.size() && listed[size_t(in.c)])) b.insns.push_back(uint32_t(i));
    }
}

// A binding moved the words of the flagged blocks `nodes` from the context
// `from` to `to`, which hold the same word table (code::on_rebound): the
// cells are as they were but for those words' context. A plan decoded from
// these blocks alone, and not running, follows them: its word cells bound to
// `from` (every one came from these blocks, or is a value a guard compares,
// which stays a sound guard) now name `to`, with the frame records they name
// and every slot cached for them dropped. Nothing else about the plan rests
// on which of two such contexts a word is bound to: both are objects' heap
// values with one layout, and every value the compiler read is guarded when
// the plan runs. Any other plan of these blocks makes the write an ordinary
// one (false).
bool nodes_rebound(const NodeId* nodes, uint32_t count, NodeId from, NodeId to) {
    auto rebound = [&](NodeId n) {
        for (uint32_t i = 0; i < count; ++i)
            if (nodes[i] == n) return true;
        return false;
    };
    constexpr uint32_t MAX_PLANS = 8;
    Plan* moved[MAX_PLANS];
    uint32_t plans = 0;
    for (uint32_t i = 0; i < count; ++i) {
        auto range = users().equal_range(nodes[i]);
        for (auto it = range.first; it != range.second; ++it) {
            Plan* p = it->second;
            if (p->active > 0) return false;
            for (NodeId n : p->nodes)
                if (!rebound(n)) return false;
            if (std::find(moved, moved + plans, p) != moved + plans) continue;
            if (plans == MAX_PLANS) return false;
            moved[plans++] = p;
        }
    }
    // Every list is made before any plan changes: memory refusing one
    // makes the write an ordinary one, every plan as it was.
    for (uint32_t i = 0; i < plans; ++i) {
        Plan& p = *moved[i];
        if (p.bound.context == from) continue;
        try {
            list_bound(p, from);
        } catch (const std::bad_alloc&) {
            p.bound.context = 0;  // (listed again when next needed)
            return false;
        }
    }
    for (uint32_t i = 0; i < plans; ++i) {
        Plan& p = *moved[i];
        for (Cell* c : p.bound.cells) c->data1 = to;
        for (uint32_t at : p.bound.insns) {
            Insn& in = p.code[at];
            if (in.record[1] & stack::FRAME_PENDING) in.record[3] = in.k.data1;
            in.epoch = in.operand_epoch = ~uint64_t(0);  // (the slots are read only under their epoch)
        }
        // Cells bound to `to` already would be missing from the list.
        bool whole = std::find(p.bound.others.begin(), p.bound.others.end(), to) == p.bound.others.end();
        p.bound.context = whole ? to : 0;
    }
    if (code_verifier::active)
        for (uint32_t i = 0; i < count; ++i) code_verifier::refresh(nodes[i]);
    return true;
}

code::BindingMemo* binding_memo(NodeId node, bool make) {
    if (!make) {
        Entry* e = find(node);
        return e ? e->memo : nullptr;
    }
    Entry& e = find_or_add(node);
    // (None when memory refuses one: the binding is then not remembered.)
    if (!e.memo) e.memo = new (std::nothrow) code::BindingMemo();
    return e.memo;
}

// A plan just compiled (or null): its blocks flagged for the barrier (and
// snapshotted by the verifier), its generation the current one.
Plan* made(Plan* p) {
    if (!p) {
        ++tally.refused;
        return nullptr;
    }
    for (NodeId n : p->nodes) {
        if (code_verifier::active)
            code_verifier::enter(n);
        else
            code::mark_decoded(n);
    }
    for (NodeId n : p->watched) find_or_add(n).watched = true;
    for (NodeId n : p->nodes) users().emplace(n, p);
    p->generation = code::generation;
    ++tally.compiled;
    return p;
}

// Whether an activation of the plan can start now, with args the argument
// frame of its function context (null: none); false when it does not fit
// on the stacks or that context is not running (the walker runs the block).
bool can_enter(const Plan& p, Cell*& args) {
    args = nullptr;
    if (stack::state.top + p.cells + 8 >= stack::state.limit || !room_for_activation()) return false;
    if (p.context) {
        const Cell* c = context::cell_of(p.context);
        if (!(c->header & context::VALUES_ON_STACK) || !c->data2) return false;
        args = stack::state.bottom + (c->data2 - 1);
    }
    return true;
}

// A plan made by `make` and registered (made): null when the compiler
// refused it, or when memory was refused to make or register it (the C++
// library's std::bad_alloc). A plan is only a faster road to what the
// walker does, so the walker runs the block then, as for a block the
// compiler refuses; what the plan had registered is taken back.
template <class Make>
Plan* made_unless_refused(Make make) {
    // A plan made but not registered whole is retired on every way out, a
    // raise included (no room left in the plan table: internal/no-memory).
    // (Its blocks keep the barrier's flag: a write into one only looks for
    // plans that are no longer there.)
    struct Unregistered {
        Plan* p = nullptr;
        ~Unregistered() { retire(p); }
    } pending;
    try {
        pending.p = make();
        Plan* p = made(pending.p);
        pending.p = nullptr;
        return p;
    } catch (const std::bad_alloc&) {
        ++tally.refused;
        return nullptr;
    }
}

// The plan of one kind (`kind`) of the block at node, made again by
// `make` when it is stale or missing: null when the walker is to run the
// block (the kind given up after MAX_COMPILES plans, or refused by the
// compiler or by memory).
template <class Make>
Plan* remake(NodeId node, Kept Entry::*kind, Make make) {
    Kept& k = find_or_add(node).*kind;
    if (k.never) return nullptr;
    if (k.plan) {
        retire(k.plan);
        k.plan = nullptr;
        if (++k.compiles >= MAX_COMPILES) {
            k.never = true;
            return nullptr;
        }
    }
    Plan* p = made_unless_refused(make);
    // (made may have grown the table: the entry is found again.)
    Kept& again = find_or_add(node).*kind;
    if (!p) {
        again.never = true;
        return nullptr;
    }
    again.plan = p;
    return p;
}

}  // namespace

void note_hand_over() { ++tally.handed_over; }

Plan* valid_plan(NodeId node) {
    const Entry* e = find(node);
    Plan* p = e ? e->body.plan : nullptr;
    return p && p->generation == code::generation ? p : nullptr;
}

Plan* callee_body_plan(NodeId node, bool& final) {
    final = true;
    if (Plan* p = valid_plan(node)) return p;
    Entry& e = find_or_add(node);
    if (e.body.never || (e.body.plan && e.body.plan->library)) return nullptr;
    if (!e.body.plan && ++e.seen < 2) {
        final = false;
        return nullptr;
    }
    return remake(node, &Entry::body, [&] { return compile(node, false, false, true); });
}

void init() {
    const char* v = std::getenv("KEL_PLANS");
    enabled = !(v && v[0] == '0' && !v[1]);
    collector::plan_node_freed = forget_dead;
    code::on_written = node_written;
    code::on_rebound = nodes_rebound;
    code::binding_memo = binding_memo;
    stack::detail::write_pending = write_pending_frames;
}

void reset() {
    Table& t = table();
    for (Entry& e : t.slots) {
        retire(e.body.plan);
        retire(e.loop.plan);
        retire(e.turns.plan);
        delete e.memo;
        e = Entry{};
    }
    for (uint64_t& w : t.filter) w = 0;
    t.used = 0;
}

Counts counts() { return tally; }

bool run(const Cell& block, NodeId node, int32_t from, bool set, bool system, uint32_t& status) {
    // Script code runs with the interpreter's mark on the frames it opens,
    // library code without; a script's block run from library code (the
    // mark off, the block no library code) is the walker's.
    if (interpreter::state.interp_frame != (system ? 0u : stack::FRAME_INTERP)) return false;
    Entry& e = find_or_add(node);
    Plan* p = e.body.plan;
    if (p && p->library != system) return false;  // made for the other kind of code
    if (!p || p->generation != code::generation) [[unlikely]] {
        // A block is planned from its second run on.
        if (!p && !e.body.never && ++e.seen < 2) return false;
        p = remake(node, &Entry::body, [&] { return compile(node, false, system); });
        if (!p) return false;
    } else if (p->handed_over >= HAND_OVER_FLOOR && p->handed_over * HAND_OVER_SHARE > p->entries) [[unlikely]] {
        // (Calls cache the plan of their callee's body: they look again.)
        ++code::invalidations;
        retire(p);
        e.body.plan = nullptr;
        e.body.never = true;
        return false;
    }
    // While the profiler alone traces (the caller asks only then), only a
    // plan whose events are all at its call outs runs.
    if (interpreter::state.tracing && !p->profiled) return false;
    int32_t pc;
    if (from == 0)
        pc = 0;
    else if (from == p->first_end)
        pc = p->entry;
    else
        return false;
    Cell* args;
    if (!can_enter(*p, args)) return false;
    ++tally.entered;
    ++p->entries;
    status = execute(*p, block, pc, set, args);
    return true;
}

}  // namespace kel::plans

namespace kel::plans {

Refusal refusals[REFUSALS];

bool run_profiled(const Cell& block, NodeId node, bool set, bool system, uint32_t& status) {
    Refusal& r = refusals[node % REFUSALS];
    if (run(block, node, 0, set, system, status)) return true;
    // (Refusing is always sound: a block noted wrongly, its node reused or
    // its plan made anew, runs on the walker.)
    const Kept& k = find_or_add(node).body;
    if (k.never ||
        (k.plan && k.plan->generation == code::generation && (!k.plan->profiled || k.plan->library != system)))
        r = Refusal{node, code::generation};
    return false;
}

bool run_counted(const Cell& body, const Cell* word, int32_t& k, int32_t count, uint32_t& status) {
    if (interpreter::state.tracing || interpreter::state.interp_frame != stack::FRAME_INTERP ||
        type_of(body) != TYPE_BLOCK || body.data1 != 0 || k >= count)
        return false;
    // The loop word is set inline: it must have a plain target.
    if (word && !context::plain_target(*word)) return false;
    NodeId node = cell_node(body);
    Plan* p = find_or_add(node).loop.plan;
    if (!p || p->generation != code::generation) [[unlikely]] {
        p = remake(node, &Entry::loop, [&] { return compile(node, true); });
        if (!p) return false;
    }
    Cell* args;
    if (!can_enter(*p, args)) return false;
    ++tally.entered;
    LoopTurns turns{word ? *word : Cell{}, word != nullptr, k, count};
    // Break and continue thrown through C++ end the turn, as the walker's
    // loop body has them.
    status =
        interpreter::catch_exits(interpreter::LOOP_EXITS, [&] { return execute(*p, body, 0, true, args, &turns); });
    k = turns.k;
    return true;
}

namespace {

// The loop's plan of the body block at node, made (again) when it has none
// valid for this loop; null when the walker is to run it.
Plan* turns_plan(TurnsKind kind, const Cell* condition, NodeId node) {
    Plan* p = find_or_add(node).turns.plan;
    if (p && p->generation == code::generation && p->turns == kind && (!condition || same(p->condition, *condition)))
        [[likely]]
        return p;
    p = remake(node, &Entry::turns, [&] { return compile_turns(kind, condition ? *condition : Cell{}, node); });
    if (!p) return nullptr;
    if (condition) {
        // The condition's entry names this body; the plan of the body it
        // named before, if it still holds this condition, is dropped.
        NodeId c = cell_node(*condition);
        Entry& held = find_or_add(c);
        NodeId before = held.condition_of;
        held.condition_of = node;
        if (before != node) drop_condition_of(before, c);
    }
    return p;
}

}  // namespace

bool run_turns(TurnsKind kind, const Cell* condition, const Cell& body, const Cell* word, bool (*step)(Cell* f),
               uint32_t& status, TurnsPart& part) {
    if (interpreter::state.tracing || interpreter::state.interp_frame != stack::FRAME_INTERP ||
        type_of(body) != TYPE_BLOCK || body.data1 != 0 || stack::state.top != stack::state.arguments)
        return false;
    if (condition && (type_of(*condition) != TYPE_BLOCK || condition->data1 != 0)) return false;
    // The loop word is set inline: it must have a plain target.
    if (word && !context::plain_target(*word)) return false;
    Plan* p = turns_plan(kind, condition, cell_node(body));
    if (!p) return false;
    Cell* args;
    if (!can_enter(*p, args)) return false;
    ++tally.entered;
    LoopTurns turns{word ? *word : Cell{}, word != nullptr, 0, 0};
    turns.step = step;
    turns.part = kind == TURNS_WHILE ? PART_CONDITION : PART_BODY;
    // Break and continue thrown through C++ end the part of the turn
    // running, as the walker's loop body has them.
    status =
        interpreter::catch_exits(interpreter::LOOP_EXITS, [&] { return execute(*p, body, 0, true, args, &turns); });
    part = TurnsPart(turns.part);
    return true;
}

}  // namespace kel::plans
