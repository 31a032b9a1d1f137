// Standard input through one buffer, shared by the console's key reader,
// the line reader of redirected input (`input-stdin`, `ask` on a pipe) and
// `read-stdin` (simple-io), so that bytes one of them has buffered are never lost to the
// others (pasted type-ahead survives from one edit to the next).
//
// The buffer reads ahead of the last line taken. Before anyone else reads
// descriptor 0 (a child handed it, the program after kel's end in a shell
// group), `give_back_standard_input` seeks a regular file back by what was
// read ahead and empties the buffer, so the others start right after the
// last line taken, as with C's stdio. A pipe or a terminal cannot take bytes
// back: they stay in the buffer for kel's own next read.
//
// Text is decoded as UTF-8 strictly: an invalid byte, an overlong form, a
// surrogate or a sequence cut short gives U+FFFD and the text goes on with
// the next byte that could start a character. The end of input, and a read
// that fails, are sticky: every later read answers END at once.
#pragma once
#include <cstdint>
#include <string>

namespace kel::console {

inline constexpr uint32_t REPLACEMENT = 0xFFFD;

class InputReader {
public:
    static constexpr int32_t END = -1;  // end of input, or a failed read
    static constexpr int32_t INTERRUPTED = -2;  // a signal arrived while waiting
    static constexpr int32_t TIMEOUT = -3;  // nothing arrived in time
    // The most one read takes: a pipe's whole default capacity, so a script
    // reading a pipe makes one read call a 64 KB.
    static constexpr int32_t BUFFER_BYTES = 65536;

    explicit InputReader(int fd) : fd_(fd) {}

    // The next byte. An interruptible wait answers INTERRUPTED when a signal
    // arrives (EINTR) or the wake pipe of Control-C holds a byte (the caller
    // empties it, runtime/core/interrupt.h); any other wait answers it only
    // when Control-C halts the running command
    // (runtime/platform/interruptible-wait.h), and the caller raises the
    // halt.
    int32_t next_byte(bool interruptible);
    // The next byte if one arrives within `ms` milliseconds, else TIMEOUT.
    int32_t next_byte_within(int32_t ms);
    // Gives back the byte just read (only that one); the next read answers
    // it first.
    void put_back(uint8_t byte);
    // Puts bytes taken from the buffer back before the ones it holds, so
    // the next reads answer them first (what a child fed kel's read-ahead
    // did not read). False, nothing put back, when the buffer cannot hold
    // them all.
    bool put_back(const uint8_t* bytes, int64_t count);

    // The next code point: UTF-8 decoded, U+FFFD for invalid input, END,
    // or INTERRUPTED while waiting for its first byte when asked.
    int32_t next_code_point(bool interruptible);

    // Appends one line of code points to `line`: up to a line feed, which is
    // not appended (a carriage return before it is). Answers false when the
    // input had ended before anything, not even a line feed, was read. A
    // halt ends the line early (`interrupt::halting()` then holds).
    bool read_line(std::u32string& line);
    // The same line as its bytes, undecoded: the buffer is searched for the
    // line feed and copied a run at a time (`decode_line` gives the code
    // points `read_line` would).
    bool read_line_bytes(std::string& bytes);
    // The next line when the buffer already holds all of it, its line feed
    // included: its bytes (without the line feed) at `line`, valid until the
    // next read of this reader, and the line taken. False, nothing taken,
    // when the buffer holds no line feed.
    bool take_buffered_line(const char*& line, int32_t& length);

    // Whether the descriptor is a terminal: asked of the system at the first
    // call after the reader was made or reset, so a loop reading lines from a
    // pipe makes no terminal query a line.
    bool is_terminal();

    // Up to `count` raw bytes: what the buffer holds first, else one read of
    // the descriptor. Answers the count, 0 at the end of input or on a halt.
    int64_t read_bytes(uint8_t* dest, int64_t count);

    // Up to `count` of the bytes the buffer holds, taken; never reads the
    // descriptor. Answers the count.
    int64_t take_buffered(uint8_t* dest, int64_t count);
    // Bytes read past the last one taken go back to the descriptor when it
    // is a regular file (a seek back by their count), and the buffer is
    // emptied; otherwise they stay. Answers whether the buffer is empty now.
    bool give_back();

    bool ended() const { return ended_; }
    bool has_buffered() const { return start_ < end_; }
    // Forgets buffered bytes and the end; reads `fd` from now on (tests).
    void reset(int fd);

private:
    // Reads more bytes into the empty buffer: 1 done, END, INTERRUPTED.
    int32_t fill(bool interruptible);
    bool wait_woken();

    int fd_;
    int8_t terminal_ = -1;  // -1 not asked yet, else 0 or 1
    bool ended_ = false;
    int32_t start_ = 0, end_ = 0;
    uint8_t buffer_[BUFFER_BYTES];
};

// Appends the code points of one line's bytes as the reader decodes them
// (U+FFFD for each invalid byte or sequence cut short).
void decode_line(const std::string& bytes, std::u32string& line);

// The reader of descriptor 0.
InputReader& standard_input();

// `standard_input().give_back()`: called before a child is started with
// descriptor 0, before a file that is standard input is read by name
// (/dev/stdin), and when the process ends.
bool give_back_standard_input();

}  // namespace kel::console
