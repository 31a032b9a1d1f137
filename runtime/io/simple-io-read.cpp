// Reading files: exact reads of regular files, one pass over everything else,
// and the conversion of the bytes to a binary!, a string! or a block of lines.
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "runtime/core/fire.h"
#include "runtime/datatypes/binary.h"
#include "runtime/datatypes/block.h"
#include "runtime/datatypes/string.h"
#include "runtime/evaluator/interrupt-check.h"
#include "runtime/io/decode-budget.h"
#include "runtime/io/simple-io.h"
#include "runtime/memory/memory.h"
#include "runtime/memory/roots.h"
#include "runtime/memory/series-run.h"
#include "runtime/platform/files.h"
#include "runtime/platform/input-reader.h"
#include "runtime/text/unicode-fire.h"
#include "runtime/text/unicode.h"

namespace kel::simple_io {

namespace {

constexpr int64_t MAX_RESULT = INT32_MAX;
constexpr int64_t CHUNK = 0x10000;
int64_t line_piece = LINE_PIECE;

// Closes the descriptor at the end of the scope, whatever leaves it.
struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0) files::close_fd(fd);
    }
};

[[noreturn]] void fire_too_long() { fire(ErrorId::script_too_long); }

// A new binary! holding a copy of the bytes (outside every series).
void make_binary(Cell* out, const uint8_t* bytes, int64_t n) {
    Cell made{};
    binary::make_at(made, uint64_t(n));
    SeriesBuffer* b = memory::buffer_of(cell_node(made));
    if (n) std::memcpy(b->tail_ptr(), bytes, size_t(n));
    b->tail += uint64_t(n);
    *out = made;
}

// The unit the code points of valid UTF-8 need, from its lead bytes alone:
// C4-DF and E0-EF start code points above U+00FF, F0 and above start ones
// above U+FFFF.
uint32_t unit_needed(const uint8_t* p, int64_t n) { return unicode::utf8_unit_needed(p, p + n); }

// Loads UTF-8 into a new string! of the unit the text needs, so the loader
// never widens nor grows it; a sequence cut off by the end of the data is
// malformed too.
NodeId load_text(const uint8_t* p, int64_t n, bool crlf) {
    int32_t unconsumed = 0;
    NodeId target = memory::alloc_codepoints(uint64_t(n), unit_needed(p, n));
    NodeId node = unicode::load_utf8(p, int32_t(n), target, &unconsumed, crlf);
    if (unconsumed) unicode::fire_invalid_encoding(p + n - unconsumed, unconsumed);
    return node;
}

// Every byte is ASCII (and, with no_cr, none is a CR): the bytes are the
// units of the text.
bool ascii(const uint8_t* p, int64_t n, bool no_cr) {
    constexpr uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
    uint64_t bad = 0;
    int64_t i = 0;
    for (; i + 8 <= n; i += 8) {
        if ((i & 4095) == 0 && (bad & highs)) return false;  // text that is not ASCII fails early
        uint64_t v;
        std::memcpy(&v, p + i, 8);
        bad |= v;
        if (no_cr) {
            uint64_t x = v ^ (ones * '\r');
            bad |= (x - ones) & ~x;  // the top bit of a byte that is CR (or of one above it)
        }
    }
    for (; i < n; ++i) bad |= p[i] | (no_cr && p[i] == '\r' ? 0x80 : 0);
    return (bad & highs) == 0;
}

// A line of pure ASCII needs no decoding: its bytes are its units.
NodeId load_line(const uint8_t* p, int64_t n) {
    if (unicode::all_ascii(p, n)) {
        // Room for the units alone: an empty line is a header without data.
        NodeId node = memory::alloc_series(uint64_t(n), 1, 0);
        SeriesBuffer* b = memory::buffer_of(node);
        std::memcpy(b->data(), p, size_t(n));
        b->tail = uint64_t(n);
        return node;
    }
    if (n >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) {
        // The loader skips a leading byte order mark; only the file's first
        // line may lose one, so this line keeps its U+FEFF.
        NodeId node = load_text(p + 3, n - 3, false);
        Rooted keep(node);
        string::insert_char(memory::buffer_of(node), 0, 0xFEFF);
        return node;
    }
    return load_text(p, n, false);
}

// Text read straight into a byte series. ASCII without CR is already a
// string of unit 1 (a byte order mark would not be ASCII); anything else is
// loaded from it into a new string.
NodeId text_from_bytes(NodeId bytes, int64_t n) {
    const uint8_t* p = memory::buffer_of(bytes)->data();
    if (ascii(p, n, true)) return bytes;
    Rooted keep(bytes);
    int32_t unconsumed = 0;
    NodeId target = memory::alloc_codepoints(uint64_t(n), unit_needed(p, n));
    NodeId node = unicode::load_utf8(bytes, 0, int32_t(n), target, &unconsumed, true);
    if (unconsumed) unicode::fire_invalid_encoding(memory::buffer_of(bytes)->data() + n - unconsumed, unconsumed);
    return node;
}

// The count of LFs in p[0..n).
int64_t count_lfs(const uint8_t* p, int64_t n) {
    int64_t count = 0;
    for (const uint8_t* q = p; (q = static_cast<const uint8_t*>(std::memchr(q, '\n', size_t(p + n - q))));) {
        ++count;
        ++q;
    }
    return count;
}

// The lines of a text, cut as its bytes come: one string! per line, split at
// LF, a CR before the LF dropped, a byte order mark at the text's start
// skipped; the text after the last LF makes a last line when it is not
// empty. A line is cut only once its LF (or the text's end) is in hand, so a
// CR LF pair or a UTF-8 sequence split between two pieces is whole when it
// is looked at. The lines' cells go into one block that grows as needed.
class Lines {
public:
    // A text of `units` bytes (the decode budget's measure), of about
    // `expected` lines.
    Lines(uint64_t units, int64_t expected) : budget_{units} {
        budget_.cells(1 + decode_budget::SERIES_CELLS);  // the result and the block's header
        block::make_at(block_, int32_t(std::clamp<int64_t>(expected, 1, INT32_MAX / int64_t(sizeof(Cell)))));
    }

    // Cuts every line p[0..n) ends, and with `last` the rest as the last
    // line; answers the bytes it took (the rest starts a line not ended yet).
    int64_t cut(const uint8_t* p, int64_t n, bool last) {
        int64_t start = 0;
        if (first_) {
            if (n < 3 && !last) return 0;  // too short yet to tell a byte order mark
            if (n >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) start = 3;
            first_ = false;
        }
        // A run of lines at a time: their ends found first, then, when they
        // are ASCII and the series frames and the block hold them all, each
        // placed with no check of its own (nothing allocates meanwhile);
        // else each made alone.
        while (start < n) {
            int32_t count = 0;
            while (count < RUN && start < n) {
                const auto* lf = static_cast<const uint8_t*>(std::memchr(p + start, '\n', size_t(n - start)));
                if (!lf && !last) break;
                int64_t end = lf ? lf - p : n;
                int64_t stop = end;
                if (lf && stop > start && p[stop - 1] == '\r') --stop;
                starts_[count] = start;
                stops_[count++] = stop;
                start = end + 1;
            }
            if (count == 0) break;
            if (!add_run(p, count))
                for (int32_t k = 0; k < count; ++k) add(p + starts_[k], stops_[k] - starts_[k]);
            if (count < RUN) break;
        }
        return std::min(start, n);
    }

    const Cell& block() const { return block_; }

private:
    static constexpr int32_t RUN = 256;

    // The run's lines (starts_/stops_ of p) placed in reserved room: false,
    // nothing made, when a line is not ASCII or the frames or the block lack
    // the room.
    bool add_run(const uint8_t* p, int32_t count) {
        if (!unicode::all_ascii(p + starts_[0], stops_[count - 1] - starts_[0])) return false;
        uint64_t bytes = 0;
        for (int32_t k = 0; k < count; ++k)
            bytes += memory::text_room(uint64_t(stops_[k] - starts_[k])) + memory::BUFFER_OVERHEAD;
        SeriesBuffer* b = memory::buffer_of(cell_node(block_));
        if (b->size - b->tail < uint64_t(count) * sizeof(Cell) || !memory::reserve_run(bytes, uint32_t(count)))
            return false;
        for (int32_t k = 0; k < count; ++k) {
            budget_.cells(1);
            budget_.text(uint64_t(stops_[k] - starts_[k]));
        }
        // The block's buffer stays where it is: reserved strings are placed
        // with no allocation of the general kind.
        memory::Held held;
        Cell* cell = b->cells_tail();
        for (int32_t k = 0; k < count; ++k) {
            uint64_t n = uint64_t(stops_[k] - starts_[k]);
            NodeId line = memory::alloc_reserved(memory::text_room(n), 1, n);
            std::memcpy(memory::buffer_of(line)->data(), p + starts_[k], n);
            *cell++ = Cell{TYPE_STRING, 0, line, 0};
        }
        KEL_ASSERT(held.unchanged() && b == memory::buffer_of(cell_node(block_)));
        b->tail += uint64_t(count) * sizeof(Cell);
        return true;
    }

    void add(const uint8_t* p, int64_t n) {
        budget_.cells(1);
        budget_.text(uint64_t(n));
        SeriesBuffer* b = memory::buffer_of(cell_node(block_));
        if (b->tail + sizeof(Cell) > b->size) memory::grow_series(b, b->tail + sizeof(Cell), 0);
        NodeId line = load_line(p, n);
        // The line's making may have moved the block, never shrunk it.
        b = memory::buffer_of(cell_node(block_));
        *b->cells_tail() = Cell{TYPE_STRING, 0, line, 0};
        b->tail += sizeof(Cell);
    }

    decode_budget::Budget budget_;
    Cell block_ = make_unset();
    Rooted keep_{block_};
    bool first_ = true;
    int64_t starts_[RUN], stops_[RUN];
};

// One string! per line of bytes held in one place.
void make_lines(Cell* out, const uint8_t* p, int64_t n) {
    Lines lines(uint64_t(n), count_lfs(p, n) + 1);
    lines.cut(p, n, true);
    *out = lines.block();
}

// The lines of the next `count` bytes of a file, read a piece at a time into
// one buffer (a line longer than a piece grows it): the file's bytes never
// sit in memory whole beside the lines made of them, and a long file never
// lands in fresh pages of its whole length. False when a read fails.
bool read_lines(Cell* out, int fd, int64_t count) {
    int64_t room = std::min(count, line_piece);
    std::unique_ptr<uint8_t[]> piece(new uint8_t[size_t(room ? room : 1)]);
    std::optional<Lines> lines;
    int64_t held = 0;  // the start of a line not ended yet, at the piece's start
    for (int64_t left = count;;) {
        int64_t want = std::min(room - held, left);
        int64_t got = files::read_fully(fd, piece.get() + held, want);
        if (got < 0) return false;
        left -= got;
        bool last = got < want || left == 0;
        int64_t n = held + got;
        // The first piece tells how dense the lines are.
        if (!lines)
            lines.emplace(uint64_t(count), (count_lfs(piece.get(), n) + 1) * count / std::max<int64_t>(n, 1) + 1);
        int64_t taken = lines->cut(piece.get(), n, last);
        if (last) break;
        held = n - taken;
        std::memmove(piece.get(), piece.get() + taken, size_t(held));
        if (held == room) {
            room *= 2;
            std::unique_ptr<uint8_t[]> wider(new uint8_t[size_t(room)]);
            std::memcpy(wider.get(), piece.get(), size_t(held));
            piece = std::move(wider);
        }
    }
    *out = lines->block();
    return true;
}

// A regular file of known size: seek, then read exactly.
bool read_exact(Cell* out, int fd, int64_t size, const ReadOptions& options) {
    int64_t count = size;
    if (options.seek >= 0) {
        count = options.seek >= size ? 0 : size - options.seek;
        if (count && !files::seek(fd, options.seek)) return false;
    }
    if (options.part >= 0 && options.part < count) count = options.part;
    if (count > MAX_RESULT) fire_too_long();
    if (options.binary || !options.lines) {
        Cell made{};
        binary::make_at(made, uint64_t(count));
        // Nothing allocates from here to the last read: the address holds.
        SeriesBuffer* b = memory::buffer_of(cell_node(made));
        int64_t got = files::read_fully(fd, b->tail_ptr(), count);
        if (got < 0) return false;
        b->tail += uint64_t(got);
        if (options.binary)
            *out = made;
        else
            *out = Cell{TYPE_STRING, 0, text_from_bytes(cell_node(made), got), 0};
        return true;
    }
    return read_lines(out, fd, count);
}

// Up to `count` bytes of a stream, fewer only at its end: when the stream is
// this process's standard input opened again by name (`ahead`), the bytes
// its reader read ahead come first, as they came first in the pipe.
int64_t read_on(int fd, bool ahead, uint8_t* p, int64_t count) {
    int64_t taken = ahead ? console::standard_input().take_buffered(p, count) : 0;
    if (taken == count) return taken;
    int64_t got = files::read_fully(fd, p + taken, count - taken);
    return got < 0 ? got : taken + got;
}

// Anything else (pipes, devices, /proc): one pass to the end, skipping the
// /seek bytes and stopping at /part.
bool read_stream(Cell* out, int fd, bool ahead, const ReadOptions& options) {
    uint8_t scratch[CHUNK];
    for (int64_t skip = options.seek; skip > 0;) {
        int64_t got = read_on(fd, ahead, scratch, skip < CHUNK ? skip : CHUNK);
        if (got < 0) return false;
        if (got == 0) break;
        skip -= got;
    }
    std::string bytes;
    int64_t limit = options.part;  // negative: to the end
    for (;;) {
        int64_t want = CHUNK;
        if (limit >= 0) {
            int64_t left = limit - int64_t(bytes.size());
            if (left <= 0) break;
            if (left < want) want = left;
        }
        // One byte beyond the largest result tells a stream that is too long.
        if (int64_t(bytes.size()) + want > MAX_RESULT + 1) want = MAX_RESULT + 1 - int64_t(bytes.size());
        size_t at = bytes.size();
        bytes.resize(at + size_t(want));
        int64_t got = read_on(fd, ahead, reinterpret_cast<uint8_t*>(bytes.data() + at), want);
        if (got < 0) return false;
        bytes.resize(at + size_t(got));
        if (int64_t(bytes.size()) > MAX_RESULT) fire_too_long();
        if (got < want) break;  // the end
    }
    make_read_result(out, reinterpret_cast<const uint8_t*>(bytes.data()), int64_t(bytes.size()), options);
    return true;
}

}  // namespace

int64_t set_line_piece(int64_t bytes) {
    int64_t before = line_piece;
    line_piece = bytes;
    return before;
}

void make_read_result(Cell* out, const uint8_t* p, int64_t n, const ReadOptions& options) {
    if (n > MAX_RESULT) fire_too_long();
    if (options.binary)
        make_binary(out, p, n);
    else if (options.lines)
        make_lines(out, p, n);
    else
        *out = Cell{TYPE_STRING, 0, load_text(p, n, true), 0};
}

void make_read_result(Cell* out, const Cell& bytes, const ReadOptions& options) {
    NodeId node = cell_node(bytes);
    int64_t n = int64_t(memory::buffer_of(node)->tail);
    if (n > MAX_RESULT) fire_too_long();
    if (options.binary) {
        *out = bytes;
    } else if (!options.lines) {
        *out = Cell{TYPE_STRING, 0, text_from_bytes(node, n), 0};
    } else {
        // Making the lines allocates: they are cut from a copy that cannot move.
        const uint8_t* p = memory::buffer_of(node)->data();
        std::vector<uint8_t> copy(p, p + n);
        make_lines(out, copy.data(), n);
    }
}

bool read_ahead_first(int fd) {
    return console::standard_input().has_buffered() && files::same_file(fd, STDIN_FILENO) &&
        !console::give_back_standard_input();
}

namespace {

// A standard stream read through the process's own descriptor, from where
// it stands: bytes `input` read ahead of it go back first (a regular
// file) or come first (anything else), /seek skips bytes from there, and
// the descriptor is left past the last byte read, open.
bool read_descriptor(Cell* out, int fd, const ReadOptions& options) {
    if (!files::open_for_reading(fd)) return false;
    std::optional<files::Info> info = files::fstat_fd(fd);
    if (!info || info->kind == files::Kind::directory) return false;
    bool ahead = read_ahead_first(fd);
    int64_t at = info->kind == files::Kind::regular && info->size > 0 ? files::position(fd) : -1;
    if (at < 0) return read_stream(out, fd, ahead, options);
    // The rest of a regular file, read exactly from where the descriptor
    // stands (after /seek's bytes).
    ReadOptions from = options;
    from.seek = at + std::max<int64_t>(options.seek, 0);
    return read_exact(out, fd, info->size, from);
}

}  // namespace

bool read_file(Cell* out, const std::string& path, const ReadOptions& options) {
    if (int fd = standard_descriptor(path); fd >= 0) return read_descriptor(out, fd, options);
    Descriptor file{files::open_read(path)};
    if (file.fd < 0) return false;
    std::optional<files::Info> info = files::fstat_fd(file.fd);
    if (!info || info->kind == files::Kind::directory) return false;
    // Standard input opened again by another name (a FIFO's path, a
    // spelling standard_descriptor does not take) after `input` read ahead:
    // a regular file takes those bytes back (opened again, it is read from
    // its start anyway); a pipe cannot, and this read gets them first.
    bool ahead = read_ahead_first(file.fd);
    if (info->kind == files::Kind::regular && info->size > 0) return read_exact(out, file.fd, info->size, options);
    return read_stream(out, file.fd, ahead, options);
}

bool read(Cell* out, const std::string& path, const ReadOptions& options) {
    if (dir_spelling(path)) return read_dir(out, path);
    bool read = read_file(out, path, options);
    // A read that Control-C ended halts the command instead of failing.
    if (!read) interpreter::poll_interrupt();
    return read;
}

}  // namespace kel::simple_io
