// block! find, select, put and path access.
#include "runtime/core/fire.h"
#include "runtime/core/type-classes.h"
#include "runtime/datatypes/actions.h"
#include "runtime/datatypes/block-internal.h"
#include "runtime/datatypes/none.h"
#include "runtime/datatypes/runtime-words.h"
#include "runtime/datatypes/series-edit.h"
#include "runtime/datatypes/series.h"
#include "runtime/datatypes/symbol.h"
#include "runtime/datatypes/word.h"
#include "runtime/hashing/hashtable.h"
#include "runtime/memory/roots.h"

namespace kel::block {

namespace {

enum class Search { by_type, by_typeset, sequence, single };

// What a candidate is matched against: a datatype, a typeset, the cells of a
// block in sequence, or one value.
struct Matcher {
    Search kind;
    const Cell& value;
    int32_t op;
    int64_t length;  // cells a match covers

    bool at(const Cell* cells, int64_t p) const {
        const Cell& c = cells[p];
        switch (kind) {
        case Search::by_type:
            return type_of(c) == datatype::type_of_value(value);
        case Search::by_typeset:
            return detail::typeset_has(value, type_of(c));
        case Search::single:
            return detail::equal(c, value, op);
        case Search::sequence: {
            const Cell* wanted = buffer(value)->cells() + detail::head_of(value);
            for (int64_t k = 0; k < length; ++k)
                if (!detail::equal(cells[p + k], wanted[k], op)) return false;
            return true;
        }
        }
        return false;
    }
};

// The comparison op of find: strict with /case, identity with /same.
int32_t find_op(const FindOptions& options) {
    return options.same ? COMP_SAME : options.case_sensitive ? COMP_STRICT_EQUAL : COMP_FIND;
}

}  // namespace

namespace detail {

Found find_position(const Cell& series, const Cell& value, const FindOptions& options) {
    constexpr Found absent{-1, 1, -1};
    SeriesBuffer* b = buffer(series);
    int64_t total = int64_t(b->cell_count());
    int64_t begin = int32_t(series.data1);
    if (begin < 0) begin = 0;
    if (total == 0 || (!options.reverse && begin >= total)) return absent;
    if (begin > total) begin = total;

    // A word looked for forward, ignoring case, with no other option (a word
    // in a block of words, the commonest find): candidates of the word
    // types by canonical id, any other through its compare.
    if (word::compared_as_word(type_of(value)) && !options.part && !options.only && !options.case_sensitive &&
        !options.same && !options.any && !options.with && !options.skip && !options.last && !options.reverse &&
        !options.match && !series::edit::table_of(series)) {
        symbol::Resolver resolve;
        int32_t canonical = resolve(int32_t(value.data2));
        const Cell* cells = b->cells();  // compare functions never allocate
        for (int64_t p = begin; p < total; ++p) {
            const Cell& c = cells[p];
            // (The same id is the same canonical id: no resolving.)
            if (word::compared_as_word(type_of(c)) ? c.data2 == value.data2 || resolve(int32_t(c.data2)) == canonical
                                                   : detail::equal(c, value, COMP_FIND))
                return Found{p, 1, p + 1};
        }
        return absent;
    }

    int64_t step = 1;
    if (options.skip) {
        if (type_of(*options.skip) != TYPE_INTEGER) series::fire_invalid_refine_arg(words::Ref::skip, *options.skip);
        step = cell_integer(*options.skip);
        if (step < 1) fire(ErrorId::script_out_of_range, {*options.skip});
    }
    // limit: the last cell the search may use.
    int64_t limit = total - 1;
    bool part = options.part != nullptr;
    if (part) {
        const Cell& p = *options.part;
        if (type_of(p) == TYPE_INTEGER) {
            if (cell_integer(p) < 1) return absent;
            limit = begin + cell_integer(p) - 1;
        } else if (type_of(p) == type_of(series) && cell_node(p) == cell_node(series)) {
            limit = int64_t(int32_t(p.data1)) - 1;
        } else {
            series::fire_invalid_refine_arg(words::Ref::part, p);
        }
        if (limit >= total) limit = total - 1;
    }

    Search kind = Search::single;
    int64_t length = 1;
    uint32_t vt = type_of(value);
    if (!options.only && vt == TYPE_DATATYPE)
        kind = Search::by_type;
    else if (!options.only && vt == TYPE_TYPESET)
        kind = Search::by_typeset;
    else if (!options.only && series::is_block_type(vt)) {
        kind = Search::sequence;
        length = detail::length_of(value);
        if (length <= 0) return absent;
    }
    int32_t op = find_op(options);

    // A hash! answers through its table what the scan below would: the
    // first match at or after begin, the last one before it (/reverse), or
    // the last at or after the buffer's first record laid from begin
    // (/last). Bounded by /part, both backward searches answer the last
    // record laid from begin that starts at or before the bound, down to the
    // buffer's first cell. The scan answers a value the table hashes by
    // identity while find compares its content (a block, map, image or
    // object looked up without /same).
    NodeId table = series::edit::table_of(series);
    bool backward = options.last || options.reverse;
    if (table && kind == Search::single && !options.match && (options.same || !detail::hashed_by_identity(vt))) {
        int64_t from = begin;
        bool last = options.last, reverse = options.reverse;
        int32_t upto = INT32_MAX;
        if (part && backward) {
            last = true;
            reverse = false;
            upto = limit < 0 ? -1 : int32_t(limit);
        }
        if (last) from = begin % step;
        Cell* found = hashtable::find(table, value, int32_t(from), int32_t(step), op, last, reverse, upto);
        if (!found) return absent;
        int64_t p = found - buffer(series)->cells();
        return p > limit ? absent : Found{p, 1, backward ? p + 1 : p + step};
    }

    // Candidates are the starts of records of step cells laid from begin:
    // forward from begin; backward from the last record whose match fits
    // before the end bound (/last), or from the last one that ends at begin
    // (/reverse), down to the first cell of the buffer. A sequence must fit
    // before the forward end bound.
    int64_t end = limit + 1;
    int64_t p, direction;
    if (options.last) {
        p = series::last_record_at(begin, end - length, step);
        direction = -step;
    } else if (options.reverse) {
        p = series::last_record_at(begin, part ? end - length : begin - length, step);
        if (p < 0) return absent;
        direction = -step;
    } else {
        p = begin;
        direction = step;
    }
    Matcher matcher{kind, value, op, length};
    // Compare functions never allocate: the buffer stays where it is.
    const Cell* cells = buffer(series)->cells();
    for (; direction > 0 ? p < end : p >= 0; p += direction) {
        if (p + length <= end && matcher.at(cells, p)) {
            // /tail answers the cell after a sequence, or the next candidate
            // (forward) or the next cell (backward) after a value.
            int64_t after = kind == Search::sequence ? p + length : direction > 0 ? p + step : p + 1;
            return Found{p, length, after};
        }
        if (options.match) break;
    }
    return absent;
}

}  // namespace detail

void find(Cell* out, Cell* series, Cell* value, const FindOptions& options) {
    Cell s = *series;
    detail::Found found = detail::find_position(s, *value, options);
    if (found.at < 0) {
        *out = none_value;
        return;
    }
    s.data1 = uint32_t(int32_t(options.tail ? found.after : found.at));
    *out = s;
}

namespace {

// The index of the cell that select answers: the one after the match, or -1
// when nothing matches or the match ends the series.
int64_t selected_at(const Cell& series, const Cell& value, const FindOptions& options) {
    FindOptions o = options;
    o.tail = o.match = false;
    detail::Found found = detail::find_position(series, value, o);
    int64_t next = found.at + found.matched;
    return found.at >= 0 && next < int64_t(buffer(series)->cell_count()) ? next : -1;
}

}  // namespace

void select(Cell* out, Cell* series, Cell* value, const FindOptions& options) {
    int64_t at = selected_at(*series, *value, options);
    *out = at >= 0 ? buffer(*series)->cells()[at] : none_value;
}

namespace {

// What a path's word selects: the cell after the first word, set-word,
// get-word or lit-word of its spelling (value_after_word; a refinement is no
// key there, though find takes it as equal). A hash! answers through its
// table, unless the first match the table finds is no such word (a
// refinement) or case counts: then the scan answers.
const Cell* word_value(Cell& blk, const Cell& word, bool case_sensitive) {
    if (type_of(blk) == TYPE_HASH && !case_sensitive) {
        FindOptions options;
        options.only = true;
        int64_t at = detail::find_position(blk, word, options).at;
        if (at < 0) return &none_value;
        const Cell* cells = buffer(blk)->cells();
        uint32_t t = type_of(cells[at]);
        if (t == TYPE_WORD || t == TYPE_SET_WORD || t == TYPE_GET_WORD || t == TYPE_LIT_WORD)
            return at + 1 < int64_t(buffer(blk)->cell_count()) ? cells + at + 1 : &none_value;
    }
    return value_after_word(blk, word, case_sensitive);
}

}  // namespace

void put(Cell* out, Cell* series, Cell* key, Cell* value, bool case_sensitive) {
    Cell s = *series;
    Rooted keep_series(s);
    Cell k = *key;
    Rooted keep_key(k);
    Cell v = *value;
    Rooted keep_value(v);
    FindOptions options;
    options.case_sensitive = case_sensitive;
    detail::Found found = detail::find_position(s, k, options);
    int64_t p = found.at;
    int64_t total = int64_t(buffer(s)->cell_count());
    int64_t at = p < 0 ? total : p + found.matched;  // the cell that gets the value
    bool told = series::check(s, series::Change::put, &v, int32_t(at), p < 0 ? 2 : 1) != 0;
    total = int64_t(buffer(s)->cell_count());  // the owner's handler may have changed it
    if (p >= 0 && at < total) {
        series::edit::make_room_for(s, v);
        Cell* cell = buffer(s)->cells() + at;
        if (!detail::equal(*cell, v, COMP_FIND)) {
            NodeId table = series::edit::table_of(s);
            if (table) hashtable::delete_at(table, cell);
            *cell = v;
            series::edit::enter(s, at, 1, false);
        }
    } else {
        // Absent (the key and the value go at the tail), or a key in the last
        // cell (the value goes after it).
        // append_cell enters the new cells in a hash!'s table.
        at = total;
        if (p < 0) append_cell(s, k);
        append_cell(s, v);
    }
    if (told) series::check(s, series::Change::put_ed, &v, int32_t(at), 1);
    *out = v;
}

void eval_path(Cell* out, Cell* parent, Cell* element, Cell* value, const PathStep& step) {
    if (type_of(*element) == TYPE_INTEGER) {
        int32_t index = cell_integer(*element);
        if (value)
            actions::call_slot<ACTION_POKE>(series::poke, out, parent, index, value, element);
        else
            actions::call_slot<ACTION_PICK>(series::pick, out, parent, index, element);
        return;
    }
    FindOptions options;
    options.case_sensitive = step.case_sensitive;
    if (value) {
        Cell v = *value;
        Rooted keep_value(v);
        Cell found = none_value;
        Rooted keep_found(found);
        find(&found, parent, element, options);
        if (type_of(found) == TYPE_NONE)
            fire(ErrorId::script_bad_path_set, {step.path ? *step.path : none_value, *element});
        Cell poked;
        actions::call_slot<ACTION_POKE>(series::poke, &poked, &found, 2, &v, nullptr);
        *out = v;
        return;
    }
    if (type_of(*element) == TYPE_WORD) {
        Cell blk = *parent;
        Cell answer = *word_value(blk, *element, step.case_sensitive);
        *out = answer;
        return;
    }
    options.only = true;
    select(out, parent, element, options);
}

int32_t path_cell_at(const Cell& blk, const Cell& selector, bool case_sensitive) {
    int64_t at = -1;
    if (type_of(selector) == TYPE_INTEGER) {
        int32_t index = cell_integer(selector);
        at = index == 0 ? -1 : series::pick_position(blk, index);
    } else if (type_of(selector) == TYPE_WORD) {
        Cell b = blk;
        const Cell* answer = word_value(b, selector, case_sensitive);
        if (answer != &none_value) at = answer - buffer(blk)->cells();
    } else {
        FindOptions options;
        options.case_sensitive = case_sensitive;
        options.only = true;
        at = selected_at(blk, selector, options);
    }
    return at >= 0 && at < int64_t(buffer(blk)->cell_count()) ? int32_t(at) : -1;
}

}  // namespace kel::block
