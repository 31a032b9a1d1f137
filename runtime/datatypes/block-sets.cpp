// block! set operations: unique, union, intersect, exclude and difference in
// linear time through hash tables.
//
// Each answers as a scan with its equality (equal?, or strict-equal? with
// /case, within one type): a value is met in the other set when some value
// there equals it, and kept when no value kept before equals it, whatever
// their order, though a tolerance is not transitive. The tables are of the
// operation's mode (a hash!'s own table compares numbers exactly): it
// hashes the tolerant numbers by grains for equal? and series, objects,
// maps, errors and images by content, so these too are met in linear time.
// A hash! set answers the other keys from its own table, these from a view
// of it in that mode that follows its edits (Set).
//
// Records: with /skip n, n cells travel together and only the first, the key,
// is tested. Membership in the other set is tested on its keys only (a table
// search accepts only positions a whole number of records from the set's
// head), and the result's table holds only the keys while the result is
// built, as do the part tables it may make for a lookup: a value cell
// equal to a later key never hides that key. A hash! result gets its
// table built over every cell at the end.
#include "runtime/core/fire.h"
#include "runtime/core/system.h"
#include "runtime/datatypes/block-internal.h"
#include "runtime/datatypes/none.h"
#include "runtime/datatypes/runtime-words.h"
#include "runtime/datatypes/series-edit.h"
#include "runtime/datatypes/series.h"
#include "runtime/hashing/hashtable.h"
#include "runtime/memory/roots.h"
#include "runtime/memory/stack.h"

namespace kel::block {

namespace {

struct SetOp {
    int passes;  // union and difference walk both sets
    bool check;  // membership in the other set decides
    bool negate;  // ... by its absence
};

SetOp set_op(int32_t op) {
    switch (op) {
    case SET_UNIQUE:
        return {1, false, false};
    case SET_UNION:
        return {2, false, false};
    case SET_INTERSECT:
        return {1, true, false};
    case SET_EXCLUDE:
        return {1, true, true};
    case SET_DIFFERENCE:
        return {2, true, true};
    default:
        no_switch_matched();
    }
}

// The mode of the operation's tables: grains for equal?, content always.
uint32_t table_mode(bool case_sensitive) {
    return hashtable::MODE_CONTENT | (case_sensitive ? 0u : uint32_t(hashtable::MODE_TOLERANT));
}

// One set: its value (head clamped) and a table of the operation's mode
// over its block, asked for when first needed. A hash! answers from its own
// table the keys that table hashes as the operation's would
// (hashtable::hashes_as_exact: integers, text, words, dates, the numbers
// under /case...), and the others from its set view, kept with its table
// and changed with it by its edits: so a call costs what its first set
// asks, whatever the size of a hash! second set, after appends, inserts,
// removals, pokes and moves since the last call. An edit that builds the
// hash!'s table again (a sort, a change, an insert or removal of more
// than stays) drops the view, and so do edits that cost more than a
// share of what making the view again would (a quarter at first), with
// no call between them: the next call makes it again, at a cost of the
// size of the hash!, which the edits have paid already. Any other set
// gets a table made here.
struct Set {
    Cell value;
    Cell table_cell = make_unset();  // keeps the table reachable
    NodeId table = 0;

    // The table that answers a key of the type.
    NodeId table_for(uint32_t type, bool case_sensitive) {
        uint32_t mode = table_mode(case_sensitive);
        NodeId own = series::edit::table_of(value);
        if (own && hashtable::hashes_as_exact(mode, type)) return own;
        if (table) return table;
        if (own) {
            table = hashtable::set_view(own, mode);
        } else {
            Cell whole = value;
            whole.data1 = 0;
            table = hashtable::make_table(uint32_t(buffer(value)->cell_count()), &whole, hashtable::KIND_HASH, mode);
        }
        table_cell = hashtable::as_cell(table);
        return table;
    }
};

// The key is among the keys of the set: the cells a whole number of records
// from its head.
bool holds_key(Set& set, const Cell& key, int64_t step, bool case_sensitive) {
    NodeId table = set.table_for(type_of(key), case_sensitive);
    int32_t op = case_sensitive ? COMP_STRICT_EQUAL : COMP_EQUAL;
    return hashtable::find(table, key, int32_t(detail::head_of(set.value)), int32_t(step), op, false, false);
}

}  // namespace

void set_operation(Cell* out, Cell* set1, Cell* set2, int32_t op, bool case_sensitive, const Cell* skip) {
    int64_t step = 1;
    if (skip) {
        if (type_of(*skip) != TYPE_INTEGER || cell_integer(*skip) < 1)
            series::fire_invalid_refine_arg(words::Ref::skip, *skip);
        step = cell_integer(*skip);
    }
    SetOp kind = set_op(op);
    // Every operation but unique takes two sets: a missing one is a fault of
    // the caller.
    if ((op == SET_UNIQUE) != (set2 == nullptr)) internal_fault();
    Set sets[2] = {{*set1}, {set2 ? *set2 : none_value}};
    Rooted keep_value0(sets[0].value), keep_value1(sets[1].value);
    Rooted keep_table0(sets[0].table_cell), keep_table1(sets[1].table_cell);
    bool two = set2 != nullptr;
    for (int i = 0; i < (two ? 2 : 1); ++i) sets[i].value.data1 = uint32_t(int32_t(detail::head_of(sets[i].value)));

    int64_t capacity = detail::length_of(sets[0].value) + (op == SET_UNION ? detail::length_of(sets[1].value) : 0);
    // The result stays a plain block while it is built, so that appending a
    // record's cells enters none of them in the table: the keys go in alone.
    Cell* result = push_only(int32_t(std::max<int64_t>(capacity, 1)));
    NodeId keys = hashtable::make_table(uint32_t(std::max<int64_t>(capacity, 1)), result, hashtable::KIND_HASH,
                                        table_mode(case_sensitive));
    Cell keys_cell = hashtable::as_cell(keys);
    Rooted keep_keys(keys_cell);
    bool result_is_hash = type_of(sets[0].value) == TYPE_HASH || (two && type_of(sets[1].value) == TYPE_HASH);
    int32_t key_op = case_sensitive ? COMP_STRICT_EQUAL : COMP_EQUAL;

    for (int pass = 0; pass < kind.passes; ++pass) {
        Set& current = sets[pass];
        Set& other = sets[1 - pass];
        for (int64_t i = detail::head_of(current.value); i < int64_t(buffer(current.value)->cell_count()); i += step) {
            Cell key = buffer(current.value)->cells()[i];
            bool keep = true;
            if (kind.check) keep = holds_key(other, key, step, case_sensitive) != kind.negate;
            if (!keep) continue;
            hashtable::PutHash hashed;
            if (hashtable::find_for_put(keys, key, key_op, hashed)) continue;
            int64_t at = int64_t(buffer(*result)->cell_count());
            append_cell(*result, key);
            // A key found in no group of the result starts one without
            // being compared again, unless /case looks it up by an op finer
            // than its group (text and words group ignoring case).
            Cell* put = buffer(*result)->cells() + at;
            if (!case_sensitive || hashtable::hashed_by_content(type_of(key)))
                hashtable::put_absent(keys, put, &hashed);
            else
                hashtable::put(keys, put);
            // The rest of the record travels with its key.
            int64_t end = std::min<int64_t>(i + step, int64_t(buffer(current.value)->cell_count()));
            for (int64_t j = i + 1; j < end; ++j) append_cell(*result, buffer(current.value)->cells()[j]);
        }
    }

    if (result_is_hash) {
        // The table becomes the result's own: a hash!'s, which hashes
        // every value as find compares it.
        result->header = TYPE_HASH;
        result->data3 = keys;
        hashtable::record(keys)->mode = hashtable::MODE_EXACT;
        hashtable::rebuild(keys, uint32_t(buffer(*result)->cell_count()));
    } else {
        result->header = type_of(sets[0].value);
    }
    *out = *result;
    stack::pop(1);
}

}  // namespace kel::block
