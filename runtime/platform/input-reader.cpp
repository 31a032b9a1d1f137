#include "runtime/platform/input-reader.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "runtime/core/interrupt.h"
#include "runtime/platform/interruptible-wait.h"

namespace kel::console {

using platform::wait_for;

// The interruptible wait: the descriptor and the wake pipe polled together,
// so a request recorded before or during the wait ends it at once. Answers
// true when the descriptor is ready (or poll cannot tell: the read decides),
// false when a signal or the wake pipe ended the wait; the pipe is left for
// the caller, who empties it as it looks for a halt.
bool InputReader::wait_woken() {
    pollfd p[2] = {{fd_, POLLIN, 0}, {interrupt::wake_fd(), POLLIN, 0}};
    int r = ::poll(p, 2, -1);
    if (r < 0) return errno != EINTR;
    return p[0].revents != 0 || p[1].revents == 0;
}

int32_t InputReader::fill(bool interruptible) {
    if (ended_) return END;
    for (;;) {
        // Any other wait ends when Control-C halts the running command.
        if (!interruptible && wait_for(fd_, POLLIN, -1) == platform::Woken::interrupted) return INTERRUPTED;
        if (interruptible && !wait_woken()) return INTERRUPTED;
        ssize_t n = ::read(fd_, buffer_, sizeof buffer_);
        if (n > 0) {
            start_ = 0;
            end_ = int32_t(n);
            return 1;
        }
        if (n < 0 && errno == EINTR) {
            if (interruptible) return INTERRUPTED;
            continue;
        }
        // 0 is the end of input; EIO (a terminal hung up) and any other
        // failure end it as well, so no caller can spin on a dead input.
        ended_ = true;
        return END;
    }
}

int32_t InputReader::next_byte(bool interruptible) {
    if (start_ == end_) {
        int32_t r = fill(interruptible);
        if (r != 1) return r;
    }
    return buffer_[start_++];
}

int32_t InputReader::next_byte_within(int32_t ms) {
    if (start_ < end_) return buffer_[start_++];
    if (ended_) return END;
    pollfd p{fd_, POLLIN, 0};
    int r;
    do r = ::poll(&p, 1, ms);
    while (r < 0 && errno == EINTR);
    if (r == 0) return TIMEOUT;
    return next_byte(false);
}

// The byte was the last one taken, so its place in the buffer is free.
void InputReader::put_back(uint8_t byte) {
    if (start_ > 0) buffer_[--start_] = byte;
}

bool InputReader::put_back(const uint8_t* bytes, int64_t count) {
    int64_t held = end_ - start_;
    if (count <= 0) return true;
    if (count > BUFFER_BYTES - held) return false;
    std::memmove(buffer_ + count, buffer_ + start_, size_t(held));
    std::memcpy(buffer_, bytes, size_t(count));
    start_ = 0;
    end_ = int32_t(count + held);
    return true;
}

namespace {

// The code point that starts with lead byte `b` (below 0x80 it is the code
// point, END or INTERRUPTED); the rest of the sequence comes from `source`
// (`next_byte(false)`, and `put_back` of the byte just taken), so the reader
// and a line's bytes decode alike.
template <class Source>
int32_t decode_from(int32_t b, Source& source) {
    if (b < 0x80) return b;
    int32_t more;
    uint32_t cp, low = 0x80, high = 0xBF;  // range of the second byte
    if (b >= 0xC2 && b <= 0xDF)
        more = 1, cp = uint32_t(b & 0x1F);
    else if (b >= 0xE0 && b <= 0xEF) {
        more = 2, cp = uint32_t(b & 0x0F);
        if (b == 0xE0)
            low = 0xA0;  // overlong
        else if (b == 0xED)
            high = 0x9F;  // surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
        more = 3, cp = uint32_t(b & 0x07);
        if (b == 0xF0)
            low = 0x90;  // overlong
        else if (b == 0xF4)
            high = 0x8F;  // above U+10FFFF
    } else {
        return int32_t(REPLACEMENT);  // a stray continuation or invalid lead byte
    }
    for (int32_t i = 0; i < more; ++i) {
        int32_t c = source.next_byte(false);
        if (c < 0) return int32_t(REPLACEMENT);
        uint32_t lo = i == 0 ? low : 0x80, hi = i == 0 ? high : 0xBF;
        if (uint32_t(c) < lo || uint32_t(c) > hi) {
            source.put_back(uint8_t(c));
            return int32_t(REPLACEMENT);
        }
        cp = (cp << 6) | uint32_t(c & 0x3F);
    }
    return int32_t(cp);
}

// A line's bytes as a source: its end is the end of input.
struct BytesSource {
    const std::string& bytes;
    size_t at = 0;
    int32_t next_byte(bool) { return at < bytes.size() ? uint8_t(bytes[at++]) : InputReader::END; }
    void put_back(uint8_t) { --at; }
};

}  // namespace

int32_t InputReader::next_code_point(bool interruptible) { return decode_from(next_byte(interruptible), *this); }

void decode_line(const std::string& bytes, std::u32string& line) {
    BytesSource source{bytes};
    while (source.at < bytes.size()) line.push_back(char32_t(decode_from(source.next_byte(false), source)));
}

// A line feed is never part of a sequence (the decoder puts it back and
// gives U+FFFD for what came before), so splitting the bytes at it first and
// decoding the line after gives the code points read one by one.
bool InputReader::read_line(std::u32string& line) {
    std::string bytes;
    bool any = read_line_bytes(bytes);
    decode_line(bytes, line);
    return any;
}

bool InputReader::read_line_bytes(std::string& bytes) {
    bool any = false;
    for (;;) {
        if (start_ == end_ && fill(false) != 1) return any;
        any = true;
        const uint8_t* from = buffer_ + start_;
        const void* lf = std::memchr(from, '\n', size_t(end_ - start_));
        int32_t run = lf ? int32_t(static_cast<const uint8_t*>(lf) - from) : end_ - start_;
        bytes.append(reinterpret_cast<const char*>(from), size_t(run));
        start_ += run;
        if (lf) {
            ++start_;
            return true;
        }
    }
}

bool InputReader::take_buffered_line(const char*& line, int32_t& length) {
    const uint8_t* from = buffer_ + start_;
    const void* lf = start_ < end_ ? std::memchr(from, '\n', size_t(end_ - start_)) : nullptr;
    if (!lf) return false;
    line = reinterpret_cast<const char*>(from);
    length = int32_t(static_cast<const uint8_t*>(lf) - from);
    start_ += length + 1;
    return true;
}

bool InputReader::is_terminal() {
    if (terminal_ < 0) terminal_ = isatty(fd_) ? 1 : 0;
    return terminal_ == 1;
}

int64_t InputReader::read_bytes(uint8_t* dest, int64_t count) {
    if (count <= 0) return 0;
    if (start_ == end_ && fill(false) != 1) return 0;
    return take_buffered(dest, count);
}

int64_t InputReader::take_buffered(uint8_t* dest, int64_t count) {
    int64_t n = end_ - start_;
    if (n > count) n = count;
    if (n <= 0) return 0;
    std::memcpy(dest, buffer_ + start_, size_t(n));
    start_ += int32_t(n);
    return n;
}

// Only a regular file: a seek on a device such as /dev/zero succeeds without
// giving anything back.
bool InputReader::give_back() {
    int32_t unread = end_ - start_;
    if (unread == 0) return true;
    struct stat st;
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    if (::lseek(fd_, -off_t(unread), SEEK_CUR) < 0) return false;
    start_ = end_ = 0;
    return true;
}

void InputReader::reset(int fd) {
    fd_ = fd;
    terminal_ = -1;
    ended_ = false;
    start_ = end_ = 0;
}

InputReader& standard_input() {
    static InputReader reader(STDIN_FILENO);
    return reader;
}

bool give_back_standard_input() { return standard_input().give_back(); }

}  // namespace kel::console
