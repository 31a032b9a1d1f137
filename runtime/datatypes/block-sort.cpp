// block! sort: values or records of /skip cells, ordered by the compare
// functions of their types or by a Kel function through the callback seam.
//
// With the built-in order the records are sorted in place: compare functions
// never allocate, so the buffer stays where it is. A Kel comparator may
// allocate, collect (moving the block's buffer) and change the block: the
// records are sorted in a copy that never moves and that the collector marks
// (MarkedCells), with a merge work buffer of the same kind, and copied back
// afterwards, never past the block's tail as it is then. The records go back
// only when the sort completed: a comparator that throws (or is refused
// memory) leaves the block as it is, in the order it had (and with whatever
// the comparator itself did to it), and the half-sorted copy is dropped.
#include <algorithm>
#include <cstring>
#include <vector>

#include "runtime/core/fire.h"
#include "runtime/core/system.h"
#include "runtime/datatypes/block-internal.h"
#include "runtime/datatypes/none.h"
#include "runtime/datatypes/runtime-words.h"
#include "runtime/datatypes/series-edit.h"
#include "runtime/datatypes/series.h"
#include "runtime/datatypes/string.h"
#include "runtime/evaluator/callbacks.h"
#include "runtime/memory/code-barrier.h"
#include "runtime/memory/marked-cells.h"
#include "runtime/memory/roots.h"
#include "runtime/memory/stack.h"
#include "runtime/platform/pages.h"
#include "runtime/sort/sort.h"

namespace kel::block {

namespace {

// Comparator flags: bit 0 reverse; bit 1 whole records; bits 2 and up the
// record size (with bit 1) or the offset of the compared cell.
constexpr uint32_t REVERSE = 1;
constexpr uint32_t ALL = 2;

// The built-in order: the compare functions of the values' types (op 7, or 8
// with /case); values that cannot be compared order by type id.
struct CellOrder {
    int32_t op;
    uint32_t flags;

    int32_t operator()(const uint8_t* pa, const uint8_t* pb) const {
        const Cell* a = reinterpret_cast<const Cell*>(pa);
        const Cell* b = reinterpret_cast<const Cell*>(pb);
        uint32_t n = 1;
        if (flags & ALL) {
            n = flags >> 2;
        } else {
            a += flags >> 2;
            b += flags >> 2;
        }
        if (flags & REVERSE) std::swap(a, b);
        for (uint32_t i = 0; i < n; ++i) {
            int32_t r = detail::order(a[i], b[i], op);
            if (r == COMP_NOT_COMPARABLE) r = int32_t(type_of(a[i])) - int32_t(type_of(b[i]));
            if (r != 0) return r;
        }
        return 0;
    }
};

// The built-in order of a run of string-like values of one type, by keys:
// each record is the value's order key (string::order_key) and its index in
// the run. Records of 16 bytes, as cells are, take the sort's same road, and
// keys that differ answer as the values' compare function would, so the
// order found (ties included) is the one CellOrder gives; equal keys ask the
// compare function about the two values. Most comparisons of distinct texts
// read two keys side by side and never reach the texts' buffers.
struct KeyRecord {
    uint64_t key;
    uint32_t index;
    uint32_t unused;
};
static_assert(sizeof(KeyRecord) == sizeof(Cell));

struct KeyOrder {
    const Cell* cells;
    int32_t op;
    bool reverse;
    ActionSlot<ACTION_COMPARE>::type compare;

    int32_t operator()(const uint8_t* pa, const uint8_t* pb) const {
        KeyRecord a, b;
        std::memcpy(&a, reverse ? pb : pa, sizeof a);
        std::memcpy(&b, reverse ? pa : pb, sizeof b);
        if (a.key != b.key) return a.key < b.key ? -1 : 1;
        return actions::call_slot<ACTION_COMPARE>(compare, cells[a.index], cells[b.index], op);
    }
};

// The records of a sort by keys: whole huge pages for a large sort (a few
// page faults where small pages would cost one each 4 KB), the C++ heap
// for a small one. When the system refuses the pages there are no records
// (data() is null): the caller sorts the cells in place instead.
class KeyScratch {
public:
    explicit KeyScratch(size_t n) : bytes_(n * sizeof(KeyRecord)) {
        if (bytes_ < pages::LARGE) {
            small_.resize(n);
            records_ = small_.data();
            return;
        }
        if (protect(catch_level::MEMORY, [&] { records_ = static_cast<KeyRecord*>(pages::allocate(bytes_, false)); }))
            handled();
    }
    ~KeyScratch() {
        if (bytes_ < pages::LARGE || !records_) return;
        // A refused unmapping leaves the pages mapped; nothing else to do.
        if (protect(catch_level::MEMORY, [&] { pages::release(records_, bytes_); })) handled();
    }
    KeyScratch(const KeyScratch&) = delete;
    KeyScratch& operator=(const KeyScratch&) = delete;
    KeyRecord* data() const { return records_; }

private:
    size_t bytes_;
    KeyRecord* records_ = nullptr;
    std::vector<KeyRecord> small_;
};

// Sorts count cells from `start` by keys when they are string-like values
// of one type ordered by string! compare, with no /skip and no /compare;
// false (nothing done) otherwise, and when the records' pages are refused.
// Nothing here allocates series memory: the block's buffer stays where it is.
bool sort_by_keys(const Cell& series, int64_t start, int64_t count, int32_t op, uint32_t flags, bool stable) {
    if ((flags & ~REVERSE) != 0 || count < 2) return false;
    Cell* cells = buffer(series)->cells() + start;
    uint32_t type = type_of(cells[0]);
    auto compare = reinterpret_cast<ActionSlot<ACTION_COMPARE>::type>(datatype::slot(type, ACTION_COMPARE));
    if (!series::is_string_type(type) || compare != &string::compare) return false;
    for (int64_t i = 1; i < count; ++i)
        if (type_of(cells[i]) != type) return false;
    KeyScratch scratch(static_cast<size_t>(count));
    KeyRecord* records = scratch.data();
    if (!records) return false;
    for (int64_t i = 0; i < count; ++i) records[i] = KeyRecord{string::order_key(cells[i], op), uint32_t(i), 0};
    KeyOrder order{cells, op, (flags & REVERSE) != 0, compare};
    if (stable)
        sort::merge_sort_by(records, size_t(count), sizeof(KeyRecord), order);
    else
        sort::quicksort_by(records, size_t(count), sizeof(KeyRecord), order);
    // Each record becomes the cell it names (records and cells are the same
    // size, and record i is read only here), then the run is copied back.
    for (int64_t i = 0; i < count; ++i) {
        Cell c = cells[records[i].index];
        std::memcpy(&records[i], &c, sizeof c);
    }
    std::memcpy(cells, records, size_t(count) * sizeof(Cell));
    return true;
}

// The order a Kel function gives. It is asked about (b, a), or (a, b) under
// /reverse, so that a function answering "first before second" sorts
// ascending; with /all each argument is a new block holding the record.
struct FunctionOrder {
    const Cell& fn;
    uint32_t flags;
    uint32_t size;

    int32_t operator()(const uint8_t* pa, const uint8_t* pb) const {
        // The records lie in marked, unmoving scratch: their addresses hold
        // across the call.
        const Cell* first = reinterpret_cast<const Cell*>(pb);
        const Cell* second = reinterpret_cast<const Cell*>(pa);
        if (flags & REVERSE) std::swap(first, second);
        Cell args[2] = {*first, *second};
        Rooted keep0(args[0]);
        Rooted keep1(args[1]);
        if (flags & ALL) {
            args[0] = record_block(first);
            args[1] = record_block(second);
        } else {
            uint32_t offset = flags >> 2;
            args[0] = first[offset];
            args[1] = second[offset];
        }
        Cell result = callbacks::call_function(fn, std::span<const Cell>(args, 2), callbacks::Callback::compare);
        return callbacks::comparator_order(result);
    }

    Cell record_block(const Cell* record) const {
        Cell blk = make_unset();
        make_at(blk, int32_t(size));
        SeriesBuffer* b = buffer(blk);
        std::memcpy(b->cells(), record, size_t(size) * sizeof(Cell));
        b->tail = b->offset + uint64_t(size) * sizeof(Cell);
        return blk;
    }
};

// Sorts count records of size cells from the block's cell `start` with a
// Kel comparator, in marked scratch, and copies them back once the sort has
// completed. A throw from the comparator leaves the block untouched by the
// sort; so does a refused copy for a hash!'s guard, taken only then (the
// comparator may have changed the block: the guard keeps it as it is now).
void sort_with_function(const Cell& series, int64_t start, int64_t count, uint32_t size, const Cell& fn, uint32_t flags,
                        bool stable) {
    size_t cells = size_t(count) * size;
    MarkedCells records(cells);
    std::memcpy(records.data(), buffer(series)->cells() + start, cells * sizeof(Cell));
    MarkedCells work(stable ? size_t(count / 2) * size : 0);

    FunctionOrder order{fn, flags, size};
    size_t width = size_t(size) * sizeof(Cell);
    if (stable)
        sort::merge_sort_by(records.data(), size_t(count), width, order, work.data());
    else
        sort::quicksort_by(records.data(), size_t(count), width, order);

    series::edit::Rewrite rewrite(series);
    // The block as it is now: the comparator may have moved or changed it.
    int64_t room = int64_t(buffer(series)->cell_count()) - start;
    int64_t n = std::min<int64_t>(int64_t(cells), std::max<int64_t>(room, 0));
    if (n > 0) {
        // The comparator may have run this very block since the sort's
        // check: the barrier again before the write.
        code::written(cell_node(series));
        std::memcpy(buffer(series)->cells() + start, records.data(), size_t(n) * sizeof(Cell));
    }
    rewrite.rebuild();  // a hash! finds its cells by position
}

uint32_t check_record_size(const Cell& skip, int64_t count) {
    if (type_of(skip) != TYPE_INTEGER) series::fire_invalid_refine_arg(words::Ref::skip, skip);
    int64_t size = cell_integer(skip);
    if (size <= 0 || size > count || count % size != 0) series::fire_invalid_refine_arg(words::Ref::skip, skip);
    return uint32_t(size);
}

}  // namespace

void sort(Cell* out, Cell* series_cell, const SortOptions& options) {
    Cell series = *series_cell;
    Rooted keep(series);
    int64_t count = ks_length(series);
    if (count <= 0) {
        *out = series;
        return;
    }
    if (options.part) {
        int64_t l = series::part_count(series, *options.part);
        if (l < count) count = l;
        if (l < 0) {
            // The -l values before the index; the series is answered there.
            int64_t head = int64_t(int32_t(series.data1)) + l;
            count = head < 0 ? 0 : -l;
            series.data1 = uint32_t(int32_t(head < 0 ? 0 : head));
        }
    }
    if (count == 0) {
        *out = series;
        return;
    }
    uint32_t size = 1;
    if (options.skip)
        size = check_record_size(*options.skip, count);
    else if (options.all)
        fire(ErrorId::script_bad_refines);
    count /= size;

    uint32_t flags = options.reverse ? REVERSE : 0;
    int32_t op = options.case_sensitive ? COMP_CASE_SORT : COMP_SORT;
    Cell fn = none_value;
    Rooted keep_fn(fn);
    bool by_function = false;
    if (options.compare) {
        const Cell& c = *options.compare;
        if (type_of(c) == TYPE_FUNCTION) {
            by_function = true;
            fn = c;
            if (options.all && options.skip) flags |= ALL | (size << 2);
        } else if (type_of(c) == TYPE_INTEGER) {
            if (!options.skip || options.all) fire(ErrorId::script_bad_refines);
            int32_t k = cell_integer(c);
            if (k < 1 || uint32_t(k) > size) fire(ErrorId::script_out_of_range, {c});
            flags |= uint32_t(k - 1) << 2;
        } else {
            series::fire_invalid_refine_arg(words::Ref::compare, c);
        }
    } else if (options.all) {
        flags |= ALL | (size << 2);
    }

    int64_t start = detail::head_of(series);
    bool told = series::check(series, series::Change::sort, nullptr, int32_t(start), int32_t(count * size)) != 0;
    // The owner's handler may have changed the block.
    start = detail::head_of(series);
    int64_t n = std::max<int64_t>(int64_t(buffer(series)->cell_count()) - start, 0) / size;
    if (n < count || !options.part) count = n;

    if (by_function && count > 1) {
        sort_with_function(series, start, count, size, fn, flags, options.stable);
    } else if (count > 1) {
        series::edit::Rewrite rewrite(series);
        if (!sort_by_keys(series, start, count, op, flags, options.stable)) {
            CellOrder order{op, flags};
            void* base = buffer(series)->cells() + start;
            size_t width = size_t(size) * sizeof(Cell);
            if (options.stable)
                sort::merge_sort_by(base, size_t(count), width, order);
            else
                sort::quicksort_by(base, size_t(count), width, order);
        }
        rewrite.rebuild();  // a hash! finds its cells by position
    }
    if (told) series::check(series, series::Change::sorted, nullptr, int32_t(start), int32_t(count * size));
    *out = series;
}

}  // namespace kel::block
