// The C++ bodies of rejoin and split (intrinsics.h).
//
// rejoin's Kel body:
//     if empty? block: reduce block [return block]
//     base: either series? first block [copy first block] [form first block]
//     append base next block
// The block is reduced with the frames of `if`, `empty?`, `block:` and
// `reduce` open, as the body has them there (the caller's code runs in
// them); copy or form runs in `either`'s frame, append in its own. The
// other steps can neither fail nor run code, so they open nothing.
//
// split's Kel body cuts with parse:
//     if all [string? dlm empty? dlm] [return reduce [copy series]]
//     num: either string? dlm [length? dlm] [1]
//     parse series [collect any [end keep (make string! 0)
//         | keep copy s [to dlm | to end] num skip]]
// A piece is a copy of the input's span (the input's type, unit and
// new-line flag, as copy/part makes it); the search compares as parse's `to`
// does: a char! and a string! ignoring case (each unit folded to upper
// case), a bitset! exactly. At the end of the input (an empty input, or
// after a last delimiter) the piece is an empty string!, and the pieces
// end; a last span without a delimiter after it is the last piece. Nothing
// in it fails or runs code; Control-C is polled once a piece (where
// one-byte units are cut by byte, as the search passes the units and once
// every run of pieces made).
#include <cstring>
#include <vector>

#include "runtime/core/type-families.h"
#include "runtime/datatypes/block.h"
#include "runtime/datatypes/integer.h"
#include "runtime/datatypes/series-units.h"
#include "runtime/datatypes/string.h"
#include "runtime/evaluator/callee-frame.h"
#include "runtime/evaluator/fast-ops.h"
#include "runtime/evaluator/interpreter-state.h"
#include "runtime/evaluator/interrupt-check.h"
#include "runtime/evaluator/intrinsics-internal.h"
#include "runtime/memory/series-run.h"
#include "runtime/memory/stack.h"
#include "runtime/text/case-folding.h"
#include "runtime/text/unicode.h"
#include "runtime/text/unit-search.h"

namespace kel::intrinsics::detail {

namespace {

struct RejoinNames {
    Named if_, empty, block_set, reduce;
    // The body from its second expression (`base: either ...`).
    Cell rest{};
} rj;

}  // namespace

bool install_rejoin(const Cell& body) {
    Named ignored;
    Cell copy_branch, form_branch;
    rj.rest = body;
    rj.rest.data1 = 6;
    return take_word(body, 0, TYPE_WORD, "if", rj.if_) && take_word(body, 1, TYPE_WORD, "empty?", rj.empty) &&
        take_word(body, 2, TYPE_SET_WORD, "block", rj.block_set) &&
        take_word(body, 3, TYPE_WORD, "reduce", rj.reduce) && take_word(body, 4, TYPE_WORD, "block", ignored) &&
        take_word(body, 6, TYPE_SET_WORD, "base", ignored) && take_word(body, 7, TYPE_WORD, "either", ignored) &&
        take_word(body, 8, TYPE_WORD, "series?", ignored) && take_word(body, 9, TYPE_WORD, "first", ignored) &&
        take_block(body, 11, copy_branch) && take_word(copy_branch, 0, TYPE_WORD, "copy", ignored) &&
        take_block(body, 12, form_branch) && take_word(form_branch, 0, TYPE_WORD, "form", ignored) &&
        take_word(body, 13, TYPE_WORD, "append", ignored) && take_word(body, 15, TYPE_WORD, "next", ignored) &&
        type_of(rj.if_.value) == TYPE_NATIVE && type_of(rj.empty.value) == TYPE_FUNCTION &&
        type_of(rj.reduce.value) == TYPE_NATIVE;
}

namespace {

// The decimal text of an integer, as form makes it: its length (the
// digits found from the highest bit, corrected by one comparison), and its
// digits written two at a time backwards from the end of that length.
uint32_t decimal_length(int32_t value) {
    static constexpr uint32_t POWERS[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000};
    uint32_t u = value < 0 ? 0u - uint32_t(value) : uint32_t(value);
    uint32_t bits = 32 - uint32_t(__builtin_clz(u | 1));
    uint32_t digits = (bits * 1233) >> 12;  // log10 of 2^bits, rounded down
    digits += digits < 10 && u >= POWERS[digits];
    return (digits ? digits : 1) + (value < 0);
}

void write_decimal(uint8_t* at, uint32_t length, int32_t value) {
    static constexpr char PAIRS[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    uint32_t u = value < 0 ? 0u - uint32_t(value) : uint32_t(value);
    uint8_t* p = at + length;
    while (u >= 100) {
        uint32_t pair = u % 100;
        u /= 100;
        p -= 2;
        p[0] = uint8_t(PAIRS[2 * pair]);
        p[1] = uint8_t(PAIRS[2 * pair + 1]);
    }
    if (u >= 10) {
        p -= 2;
        p[0] = uint8_t(PAIRS[2 * u]);
        p[1] = uint8_t(PAIRS[2 * u + 1]);
    } else {
        *--p = uint8_t('0' + u);
    }
    if (value < 0) *--p = '-';
}

// The common join in one allocation: a first value that is a string! of
// one-byte ASCII units or an integer!, then strings of one-byte ASCII
// units, integers and ASCII chars. Their texts are what copy or form and
// append's forming give them, and nothing in copy, form or append can fail
// or run code on them, so no frame is opened. False (nothing made) for
// anything else. The values are the n cells of `node` from its start, or,
// with node 0, the n cells at `held` (on the argument stack, which never
// moves); they are read again after the allocation.
bool join_plain(NodeId node, const Cell* held, int64_t n, Cell& out) {
    if (n == 0) return false;
    // Each value's text: where it starts in its string (a string's head) and
    // its length, found once.
    struct Part {
        int32_t head, length;
    };
    Part few[8];
    std::vector<Part> many;
    Part* parts = few;
    if (n > 8) {
        many.resize(size_t(n));
        parts = many.data();
    }
    const Cell* cells = node ? memory::buffer_of(node)->cells() : held;
    int64_t total = 0;
    for (int64_t i = 0; i < n; ++i) {
        const Cell& v = cells[i];
        switch (type_of(v)) {
        case TYPE_STRING: {
            SeriesBuffer* sb = memory::buffer_of(cell_node(v));
            if (sb->unit() != 1) return false;
            int64_t units = int64_t(sb->used());
            int64_t head = series::head_inside(v, units);
            if (!unicode::all_ascii(sb->head_ptr() + head, units - head)) return false;
            parts[i] = Part{int32_t(head), int32_t(units - head)};
            break;
        }
        case TYPE_INTEGER:
            parts[i] = Part{0, int32_t(decimal_length(cell_integer(v)))};
            break;
        case TYPE_CHAR:
            if (i == 0 || v.data2 >= 0x80) return false;
            parts[i] = Part{0, 1};
            break;
        default:
            return false;
        }
        total += parts[i].length;
    }
    NodeId made = memory::alloc_series(uint64_t(total > 0 ? total : 1), 1, 0);
    if (node) cells = memory::buffer_of(node)->cells();
    SeriesBuffer* to = memory::buffer_of(made);
    uint8_t* w = to->head_ptr();
    for (int64_t i = 0; i < n; ++i) {
        const Cell& v = cells[i];
        uint32_t length = uint32_t(parts[i].length);
        if (type_of(v) == TYPE_STRING) {
            const uint8_t* from = memory::buffer_of(cell_node(v))->head_ptr() + parts[i].head;
            if (length <= 16) {
                for (uint32_t k = 0; k < length; ++k) w[k] = from[k];
            } else {
                std::memcpy(w, from, length);
            }
        } else if (type_of(v) == TYPE_INTEGER) {
            write_decimal(w, length, cell_integer(v));
        } else {
            *w = uint8_t(v.data2);
        }
        w += length;
    }
    to->tail = to->offset + uint64_t(total);
    // copy keeps the first string's new-line flag; form makes a plain string.
    const Cell& first = cells[0];
    uint32_t flag = type_of(first) == TYPE_STRING ? (first.header & CELL_NEW_LINE) : 0;
    out = Cell{TYPE_STRING | flag, 0, made, 0};
    return true;
}

}  // namespace

bool rejoin_plain(uint32_t& status) {
    // A block whose expressions the evaluator takes inline (values, words
    // holding them, inline operators) reduces with nothing to fail or run:
    // its values are taken on the stack, with no frame and no block made
    // (the `block` local is the function's own and unseen).
    Cell* top = stack::state.top;
    Cell block = stack::state.arguments[0];
    NodeId node = cell_node(block);
    int32_t tail = int32_t(block::buffer(block)->cell_count());
    int32_t at = int32_t(series::head_inside(block, tail));
    // Each expression pushes one value: a block longer than the stack's room
    // is reduced into a block of its own by the general road instead.
    if (tail - at > stack::state.limit - top) return false;
    while (at < tail && interpreter::fast::push_inline(node, at)) {}
    Cell joined;
    if (at >= tail && join_plain(0, top, stack::state.top - top, joined)) {
        answer(joined);
        status = 0;
        return true;
    }
    stack::state.top = top;
    return false;
}

bool rejoin(uint32_t& status) {
    BodyScope scope;
    Cell* args = scope.function;  // block, /local, base
    Cell* top = stack::state.top;
    {
        interpreter::CalleeFrame if_call(rj.if_.value, TYPE_NATIVE, rj.if_.word, interpreter::Opener::CODE);
        interpreter::CalleeFrame empty_call(rj.empty.value, TYPE_FUNCTION, rj.empty.word, interpreter::Opener::CODE);
        stack::OpenFrame assignment(rj.block_set.word, stack::KIND_NATIVE | interpreter::state.interp_frame);
        Cell block = args[0];
        if ((status = call_as_code(rj.reduce, &block, 1))) return true;
        args[0] = stack::state.top[-1];
        // The frames close as the body's calls end (what empty? and if then
        // do opens nothing the caller can see).
        assignment.keep();
        empty_call.take();
        if_call.take();
    }
    stack::state.top = top;
    Cell reduced = args[0];
    SeriesBuffer* b = block::buffer(reduced);
    if (b->cell_count() == 0) {
        scope.answer(reduced);
        status = 0;
        return true;
    }
    Cell joined;
    if (join_plain(cell_node(reduced), nullptr, int64_t(block::buffer(reduced)->cell_count()), joined)) {
        scope.answer(joined);
        status = 0;
        return true;
    }
    // Anything else is joined by the rest of the Kel body, which calls its
    // words (first, copy or form, append, next) in its own frames: an error
    // value formed there reads the frames the body left above them.
    stack::state.arguments = scope.function;
    status = interpreter::eval_block(rj.rest, true, true);
    return true;
}

namespace {

// Appends a value just made (held nowhere else) to the result block, a
// block made here: into its room directly (nothing was decoded from it, it
// has no owner), else through the block's append.
[[gnu::noinline]] void append_grown(const Cell& result, const Cell& value) {
    Cell* held = stack::push(value);
    block::append_cell(result, *held);
    stack::state.top = held;
}

inline void append_made(const Cell& result, const Cell& value) {
    SeriesBuffer* b = block::buffer(result);
    if (b->tail + sizeof(Cell) <= b->size) [[likely]] {
        std::memcpy(b->tail_ptr(), &value, sizeof(Cell));
        b->tail += sizeof(Cell);
        return;
    }
    append_grown(result, value);
}

// A new series of the input's type holding its units [start, end), as
// copy/part makes it.
Cell copy_span(const Cell& input, int64_t start, int64_t end) {
    uint32_t unit = memory::buffer_of(cell_node(input))->unit();
    int64_t count = end - start;
    NodeId node = memory::alloc_series(uint64_t(count > 0 ? count : 1), unit, 0);
    SeriesBuffer* from = memory::buffer_of(cell_node(input));
    SeriesBuffer* to = memory::buffer_of(node);
    uint32_t shift = unit == 1 ? 0 : series::shift_of(unit);
    uint64_t bytes = uint64_t(count > 0 ? count : 0) << shift;
    const uint8_t* source = from->head_ptr() + (uint64_t(start) << shift);
    if (bytes <= 16) {
        for (uint64_t i = 0; i < bytes; ++i) to->head_ptr()[i] = source[i];
    } else {
        std::memcpy(to->head_ptr(), source, bytes);
    }
    to->tail = to->offset + bytes;
    return Cell{type_of(input) | (input.header & CELL_NEW_LINE), 0, node, 0};
}

// Sixteen one-byte units, compared lane by lane (GCC/Clang vector
// extension: SSE2 on x86-64, NEON on AArch64).
using Lanes = uint8_t __attribute__((vector_size(16)));

// The delimiter in the input. A string of one unit compares as a char!
// does (each unit folded to upper case against the folded delimiter).
// One-byte units are matched by a table of the 256 byte values (a char!,
// a one-unit string, a bitset!): cut_bytes finds every match at once,
// sixteen units at a time when at most two byte values match. `find`
// answers where the delimiter next lies in the input from `from` (its first
// unit, or -1) for a longer string or wider units. The units are read
// through the buffer found again for each search (nothing in it allocates).
class Delimiter {
public:
    Delimiter(const Cell& dlm) : type_(type_of(dlm)) {
        if (type_ == TYPE_CHAR) {
            want_ = unicode::upper_char(dlm.data2);
        } else if (type_ == TYPE_STRING) {
            text_ = dlm;
            SeriesBuffer* b = memory::buffer_of(cell_node(dlm));
            int64_t units = series::total_units(b);
            text_head_ = series::head_inside(dlm, units);
            text_units_ = units - text_head_;
            text_unit_ = b->unit();
            unicode::Needle n = needle();
            if (n.m == 1) {
                type_ = TYPE_CHAR;
                want_ = n.at(0);
            }
        } else {
            bitset_ = dlm;
        }
        // One-byte units: which of the 256 units match a char! or a bitset!.
        if (type_ != TYPE_STRING) {
            for (uint32_t u = 0; u < 256; ++u) {
                byte_match_[u] = matches(u);
                if (!byte_match_[u]) continue;
                if (matching_ < 2) pair_[matching_] = uint8_t(u);
                ++matching_;
            }
            if (matching_ == 1) pair_[1] = pair_[0];
        }
    }

    // Whether one-byte units are matched by the table (a char!, a one-unit
    // string or a bitset!).
    bool by_byte() const { return type_ != TYPE_STRING; }

    // The matches in one-byte units [from, tail) of the input, at most
    // `room` of them, written to `cuts` from cuts[found] on (positions below
    // INT32_MAX, as every series position is); answers where the scan
    // stopped: the tail, or the first unit not yet looked at once the room
    // is full. Control-C is polled once every sixteen units passed (4,096
    // through the table).
    int64_t cut_bytes(NodeId input, int64_t from, int64_t tail, int32_t* cuts, size_t room, size_t& found) const {
        int64_t i = from;
        if (matching_ == 0) {
            interpreter::poll_interrupt();
            return tail;
        }
        if (matching_ <= 2) {
            for (; i + 16 <= tail && found + 16 <= room; i += 16) {
                interpreter::poll_interrupt();
                uint64_t half[2];
                lanes_matched(memory::buffer_of(input)->head_ptr() + i, half);
                // The top bit of each matching lane's byte, lowest lane first.
                for (int h = 0; h < 2; ++h)
                    for (uint64_t bits = half[h]; bits; bits &= bits - 1)
                        cuts[found++] = int32_t(i + 8 * h + (__builtin_ctzll(bits) >> 3));
            }
        }
        while (i < tail && found < room) {
            interpreter::poll_interrupt();
            const uint8_t* p = memory::buffer_of(input)->head_ptr();
            for (int64_t end = tail - i > 4096 ? i + 4096 : tail; i < end && found < room; ++i)
                if (byte_match_[p[i]]) cuts[found++] = int32_t(i);
        }
        return i;
    }

    // The number of matches in one-byte units [from, tail) of the input,
    // polling Control-C as cut_bytes does.
    size_t count_bytes(NodeId input, int64_t from, int64_t tail) const {
        size_t count = 0;
        int64_t i = from;
        if (matching_ == 0) return 0;
        if (matching_ <= 2) {
            for (; i + 16 <= tail; i += 16) {
                interpreter::poll_interrupt();
                uint64_t half[2];
                lanes_matched(memory::buffer_of(input)->head_ptr() + i, half);
                // One bit a matching byte: the bytes' sum gathered in the top byte.
                count += size_t((((half[0] >> 7) + (half[1] >> 7)) * 0x0101010101010101ull) >> 56);
            }
        }
        while (i < tail) {
            interpreter::poll_interrupt();
            const uint8_t* p = memory::buffer_of(input)->head_ptr();
            for (int64_t end = tail - i > 4096 ? i + 4096 : tail; i < end; ++i) count += byte_match_[p[i]];
        }
        return count;
    }

    // The length the delimiter takes in the input.
    int64_t length() const { return type_ == TYPE_STRING ? text_units_ : 1; }

    int64_t find(const Cell& input, int64_t from, int64_t tail) const {
        SeriesBuffer* b = memory::buffer_of(cell_node(input));
        const uint8_t* p = b->head_ptr();
        uint32_t unit = b->unit();
        if (type_ == TYPE_STRING) return unicode::find_needle(p, unit, from, tail, needle());
        // (One-byte units matched by byte are cut by cut_bytes.)
        for (int64_t i = from; i < tail; ++i)
            if (matches(unicode::get_unit(p, unit, uint64_t(i)))) return i;
        return -1;
    }

private:
    // The sixteen units at p against the one or two matching bytes: the top
    // bit of each matching lane's byte, in two halves of eight lanes.
    void lanes_matched(const uint8_t* p, uint64_t half[2]) const {
        Lanes a = Lanes{} + pair_[0], b = Lanes{} + pair_[1];
        Lanes v;
        std::memcpy(&v, p, sizeof v);
        auto hit = (v == a) | (v == b);
        std::memcpy(half, &hit, 2 * sizeof(uint64_t));
        half[0] &= 0x8080808080808080ull;
        half[1] &= 0x8080808080808080ull;
    }

    bool matches(uint32_t c) const {
        if (type_ == TYPE_CHAR) return unicode::upper_char(c) == want_;
        SeriesBuffer* b = memory::buffer_of(cell_node(bitset_));
        uint64_t bits = b->used() * 8;
        if (c >= bits) return (b->flags & series_flag::COMPLEMENT) != 0;
        return (b->head_ptr()[c >> 3] & (0x80u >> (c & 7))) != 0;
    }

    // The delimiter text's units from its head, folded, read where they lie
    // (the address found again for each search: a piece made between two
    // searches may have moved the buffer; nothing changes its units).
    unicode::Needle needle() const {
        const uint8_t* p = memory::buffer_of(cell_node(text_))->head_ptr();
        return unicode::Needle{p + (uint64_t(text_head_) << unicode::unit_shift(text_unit_)), text_units_, text_unit_,
                               true};
    }

    uint32_t type_;
    uint32_t want_ = 0;
    Cell bitset_{};
    Cell text_{};  // the delimiter text (held by the caller)
    int64_t text_head_ = 0, text_units_ = 0;
    uint32_t text_unit_ = 1;
    bool byte_match_[256] = {};
    // The bytes that match, when at most two do (the one twice when one).
    uint8_t pair_[2] = {0, 0};
    int32_t matching_ = 0;
};

// The pieces of one-byte units cut at a delimiter matched by byte: the cuts
// counted first, the block made with a cell for every piece, then the
// pieces, a run at a time: the run's cuts found (at most RUN of them; no
// list of every cut is kept), then its pieces. The input is read in place
// (nothing allocates while a scan runs). When the series frames hold the
// whole run (memory::reserve_run), its pieces are made with no check of
// their own and nothing collects until the run ends, so the input's units
// and the block's cells are reached once for the run; else each piece is
// made by alloc_series, which may collect. A piece of at most sixteen bytes
// is copied as sixteen when the input's buffer holds them (its new buffer
// has room for sixteen).
void split_bytes(const Cell& input, int64_t at, int64_t tail, const Delimiter& delimiter) {
    NodeId in = cell_node(input);
    size_t pieces = delimiter.count_bytes(in, at, tail) + 1;
    Cell* result = block::push_only(int32_t(pieces < size_t(INT32_MAX) ? pieces : size_t(INT32_MAX)));
    NodeId out = cell_node(*result);
    uint32_t header = type_of(input) | (input.header & CELL_NEW_LINE);
    constexpr size_t RUN = 256;
    int32_t cuts[RUN];
    int64_t start = at;
    int64_t scan = at;
    for (;;) {
        interpreter::poll_interrupt();
        size_t found = 0;
        if (scan < tail) scan = delimiter.cut_bytes(in, scan, tail, cuts, RUN, found);
        // The run: the spans before the cuts found, and once the scan has
        // passed the last cut, the span after it unless that is empty.
        bool done = scan >= tail;
        bool last = done && (found ? int64_t(cuts[found - 1]) + 1 : start) < tail;
        size_t run = found + (last ? 1 : 0);
        auto end_of = [&](size_t j) { return j < found ? int64_t(cuts[j]) : tail; };
        // The run's buffers take at most its units and 16 bytes of rounding
        // apiece, with their headers.
        uint64_t bytes = run ? uint64_t(end_of(run - 1) - start) + run * (16 + memory::BUFFER_OVERHEAD) : 0;
        SeriesBuffer* r = memory::buffer_of(out);
        if (run && r->size - r->tail >= run * sizeof(Cell) && memory::reserve_run(bytes, uint32_t(run))) {
            SeriesBuffer* from = memory::buffer_of(in);
            const uint8_t* units = from->head_ptr();
            int64_t readable = int64_t(from->size - from->offset) - 16;  // starts that have 16 bytes after them
            Cell* cell = r->cells_tail();
            for (size_t j = 0; j < run; ++j) {
                int64_t end = end_of(j);
                uint64_t count = uint64_t(end - start);
                NodeId node = memory::alloc_reserved(memory::text_room(count), 1, count);
                uint8_t* to = memory::buffer_of(node)->data();
                if (count <= 16 && start <= readable)
                    std::memcpy(to, units + start, 16);
                else
                    std::memcpy(to, units + start, count);
                *cell++ = Cell{header, 0, node, 0};
                start = end + 1;
            }
            r->tail += run * sizeof(Cell);
        } else {
            for (size_t j = 0; j < run; ++j) {
                int64_t end = end_of(j);
                uint64_t count = uint64_t(end - start);
                NodeId node = memory::alloc_series(count > 0 ? count : 1, 1, 0);
                SeriesBuffer* to = memory::buffer_of(node);
                std::memcpy(to->data(), memory::buffer_of(in)->head_ptr() + start, count);
                to->tail = count;
                append_made(*result, Cell{header, 0, node, 0});
                start = end + 1;
            }
        }
        if (!done) continue;
        // The input ended by a delimiter (or was empty): an empty string! last.
        if (!last) {
            Cell* empty = stack::push(make_none());
            string::ks_make_at(*empty, 0);
            stack::state.top = empty;
            append_made(*result, *empty);
        }
        break;
    }
    answer(*result);
}

}  // namespace

bool install_split(const Cell& body) {
    Named ignored;
    return take_word(body, 0, TYPE_WORD, "if", ignored) && take_word(body, 1, TYPE_WORD, "all", ignored) &&
        take_word(body, 4, TYPE_SET_WORD, "num", ignored) && take_word(body, 10, TYPE_WORD, "parse", ignored);
}

bool split(uint32_t& status) {
    Cell* args = stack::state.arguments;  // series, dlm, /local, s, num
    Cell input = args[0];
    Cell dlm = args[1];
    status = 0;
    int64_t tail = series::total_units(memory::buffer_of(cell_node(input)));
    // A position past the tail (the series was cut behind it) is read as
    // the tail, as parse reads it.
    int64_t at = series::head_inside(input, tail);
    if (type_of(dlm) == TYPE_STRING) {
        int64_t units = series::total_units(memory::buffer_of(cell_node(dlm)));
        if (int32_t(dlm.data1) > units) return false;
        if (series::head_inside(dlm, units) >= units) {
            Cell* result = block::push_only(1);
            append_made(*result, copy_span(input, at, tail));
            answer(*result);
            return true;
        }
    }
    Delimiter delimiter(dlm);
    if (delimiter.by_byte() && memory::buffer_of(cell_node(input))->unit() == 1) {
        split_bytes(input, at, tail, delimiter);
        return true;
    }
    int64_t length = delimiter.length();
    Cell* result = block::push_only(16);
    for (;;) {
        interpreter::poll_interrupt();
        if (at >= tail) {
            Cell* empty = stack::push(make_none());
            string::ks_make_at(*empty, 0);
            stack::state.top = empty;
            append_made(*result, *empty);
            break;
        }
        int64_t found = delimiter.find(input, at, tail);
        append_made(*result, copy_span(input, at, found < 0 ? tail : found));
        if (found < 0) break;
        at = found + length;
    }
    answer(*result);
    return true;
}

}  // namespace kel::intrinsics::detail
