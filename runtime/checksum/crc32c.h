// CRC-32C (Castagnoli, iSCSI): reflected, polynomial 0x82F63B78, initial
// value 0xFFFFFFFF, result complemented. The CRC of "123456789" is
// 0xE3069283. On x86-64 the processor's crc32 instruction (SSE4.2) computes
// it when present, else tables do; both give the same answers.
//
// `crc32c_split` checks a large buffer about three times as fast: the
// buffer cut in three parts (the first two of equal length, a multiple of
// eight bytes; the third takes the rest), the CRC-32C of each computed side
// by side, and the answer the CRC-32C of the three CRCs (12 bytes, little
// endian). It is not the CRC-32C of the buffer, but catches the same damage
// within each part: any change of up to 32 adjacent bits, any odd number
// of flipped bits.
#pragma once
#include <cstdint>
#include <span>

namespace kel::checksum {

// `previous` continues a finished CRC: crc32c(b, crc32c(a)) is the CRC of
// a followed by b.
uint32_t crc32c(std::span<const uint8_t> bytes, uint32_t previous = 0);

uint32_t crc32c_split(std::span<const uint8_t> bytes);

namespace detail {
// The table road alone, whatever the processor has (for the tests that
// compare the two roads).
uint32_t crc32c_by_tables(std::span<const uint8_t> bytes, uint32_t previous);
uint32_t crc32c_split_by_tables(std::span<const uint8_t> bytes);
}  // namespace detail

}  // namespace kel::checksum
