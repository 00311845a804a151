// The writer of the output book file: bytes are collected in a single
// 2048-byte buffer and reach the file only as whole, zero-padded blocks. A
// full block is written lazily, by the byte after it, an explicit flush, a
// seek or the close.
//
// A failed block write inside a write is counted (write_errors) and the run
// goes on to the caller's next check; the failed block is dropped and the
// next one starts all zeros.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

#include "bookio/book_format.h"
#include "fileio/file_access.h"
#include "sink/output_sink.h"
#include "source/input_source.h"

namespace trimbook {

namespace detail {
// The packed-BCD byte of 0 to 99.
constexpr std::array<uint8_t, 100> make_bcd_bytes() {
  std::array<uint8_t, 100> bytes{};
  for (unsigned value = 0; value < 100; ++value) {
    bytes[value] = static_cast<uint8_t>((value / 10) << 4 | value % 10);
  }
  return bytes;
}
inline constexpr std::array<uint8_t, 100> kBcdBytes = make_bcd_bytes();
}  // namespace detail

class BlockWriter {
 public:
  // The most bytes one reserve() gives.
  static constexpr uint16_t kReserveBytes = 16;

  BlockWriter() = default;
  ~BlockWriter();
  BlockWriter(const BlockWriter&) = delete;
  BlockWriter& operator=(const BlockWriter&) = delete;

  // Creates or truncates the output (mode 0644) and starts block 1. When
  // the path names the open input file (`input`), nothing is truncated and
  // kSameAsInput is returned. An open output is closed first. The blocks go
  // through the sink the settings choose: the plain file, or ebzip
  // compression, for which blocks must be written in rising order.
  [[nodiscard]] OutputOpen open(const char* path, const InputSource& input,
                                const SinkSettings& settings = {});
  // Writes a partly filled last block, then closes (a compressed output
  // gets its header and index here). false when no file is open, when that
  // last block cannot be written, or when the system refuses the close.
  bool close();
  // Writes a pending block (position above 0), then starts block b at byte
  // 0. false on a block number outside 1 to 1,048,576 or a failed pending
  // write; the new block starts all zeros either way.
  [[nodiscard]] bool seek_block(uint32_t block);
  // Writes the whole buffer, zero-padded, and starts the next block. On
  // failure leaves buffer, position and block number unchanged.
  [[nodiscard]] bool flush_block();

  uint32_t block() const { return block_; }
  uint16_t offset() const { return position_; }
  int16_t write_errors() const { return write_errors_; }
  void clear_write_errors() { write_errors_ = 0; }

  void write_byte(uint8_t byte) {
    if (position_ == kBlockSize) start_next_block();
    buffer_[position_++] = byte;
  }

  void write_u16(uint16_t value) {
    if (position_ <= kBlockSize - 2) {
      put_u16(buffer_ + position_, value);
      position_ = static_cast<uint16_t>(position_ + 2);
      return;
    }
    write_byte(static_cast<uint8_t>(value >> 8));
    write_byte(static_cast<uint8_t>(value));
  }

  void write_u32(uint32_t value) {
    uint8_t* bytes = reserve(4);
    put_u32(bytes, value);
    commit(bytes, 4);
  }

  // Writes the lowest 2n decimal digits of value as n bytes (at most
  // kReserveBytes) of packed BCD.
  void write_bcd(uint32_t value, uint16_t n) {
    uint8_t* bytes = reserve(n);
    for (uint16_t i = n; i-- > 0;) {
      bytes[i] = detail::kBcdBytes[value % 100];
      value /= 100;
    }
    commit(bytes, n);
  }

  // Room for the next n bytes (at most kReserveBytes): a pointer into the
  // block when they fit it, else into a staging area. commit(bytes, n), with
  // no other write in between, then puts them just as n write_byte calls
  // would, flushes included.
  uint8_t* reserve(uint16_t n) { return reserve(n, staging_); }
  // The same with the caller's staging area, which holds n bytes: for n
  // above kReserveBytes.
  uint8_t* reserve(uint16_t n, uint8_t* staging) {
    return fits(n) ? buffer_ + position_ : staging;
  }
  void commit(const uint8_t* bytes, uint16_t n) {
    // Where they fit, reserve gave the block itself and they are in place.
    if (fits(n)) {
      position_ = static_cast<uint16_t>(position_ + n);
    } else {
      write_bytes(bytes, n);
    }
  }

  // n write_byte of consecutive source bytes: a whole block is one copy.
  void write_bytes(const uint8_t* source, uint16_t n) {
    if (fits(n)) {
      std::memcpy(buffer_ + position_, source, n);
      position_ = static_cast<uint16_t>(position_ + n);
      return;
    }
    write_bytes_across(source, n);
  }

  // Room left in the current block, for filling in place: *n bytes at the
  // address returned, none when the block is full (nothing is written
  // here). advance(k), k at most *n, then takes the first k bytes stored
  // there just as k calls of write_byte would; bytes stored past them count
  // for nothing, since what was not put is cleared when the block is
  // written.
  uint8_t* window(uint16_t* n) {
    *n = static_cast<uint16_t>(kBlockSize - position_);
    return buffer_ + position_;
  }
  void advance(uint16_t n) { position_ = static_cast<uint16_t>(position_ + n); }

 private:
  // Whether n more bytes fit the current block.
  bool fits(uint16_t n) const { return n <= kBlockSize - position_; }
  // What a write does at position 2048 before it stores: writes the full
  // block, or counts the failure and drops it, and starts the next one.
  void start_next_block();
  void write_bytes_across(const uint8_t* source, uint16_t n);
  void start_empty_block(uint32_t block) {
    position_ = 0;
    block_ = block;
  }

  OutputSink sink_;
  int16_t write_errors_ = 0;
  uint32_t block_ = 1;     // the block being filled
  uint16_t position_ = 0;  // next byte in the buffer, 0 to 2048
  uint8_t buffer_[kBlockSize] = {};
  uint8_t staging_[kReserveBytes] = {};
};

}  // namespace trimbook
