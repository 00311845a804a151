// The reader of the input book file: sequential byte access to one whole
// 2048-byte block at a time. The next block is taken only when its first
// byte is asked for, so right after the last byte of block b the reader
// stands at (b, 2048). Blocks come from the input source (input_source.h),
// a plain book file or an ebzip-compressed one, a window of consecutive
// blocks at a time: the block asked for and those after it, with one read
// where the form allows. A block that a window did not receive whole is
// read alone when it is asked for, so a failure comes at the same block and
// in the same call as if every block were read by itself. With read-ahead,
// the window after a full one is read on a thread of its own into a second
// window while the first is scanned; it is taken only when its first block
// is asked for, and a read-ahead that did not fill its window is read again
// as without the thread.
//
// A load that fails inside a read (the file ends, or a read error) sets a
// sticky read error: the read then gives 0 bytes without moving, and never
// reads outside the buffer. Callers turn the error into a result at their
// next check. A successful seek_block clears it.
//
// Once a stop is requested (stop_request.h), every load and seek fails
// without reading: the caller's next check ends the component.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>

#include "fileio/io_thread.h"
#include "fileio/run_threads.h"
#include "fileio/worker_pool.h"
#include "format/book_format.h"
#include "format/stop_request.h"
#include "source/input_source.h"

namespace trimbook {

// Blocks of a window for a book file of this many bytes: no more than it
// holds (a small book takes small buffers), from 16 to most.
size_t window_capacity(int64_t file_bytes, size_t most);
size_t window_capacity(int64_t file_bytes);

// The most threads that inflate the windows of an ebzip input, the thread
// ahead among them. Inflating is a small part of a run beside the text scan
// or the compressing of an ebzip output: measured on a 256 MiB book, more
// threads took more CPU time and switches and no less time. The EPWING
// forms, far slower to decode, take every thread the run has.
inline constexpr unsigned kEbzipDecodingThreads = 4;

class BlockReader {
 public:
  // The most bytes one view() gives.
  static constexpr uint16_t kViewBytes = 32;
  // Blocks of a whole read window: 1 MiB, where the per-call cost of the system
  // is small beside the copy and the window still sits in the caches.
  static constexpr size_t kWindowBlocks = 512;
  // Blocks of a whole window of an ebzip input: 4 MiB, 64 slices at level
  // 5, so that the decoding threads share more slices a window and the scan
  // waits less often for the window ahead. Measured on a 256 MiB book at
  // level 5 (-l5, medians of 13): 1 MiB windows took 0.236 s, 2 MiB 0.223 s,
  // 4 MiB 0.223 s, 8 MiB 0.224 s.
  static constexpr size_t kEbzipWindowBlocks = 2048;

  BlockReader() = default;
  ~BlockReader() { close(); }
  BlockReader(const BlockReader&) = delete;
  BlockReader& operator=(const BlockReader&) = delete;

  // Opens the input and loads block 1 (position 0). false when the file
  // cannot be opened or block 1 cannot be read whole. An open input is
  // closed first. With kEbzip the blocks are those of the file the
  // compressed one was made from; a block that cannot be inflated whole is
  // a failed read.
  [[nodiscard]] bool open(const char* path, InputKind kind = InputKind::kPlain);
  // false when no file is open or the system refuses the close.
  bool close();
  // Positions at byte 0 of block b (1 to 1,048,576). A seek to the block
  // that the buffer validly holds only rewinds. false on a bad number or
  // when the block cannot be read whole.
  [[nodiscard]] bool seek_block(uint32_t block);
  // Reads the block after the buffered one. On failure (end of file, read
  // error) the block number and position stay as they were.
  [[nodiscard]] bool load_next_block();

  // Loads and seeks fail from the moment `request` is set (nullptr: never).
  void stop_on(const StopRequest* request) { stop_ = request; }
  // From here on the window after a full one is read ahead on a thread of
  // its own (until close); a compressed input's slices or pages are decoded by
  // `threads` threads (the thread ahead among them). Threads that cannot be
  // started are done without: the reads are the same. With `kept`, the
  // threads are the run's, started only where they are not running yet and
  // left running at the close for the next file.
  void begin_read_ahead(unsigned threads = 1,
                        ThreadStart start_thread = start_system_thread,
                        RunThreads* kept = nullptr);

  // One window's read, as the thread ahead makes it.
  struct ReadCall {
    InputSource* source;
    int64_t offset;
    uint8_t* dest;
    size_t count;
    WorkerPool* pool;
  };

  const InputSource& source() const { return source_; }
  // The whole input checked against its own checksum, where its form has
  // one (ebzip); false also when no file is open.
  [[nodiscard]] bool verify_whole_input();
  // Bytes of the input from the next byte to the end of the file.
  int64_t bytes_remaining() const;

  uint32_t block() const { return block_; }
  uint16_t offset() const { return position_; }
  bool read_failed() const { return read_failed_; }

  uint8_t read_byte() {
    if (position_ < kBlockSize) return buffer_[position_++];
    return read_byte_at_block_end();
  }

  uint16_t read_u16() {
    if (position_ <= kBlockSize - 2) {
      uint16_t value = get_u16(buffer_ + position_);
      position_ = static_cast<uint16_t>(position_ + 2);
      return value;
    }
    uint16_t high = read_byte();
    return static_cast<uint16_t>((high << 8) | read_byte());
  }

  uint32_t read_u32() { return get_u32(view(4)); }

  // Reads n bytes (at most kViewBytes) of packed BCD; kInvalidBcd when a
  // digit is above 9. Exactly n bytes are consumed either way.
  uint32_t read_bcd(uint16_t n) { return decode_bcd(view(n), n); }

  // The next n bytes (at most kViewBytes), consumed just as n read_byte
  // calls would consume them: a pointer into the block when they lie in it,
  // else into a staging copy made with the same loads (zeros from a failed
  // load on). Valid until the next read.
  const uint8_t* view(uint16_t n) {
    if (n <= kBlockSize - position_) {
      const uint8_t* bytes = buffer_ + position_;
      position_ = static_cast<uint16_t>(position_ + n);
      return bytes;
    }
    return read_bytes(staging_, n);
  }

  // n bytes into consecutive destination bytes, crossing blocks as
  // read_byte does: a whole block is one copy. Returns the destination.
  uint8_t* read_bytes(uint8_t* destination, uint16_t n);
  // The next 2048 bytes, consumed as read_bytes(staging, 2048) consumes
  // them, but where they are one whole block, the block itself in the window
  // and no copy; else staging, which holds 2048 bytes, filled as read_bytes
  // fills it. Valid until the next read.
  const uint8_t* read_whole_block(uint8_t* staging) {
    if (position_ == kBlockSize && !read_failed_ && !load_at_block_end()) {
      std::memset(staging, 0, kBlockSize);
      return staging;
    }
    if (position_ == 0) {
      position_ = kBlockSize;
      return buffer_;
    }
    return read_bytes(staging, kBlockSize);
  }

  // The rest of the buffered block from the next byte on, for scanning in
  // place: *n bytes at the address returned, none at the block end (nothing
  // is loaded here). skip(k), k at most *n, then moves past k of them just
  // as k calls of read_byte would.
  const uint8_t* window(uint16_t* n) const {
    *n = static_cast<uint16_t>(kBlockSize - position_);
    return buffer_ + position_;
  }
  void skip(uint16_t n) { position_ = static_cast<uint16_t>(position_ + n); }

 private:
  uint8_t read_byte_at_block_end();
  // The load that a read makes at position 2048: false, with the sticky
  // read error set, when it fails.
  bool load_at_block_end();
  // Points the buffer at block b, from the window or from a new window
  // that starts at b. false when b cannot be read whole; the window is then
  // empty.
  bool take_block(uint32_t block);
  // The pool that decodes the windows of a compressed input, once reading
  // ahead.
  WorkerPool* pool() { return read_ahead_ ? decoders_ : nullptr; }
  // After a full window: reads the next one ahead, into the other window.
  void read_next_window_ahead();

  InputSource source_;
  const StopRequest* stop_ = nullptr;
  uint32_t block_ = 0;     // the block the buffer holds
  uint16_t position_ = 0;  // next byte in the buffer, 0 to 2048
  bool buffer_valid_ =
      false;                  // false after a load that may have overwritten it
  bool read_failed_ = false;  // sticky: a load inside a read failed
  const uint8_t* buffer_ = nullptr;     // block_ inside the window
  std::unique_ptr<uint8_t[]> windows_;  // two windows
  size_t capacity_ = 0;                 // blocks of each
  size_t window_limit_ = 0;             // blocks a window of this file holds
  uint8_t* window_ = nullptr;           // the one the buffer lies in
  uint8_t* other_window_ = nullptr;     // the one read ahead into
  uint32_t window_first_ = 0;           // the block at the start of the window
  size_t window_blocks_ = 0;            // blocks of the window received whole
  size_t window_want_ = 0;              // blocks the window was to receive
  // The threads in use: the reader's own, or those of the run.
  RunThreads own_threads_;
  IoThread* ahead_ = &own_threads_.read_ahead;
  WorkerPool* decoders_ = &own_threads_.decoders;
  ReadCall ahead_call_{};
  uint32_t ahead_first_ = 0;  // the first block read ahead
  bool read_ahead_ = false;
  uint8_t staging_[kViewBytes] = {};
};

}  // namespace trimbook
