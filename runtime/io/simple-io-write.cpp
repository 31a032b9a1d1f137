// Writing files: every byte is converted first, then the file is written:
// replaced as a whole (files::replace_file), or in place with /append or
// /seek. No conversion holds the bytes in a C++ buffer of their length: a
// value is written a piece at a time from its series (a value that is no
// string or binary from its molded text), and a block of lines whose values
// are not all plain is converted into a binary! first, so a conversion that
// memory refuses raises internal/no-memory, as any series does, before the
// file is touched.
#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/core/type-classes.h"
#include "runtime/datatypes/actions.h"
#include "runtime/datatypes/binary.h"
#include "runtime/datatypes/block.h"
#include "runtime/datatypes/string.h"
#include "runtime/evaluator/interrupt-check.h"
#include "runtime/io/simple-io.h"
#include "runtime/memory/memory.h"
#include "runtime/memory/roots.h"
#include "runtime/platform/files.h"
#include "runtime/text/unicode-fire.h"
#include "runtime/text/unicode.h"

namespace kel::simple_io {

namespace {

// The units of a series value from its head, at most `part` when part >= 0.
struct Span {
    int64_t head = 0;
    int64_t count = 0;
};
// The span of a value whose series holds `total` units.
Span span_within(int64_t total, const Cell& value, int64_t part) {
    int64_t head = int32_t(value.data1);
    if (head < 0) head = 0;
    if (head > total) head = total;
    int64_t count = total - head;
    if (part >= 0 && part < count) count = part;
    return Span{head, count};
}
Span span_of(const Cell& value, int64_t part) {
    SeriesBuffer* b = memory::buffer_of(cell_node(value));
    return span_within(int64_t((b->tail - b->offset) >> unicode::unit_shift(b->unit())), value, part);
}

// Whether a code point has no UTF-8 a reader takes back: a surrogate
// (U+D800-U+DFFF) or a value above U+10FFFF. A file never gets one.
bool unwritable(uint32_t cp) { return (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF; }

// Raises script/invalid-char for the first unwritable code point of the
// string's span, before any byte is written. Allocates nothing.
void check_chars(const Cell& text, Span span) {
    if (type_of(text) != TYPE_STRING) return;
    SeriesBuffer* b = memory::buffer_of(cell_node(text));
    uint32_t unit = b->unit();
    if (unit == 1) return;
    const uint8_t* p = b->head_ptr();
    for (int64_t i = 0; i < span.count; ++i) {
        uint32_t cp = unicode::get_unit(p, unit, uint64_t(span.head + i));
        if (unwritable(cp)) unicode::fire_invalid_char(cp);
    }
}

// Bytes appended to a binary! through a buffer outside every series: the
// binary's growth may move every buffer, so a value is read from its series
// only between two flushes, its buffer found again after each.
class Appender {
public:
    explicit Appender(const Cell& out) : out_(out) {}
    // Bytes still free before a flush is due.
    int64_t left() const { return int64_t(sizeof bytes_) - used_; }
    uint8_t* at() { return bytes_ + used_; }
    void took(int64_t n) { used_ += n; }
    void put(uint8_t byte) {
        if (used_ == int64_t(sizeof bytes_)) flush();
        bytes_[used_++] = byte;
    }
    // Appends what is buffered (may allocate, and so move every buffer).
    void flush() {
        if (used_) binary::append_bytes(out_, bytes_, uint64_t(used_));
        used_ = 0;
    }

private:
    const Cell& out_;
    int64_t used_ = 0;
    uint8_t bytes_[16384];
};

// Appends the UTF-8 of a string's span, raising script/invalid-char at an
// unwritable code point (the file is not touched yet).
void append_utf8(Appender& out, const Cell& text, Span span) {
    for (int64_t i = 0; i < span.count;) {
        // As many units as surely fit before the next flush: four bytes each
        // at most.
        int64_t n = std::min(span.count - i, out.left() / 4);
        if (n == 0) {
            out.flush();
            continue;
        }
        SeriesBuffer* b = memory::buffer_of(cell_node(text));
        uint32_t unit = b->unit();
        const uint8_t* p = b->head_ptr();
        uint8_t* to = out.at();
        int64_t made = 0;
        for (int64_t k = i; k < i + n; ++k) {
            uint32_t cp = unicode::get_unit(p, unit, uint64_t(span.head + k));
            if (cp < 0x80) {
                to[made++] = uint8_t(cp);
                continue;
            }
            if (unwritable(cp)) unicode::fire_invalid_char(cp);
            made += unicode::encode_utf8_char(cp, to + made);
        }
        out.took(made);
        i += n;
    }
}

// Appends the bytes of a binary's span.
void append_bytes(Appender& out, const Cell& bin, Span span) {
    for (int64_t i = 0; i < span.count;) {
        int64_t n = std::min(span.count - i, out.left());
        if (n == 0) {
            out.flush();
            continue;
        }
        std::memcpy(out.at(), memory::buffer_of(cell_node(bin))->head_ptr() + span.head + i, size_t(n));
        out.took(n);
        i += n;
    }
}

// The bytes of a block written with lines whose values are not all plain,
// into a new binary! in `out` (a root the caller holds): each value's bytes,
// then LF; /part counts the values. A string! writes as UTF-8, a binary!
// as its bytes, from its head; any other value (the other text types too:
// a tag! writes as `<tag>`, a file! as `%name`) molded, then as a string.
void convert_lines(Cell& out, const Cell& value, const WriteOptions& options) {
    Cell block = value;
    Rooted keep(block);
    Cell text = make_unset();
    Rooted keep_text(text);
    binary::make_at(out, 0);
    Appender to(out);
    int32_t length = block::ks_length(block);
    int64_t count = length < 0 ? 0 : length;
    if (options.part && *options.part < count) count = *options.part;
    for (int64_t i = 0; i < count; ++i) {
        // Re-read the block at every value: a mold or a flush may move it.
        Cell item = *block::ks_abs_at(block, int32_t(int32_t(block.data1) + i));
        uint32_t type = type_of(item);
        if (type == TYPE_BINARY) {
            append_bytes(to, item, span_of(item, -1));
        } else if (type == TYPE_STRING) {
            append_utf8(to, item, span_of(item, -1));
        } else {
            string::ks_make_at(text, 64);
            actions::mold(item, text, MoldOptions{});
            append_utf8(to, text, span_of(text, -1));
        }
        to.put('\n');
    }
    to.flush();
}

// The bytes of plain values, made a piece at a time into one reused buffer
// as the write takes them: a string of one-byte units (whose UTF-8 needs no
// check: no unit is a surrogate) or a binary!, or with lines a block of
// them, each value then ending with LF; or one string of wider units, its
// code points checked before the write (check_chars). Such values are
// converted without molding, allocating or refusing anything, so their
// bytes can be made while the file is written and a failure still leaves
// the old file; a long text never lands in fresh pages of its whole length.
// Where assertions are on, every piece checks that nothing allocated since
// the source was made.
//
// A block whose values are not all known plain yet is looked at as it is
// written where the source may stop short (the bytes go to a new file, or
// `size` is asked before any byte is written): a value that is not plain
// stops it, and the caller converts the whole block instead. Elsewhere
// every value is looked at before the first piece. Either way a long
// block of short strings is read once, not twice.
class PlainSource final : public files::Source {
public:
    static constexpr int64_t PIECE = 64 * 1024;
    // How many values ahead of the one copied the next buffer header is
    // fetched: the headers of a long block of short strings are each a miss
    // of their own otherwise.
    static constexpr int64_t AHEAD = 64;

    // The first `count` values of the block from its index (`block` true),
    // else the one value with `part` (a string of any units, checked);
    // `checked` when each is known plain.
    PlainSource(const Cell& value, bool block, int64_t count, int64_t part, bool lines, bool checked)
        : value_(value),
          block_(block),
          count_(count),
          part_(part),
          lines_(lines),
          checked_(checked),
          piece_(size_t(PIECE + SLACK)) {}

    // Whether a value of the type may write as a plain value.
    static bool plain_type(uint32_t type) { return type == TYPE_BINARY || type == TYPE_STRING; }
    // Whether the value writes as a plain value.
    static bool plain(const Cell& value) {
        uint32_t type = type_of(value);
        if (type == TYPE_BINARY) return true;
        return type == TYPE_STRING && memory::buffer_of(cell_node(value))->unit() == 1;
    }
    // Asks for the buffer of a plain-typed value to be brought near (any
    // other value asks for node 0's slot, which is always there). Always
    // inline: a call of it would count as free of effects and be dropped.
    [[gnu::always_inline]] static void fetch(const Cell& value) {
        NodeId node = plain_type(type_of(value)) ? cell_node(value) : 0;
        __builtin_prefetch(reinterpret_cast<const void*>(memory::detail::node_table[node]));
    }

    // Every piece but the last holds exactly PIECE bytes, so the writes
    // stay on page boundaries (a write that starts inside a page costs the
    // kernel much more than the copy): the bytes made past it (the second
    // byte of a unit, a LF) start the next piece.
    std::string_view next() override {
        KEL_ASSERT(held_.unchanged());
        if (!checked_ && !may_stop_) check();
        if (stopped_) return {};
        // The state is kept in locals: a store into the piece may alias
        // anything, so members would be read again after every one.
        char* out = piece_.data();
        const Cell* items = first_item();
        const int64_t count = count_, part = block_ ? -1 : part_;
        const bool block = block_, lines = lines_, checked = checked_;
        int64_t used = carried_, index = index_, at = at_;
        std::memcpy(out, carry_, sizeof carry_);
        while (used < PIECE && index < count) {
            if (block && at == 0) {
                used = checked ? copy_values<true>(out, used, index, items, count)
                               : copy_values<false>(out, used, index, items, count);
                if (used >= PIECE || index == count) break;
            }
            const Cell& item = items[index];
            uint32_t type = type_of(item);
            if (!checked && !plain(item)) {
                stopped_ = true;
                return {};
            }
            SeriesBuffer* b = memory::buffer_of(cell_node(item));
            bool binary = type == TYPE_BINARY;
            bool wide = !binary && b->unit() != 1;
            Span span = wide ? span_of(item, part) : span_in(b, item, part);
            if (wide) {
                // One string of wider units: a code point at a time.
                uint32_t unit = b->unit();
                const uint8_t* units = b->head_ptr();
                while (at < span.count && used < PIECE) {
                    uint32_t cp = unicode::get_unit(units, unit, uint64_t(span.head + at));
                    if (cp < 0x80)
                        out[used++] = char(cp);
                    else
                        used += unicode::encode_utf8_char(cp, reinterpret_cast<uint8_t*>(out + used));
                    ++at;
                }
            } else {
                const uint8_t* p = b->head_ptr() + span.head;
                while (at < span.count && used < PIECE) {
                    int64_t take = std::min(PIECE - used, span.count - at);
                    int64_t ascii = binary ? take : ascii_prefix(p + at, take);
                    std::memcpy(out + used, p + at, size_t(ascii));
                    used += ascii;
                    at += ascii;
                    if (ascii < take) {  // a unit of 0x80-0xFF: two bytes
                        out[used++] = char(0xC0 | (p[at] >> 6));
                        out[used++] = char(0x80 | (p[at] & 0x3F));
                        ++at;
                    }
                }
            }
            if (at < span.count) break;
            if (lines) out[used++] = '\n';
            ++index;
            at = 0;
        }
        carried_ = used > PIECE ? used - PIECE : 0;
        if (carried_) {
            std::memcpy(carry_, out + PIECE, size_t(carried_));
            used = PIECE;
        }
        index_ = index;
        at_ = at;
        written_ += used;
        return std::string_view(out, size_t(used));
    }

    // The bytes given so far.
    int64_t written() const { return written_; }
    // Whether a value that is not plain stopped the source.
    bool stopped() const { return stopped_; }

    void may_stop_short() override { may_stop_ = true; }
    bool whole() const override { return !stopped_; }

    int64_t size() override {
        KEL_ASSERT(held_.unchanged());
        if (!checked_) check();
        if (stopped_) return 0;
        int64_t total = 0;
        const Cell* items = first_item();
        for (int64_t i = 0; i < count_; ++i) {
            Span span = span_of(items[i], block_ ? -1 : part_);
            total += span.count + (lines_ ? 1 : 0);
            if (type_of(items[i]) == TYPE_BINARY) continue;
            SeriesBuffer* b = memory::buffer_of(cell_node(items[i]));
            uint32_t unit = b->unit();
            const uint8_t* p = b->head_ptr() + span.head * unit;
            if (unit != 1) {
                total += unicode::utf8_units_length(p, p + span.count * unit, unit) - span.count;
                continue;
            }
            for (int64_t k = 0; k < span.count; ++k) total += p[k] >> 7;
        }
        return total;
    }

private:
    // Room past a piece's end for the last word of a value copied whole and
    // the LF after it, or for the two bytes of a last unit.
    static constexpr int64_t SLACK = 16;
    static constexpr uint64_t HIGHS = 0x8080808080808080u;

    // Looks at every value: a value that is not plain stops the source.
    void check() {
        const Cell* items = first_item();
        for (int64_t i = 0; i < count_ && !stopped_; ++i) {
            if (i + AHEAD < count_) fetch(items[i + AHEAD]);
            stopped_ = !plain(items[i]);
        }
        checked_ = true;
    }

    // span_of for a plain value, whose units are bytes.
    static Span span_in(const SeriesBuffer* b, const Cell& value, int64_t part) {
        return span_within(int64_t(b->tail - b->offset), value, part);
    }

    // Copies whole values of a block from `index`, each with its LF, while
    // they fit the piece and each is a binary! or a string of one-byte
    // units, all ASCII (the road of nearly every value of a long block);
    // answers the bytes now in the piece, `index` past the last one copied.
    // Unless `Checked` (every value known plain), each value's type is
    // looked at first. Kept apart and out of line so that its few values
    // stay in registers.
    template <bool Checked>
    [[gnu::noinline]] static int64_t copy_values(char* out, int64_t used, int64_t& index, const Cell* items,
                                                 int64_t count) {
        const uintptr_t* table = memory::detail::node_table;  // read once: a store into `out` may alias it
        int64_t at = index;
        const int64_t fetched = count - AHEAD;  // values before it have one AHEAD on to fetch
        for (; at < count; ++at) {
            if (at < fetched) {
                const Cell& ahead = items[at + AHEAD];
                NodeId node = Checked || plain_type(type_of(ahead)) ? cell_node(ahead) : 0;
                __builtin_prefetch(reinterpret_cast<const void*>(table[node]));
            }
            const Cell& item = items[at];
            uint32_t type = type_of(item);
            if (!Checked && !plain_type(type)) break;
            auto* b = reinterpret_cast<SeriesBuffer*>(table[cell_node(item)]);
            if (!Checked && b->unit() != 1) break;
            int64_t total = int64_t(b->tail - b->offset);
            int64_t head = std::clamp(int64_t(int32_t(item.data1)), int64_t(0), total);
            int64_t n = total - head;
            if (used + n + 1 > PIECE) break;
            if (!copy_words(out + used, b->head_ptr() + head, n, b->end_ptr(), type == TYPE_BINARY)) break;
            used += n;
            out[used++] = '\n';
        }
        index = at;
        return used;
    }

    // Copies the n bytes at s to out eight at a time (out has room for a
    // word past them; s is read past its n bytes only where the word stays
    // before `end`, the end of its buffer, and those bytes are ignored).
    // Answers whether every byte was below 0x80, or true for a binary.
    static bool copy_words(char* out, const uint8_t* s, int64_t n, const uint8_t* end, bool binary) {
        static_assert(std::endian::native == std::endian::little);
        if (n >= 8 && n <= 32) {
            // Four words, overlapping as the length needs, cover it exactly:
            // no loop, and nothing read past it.
            int64_t last = n - 8, second = std::min<int64_t>(8, last), third = std::min<int64_t>(16, last);
            uint64_t w0, w1, w2, w3;
            std::memcpy(&w0, s, 8);
            std::memcpy(&w1, s + second, 8);
            std::memcpy(&w2, s + third, 8);
            std::memcpy(&w3, s + last, 8);
            std::memcpy(out, &w0, 8);
            std::memcpy(out + second, &w1, 8);
            std::memcpy(out + third, &w2, 8);
            std::memcpy(out + last, &w3, 8);
            return binary || ((w0 | w1 | w2 | w3) & HIGHS) == 0;
        }
        uint64_t seen = 0;
        int64_t k = 0;
        for (; k + 8 <= n; k += 8) {
            uint64_t w;
            std::memcpy(&w, s + k, 8);
            std::memcpy(out + k, &w, 8);
            seen |= w;
        }
        if (k < n) {
            if (s + k + 8 <= end) {
                uint64_t w;
                std::memcpy(&w, s + k, 8);
                std::memcpy(out + k, &w, 8);
                seen |= w & (~uint64_t(0) >> (8 * (8 - (n - k))));
            } else {
                for (; k < n; ++k) {
                    out[k] = char(s[k]);
                    seen |= s[k];
                }
            }
        }
        return binary || (seen & HIGHS) == 0;
    }

    // The count of bytes below 0x80 that `s` starts with, read eight at a
    // time.
    static int64_t ascii_prefix(const uint8_t* s, int64_t n) {
        int64_t k = 0;
        for (; k + 8 <= n; k += 8) {
            uint64_t w;
            std::memcpy(&w, s + k, 8);
            if (w & HIGHS) break;
        }
        while (k < n && s[k] < 0x80) ++k;
        return k;
    }

    // The values written, read where they stand: nothing allocates while
    // the source is read, so the block cannot move meanwhile.
    const Cell* first_item() const {
        if (!block_ || count_ == 0) return &value_;
        int32_t head = int32_t(value_.data1);
        return memory::buffer_of(cell_node(value_))->cells() + (head < 0 ? 0 : head);
    }

    Cell value_;
    bool block_;
    int64_t count_, part_;
    bool lines_;
    bool checked_;  // every value is known plain
    bool may_stop_ = false;  // the source may stop short
    bool stopped_ = false;  // it did
    int64_t index_ = 0;  // the value being written
    int64_t at_ = 0;  // its next unit
    int64_t written_ = 0;
    char carry_[SLACK] = {};  // bytes made past the last piece's end
    int64_t carried_ = 0;
    std::vector<char> piece_;  // the one buffer every piece is made in
    memory::Held held_;  // nothing may allocate while the source is read
};

// With lines, the count of a block's values to write when its first is
// plain, else -1.
int64_t plain_lines(const Cell& value, const WriteOptions& options) {
    if (!options.lines || type_of(value) != TYPE_BLOCK) return -1;
    Cell block = value;
    int32_t length = block::ks_length(block);
    int64_t count = length < 0 ? 0 : length;
    if (options.part && *options.part < count) count = *options.part;
    if (count == 0) return 0;
    int32_t head = int32_t(block.data1) < 0 ? 0 : int32_t(block.data1);
    const Cell* items = memory::buffer_of(cell_node(block))->cells() + head;
    return PlainSource::plain(items[0]) ? count : -1;
}

}  // namespace

int64_t write(const std::string* path, const Cell& value, const WriteOptions& options, int* write_errno) {
    if (options.part && *options.part < 0) return WRITE_NEGATIVE_PART;
    int64_t part = options.part ? *options.part : -1;
    // A binary! is written from its own buffer, one value a piece at a
    // time from its series (nothing allocates until the write ends), a
    // block of lines a piece at a time while its values are plain, else
    // from its converted bytes.
    Cell made = make_unset();  // a value's molded text, or a block's converted bytes
    Rooted keep(made);
    std::optional<files::BytesSource> bytes;
    std::optional<PlainSource> plain;
    int64_t size = 0;  // the bytes of `bytes`
    auto convert_all = [&] {
        plain.reset();
        convert_lines(made, value, options);
        size = span_of(made, -1).count;
        return &bytes.emplace(memory::buffer_of(cell_node(made))->head_ptr(), size);
    };
    files::Source* source;
    uint32_t type = type_of(value);
    if (type == TYPE_BINARY && !options.lines) {
        Span s = span_of(value, part);
        size = s.count;
        source = &bytes.emplace(memory::buffer_of(cell_node(value))->head_ptr() + s.head, size);
    } else if (!options.lines || type != TYPE_BLOCK) {
        // Any value but a string! or binary! writes as its molded text (a
        // tag! as `<tag>`, a file! as `%name`), /part counting its units.
        if (type != TYPE_STRING && type != TYPE_BINARY) {
            string::ks_make_at(made, 64);
            actions::mold(value, made, MoldOptions{});
        }
        const Cell& text = type == TYPE_STRING || type == TYPE_BINARY ? value : made;
        check_chars(text, span_of(text, part));
        source = &plain.emplace(text, false, 1, part, options.lines, true);
    } else if (int64_t count = plain_lines(value, options); count >= 0) {
        source = &plain.emplace(value, true, count, -1, true, false);
    } else {
        source = convert_all();
    }
    auto failed_write = [&] {
        if (write_errno) *write_errno = errno;
        // A write that Control-C ended (a FIFO no one reads, a full pipe)
        // halts the command instead of failing.
        interpreter::poll_interrupt();
        return WRITE_NOT_WRITTEN;
    };
    // A whole-file write replaces the file in one step, so a failure leaves
    // the old contents; /append and /seek change the file where it stands.
    // A standard stream named by its path is written through the
    // descriptor kel has, where it stands: opened anew, a file sent both
    // output and errors (`> log 2>&1`) would be written at an offset of its
    // own, the next output writing over the bytes, and a plain write would
    // cut a `2> log` to itself. The console's output buffer is empty again
    // whenever a writer returns, so nothing the runtime printed is still
    // pending when standard output, or standard error after it, is written.
    int stream = path ? standard_descriptor(*path) : -1;
    auto put = [&] {
        if (!path)
            return files::write_fully(1, *source) ? files::WriteResult::written : files::WriteResult::not_written;
        if (stream >= 0) return files::write_descriptor(stream, options.seek, *source);
        if (options.append || options.seek >= 0)
            return files::write_file(*path, files::WriteMode{options.append, options.seek >= 0}, options.seek, *source);
        return files::replace_file(*path, *source);
    };
    files::WriteResult r = put();
    if (plain && plain->stopped()) {
        // A value of the block is not plain: nothing of it stayed written.
        source = convert_all();
        r = put();
    }
    if (r == files::WriteResult::not_opened) {
        interpreter::poll_interrupt();
        return WRITE_FAILED;
    }
    if (r == files::WriteResult::not_written) return failed_write();
    return plain ? plain->written() : size;
}

}  // namespace kel::simple_io
