// The lookup tables of a reflected 32-bit CRC, built at compile time for
// slicing-by-N: tables[0] is the byte table (entry i is i shifted right
// eight times, XORing the polynomial when the low bit was 1), and
// tables[k][i] is the CRC of byte i followed by k zero bytes, so that a loop
// folds N input bytes with N independent look-ups and answers what the
// byte-at-a-time loop would.
#pragma once
#include <array>
#include <cstdint>

namespace kel::checksum {

template <int SLICES>
using CrcTables = std::array<std::array<uint32_t, 256>, SLICES>;

template <int SLICES>
constexpr CrcTables<SLICES> reflected_crc_tables(uint32_t polynomial) {
    CrcTables<SLICES> t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ polynomial : c >> 1;
        t[0][i] = c;
    }
    for (uint32_t i = 0; i < 256; ++i)
        for (int s = 1; s < SLICES; ++s) t[s][i] = (t[s - 1][i] >> 8) ^ t[0][t[s - 1][i] & 0xFF];
    return t;
}

}  // namespace kel::checksum
