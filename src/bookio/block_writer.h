// The one writer of the output book file: bytes are collected in a single
// 2048-byte buffer and reach the file only as whole, zero-padded blocks. A
// full block is written lazily, by the byte after it, an explicit flush, a
// seek or the close.
//
// A failed block write inside write_byte is counted (write_errors) and the
// run goes on to the caller's next check; the failed block is dropped and the
// next one starts all zeros.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

#include "bookio/book_format.h"

namespace trimbook {

struct BlockWriter {
  int handle;
  int16_t write_errors;
  uint8_t buffer[kBlockSize];
  uint32_t block;     // the block being filled
  uint16_t position;  // next byte in the buffer, 0 to 2048
};

namespace detail {
extern BlockWriter g_writer;

// The packed-BCD byte of 0 to 99.
constexpr std::array<uint8_t, 100> make_bcd_bytes() {
  std::array<uint8_t, 100> bytes{};
  for (unsigned value = 0; value < 100; ++value) {
    bytes[value] = static_cast<uint8_t>((value / 10) << 4 | value % 10);
  }
  return bytes;
}
inline constexpr std::array<uint8_t, 100> kBcdBytes = make_bcd_bytes();

void write_byte_at_block_end(uint8_t byte);
// What write_byte does at position 2048 before it stores: writes the full
// block, or counts the failure and drops it, and starts the next one.
void start_next_block();
}  // namespace detail

// Creates or truncates the output (mode 0644) and starts block 1. Returns 0,
// -1 when it cannot be opened, or kOutputIsInput (nothing truncated) when the
// path names the open input file. An open output is closed first.
inline constexpr int16_t kOutputIsInput = -2;
int16_t open_output(const char* path);
// Writes a partly filled last block, then closes. -1 when no file is open,
// when that last block cannot be written, or when the system refuses the
// close.
int16_t close_output();
// Writes a pending block (position above 0), then starts block b at byte 0.
// -1 on a block number outside 1 to 1,048,576 or a failed pending write; the
// new block starts all zeros either way.
int16_t seek_output_block(uint32_t block);
// Writes the whole buffer, zero-padded, and starts the next block. On
// failure returns -1 and leaves buffer, position and block number unchanged.
int16_t flush_block();
void reset_writer();

inline uint32_t output_block() { return detail::g_writer.block; }
inline uint16_t output_offset() { return detail::g_writer.position; }
inline int16_t write_errors() { return detail::g_writer.write_errors; }
inline void clear_write_errors() { detail::g_writer.write_errors = 0; }

inline int16_t write_byte(uint8_t byte) {
  BlockWriter& w = detail::g_writer;
  if (w.position < kBlockSize) {
    w.buffer[w.position++] = byte;
  } else {
    detail::write_byte_at_block_end(byte);
  }
  return 0;
}

inline int16_t write_u16(uint16_t value) {
  BlockWriter& w = detail::g_writer;
  const uint16_t position = w.position;
  if (position <= kBlockSize - 2) {
    put_u16(w.buffer + position, value);
    w.position = static_cast<uint16_t>(position + 2);
    return 0;
  }
  write_byte(static_cast<uint8_t>(value >> 8));
  return write_byte(static_cast<uint8_t>(value));
}

inline int16_t write_u32(uint32_t value) {
  BlockWriter& w = detail::g_writer;
  const uint16_t position = w.position;
  if (position <= kBlockSize - 4) {
    put_u32(w.buffer + position, value);
    w.position = static_cast<uint16_t>(position + 4);
    return 0;
  }
  for (int shift = 24; shift >= 0; shift -= 8) {
    write_byte(static_cast<uint8_t>(value >> shift));
  }
  return 0;
}

// Writes the lowest 2n decimal digits of value as n bytes of packed BCD.
inline int16_t write_bcd(uint32_t value, uint16_t n) {
  uint8_t bytes[10];
  if (n > sizeof bytes) n = sizeof bytes;
  BlockWriter& w = detail::g_writer;
  const uint16_t position = w.position;
  if (position <= kBlockSize - n) {
    // encode_bcd, two digits at a time.
    for (uint16_t i = n; i-- > 0;) {
      w.buffer[position + i] = detail::kBcdBytes[value % 100];
      value /= 100;
    }
    w.position = static_cast<uint16_t>(position + n);
    return 0;
  }
  encode_bcd(bytes, value, n);
  for (uint16_t i = 0; i < n; ++i) write_byte(bytes[i]);
  return 0;
}

// n write_byte of consecutive source bytes: a whole block is one copy.
inline int16_t write_bytes(const uint8_t* source, uint16_t n) {
  BlockWriter& w = detail::g_writer;
  while (n > 0) {
    if (w.position == kBlockSize) detail::start_next_block();
    uint16_t chunk = static_cast<uint16_t>(kBlockSize - w.position);
    if (chunk > n) chunk = n;
    std::memcpy(w.buffer + w.position, source, chunk);
    w.position = static_cast<uint16_t>(w.position + chunk);
    source += chunk;
    n = static_cast<uint16_t>(n - chunk);
  }
  return 0;
}

// Room left in the current block, for filling in place: *n bytes at the
// address returned, none when the block is full (nothing is written here).
// commit_output(k), k at most *n, then takes the first k bytes stored there
// just as k calls of write_byte would; bytes stored past them count for
// nothing, since what was not put is cleared when the block is written.
inline uint8_t* output_window(uint16_t* n) {
  BlockWriter& w = detail::g_writer;
  *n = static_cast<uint16_t>(kBlockSize - w.position);
  return w.buffer + w.position;
}
inline void commit_output(uint16_t n) {
  BlockWriter& w = detail::g_writer;
  w.position = static_cast<uint16_t>(w.position + n);
}

}  // namespace trimbook
