/*
 * Computes the reflected CRC-32 with polynomial 0xEDB88320 over a byte span, continuing from an
 * earlier finished CRC. A loop folds sixteen bytes per step through sixteen table look-ups, and
 * the byte table takes the rest.
 */
#include "runtime/checksum/crc32.h"

#include <bit>
#include <cstring>

#include "runtime/checksum/crc-tables.h"

namespace kel::checksum {

namespace {

// Slicing-by-16: the loop folds sixteen input bytes a step.
constexpr auto tables = reflected_crc_tables<16>(0xEDB88320u);

// memcpy reads a word at any alignment. The swap on big-endian hosts puts p[0] in the low eight
// bits, where the table indices expect the first byte.
inline uint32_t load_le32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
    return v;
}

}  // namespace

uint32_t crc32(std::span<const uint8_t> bytes, uint32_t previous) {
    // Complementing on entry and exit turns previous 0 into the start value 0xFFFFFFFF and lets
    // crc32(b, crc32(a)) continue a.
    uint32_t crc = ~previous;
    const uint8_t* p = bytes.data();
    size_t n = bytes.size();
    while (n >= 16) {
        uint32_t w0 = load_le32(p) ^ crc;
        uint32_t w1 = load_le32(p + 4);
        uint32_t w2 = load_le32(p + 8);
        uint32_t w3 = load_le32(p + 12);
        // Byte j of the sixteen is followed by 15-j bytes, so it indexes tables[15-j]: the first
        // byte uses tables[15] and the last uses tables[0].
        crc = tables[15][w0 & 0xFF] ^ tables[14][(w0 >> 8) & 0xFF] ^ tables[13][(w0 >> 16) & 0xFF] ^
            tables[12][w0 >> 24] ^ tables[11][w1 & 0xFF] ^ tables[10][(w1 >> 8) & 0xFF] ^ tables[9][(w1 >> 16) & 0xFF] ^
            tables[8][w1 >> 24] ^ tables[7][w2 & 0xFF] ^ tables[6][(w2 >> 8) & 0xFF] ^ tables[5][(w2 >> 16) & 0xFF] ^
            tables[4][w2 >> 24] ^ tables[3][w3 & 0xFF] ^ tables[2][(w3 >> 8) & 0xFF] ^ tables[1][(w3 >> 16) & 0xFF] ^
            tables[0][w3 >> 24];
        p += 16;
        n -= 16;
    }
    while (n--) crc = (crc >> 8) ^ tables[0][(crc ^ *p++) & 0xFF];
    return ~crc;
}

}  // namespace kel::checksum
