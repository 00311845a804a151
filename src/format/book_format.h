// Constants shared by the block reader and writer, and the big-endian and
// packed-BCD field helpers used everywhere a book field is assembled or split.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace trimbook {

inline constexpr size_t kBlockSize = 2048;
// The last block whose byte offset (b - 1) * 2048 fits a signed 32-bit file
// offset; the reader and writer refuse any block above it.
inline constexpr uint32_t kLastReachableBlock = 1048576;
// What read_bcd gives for a field with a digit above 9.
inline constexpr uint32_t kInvalidBcd = 0xFFFFFFFF;

// Each byte is widened before it is shifted: a byte of 0x80 or more shifted
// by 24 as a plain int would overflow.
inline uint16_t get_u16(const uint8_t* p) {
  return static_cast<uint16_t>((static_cast<uint32_t>(p[0]) << 8) | p[1]);
}
inline uint32_t get_u32(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) |
         (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}
// An unsigned big-endian field of n bytes, n at most 8.
inline uint64_t get_uint(const uint8_t* p, size_t n) {
  uint64_t value = 0;
  for (size_t i = 0; i < n; ++i) value = (value << 8) | p[i];
  return value;
}
inline void put_u16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}
inline void put_u32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

// The value of a packed-BCD byte, 0 to 99, or 0xFF when a digit is above 9.
constexpr std::array<uint8_t, 256> make_bcd_values() {
  std::array<uint8_t, 256> values{};
  for (unsigned byte = 0; byte < 256; ++byte) {
    unsigned high = byte >> 4;
    unsigned low = byte & 0x0F;
    values[byte] =
        static_cast<uint8_t>(high > 9 || low > 9 ? 0xFF : high * 10 + low);
  }
  return values;
}
inline constexpr std::array<uint8_t, 256> kBcdValues = make_bcd_values();

// Packed BCD, two digits a byte, most significant byte first; kInvalidBcd
// when a digit is above 9. An invalid digit does not stop the decoding: all
// n bytes always count.
inline uint32_t decode_bcd(const uint8_t* p, size_t n) {
  uint32_t value = 0;
  unsigned invalid = 0;
  for (size_t i = 0; i < n; ++i) {
    unsigned byte_value = kBcdValues[p[i]];
    invalid |= byte_value;
    value = value * 100 + (byte_value & 0x7F);
  }
  return (invalid & 0x80) != 0 ? kInvalidBcd : value;
}

// Keeps the lowest 2n decimal digits of v; higher digits are dropped.
inline void encode_bcd(uint8_t* p, uint32_t v, size_t n) {
  for (size_t i = n; i-- > 0;) {
    uint32_t low = v % 10;
    v /= 10;
    uint32_t high = v % 10;
    v /= 10;
    p[i] = static_cast<uint8_t>(high * 16 + low);
  }
}

// The byte offset of block b in a book file.
inline int64_t block_offset(uint32_t block) {
  return static_cast<int64_t>(block - 1) * static_cast<int64_t>(kBlockSize);
}

// Blocks 1 to kLastReachableBlock; 0 and numbers with the top bit set fail.
inline bool is_reachable_block(uint32_t block) {
  return static_cast<int32_t>(block) > 0 && block <= kLastReachableBlock;
}

}  // namespace trimbook
