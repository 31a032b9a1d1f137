// The lead bytes of the compact form's records, one set for its writer and
// its reader. A lead below 0x80 is a record: its type id in the low six bits
// (TYPE_ESCAPE: the id follows as a varint) and the record's flag bit. A lead
// from 0x80 is a value or a prefix of its own: a small integer, a logic!,
// a reference, or a prefix that marks the record after it.
#pragma once
#include <cstdint>

namespace kel::kelbin::compact {

inline constexpr uint8_t TYPE_MASK = 0x3F;
inline constexpr uint8_t TYPE_ESCAPE = 63;
inline constexpr uint8_t RECORD_FLAG = 0x40;
// 0x80 + n for the integers 0 to 63 (up to SMALL_INTEGER_LAST).
inline constexpr uint8_t SMALL_INTEGER = 0x80;
inline constexpr uint8_t SMALL_INTEGER_LAST = 0xBF;
inline constexpr int32_t SMALL_INTEGER_MAX = SMALL_INTEGER_LAST - SMALL_INTEGER;
// Prefixes: the value after it starts a new line; is a reference to a value
// read before; is a set record of the boot image.
inline constexpr uint8_t NEW_LINE_PREFIX = 0xC0;
inline constexpr uint8_t REFERENCE_PREFIX = 0xC1;
inline constexpr uint8_t SET_PREFIX = 0xC4;
inline constexpr uint8_t LOGIC_TRUE = 0xC2;
inline constexpr uint8_t LOGIC_FALSE = 0xC3;
// A value read before, by its path alone (no record follows). The reader
// takes it; the writer marks references with REFERENCE_PREFIX instead.
inline constexpr uint8_t PATH_REFERENCE = 0xFF;

}  // namespace kel::kelbin::compact
