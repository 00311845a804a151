// A reader and a writer over blocks held in memory, with the calls and the
// behaviour of BlockReader and BlockWriter that the text scan uses, so that
// a slice of a Text component can be scanned from a copy of its blocks: the
// block numbers are the file's, a load past the last block held fails as at
// the end of a file, and finished blocks stay where they were written.
#pragma once

#include <cstdint>
#include <cstring>

#include "format/book_format.h"

namespace trimbook {

class SliceReader {
 public:
  static constexpr uint16_t kViewBytes = 32;

  // `blocks` blocks at `bytes`, the first of them block `first_block`.
  SliceReader(const uint8_t* bytes, uint32_t first_block, uint32_t blocks)
      : bytes_(bytes), first_block_(first_block), blocks_(blocks) {}

  // Stands before byte `offset` of block `block`, one of those held.
  void start_at(uint32_t block, uint16_t offset) {
    block_ = block;
    position_ = offset;
    buffer_ = bytes_ + size_t{block - first_block_} * kBlockSize;
    read_failed_ = false;
  }

  uint32_t block() const { return block_; }
  uint16_t offset() const { return position_; }
  bool read_failed() const { return read_failed_; }

  uint8_t read_byte() {
    if (position_ < kBlockSize) return buffer_[position_++];
    if (!load_next()) return 0;
    return buffer_[position_++];
  }
  uint16_t read_u16() {
    if (position_ <= kBlockSize - 2) {
      const uint16_t value = get_u16(buffer_ + position_);
      position_ = static_cast<uint16_t>(position_ + 2);
      return value;
    }
    const uint16_t high = read_byte();
    return static_cast<uint16_t>((high << 8) | read_byte());
  }
  uint32_t read_bcd(uint16_t n) { return decode_bcd(view(n), n); }
  const uint8_t* view(uint16_t n) {
    if (n <= kBlockSize - position_) {
      const uint8_t* bytes = buffer_ + position_;
      position_ = static_cast<uint16_t>(position_ + n);
      return bytes;
    }
    return read_bytes(staging_, n);
  }
  uint8_t* read_bytes(uint8_t* destination, uint16_t n) {
    uint8_t* out = destination;
    while (n > 0) {
      if (position_ == kBlockSize && !load_next()) {
        std::memset(out, 0, n);
        break;
      }
      uint16_t chunk = static_cast<uint16_t>(kBlockSize - position_);
      if (chunk > n) chunk = n;
      std::memcpy(out, buffer_ + position_, chunk);
      position_ = static_cast<uint16_t>(position_ + chunk);
      out += chunk;
      n = static_cast<uint16_t>(n - chunk);
    }
    return destination;
  }
  const uint8_t* window(uint16_t* n) const {
    *n = static_cast<uint16_t>(kBlockSize - position_);
    return buffer_ + position_;
  }
  void skip(uint16_t n) { position_ = static_cast<uint16_t>(position_ + n); }

 private:
  // The next block held, or a sticky failure past the last one.
  bool load_next() {
    if (read_failed_ || block_ + 1 - first_block_ >= blocks_) {
      read_failed_ = true;
      return false;
    }
    ++block_;
    buffer_ += kBlockSize;
    position_ = 0;
    return true;
  }

  const uint8_t* bytes_;
  uint32_t first_block_;
  uint32_t blocks_;
  uint32_t block_ = 0;
  uint16_t position_ = 0;
  bool read_failed_ = false;
  const uint8_t* buffer_ = nullptr;
  uint8_t staging_[kViewBytes] = {};
};

class SliceWriter {
 public:
  static constexpr uint16_t kReserveBytes = 16;

  // Room for `blocks` blocks at `bytes`, the first of them output block
  // `first_block`. A write past them goes to a block of its own and makes
  // overflowed() true.
  SliceWriter(uint8_t* bytes, uint32_t first_block, uint32_t blocks)
      : bytes_(bytes), first_block_(first_block), blocks_(blocks) {}

  void start_at(uint32_t block, uint16_t offset) {
    block_ = block;
    position_ = offset;
    buffer_ = bytes_ + size_t{block - first_block_} * kBlockSize;
  }

  uint32_t block() const { return block_; }
  uint16_t offset() const { return position_; }
  int16_t write_errors() const { return 0; }
  bool overflowed() const { return overflowed_; }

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
  uint8_t* reserve(uint16_t n) { return reserve(n, staging_); }
  uint8_t* reserve(uint16_t n, uint8_t* staging) {
    return fits(n) ? buffer_ + position_ : staging;
  }
  void commit(const uint8_t* bytes, uint16_t n) {
    if (fits(n)) {
      position_ = static_cast<uint16_t>(position_ + n);
    } else {
      write_bytes(bytes, n);
    }
  }
  void write_bytes(const uint8_t* source, uint16_t n) {
    while (n > 0) {
      if (position_ == kBlockSize) start_next_block();
      uint16_t chunk = static_cast<uint16_t>(kBlockSize - position_);
      if (chunk > n) chunk = n;
      std::memcpy(buffer_ + position_, source, chunk);
      position_ = static_cast<uint16_t>(position_ + chunk);
      source += chunk;
      n = static_cast<uint16_t>(n - chunk);
    }
  }
  uint8_t* window(uint16_t* n) {
    *n = static_cast<uint16_t>(kBlockSize - position_);
    return buffer_ + position_;
  }
  void advance(uint16_t n) { position_ = static_cast<uint16_t>(position_ + n); }

 private:
  bool fits(uint16_t n) const { return n <= kBlockSize - position_; }
  void start_next_block() {
    ++block_;
    position_ = 0;
    if (block_ - first_block_ < blocks_) {
      buffer_ = bytes_ + size_t{block_ - first_block_} * kBlockSize;
    } else {
      overflowed_ = true;
      buffer_ = spill_;
    }
  }

  uint8_t* bytes_;
  uint32_t first_block_;
  uint32_t blocks_;
  uint32_t block_ = 0;
  uint16_t position_ = 0;
  bool overflowed_ = false;
  uint8_t* buffer_ = nullptr;
  uint8_t staging_[kReserveBytes] = {};
  uint8_t spill_[kBlockSize] = {};
};

}  // namespace trimbook
