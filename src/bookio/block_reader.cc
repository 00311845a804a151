#include "bookio/block_reader.h"

#include <algorithm>
#include <utility>

namespace trimbook {

bool BlockReader::load_at_block_end() {
  if (!load_next_block()) {
    read_failed_ = true;
    return false;
  }
  return true;
}

uint8_t BlockReader::read_byte_at_block_end() {
  if (position_ == kBlockSize && !load_at_block_end()) return 0;
  return buffer_[position_++];
}

uint8_t* BlockReader::read_bytes(uint8_t* destination, uint16_t n) {
  uint8_t* out = destination;
  while (n > 0) {
    if (position_ == kBlockSize) {
      if (read_failed_) {
        // After an earlier failure: the byte that read_byte gives, then
        // zeros, as for a load that fails now.
        *out++ = read_byte_at_block_end();
        --n;
        std::memset(out, 0, n);
        break;
      }
      if (!load_at_block_end()) {
        std::memset(out, 0, n);
        break;
      }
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

namespace {

size_t read_call(void* context) {
  const auto* call = static_cast<const BlockReader::ReadCall*>(context);
  return read_source_blocks(call->source, call->offset, call->dest, call->count,
                            call->pool);
}

// A window after a seek is small, so that looking at a few blocks here and
// there reads little; each window that goes on from the one before is twice
// as long, up to the windows' capacity. A window never reaches past the last
// reachable block.
constexpr size_t kFirstWindowBlocks = 16;

size_t window_for(uint32_t block, size_t blocks, size_t capacity) {
  if (blocks > capacity) blocks = capacity;
  const size_t reachable = kLastReachableBlock - block + 1;
  return blocks > reachable ? reachable : blocks;
}

}  // namespace

size_t window_capacity(int64_t file_bytes, size_t most) {
  // A size the system cannot tell (a block device) gets whole windows.
  if (file_bytes <= 0) return most;
  const uint64_t blocks =
      (static_cast<uint64_t>(file_bytes) + kBlockSize - 1) / kBlockSize;
  return static_cast<size_t>(
      std::clamp<uint64_t>(blocks, kFirstWindowBlocks, most));
}

size_t window_capacity(int64_t file_bytes) {
  return window_capacity(file_bytes, BlockReader::kWindowBlocks);
}

void BlockReader::begin_read_ahead(unsigned threads, ThreadStart start_thread,
                                   RunThreads* kept) {
  if (source_.handle == kNoFile) return;
  RunThreads& in_use = kept != nullptr ? *kept : own_threads_;
  ahead_ = &in_use.read_ahead;
  decoders_ = &in_use.decoders;
  ahead_->start(start_thread);
  // A pool of the run keeps the threads an earlier file started, unless
  // this file wants more (an EPWING text after an ebzip one).
  if (source_.kind != InputKind::kPlain &&
      decoders_->workers() < std::min(threads, kMaxPoolThreads)) {
    decoders_->start(threads, start_thread);
  }
  read_ahead_ = true;
}

void BlockReader::read_next_window_ahead() {
  // Without the thread ahead each window is read where it is needed.
  if (!read_ahead_ || !ahead_->running() || window_blocks_ != window_want_) {
    return;
  }
  const uint32_t next = window_first_ + static_cast<uint32_t>(window_blocks_);
  if (!is_reachable_block(next)) return;
  ahead_first_ = next;
  ahead_call_ =
      ReadCall{&source_, block_offset(next), other_window_,
               window_for(next, 2 * window_want_, window_limit_), pool()};
  ahead_->post(read_call, &ahead_call_);
}

bool BlockReader::take_block(uint32_t block) {
  if (window_blocks_ > 0 && block >= window_first_ &&
      block - window_first_ < window_blocks_) {
    buffer_ = window_ + size_t{block - window_first_} * kBlockSize;
    return true;
  }
  if (ahead_->outstanding()) {
    // The source is read by one thread at a time.
    const size_t got = ahead_->wait();
    if (block == ahead_first_ && got == ahead_call_.count) {
      std::swap(window_, other_window_);
      window_first_ = block;
      window_blocks_ = got;
      window_want_ = got;
      buffer_ = window_;
      read_next_window_ahead();
      return true;
    }
  }
  const bool goes_on =
      window_blocks_ > 0 && block == window_first_ + window_blocks_;
  const size_t want = window_for(
      block, goes_on ? 2 * window_want_ : kFirstWindowBlocks, window_limit_);
  size_t got =
      read_source_blocks(&source_, block_offset(block), window_, want, pool());
  if (got == 0) {
    // Whatever kept the window from starting, the block alone decides.
    if (!read_source_block(&source_, block_offset(block), window_)) {
      window_blocks_ = 0;
      return false;
    }
    got = 1;
  }
  window_first_ = block;
  window_blocks_ = got;
  window_want_ = want;
  buffer_ = window_;
  read_next_window_ahead();
  return true;
}

bool BlockReader::load_next_block() {
  if (source_.handle == kNoFile || stop_requested(stop_)) return false;
  const uint32_t next = block_ + 1;
  // A block past the reachable range is no part of a book; refusing it here
  // also keeps the offset arithmetic inside 32-bit file offsets.
  if (!is_reachable_block(next) || !take_block(next)) {
    buffer_valid_ = false;
    return false;
  }
  buffer_valid_ = true;
  block_ = next;
  position_ = 0;
  return true;
}

bool BlockReader::open(const char* path, InputKind kind) {
  if (source_.handle != kNoFile) close();
  if (!open_input_source(path, kind, &source_)) return false;
  window_limit_ = window_capacity(
      source_size(source_),
      source_.kind == InputKind::kEbzip ? kEbzipWindowBlocks : kWindowBlocks);
  const size_t capacity = window_limit_;
  if (!windows_ || capacity > capacity_) {
    capacity_ = capacity;
    windows_.reset(new uint8_t[2 * capacity_ * kBlockSize]);
    window_ = windows_.get();
    other_window_ = window_ + capacity_ * kBlockSize;
  }
  window_blocks_ = 0;
  block_ = 0;
  position_ = 0;
  read_failed_ = false;
  buffer_valid_ = false;
  return load_next_block();
}

bool BlockReader::close() {
  if (source_.handle == kNoFile) return false;
  // The run's threads wait for its next file; the reader's own end here.
  if (ahead_->outstanding()) ahead_->wait();
  own_threads_.read_ahead.stop();
  own_threads_.decoders.stop();
  ahead_ = &own_threads_.read_ahead;
  decoders_ = &own_threads_.decoders;
  read_ahead_ = false;
  window_blocks_ = 0;
  buffer_valid_ = false;
  return close_input_source(&source_);
}

bool BlockReader::seek_block(uint32_t block) {
  if (source_.handle == kNoFile || !is_reachable_block(block) ||
      stop_requested(stop_)) {
    return false;
  }
  if (block == block_ && buffer_valid_) {
    position_ = 0;
    read_failed_ = false;
    return true;
  }
  if (!take_block(block)) {
    buffer_valid_ = false;
    return false;
  }
  buffer_valid_ = true;
  block_ = block;
  position_ = 0;
  read_failed_ = false;
  return true;
}

bool BlockReader::verify_whole_input() {
  // The check reads the source too, which one thread reads at a time.
  if (ahead_->outstanding()) ahead_->wait();
  return verify_input_source(&source_, pool());
}

int64_t BlockReader::bytes_remaining() const {
  if (source_.handle == kNoFile) return 0;
  int64_t next = block_offset(block_) + position_;
  int64_t size = source_size(source_);
  return size > next ? size - next : 0;
}

}  // namespace trimbook
