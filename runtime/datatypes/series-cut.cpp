// series! remove, reverse and take, for any unit size, and the argument
// helpers the modifying actions share.
#include <algorithm>

#include "runtime/core/fire.h"
#include "runtime/datatypes/actions.h"
#include "runtime/datatypes/none.h"
#include "runtime/datatypes/runtime-words.h"
#include "runtime/datatypes/series-edit.h"
#include "runtime/datatypes/series-units.h"
#include "runtime/datatypes/series.h"
#include "runtime/hashing/hashtable.h"
#include "runtime/memory/roots.h"
#include "runtime/memory/stack.h"
#include "runtime/sort/sort.h"

namespace kel::series {

namespace {

// The head as a position inside the series' units.
int64_t clamped_head(const Cell& s) { return head_inside(s, total_units(buffer(s))); }

}  // namespace

// The error carries the refinement's cell, such as /part or /skip, and then the argument that was
// refused.
void fire_invalid_refine_arg(words::Ref refinement, const Cell& arg) {
    fire(ErrorId::script_invalid_refine_arg, {words::refinement(refinement), arg});
}

// An integer! is taken as it is, and may be zero or negative. A position in the same series gives
// its distance from `s`'s head: with `s` at 2 and `part` at 5 the answer is 3, and with `part` at
// 0 it is -2.
int64_t part_count(const Cell& s, const Cell& part) {
    if (type_of(part) == TYPE_INTEGER) return cell_integer(part);
    // Both the type and the node have to match, so a position in a different series, or one of
    // another type, is refused.
    if (type_of(part) == type_of(s) && cell_node(part) == cell_node(s))
        return int64_t(head_index(part)) - head_index(s);
    fire_invalid_refine_arg(words::Ref::part, part);
}

void remove(Cell* out, Cell* s, Cell* part, Cell* key) {
    Cell series = *s;
    Rooted keep(series);
    // Without /part, one unit goes. A count below 1 changes nothing and answers the series at its
    // own position.
    int64_t count = part ? part_count(series, *part) : 1;
    if (count < 1) {
        *out = series;
        return;
    }
    Cell answer = series;  // the series at its unchanged index
    Rooted keep_answer(answer);
    // A head before the start is clamped to 0, so the removal starts at the first unit.
    int64_t at = std::max<int64_t>(head_index(series), 0);
    // With a key, a case-sensitive find moves the start to the key. The answer then becomes the
    // series at the key, and a key that is not found answers none.
    if (key) {
        FindOptions options;
        options.case_sensitive = true;
        actions::find(&answer, &series, key, options);
        if (type_of(answer) == TYPE_NONE) {
            *out = none_value;
            return;
        }
        at = head_index(answer);
        // /part 2 with a key found at 4 removes positions 4, 5 and 6.
        ++count;  // the key goes with the values after it
    }
    int64_t units = total_units(buffer(series));
    if (at < units) {
        count = std::min(count, units - at);
        // The count is clamped before the owner is told and again after its handler runs. With 10
        // units, at = 8 and count 5, the count becomes 2. If the handler shrinks the series to 9
        // units it becomes 1, and at 8 units nothing is cut, though `removed` is still told with
        // 0.
        bool told = check(series, Change::remove, nullptr, int32_t(at), int32_t(count)) != 0;
        units = total_units(buffer(series));  // the owner's handler may have changed it
        count = std::min(count, units - at);
        if (count > 0) edit::cut(series, at, count);
        if (told) check(series, Change::removed, nullptr, int32_t(at), int32_t(std::max<int64_t>(count, 0)));
    }
    *out = answer;
}

void reverse(Cell* out, Cell* s, Cell* part, Cell* skip) {
    Cell series = *s;
    Rooted keep(series);
    int64_t units = total_units(buffer(series));
    int64_t head = clamped_head(series);
    // /part is clamped to the units after the head. Six units from the head with /part 10 reverse
    // only those 6.
    int64_t n = part ? part_count(series, *part) : units - head;
    n = std::min(n, units - head);
    if (n < 1) {
        *out = series;
        return;
    }
    int64_t size = 1;
    if (skip) {
        if (type_of(*skip) != TYPE_INTEGER) fire_invalid_refine_arg(words::Ref::skip, *skip);
        size = cell_integer(*skip);
        // This test runs before the range checks: a single record is left as it is.
        if (size == n) {  // one record: nothing to reverse
            *out = series;
            return;
        }
        if (size < 1) fire(ErrorId::script_out_of_range, {*skip});
        // n must split into whole records. With 6 units, /skip 2 reverses 3 records, while /skip 4
        // fires.
        if (n < size || n % size != 0) fire_invalid_refine_arg(words::Ref::skip, *skip);
    }
    bool told = check(series, Change::reverse, nullptr, int32_t(head), int32_t(n)) != 0;
    units = total_units(buffer(series));
    n = std::min(n, units - head);
    // After the owner's handler may have shrunk the series, n is cut back to whole records (5
    // units with /skip 2 become 4), and a value of 0 or less becomes 0.
    n -= n > 0 ? n % size : n;
    if (n > 0) {
        NodeId table = edit::table_of(series);
        // The table entries for the range are dropped before any unit moves, and edit::enter puts
        // the new positions back afterwards.
        if (table) hashtable::delete_range(table, int32_t(head), int32_t(n));
        SeriesBuffer* b = buffer(series);
        uint32_t shift = shift_of(b->unit());
        size_t width = size_t(size) << shift;
        uint8_t* lo = b->head_ptr() + (uint64_t(head) << shift);
        uint8_t* hi = lo + (uint64_t(n - size) << shift);
        // Records swap pairwise from both ends until the pointers meet. With an odd number of
        // records the middle one stays in place.
        for (; lo < hi; lo += width, hi -= width) sort::swap(lo, hi, width, width % 4 != 0);
        edit::enter(series, head, n, false);
    }
    if (told) check(series, Change::reversed, nullptr, int32_t(head), int32_t(n));
    *out = series;
}

void take(Cell* out, Cell* s, const TakeOptions& options) {
    Cell series = *s;
    Rooted keep(series);
    int64_t units = total_units(buffer(series));
    int64_t head = clamped_head(series);
    int64_t n = units - head;
    if (n < 1) {
        *out = none_value;
        return;
    }
    int64_t count = 1;
    if (options.part) {
        const Cell& part = *options.part;
        if (type_of(part) == TYPE_INTEGER) {
            count = cell_integer(part);
        } else if (type_of(part) == type_of(series) && cell_node(part) == cell_node(series)) {
            int64_t position = head_inside(part, units);
            // A position in the same series counts from that position to the tail with /last, and
            // otherwise from the head up to the position, never below 0.
            count = options.last ? units - position : std::max<int64_t>(position - head, 0);
        } else {
            fire_invalid_refine_arg(words::Ref::part, part);
        }
    }
    // The range taken: count units from the head (the last ones with /last);
    // a negative count takes the units just before the head (none with /last);
    // a count of 0 takes nothing.
    int64_t from = head, length = 0;
    // With the head at 2 in 10 units, count 3 takes positions 2 to 4, and with /last positions 7
    // to 9. Count -2 takes positions 0 and 1, and with /last it takes nothing.
    if (count >= 1) {
        length = std::min(count, n);
        if (options.last) from = units - length;
    } else if (count < 0 && !options.last) {
        length = std::min(-count, head);
        from = head - length;
    }
    // The owner is told only when something is taken. Afterwards the length is clamped to what the
    // handler left.
    bool told = length > 0 && check(series, Change::take, nullptr, int32_t(from), int32_t(length)) != 0;
    units = total_units(buffer(series));
    length = std::max<int64_t>(std::min(length, units - from), 0);

    uint32_t unit = buffer(series)->unit();
    // The result is held in a stack slot until the end, and make_table is given that slot to write
    // the table into.
    Cell* result = stack::push(make_unset());
    // At least one unit is allocated, even when nothing is taken.
    NodeId node = memory::alloc_series(uint64_t(std::max<int64_t>(length, 1)), unit, 0);
    SeriesBuffer* b = buffer(series);
    SeriesBuffer* rb = memory::buffer_of(node);
    uint32_t shift = shift_of(unit);
    if (length > 0) std::memcpy(rb->head_ptr(), b->head_ptr() + (uint64_t(from) << shift), uint64_t(length) << shift);
    rb->tail = rb->offset + (uint64_t(length) << shift);
    *result = Cell{type_of(series), 0, node, type_of(series) == TYPE_VECTOR ? series.data3 : 0};
    // A hash! result gets a new table sized for the units taken; its node goes into word 3 of the
    // result.
    if (type_of(series) == TYPE_HASH) {
        NodeId table = hashtable::make_table(uint32_t(length), result, hashtable::KIND_HASH);
        result->data3 = table;
    }
    edit::cut(series, from, length);
    if (told) check(series, Change::taken, nullptr, int32_t(from), int32_t(length));
    *out = *result;
    stack::pop(1);
}

}  // namespace kel::series
