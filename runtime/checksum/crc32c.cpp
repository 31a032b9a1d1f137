#include "runtime/checksum/crc32c.h"

#include <bit>
#include <cstring>

#include "runtime/checksum/crc-tables.h"

#if defined(__x86_64__)
#include <nmmintrin.h>
#endif

namespace kel::checksum {

namespace {

// Slicing-by-8: the loop folds eight input bytes a step.
constexpr auto tables = reflected_crc_tables<8>(0x82F63B78u);

inline uint64_t load_le64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
    return v;
}

// The running (uncomplemented) CRC over the bytes.
uint32_t run_tables(uint32_t crc, const uint8_t* p, size_t n) {
    while (n >= 8) {
        uint64_t w = load_le64(p) ^ crc;
        crc = tables[7][w & 0xFF] ^ tables[6][(w >> 8) & 0xFF] ^ tables[5][(w >> 16) & 0xFF] ^
            tables[4][(w >> 24) & 0xFF] ^ tables[3][(w >> 32) & 0xFF] ^ tables[2][(w >> 40) & 0xFF] ^
            tables[1][(w >> 48) & 0xFF] ^ tables[0][w >> 56];
        p += 8;
        n -= 8;
    }
    while (n--) crc = (crc >> 8) ^ tables[0][(crc ^ *p++) & 0xFF];
    return crc;
}

// The length of each of the split's first two parts.
size_t split_part(size_t n) { return n / 24 * 8; }

uint32_t combine(uint32_t a, uint32_t b, uint32_t c, uint32_t (*crc)(std::span<const uint8_t>, uint32_t)) {
    uint8_t three[12];
    for (int i = 0; i < 4; ++i) {
        three[i] = uint8_t(a >> (8 * i));
        three[4 + i] = uint8_t(b >> (8 * i));
        three[8 + i] = uint8_t(c >> (8 * i));
    }
    return crc({three, sizeof three}, 0);
}

#if defined(__x86_64__)

__attribute__((target("sse4.2"))) uint32_t run_instruction(uint32_t crc, const uint8_t* p, size_t n) {
    uint64_t c = crc;
    // Four words a turn: the loop's own instructions are a fifth of each
    // turn's instead of half.
    for (; n >= 32; p += 32, n -= 32) {
        c = _mm_crc32_u64(c, load_le64(p));
        c = _mm_crc32_u64(c, load_le64(p + 8));
        c = _mm_crc32_u64(c, load_le64(p + 16));
        c = _mm_crc32_u64(c, load_le64(p + 24));
    }
    for (; n >= 8; p += 8, n -= 8) c = _mm_crc32_u64(c, load_le64(p));
    auto c32 = uint32_t(c);
    for (; n > 0; ++p, --n) c32 = _mm_crc32_u8(c32, *p);
    return c32;
}

uint32_t crc32c_by_instruction(std::span<const uint8_t> bytes, uint32_t previous) {
    return ~run_instruction(~previous, bytes.data(), bytes.size());
}

// The three parts' CRCs side by side: the instruction's latency is three
// cycles and its throughput one a cycle, so three chains keep it busy.
__attribute__((target("sse4.2"))) uint32_t split_by_instruction(std::span<const uint8_t> bytes) {
    size_t part = split_part(bytes.size());
    const uint8_t* p = bytes.data();
    const uint8_t* q = p + part;
    const uint8_t* r = q + part;
    uint64_t a = 0xFFFFFFFFu, b = 0xFFFFFFFFu, c = 0xFFFFFFFFu;
    size_t i = 0;
    // Sixteen words of each part a turn, then four: the loop's own
    // instructions (a counter, a compare, a branch) come to one per 16
    // CRC instructions, near the floor of one instruction per 8 bytes.
    for (; i + 128 <= part; i += 128) {
#pragma GCC unroll 16
        for (size_t k = 0; k < 128; k += 8) {
            a = _mm_crc32_u64(a, load_le64(p + i + k));
            b = _mm_crc32_u64(b, load_le64(q + i + k));
            c = _mm_crc32_u64(c, load_le64(r + i + k));
        }
    }
    for (; i + 32 <= part; i += 32) {
        a = _mm_crc32_u64(a, load_le64(p + i));
        b = _mm_crc32_u64(b, load_le64(q + i));
        c = _mm_crc32_u64(c, load_le64(r + i));
        a = _mm_crc32_u64(a, load_le64(p + i + 8));
        b = _mm_crc32_u64(b, load_le64(q + i + 8));
        c = _mm_crc32_u64(c, load_le64(r + i + 8));
        a = _mm_crc32_u64(a, load_le64(p + i + 16));
        b = _mm_crc32_u64(b, load_le64(q + i + 16));
        c = _mm_crc32_u64(c, load_le64(r + i + 16));
        a = _mm_crc32_u64(a, load_le64(p + i + 24));
        b = _mm_crc32_u64(b, load_le64(q + i + 24));
        c = _mm_crc32_u64(c, load_le64(r + i + 24));
    }
    for (; i < part; i += 8) {
        a = _mm_crc32_u64(a, load_le64(p + i));
        b = _mm_crc32_u64(b, load_le64(q + i));
        c = _mm_crc32_u64(c, load_le64(r + i));
    }
    uint32_t last = run_instruction(uint32_t(c), p + 3 * part, bytes.size() - 3 * part);
    return combine(~uint32_t(a), ~uint32_t(b), ~last, crc32c_by_instruction);
}

bool has_instruction() {
    static const bool has = __builtin_cpu_supports("sse4.2");
    return has;
}

#else

bool has_instruction() { return false; }
uint32_t crc32c_by_instruction(std::span<const uint8_t> bytes, uint32_t previous) {
    return detail::crc32c_by_tables(bytes, previous);
}
uint32_t split_by_instruction(std::span<const uint8_t> bytes) { return detail::crc32c_split_by_tables(bytes); }

#endif

}  // namespace

namespace detail {

uint32_t crc32c_by_tables(std::span<const uint8_t> bytes, uint32_t previous) {
    return ~run_tables(~previous, bytes.data(), bytes.size());
}

uint32_t crc32c_split_by_tables(std::span<const uint8_t> bytes) {
    size_t part = split_part(bytes.size());
    uint32_t a = crc32c_by_tables(bytes.subspan(0, part), 0);
    uint32_t b = crc32c_by_tables(bytes.subspan(part, part), 0);
    uint32_t c = crc32c_by_tables(bytes.subspan(2 * part), 0);
    return combine(a, b, c, crc32c_by_tables);
}

}  // namespace detail

uint32_t crc32c(std::span<const uint8_t> bytes, uint32_t previous) {
    return has_instruction() ? crc32c_by_instruction(bytes, previous) : detail::crc32c_by_tables(bytes, previous);
}

uint32_t crc32c_split(std::span<const uint8_t> bytes) {
    return has_instruction() ? split_by_instruction(bytes) : detail::crc32c_split_by_tables(bytes);
}

}  // namespace kel::checksum
