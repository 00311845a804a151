#include "bookio/block_writer.h"

namespace trimbook {

namespace {

// A slot number that no explicit flush is waiting for.
constexpr size_t kNoSlot = SIZE_MAX;

}  // namespace

BlockWriter::~BlockWriter() {
  if (handle_ == kNoFile) return;
  // What was finished reaches the file as it would have block by block; the
  // block being filled does not, as before.
  drain();
  close_book(handle_);
}

void BlockWriter::start_next_block() { finish_block(Finish::kLazy); }

void BlockWriter::write_bytes_across(const uint8_t* source, uint16_t n) {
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

bool BlockWriter::finish_block(Finish finish) {
  if (passed_failure_) {
    // The run as it would have gone has ended: nothing reaches the file.
    start_empty_block(block_ + 1);
    return true;
  }
  if (handle_ == kNoFile || !is_reachable_block(block_)) {
    // No write is tried; decided now, after what is queued before it.
    drain();
    any_failure_ = true;
    if (finish == Finish::kExplicit) return false;
    // The failed block is dropped; the count ends the run at the caller's
    // next check, and the following block starts all zeros like every other.
    count_failure();
    start_empty_block(block_ + 1);
    return true;
  }
  // Bytes that were not put are zeros in the file: the rest of the block is
  // cleared only here, which leaves a full block untouched.
  std::memset(buffer_ + position_, 0, kBlockSize - position_);
  if (current_ == first_) first_block_ = block_;
  const size_t finished = current_;
  const uint16_t position = position_;
  slots_[finished] = Slot{finish, 0};
  start_empty_block(block_ + 1);
  use_slot(finished + 1);
  if (windowed_ && !any_failure_ && current_ < kWindowBlocks) return true;
  if (!write_queued(finish == Finish::kExplicit ? finished : kNoSlot)) {
    // flush_block's failure leaves the block as it was.
    use_slot(finished);
    first_ = unchecked_ = finished;
    block_ = block_ - 1;
    position_ = position;
    return false;
  }
  if (current_ == kWindowBlocks) {
    use_slot(0);
    first_ = unchecked_ = 0;
  }
  return true;
}

bool BlockWriter::write_queued(size_t finishing) {
  const size_t count = current_ - first_;
  bool finishing_written = true;
  if (count > 0 && !passed_failure_) {
    const uint8_t* data = window_.get() + first_ * kBlockSize;
    size_t end = current_;
    size_t slot = first_ + write_blocks_at(handle_, block_offset(first_block_),
                                           data, count);
    for (; slot < end; ++slot) {
      const uint32_t block =
          first_block_ + static_cast<uint32_t>(slot - first_);
      if (write_blocks_at(handle_, block_offset(block),
                          window_.get() + slot * kBlockSize, 1) == 1) {
        continue;
      }
      // From the first failure on, every block goes out by itself.
      any_failure_ = true;
      if (slot == finishing) {
        finishing_written = false;
        break;
      }
      if (slots_[slot].finish == Finish::kExplicit) {
        // That flush_block would have failed, and its caller stopped there.
        passed_failure_ = true;
        break;
      }
      count_failure();
      const size_t checked_at = slots_[slot].checked_at;
      if (checked_at != 0 && !passed_failure_) {
        // The caller's next check would have found the failure: the blocks
        // finished before that check are tried, none after.
        passed_failure_ = true;
        if (checked_at < end) end = checked_at;
      }
    }
  }
  first_ = unchecked_ = current_;
  return finishing_written;
}

void BlockWriter::drain() {
  if (handle_ == kNoFile) return;
  write_queued(kNoSlot);
}

OutputOpen BlockWriter::open(const char* path, const InputSource& input) {
  if (handle_ != kNoFile) close();
  int handle = kNoFile;
  OutputOpen opened = open_book_for_writing(path, input.handle, &handle);
  if (opened != OutputOpen::kOpened) return opened;
  handle_ = handle;
  write_errors_ = 0;
  if (!window_) {
    window_.reset(new uint8_t[kWindowBlocks * kBlockSize]);
    slots_.reset(new Slot[kWindowBlocks]);
  }
  use_slot(0);
  first_ = unchecked_ = 0;
  windowed_ = false;
  any_failure_ = false;
  passed_failure_ = false;
  // The buffer is not cleared: a flush zero-pads what was not put.
  start_empty_block(1);
  return opened;
}

bool BlockWriter::flush_block() { return finish_block(Finish::kExplicit); }

bool BlockWriter::seek_block(uint32_t block) {
  if (handle_ == kNoFile || !is_reachable_block(block)) return false;
  // The queue holds consecutive blocks only; and a pending block that
  // cannot be written would be lost without notice: the seek reports it so
  // the run does not end as if it were complete.
  drain();
  const bool windowed = windowed_;
  windowed_ = false;
  bool pending_written = position_ == 0 || finish_block(Finish::kExplicit);
  windowed_ = windowed;
  start_empty_block(block);
  return pending_written;
}

bool BlockWriter::close() {
  if (handle_ == kNoFile) return false;
  drain();
  windowed_ = false;
  bool last_written = position_ == 0 || finish_block(Finish::kExplicit);
  bool closed = close_book(handle_);
  handle_ = kNoFile;
  return last_written && closed;
}

}  // namespace trimbook
