// Percent-decoding and percent-encoding of string-family values.
#include <algorithm>
#include <array>

#include "runtime/datatypes/string-span.h"
#include "runtime/datatypes/string.h"
#include "runtime/datatypes/url.h"
#include "runtime/encoding/base-tables.h"
#include "runtime/memory/roots.h"
#include "runtime/text/unicode-fire.h"
#include "runtime/text/unicode.h"

namespace kel::url {

namespace {

// 128 entries each: true keeps the character.
constexpr std::array<bool, 128> make_set(const char* extra) {
    std::array<bool, 128> t{};
    for (int c = '0'; c <= '9'; ++c) t[size_t(c)] = true;
    for (int c = 'A'; c <= 'Z'; ++c) t[size_t(c)] = true;
    for (int c = 'a'; c <= 'z'; ++c) t[size_t(c)] = true;
    for (const char* p = extra; *p; ++p) t[size_t(*p)] = true;
    return t;
}
constexpr std::array<bool, 128> url_set = make_set("!#$&'()*+,-./:=?@_~");
constexpr std::array<bool, 128> strict_set = make_set("-._~");

// The code points are read a piece at a time into C++ memory, the piece's
// source found again for each (an append to the target may move every
// buffer; the count is taken first, so the target may be the source): no
// copy of the whole text, which may be as long as a string can be.
constexpr int64_t PIECE = 1024;
// The most code points a decode step reads past its start: a lead byte's
// escape and the three that may follow it.
constexpr int64_t AHEAD = 12;

// Reads n code points of the value from its index, starting at `from`.
void read_piece(const Cell& value, int64_t from, int64_t n, uint32_t* out) {
    string::Span s = string::span_from_head(value);
    for (int64_t i = 0; i < n; ++i) out[i] = s.at(from + i);
}

// The byte of the escape at i of the n code points ("%" and two hexadecimal
// digits), or -1.
int32_t escape_at(const uint32_t* cps, int64_t n, int64_t i) {
    if (i + 2 >= n || cps[i] != '%') return -1;
    uint32_t h = cps[i + 1], l = cps[i + 2];
    if (h >= 128 || l >= 128) return -1;
    uint8_t hv = encoding::hex_digit_values[h], lv = encoding::hex_digit_values[l];
    if (hv == encoding::NOT_HEX || lv == encoding::NOT_HEX) return -1;
    return int32_t(hv * 16 + lv);
}

// Decodes the n code points at cps from the start of each step below
// `stop` (every step reads at most AHEAD past its start, all within n);
// writes the decoded code points to out (one a step) and answers their
// count, with *taken the code points the steps used. Raises
// access/invalid-utf8 for a malformed run.
int64_t decode_steps(const uint32_t* cps, int64_t n, int64_t stop, uint32_t* out, int64_t* taken) {
    int64_t made = 0, i = 0;
    while (i < stop) {
        int32_t b = escape_at(cps, n, i);
        if (b < 0) {
            out[made++] = cps[i++];
            continue;
        }
        if (b < 0xC0) {
            out[made++] = uint32_t(b);
            i += 3;
            continue;
        }
        int64_t len_bytes = b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        uint8_t bytes[4] = {uint8_t(b)};
        int64_t k = 1;
        for (; k < len_bytes; ++k) {
            int32_t next = escape_at(cps, n, i + 3 * k);
            if (next < 0) break;
            bytes[k] = uint8_t(next);
        }
        if (k < len_bytes) {  // a lead byte without its escapes: the "%" as it stands
            out[made++] = cps[i++];
            continue;
        }
        int32_t len = 0;
        int32_t cp = unicode::decode_utf8_status(bytes, int32_t(len_bytes), len);
        if (cp < 0 || len != len_bytes) unicode::fire_invalid_encoding(bytes, len_bytes);
        out[made++] = uint32_t(cp);
        i += 3 * len_bytes;
    }
    *taken = i;
    return made;
}

}  // namespace

bool keeps(uint32_t c, Mode mode) {
    if (c >= 128) return false;
    return mode == Mode::strict ? strict_set[c] : url_set[c];
}

void decode(const Cell& source, const Cell& target) {
    int64_t count = string::span_from_head(source).count;
    uint32_t in[PIECE + AHEAD], out[PIECE + AHEAD];
    for (int64_t at = 0; at < count;) {
        int64_t n = std::min(count - at, PIECE + AHEAD);
        read_piece(source, at, n, in);
        // Steps start below PIECE but in the last piece, whose reads end
        // at the tail.
        int64_t taken = 0;
        int64_t made = decode_steps(in, n, at + n == count ? n : PIECE, out, &taken);
        SeriesBuffer* b = string::buffer(target);
        for (int64_t i = 0; i < made; ++i) b = string::append_char(b, out[i]);
        at += taken;
    }
}

void decode_in_place(Cell& value) {
    string::Span s = string::span_from_head(value);
    bool any = false;
    for (int64_t i = 0; i < s.count && !any; ++i) any = s.at(i) == '%';
    if (!any) return;
    Cell made{};
    Rooted keep(made);
    string::make_at(made, int32_t(s.count), 1);
    decode(value, made);  // (widened as the code points need)
    made.header = value.header;  // the type and the new-line marker
    value = made;
}

int64_t encode(const Cell& source, const Cell& target, Mode mode, int64_t limit) {
    static const char digits[] = "0123456789ABCDEF";
    int64_t count = string::span_from_head(source).count;
    int64_t written = 0;
    SeriesBuffer* b = nullptr;
    auto put = [&](uint32_t c) {
        if (limit >= 0 && written >= limit) return false;
        b = string::append_char(b, c);
        ++written;
        return true;
    };
    uint32_t cps[PIECE];
    for (int64_t at = 0; at < count; at += PIECE) {
        int64_t n = std::min(count - at, PIECE);
        read_piece(source, at, n, cps);
        b = string::buffer(target);
        for (int64_t i = 0; i < n; ++i) {
            uint8_t bytes[4];
            int32_t len = unicode::encode_utf8_char(cps[i], bytes);
            for (int32_t k = 0; k < len; ++k) {
                uint8_t byte = bytes[k];
                if (byte < 0x80 && keeps(byte, mode)) {
                    if (!put(byte)) return written;
                } else if (!put('%') || !put(uint32_t(digits[byte >> 4])) || !put(uint32_t(digits[byte & 15]))) {
                    return written;
                }
            }
        }
    }
    return written;
}

namespace {

Cell new_string(const Cell& value) {
    Cell made{};
    string::ks_make_at(made, int32_t(string::span_from_head(value).count));
    return made;
}

}  // namespace

void dehex(Cell* out, const Cell& value) {
    Cell made = new_string(value);
    Rooted keep(made);
    decode(value, made);
    *out = made;
}

void enhex(Cell* out, const Cell& value) {
    Cell made = new_string(value);
    Rooted keep(made);
    encode(value, made, type_of(value) == TYPE_STRING ? Mode::strict : Mode::url);
    *out = made;
}

}  // namespace kel::url
