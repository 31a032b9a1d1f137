// map! registration, keys (validity and normal form), making maps over a
// block, and the services other modules call (lookup, set, extend, the
// foreach step).
#include "runtime/datatypes/map.h"
#include "runtime/core/type-families.h"
#include "runtime/datatypes/actions.h"
#include "runtime/datatypes/map-internal.h"

#include <cstring>

#include "runtime/core/fire.h"
#include "runtime/datatypes/block.h"
#include "runtime/datatypes/context.h"
#include "runtime/datatypes/none.h"
#include "runtime/datatypes/series-units.h"
#include "runtime/datatypes/series.h"
#include "runtime/hashing/hashtable.h"
#include "runtime/memory/roots.h"
#include "runtime/memory/series-run.h"
#include "runtime/memory/stack.h"

namespace kel::map {

namespace {

bool is_word_kind(uint32_t t) {
    return t == TYPE_WORD || t == TYPE_SET_WORD || t == TYPE_GET_WORD || t == TYPE_LIT_WORD;
}

bool is_copied_key(uint32_t t) { return type_families::is_any_string(t) || t == TYPE_BINARY; }

[[noreturn]] void fire_invalid_key(const Cell* path, uint32_t type) {
    fire(ErrorId::script_invalid_path, {path ? *path : none_value, datatype::make(type)});
}

// A copy of a text key of one-byte units from its index, made in one step
// when the active frames have room for it: nothing collects before its
// bytes are written, so the key's units are read in place. Answers false
// (nothing done) for any other key or when the frames lack the room.
bool copy_text_at_once(const Cell& key, uint32_t t, Cell* out) {
    if (!type_families::is_any_string(t)) return false;
    SeriesBuffer* b = buffer(key);
    if (b->unit() != 1) return false;
    int64_t units = int64_t(b->used());
    uint64_t count = uint64_t(units - series::head_inside(key, units));
    NodeId node = memory::copy_bytes_if_room(b->tail_ptr() - count, count);
    if (!node) return false;
    *out = Cell{t | (key.header & CELL_NEW_LINE), 0, node, 0};
    return true;
}

// The normal form of a key: a set-word! for every word kind (the whole
// header replaced), a copy of the text from its index for the string family
// and binary! (copy_text_at_once, else the series' general copy), the key
// itself otherwise. May allocate.
Cell normal_form(const Cell& key, const Cell* path) {
    uint32_t t = type_of(key);
    if (!valid_key(t)) fire_invalid_key(path, t);
    if (is_word_kind(t)) {
        Cell w = key;
        w.header = TYPE_SET_WORD;
        return w;
    }
    if (!is_copied_key(t)) return key;
    Cell result;
    if (copy_text_at_once(key, t, &result)) return result;
    Cell* copy = stack::push(key);
    actions::call_slot<ACTION_COPY>(series::copy, copy, copy, CopyOptions{});
    result = *copy;
    stack::pop(1);
    return result;
}

int32_t cell_count(const Cell& m) { return int32_t(buffer(m)->cell_count()); }

// The position of the key cell of `key` (absent: -1).
int32_t key_position(const Cell& m, const Cell& key, int32_t op) {
    Cell* found = find_key(m, key, op);
    return found ? int32_t(found - buffer(m)->cells()) : -1;
}

// Stores the value of the pair whose key lies at `position`, reviving a
// removed pair.
void store(const Cell& m, int32_t position, const Cell& value) {
    if (removed(buffer(m)->cells()[position + 1])) revived(m);
    buffer(m)->cells()[position + 1] = value;
}

// Appends a pair at the tail of the map's block (one growth for both cells)
// without entering it anywhere; answers the key's position. May allocate.
int32_t append_pair(const Cell& m, const Cell& key, const Cell& value) {
    SeriesBuffer* b = memory::grow_series(buffer(m), buffer(m)->tail + 2 * sizeof(Cell), 0);
    auto* at = reinterpret_cast<Cell*>(b->tail_ptr());
    at[0] = key;
    at[1] = value;
    b->tail += 2 * sizeof(Cell);
    return int32_t(b->cell_count()) - 2;
}

// Takes an appended pair back unless dismissed: a request refused while the
// pair is entered (the table a map gets as it passes SMALL_MAP) leaves the
// map's block as it was.
class PairTakenBack {
public:
    explicit PairTakenBack(const Cell& m) : block_(block_of(m)) {}
    ~PairTakenBack() {
        if (block_) memory::buffer_of(block_)->tail -= 2 * sizeof(Cell);
    }
    PairTakenBack(const PairTakenBack&) = delete;
    PairTakenBack& operator=(const PairTakenBack&) = delete;
    void dismiss() { block_ = 0; }

private:
    NodeId block_;
};

// Appends the normal form of the key (already made, and looked up without
// success) and an unset value and enters the key in the table; answers the
// key's position. A refusal leaves the map as it was.
int32_t add_pair(const Cell& m, const Cell& normal) {
    int32_t position = append_pair(m, normal, make_unset());
    PairTakenBack undo(m);
    entered(m, position);
    undo.dismiss();
    return position;
}

// The key at the block position becomes its normal form.
void normalize_in(NodeId node, uint32_t position) {
    Cell key = memory::buffer_of(node)->cells()[position];
    Cell normal = normal_form(key, nullptr);
    // The copy may have moved the block: write through the node.
    memory::buffer_of(node)->cells()[position] = normal;
}

// Enters the pairs of the block of a map without a table (at most SMALL_MAP
// of them): each key normalised, a key found again (case-sensitive) keeping
// its first place and taking the later value, the repeated pair leaving the
// block.
void enter_small(NodeId node) {
    uint32_t p = 0;
    for (;;) {
        SeriesBuffer* b = memory::buffer_of(node);
        uint32_t length = uint32_t(b->cell_count());
        if (p >= length) break;
        Cell* cells = b->cells();
        Cell* found = hashtable::scan_pairs(cells, p / 2, cells[p], COMP_STRICT_EQUAL);
        if (!found) {
            normalize_in(node, p);  // may allocate (a copied text key) and move the block
            p += 2;
            continue;
        }
        if (p + 1 >= length) break;  // a key without a value
        found[1] = cells[p + 1];
        std::memmove(cells + p, cells + p + 2, (length - p - 2) * sizeof(Cell));
        b->tail -= 2 * sizeof(Cell);
    }
}

// A block of pairs holds an even number of cells from its head.
void check_even(const Cell& blk) {
    Cell b = blk;
    if (block::ks_length(b) % 2 != 0) fire(ErrorId::script_invalid_arg, {blk});
}

}  // namespace

bool valid_key(uint32_t type) {
    if (type_families::is_any_string(type)) return true;
    switch (type) {
    case TYPE_BINARY:
    case TYPE_CHAR:
    case TYPE_INTEGER:
    case TYPE_FLOAT:
    case TYPE_PERCENT:
    case TYPE_MONEY:
    case TYPE_PAIR:
    case TYPE_TUPLE:
    case TYPE_TIME:
    case TYPE_DATE:
    case TYPE_POINT2D:
    case TYPE_POINT3D:
    case TYPE_ISSUE:
    case TYPE_REFINEMENT:
    case TYPE_WORD:
    case TYPE_SET_WORD:
    case TYPE_GET_WORD:
    case TYPE_LIT_WORD:
        return true;
    default:
        return false;
    }
}

void normalize_key(NodeId table, uint32_t position) { normalize_in(hashtable::record(table)->block, position); }

Cell* make_at(Cell& cell, const Cell* block, int32_t size) {
    Cell blk = make_none();
    Rooted keep(blk);
    if (block) {
        blk = Cell{TYPE_BLOCK, 0, cell_node(*block), 0};
        if (buffer(blk)->cell_count() % 2 != 0) fire(ErrorId::script_invalid_arg, {*block});
    } else {
        int64_t cells = int64_t(size < 0 ? 0 : size) * 2;
        if (cells > INT32_MAX) fire(ErrorId::script_out_of_range, {make_integer(size)});
        // An empty map's block has no room until a pair comes.
        NodeId node = memory::alloc_cells(uint64_t(cells));
        blk = Cell{TYPE_BLOCK, 0, node, 0};
    }
    int32_t pairs = int32_t(buffer(blk)->cell_count() / 2);
    if (pairs <= int32_t(hashtable::SMALL_MAP) && size <= int32_t(hashtable::SMALL_MAP)) {
        // No table: the pairs are scanned until they pass SMALL_MAP.
        enter_small(cell_node(blk));
        cell = Cell{TYPE_MAP, 0, cell_node(blk), 0};
        return &cell;
    }
    NodeId table = hashtable::make_table(uint32_t(pairs > size ? pairs : size), &blk, hashtable::KIND_MAP);
    cell = Cell{TYPE_MAP, 0, cell_node(blk), table};
    return &cell;
}

Cell* push_new(const Cell* block, int32_t size) {
    Cell* m = stack::push(make_none());
    return make_at(*m, block, size);
}

Cell* push(const Cell& m) { return stack::push(m); }

void enter_pairs(const Cell& m) {
    if (m.data3)
        hashtable::put_all(m.data3, 0, 2);
    else
        enter_small(block_of(m));
}

const Cell* lookup(const Cell& m, const Cell& key, int32_t op) {
    Cell* found = find_key(m, key, op);
    if (!found || removed(found[1])) return nullptr;
    return found + 1;
}

namespace {

// map::set past its fast path: a map without slots, or a key whose normal
// form must be made or that needs the block to grow. With `miss`, the key was
// looked up in the table's slots and found absent.
[[gnu::noinline]] void set_rest(const Cell& m_in, const Cell& key_in, const Cell& value_in, int32_t op,
                                const Cell* path, NodeId table, const hashtable::MapMiss* miss) {
    Cell m = m_in, key = key_in, value = value_in;
    Rooted keep_m(m), keep_key(key), keep_value(value);
    if (!miss) {
        // Few keys: the pairs are scanned.
        int32_t position = key_position(m, key, op);
        if (position < 0) {
            Cell normal = normal_form(key, path);
            Rooted keep_normal(normal);
            position = add_pair(m, normal);
        }
        store(m, position, value);
        return;
    }
    Cell normal = normal_form(key, path);  // may allocate; the table stays as it was
    Rooted keep_normal(normal);
    // The table's room, then the block's, then the pair goes in: a refused
    // request changes nothing the map shows.
    hashtable::MapMiss where = *miss;
    hashtable::make_room_for_pair(table, where);
    int32_t position = append_pair(m, normal, value);
    hashtable::enter_missing(table, where, uint32_t(position));
}

// map::set past an integer key that goes in without growth.
[[gnu::noinline]] void set_general(const Cell& m_in, const Cell& key_in, const Cell& value_in, bool case_sensitive,
                                   const Cell* path, NodeId table) {
    int32_t op = case_sensitive ? COMP_STRICT_EQUAL : COMP_EQUAL;
    if (!table || !hashtable::record(table)->keys) return set_rest(m_in, key_in, value_in, op, path, 0, nullptr);
    // A table with slots: one probe, and an absent key goes to the slot
    // where it ended. A key whose normal form needs no copy goes in at once
    // when the block has room.
    uint32_t t = type_of(key_in);
    bool plain = valid_key(t) && !is_copied_key(t);
    Cell normal = key_in;
    if (is_word_kind(t)) normal.header = TYPE_SET_WORD;
    hashtable::MapMiss miss;
    if (hashtable::set_pair(table, plain ? normal : key_in, value_in, op, plain, &miss)) return;
    // An absent text key copied at once goes in when the block has room for
    // the pair: nothing has allocated since the probe, and the block holds
    // the copy before the table may grow.
    SeriesBuffer* b = buffer(m_in);
    if (!plain && b->size - b->tail >= 2 * sizeof(Cell) &&
        hashtable::record(table)->occupied < hashtable::record(table)->upper && copy_text_at_once(key_in, t, &normal)) {
        b = buffer(m_in);
        auto* at = reinterpret_cast<Cell*>(b->tail_ptr());
        at[0] = normal;
        at[1] = value_in;
        b->tail += 2 * sizeof(Cell);
        hashtable::enter_missing(table, miss, uint32_t(b->cell_count()) - 2);
        return;
    }
    set_rest(m_in, key_in, value_in, op, path, table, &miss);
}

}  // namespace

bool set_text_in_place(const Cell& m, const Cell& key, const Cell& value) {
    NodeId table = table_of(m);
    return table && hashtable::set_text_pair(table, key, value) != hashtable::TextPut::refused;
}

bool select_text_in_place(const Cell& m, const Cell& key, Cell& out) {
    NodeId table = table_of(m);
    Cell* found;
    if (!table || !hashtable::find_text_pair(table, key, &found)) return false;
    out = found && !removed(found[1]) ? found[1] : none_value;
    return true;
}

void set(const Cell& m_in, const Cell& key_in, const Cell& value_in, bool case_sensitive, const Cell* path) {
    if ((!case_sensitive || type_of(key_in) == TYPE_INTEGER) && set_in_place(m_in, key_in, value_in)) return;
    set_general(m_in, key_in, value_in, case_sensitive, path, table_of(m_in));
}

namespace {

// What a refused extend puts back, kept as the call goes and in proportion
// to what it changes: the map's length in cells and its table's record
// before the first change (the pairs appended after that length go, and
// the slots that name them), and each value it overwrites with the key's
// position, kept before the value changes. Restore() undoes the overwrites
// last first, empties the slots the new pairs took and moves the tail
// back; nothing it does allocates.
class ExtendUndo {
public:
    explicit ExtendUndo(const Cell& m)
        : m_(m),
          cells_(uint32_t(buffer(m)->cell_count())),
          table_(table_of(m)),
          keep_m_(m_),
          keep_table_(table_cell_),
          keep_slots_(slots_),
          keep_log_(log_) {
        if (!table_) return;
        before_ = *hashtable::record(table_);
        table_cell_ = hashtable::as_cell(table_);
        slots_ = before_.keys;  // slots the table drops when it grows
    }
    ExtendUndo(const ExtendUndo&) = delete;
    ExtendUndo& operator=(const ExtendUndo&) = delete;

    // The value of the pair whose key lies at `position` (a position held
    // before the call or one of its own pairs) kept; may allocate, before
    // the value changes.
    void keep_value(int32_t position) {
        if (type_of(log_) != TYPE_BLOCK) block::make_at(log_, 8);
        block::append_cell(log_, make_integer(position));
        Cell value = buffer(m_)->cells()[position + 1];  // the append may move the map's block
        block::append_cell(log_, value);
    }

    void restore() {
        if (type_of(log_) == TYPE_BLOCK) {
            SeriesBuffer* log = block::buffer(log_);
            const Cell* kept = log->cells();
            Cell* cells = buffer(m_)->cells();
            // A position kept without its value (the value's cell refused)
            // had no change.
            for (int64_t i = int64_t(log->cell_count() & ~uint64_t(1)) - 2; i >= 0; i -= 2)
                cells[cell_integer(kept[i]) + 1] = kept[i + 1];
        }
        if (table_)
            hashtable::take_back_pairs(table_, before_, cells_);
        else if (table_of(m_))
            forget_grown_table(m_);  // made by the pair that passed SMALL_MAP
        SeriesBuffer* b = buffer(m_);
        b->tail = b->offset + uint64_t(cells_) * sizeof(Cell);
    }

private:
    Cell m_;
    uint32_t cells_;
    NodeId table_;
    hashtable::Record before_{};
    Cell table_cell_ = make_none();
    NodeId slots_ = 0;
    Cell log_ = make_none();  // a block of position and former value, a pair of cells each
    Rooted keep_m_, keep_table_, keep_slots_, keep_log_;
};

}  // namespace

void extend(const Cell& m_in, const Cell& block_in, bool case_sensitive) {
    Cell m = m_in, blk = block_in;
    Rooted keep_m(m), keep_blk(blk);
    check_even(blk);
    int32_t pairs = block::ks_length(blk) / 2;
    if (pairs == 0) return;
    // One growth for every pair the block could add.
    {
        SeriesBuffer* b = buffer(m);
        uint64_t need = (b->cell_count() + uint64_t(pairs) * 2) * sizeof(Cell);
        if (need > uint64_t(INT32_MAX) * sizeof(Cell)) fire(ErrorId::script_too_long);
        memory::grow_series(b, b->offset + need, 0);
    }
    // All or nothing: an error midway (a refusal, an unfit key) puts back
    // what the pairs before it changed.
    ExtendUndo undo(m);
    int32_t op = case_sensitive ? COMP_STRICT_EQUAL : COMP_EQUAL;
    int32_t head = int32_t(blk.data1) < 0 ? 0 : int32_t(blk.data1);
    try {
        for (int32_t i = 0; i < pairs; ++i) {
            SeriesBuffer* src = block::buffer(blk);
            int32_t at = head + 2 * i;
            if (uint64_t(at) + 1 >= src->cell_count()) break;  // the block shrank (it cannot here, but stay inside)
            Cell key = src->cells()[at];
            Cell value = src->cells()[at + 1];
            Rooted keep_key(key), keep_value(value);
            // A key the map holds: its value kept, then changed. A new key
            // goes in as a put's does (the pairs after the old tail go on
            // a refusal, with no copy).
            int32_t position = key_position(m, key, op);
            if (position < 0) {
                set(m, key, value, case_sensitive, nullptr);
                continue;
            }
            undo.keep_value(position);
            store(m, position, value);
        }
    } catch (...) {
        undo.restore();
        throw;
    }
}

Cell item(const Cell& m, int32_t i) {
    SeriesBuffer* b = buffer(m);
    const Cell* c = b->cells();
    int64_t n = int64_t(b->cell_count());
    int64_t live = 0;
    for (int64_t p = 0; p + 1 < n; p += 2) {
        if (removed(c[p + 1])) continue;
        if (live == i || live + 1 == i) {
            Cell v = c[p + (i - live)];
            if (live == i && type_of(v) == TYPE_SET_WORD) v.header = TYPE_WORD;
            return v;
        }
        live += 2;
    }
    return none_value;
}

bool set_loop_words(const Cell& words_in, Cell& cursor, int32_t count) {
    Cell words = words_in;
    Rooted keep_words(words);
    Cell m = cursor;
    Rooted keep_m(m);
    if (count != 2) fire(ErrorId::script_invalid_arg, {words});
    int32_t head = int32_t(words.data1) < 0 ? 0 : int32_t(words.data1);
    int64_t index = int32_t(cursor.data1) < 0 ? 0 : int32_t(cursor.data1);
    bool any = false;
    for (int32_t w = 0; w < count; ++w) {
        SeriesBuffer* wb = block::buffer(words);
        if (uint64_t(head + w) >= wb->cell_count()) break;
        Cell word = wb->cells()[head + w];
        if (!is_word_kind(type_of(word))) fire(ErrorId::script_invalid_arg, {word});
        int64_t n = cell_count(m);
        if (index % 2 == 0)
            while (index + 1 < n && removed(buffer(m)->cells()[index + 1])) index += 2;
        Cell value = none_value;
        if (index < n) {
            value = buffer(m)->cells()[index];
            if (index % 2 == 0 && type_of(value) == TYPE_SET_WORD) value.header = TYPE_WORD;
            ++index;
            any = true;
        }
        // Setting may run an object's change handler: nothing is held across it.
        context::set(word, value);
    }
    cursor.data1 = uint32_t(index);
    return any;
}

void to_block(Cell* out, const Cell& m_in, Part part) {
    Cell m = m_in;
    Rooted keep_m(m);
    int32_t live = key_count(m);
    Cell result = make_none();
    Rooted keep_result(result);
    block::make_at(result, part == Part::body ? live * 2 : live);
    result.header = TYPE_BLOCK;
    for (int64_t i = 0; i + 1 < int64_t(cell_count(m)); i += 2) {
        Cell key = buffer(m)->cells()[i];
        Cell value = buffer(m)->cells()[i + 1];
        if (removed(value)) continue;
        if (part == Part::values) {
            block::append_cell(result, value);
        } else if (part == Part::words) {
            if (type_of(key) == TYPE_SET_WORD) set_type(key, TYPE_WORD);
            key.header &= ~CELL_NEW_LINE;
            block::append_cell(result, key);
        } else {
            key.header |= CELL_NEW_LINE;
            block::append_cell(result, key);
            block::append_cell(result, value);
        }
    }
    *out = result;
}

namespace {
void body_of(Cell* out, const Cell& m) { to_block(out, m, Part::body); }
}  // namespace

void init() {
    datatype::Record r(TYPE_MAP, 0, "map!");
    r.own<ACTION_MAKE>(make)
        .own<ACTION_TO>(to)
        .own<ACTION_REFLECT>(reflect)
        .own<ACTION_FORM>(form)
        .own<ACTION_MOLD>(mold)
        .own<ACTION_EVAL_PATH>(eval_path)
        .own<ACTION_COMPARE>(compare)
        .own<ACTION_CLEAR>(clear)
        .own<ACTION_COPY>(copy)
        .own<ACTION_FIND>(find)
        .own<ACTION_LENGTH_Q>(length)
        .own<ACTION_PUT>(put)
        .own<ACTION_REMOVE>(remove)
        .own<ACTION_SELECT>(select);
    datatype::register_type(r);
    hashtable::set_key_normalizer(normalize_key);
    block::services().map_body = body_of;
}

}  // namespace kel::map
