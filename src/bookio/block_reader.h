// The one reader of the input book file: sequential byte access through a
// single buffer that holds one whole 2048-byte block. The next block is
// loaded only when its first byte is asked for, so right after the last byte
// of block b the reader stands at (b, 2048).
//
// A load that fails inside read_byte (the file ends, or a read error) sets a
// sticky read error: read_byte then gives 0 without moving, and never reads
// outside the buffer. Callers turn the error into a failed run at their next
// check. A successful seek_block clears it.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

#include "bookio/book_format.h"
#include "bookio/file_access.h"

namespace trimbook {

struct BlockReader {
  InputSource source;  // a plain book file or an ebzip-compressed one
  uint8_t buffer[kBlockSize] = {};
  uint32_t block = 0;         // the block the buffer holds
  uint16_t position = 0;      // next byte in the buffer, 0 to 2048
  bool buffer_valid = false;  // false after a load that may have overwritten it
  bool read_failed = false;   // sticky: a load inside read_byte failed
};

namespace detail {
extern BlockReader g_reader;

uint8_t read_byte_at_block_end();
// The load that read_byte makes at position 2048: false, with the sticky
// read error set, when it fails.
bool load_at_block_end();
}  // namespace detail

// Opens the input and loads block 1 (position 0). -1 when the file cannot be
// opened or block 1 cannot be read whole. An open input is closed first.
// With kEbzip the blocks are those of the file the compressed one was made
// from; a block that cannot be inflated whole is a failed read.
int16_t open_input(const char* path, InputKind kind = InputKind::kPlain);
// -1 when no file is open or the system refuses the close.
int16_t close_input();
// Positions at byte 0 of block b (1 to 1,048,576). A seek to the block that
// the buffer validly holds only rewinds. -1 on a bad number or when the block
// cannot be read whole.
int16_t seek_block(uint32_t block);
// Reads the block after the buffered one. On failure (end of file, read
// error) returns -1 and the block number and position stay as they were.
int16_t load_next_block();
// The open input's file handle, for the output's same-file check.
int input_handle();
// Bytes of the input from the next byte to the end of the file.
int64_t input_bytes_remaining();
// Resets the reader to its program-start state, closing any open file.
void reset_reader();

inline uint32_t input_block() { return detail::g_reader.block; }
inline uint16_t input_offset() { return detail::g_reader.position; }
inline bool input_read_failed() { return detail::g_reader.read_failed; }

inline uint8_t read_byte() {
  BlockReader& r = detail::g_reader;
  if (r.position < kBlockSize) return r.buffer[r.position++];
  return detail::read_byte_at_block_end();
}

inline uint16_t read_u16() {
  BlockReader& r = detail::g_reader;
  if (r.position <= kBlockSize - 2) {
    uint16_t value = get_u16(r.buffer + r.position);
    r.position = static_cast<uint16_t>(r.position + 2);
    return value;
  }
  uint16_t high = read_byte();
  return static_cast<uint16_t>((high << 8) | read_byte());
}

inline uint32_t read_u32() {
  BlockReader& r = detail::g_reader;
  if (r.position <= kBlockSize - 4) {
    uint32_t value = get_u32(r.buffer + r.position);
    r.position = static_cast<uint16_t>(r.position + 4);
    return value;
  }
  uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value = (value << 8) | read_byte();
  return value;
}

// Reads n bytes of packed BCD; kInvalidBcd when a digit is above 9. Exactly
// n bytes are consumed either way.
inline uint32_t read_bcd(uint16_t n) {
  uint8_t bytes[16];
  BlockReader& r = detail::g_reader;
  if (n <= sizeof bytes && r.position <= kBlockSize - n) {
    uint32_t value = decode_bcd(r.buffer + r.position, n);
    r.position = static_cast<uint16_t>(r.position + n);
    return value;
  }
  uint16_t count = n < sizeof bytes ? n : static_cast<uint16_t>(sizeof bytes);
  for (uint16_t i = 0; i < n; ++i) {
    uint8_t byte = read_byte();
    if (i < count) bytes[i] = byte;
  }
  return decode_bcd(bytes, count);
}

// n bytes into consecutive destination bytes, crossing blocks as read_byte
// does: a whole block is one copy. Returns the destination.
inline uint8_t* read_bytes(uint8_t* destination, uint16_t n) {
  BlockReader& r = detail::g_reader;
  uint8_t* out = destination;
  while (n > 0) {
    if (r.position == kBlockSize) {
      if (r.read_failed) {
        // After an earlier failure: the byte that read_byte gives, then
        // zeros, as for a load that fails now.
        *out++ = detail::read_byte_at_block_end();
        --n;
        std::memset(out, 0, n);
        break;
      }
      if (!detail::load_at_block_end()) {
        std::memset(out, 0, n);
        break;
      }
    }
    uint16_t chunk = static_cast<uint16_t>(kBlockSize - r.position);
    if (chunk > n) chunk = n;
    std::memcpy(out, r.buffer + r.position, chunk);
    r.position = static_cast<uint16_t>(r.position + chunk);
    out += chunk;
    n = static_cast<uint16_t>(n - chunk);
  }
  return destination;
}

// The rest of the buffered block from the next byte on, for scanning in
// place: *n bytes at the address returned, none at the block end (nothing is
// loaded here). skip_input(k), k at most *n, then moves past k of them just
// as k calls of read_byte would.
inline const uint8_t* input_window(uint16_t* n) {
  const BlockReader& r = detail::g_reader;
  *n = static_cast<uint16_t>(kBlockSize - r.position);
  return r.buffer + r.position;
}
inline void skip_input(uint16_t n) {
  BlockReader& r = detail::g_reader;
  r.position = static_cast<uint16_t>(r.position + n);
}

}  // namespace trimbook
