// The writer of the output book file: bytes are collected one 2048-byte
// block at a time and reach the file only as whole, zero-padded blocks. A
// full block is written lazily, by the byte after it, an explicit flush, a
// seek or the close.
//
// A failed block write inside a write is counted (write_errors) and the run
// goes on to the caller's next check; the failed block is dropped and the
// next one starts all zeros.
//
// Within the rebuild pass (begin_window) finished blocks queue in a window
// of consecutive blocks and go out with one call when it is full, at a
// seek, at drain() and at the close. What the file and the caller see is
// what writing every block at once gives: a window that goes out short is
// written again block by block from its first block not written whole,
// failures counted in order, and every check of write_errors is noted
// against the blocks finished before it. When a queued block fails where
// the caller has already checked past it, the run as it would have gone
// ends at that check: the blocks finished up to it are tried as they would
// have been, nothing after them reaches the file, and passed_failure()
// tells the caller to report the write error it would have met there.
// After any failure every block goes out as soon as it is finished.
//
// With write-behind, a full window goes out on a thread of its own while
// the next one fills (two windows in turn); its result is taken, and any
// failure handled as above, before the next window is handed over and at
// every drain, so that nothing the caller sees depends on the thread.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>

#include "fileio/file_access.h"
#include "fileio/io_thread.h"
#include "format/book_format.h"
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
  // Blocks of a whole write window (1 MiB).
  static constexpr size_t kWindowBlocks = 512;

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
  // Until the next seek (or open), blocks past `last_block` are not
  // written: a row's blocks are its own, and a text that reads on past its
  // last block writes neither into the rows after it nor past the book's
  // end. Such a block is dropped as it is finished, which never fails.
  void end_at(uint32_t last_block) { last_block_ = last_block; }
  // Writes the whole buffer, zero-padded, and starts the next block. On
  // failure leaves buffer, position and block number unchanged. Inside a
  // window the block is queued and true returned; its failure shows at the
  // drain, as passed_failure().
  [[nodiscard]] bool flush_block();

  // One window's write, as the thread behind makes it.
  struct WriteCall {
    OutputSink* sink;
    int64_t offset;
    const uint8_t* data;
    size_t count;
  };

  // From here on finished blocks queue in windows (the rebuild pass); with
  // write_behind, full windows are written on a thread of their own, or,
  // where it cannot be started, by the caller as without write_behind.
  // With `kept`, the thread behind is the run's, left running at the close.
  void begin_window(bool write_behind = false,
                    ThreadStart start_thread = start_system_thread,
                    IoThread* kept = nullptr);
  // Writes every queued block now: called before anything that the user
  // sees (a message, a percentage) and before a handler's result is taken.
  void drain();
  // A queued block failed before a check that found no failure: the caller
  // has gone past the point where its run ends with a write error, and
  // nothing it did since reached the file.
  bool passed_failure() const { return passed_failure_; }

  uint32_t block() const { return block_; }
  uint16_t offset() const { return position_; }
  // The output file where blocks go to it as they are (no compression), for
  // writes at their own offsets; else kNoFile.
  int plain_handle() const {
    return sink_.form == OutputForm::kPlain ? sink_.handle : kNoFile;
  }
  // For the plain file: where the furthest block written ends, once
  // drained; positional writes past the writer are not counted.
  int64_t written_end() const { return sink_.written_end; }
  // A check point of the caller: noted against the blocks finished so far.
  int16_t write_errors() {
    note_check();
    return passed_failure_ && write_errors_ == 0 ? int16_t{1} : write_errors_;
  }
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
  // How a queued block was finished: by the write after it (a failure is
  // counted) or by flush_block (a failure is its result).
  enum class Finish : uint8_t { kLazy, kExplicit };
  struct Slot {
    Finish finish;
    // How many blocks were finished at the first check after this one was;
    // 0 while there was none.
    uint64_t checked_at;
  };
  static constexpr uint64_t kNoBlock = UINT64_MAX;

  // What a write does at position 2048 before it stores: writes the full
  // block, or counts the failure and drops it, and starts the next one.
  void start_next_block();
  void write_bytes_across(const uint8_t* source, uint16_t n);
  void start_empty_block(uint32_t block) {
    position_ = 0;
    block_ = block;
  }
  // Zero-pads the current block, queues it and starts the next one; then
  // writes what is queued if the window is full or windows are not in use.
  // false only for an explicit finish whose block could not be written
  // right now, with the block put back as it was.
  bool finish_block(Finish finish);
  // Takes the result of the window going out behind, if any, and settles
  // it. Then writes the queue [queued_, finished_) with one call and
  // settles that. `finishing` is the block that an explicit flush_block is
  // waiting for, or none; false when exactly that one failed.
  bool settle_behind(uint64_t finishing);
  bool write_queued(uint64_t finishing);
  // Blocks [from + done, to) did not go out with their window: each is
  // written alone, failures handled as the header says.
  bool settle(uint64_t from, uint64_t to, size_t done, uint64_t finishing);
  void note_check() {
    for (; unchecked_ < finished_; ++unchecked_) {
      slot_of(unchecked_).checked_at = finished_;
    }
  }
  // Blocks are numbered in the order they were finished (0 on); the ring
  // holds the last kRingBlocks of them.
  uint8_t* data_of(uint64_t number) {
    return window_.get() + (number % ring_blocks()) * kBlockSize;
  }
  Slot& slot_of(uint64_t number) { return slots_[number % ring_blocks()]; }
  // Two windows in turn: one filling, one going out behind it.
  size_t ring_blocks() const { return 2 * window_blocks_; }
  int64_t offset_of(uint64_t number) const {
    return block_offset(base_block_ +
                        static_cast<uint32_t>(number - base_number_));
  }
  // The current block is the next to be finished.
  void restart_numbering() {
    base_number_ = finished_;
    base_block_ = block_;
  }
  void count_failure() {
    if (write_errors_ < INT16_MAX) ++write_errors_;
  }

  OutputSink sink_;
  int16_t write_errors_ = 0;
  uint32_t block_ = 1;                // the block being filled
  uint32_t last_block_ = UINT32_MAX;  // blocks past it are dropped
  uint16_t position_ = 0;             // next byte in the buffer, 0 to 2048
  uint8_t* buffer_ = nullptr;         // the current block's place in the ring
  std::unique_ptr<uint8_t[]> window_;
  std::unique_ptr<Slot[]> slots_;
  // Blocks of a window: a trim writes no more blocks than its input holds,
  // so a small book takes small buffers.
  size_t window_blocks_ = 0;
  uint64_t finished_ = 0;   // blocks finished; the current block's number
  uint64_t queued_ = 0;     // first finished block neither written nor behind
  uint64_t unchecked_ = 0;  // first finished block without a check after it
  // The block of the file that a finished block goes to: numbers and
  // blocks advance together between seeks.
  uint64_t base_number_ = 0;
  uint32_t base_block_ = 1;
  bool windowed_ = false;
  bool any_failure_ = false;  // a block write failed: no more windows
  bool passed_failure_ = false;
  // The window going out behind: blocks [behind_from_, behind_to_).
  // Stops a thread behind of the writer's own; the run's waits for its
  // next file.
  void release_behind();
  IoThread own_behind_;
  IoThread* behind_ = &own_behind_;  // the writer's own, or the run's
  WriteCall behind_call_{};
  uint64_t behind_from_ = 0;
  uint64_t behind_to_ = 0;
  bool write_behind_ = false;
  uint8_t staging_[kReserveBytes] = {};
};

}  // namespace trimbook
