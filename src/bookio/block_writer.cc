#include "bookio/block_writer.h"

#include <algorithm>

#include "bookio/block_reader.h"

namespace trimbook {

namespace {

size_t write_call(void* context) {
  const auto* call = static_cast<const BlockWriter::WriteCall*>(context);
  return write_sink_blocks(call->sink, call->offset, call->data, call->count);
}

}  // namespace

BlockWriter::~BlockWriter() {
  if (sink_.handle == kNoFile) return;
  // What was finished reaches the file as it would have block by block; the
  // block being filled does not, as before.
  drain();
  release_behind();
  abandon_output_sink(&sink_);
}

void BlockWriter::begin_window(bool write_behind, ThreadStart start_thread,
                               IoThread* kept) {
  windowed_ = true;
  if (write_behind && sink_.handle != kNoFile) {
    behind_ = kept != nullptr ? kept : &own_behind_;
    write_behind_ = behind_->start(start_thread);
  }
}

void BlockWriter::release_behind() {
  if (behind_->outstanding()) behind_->wait();
  own_behind_.stop();
  behind_ = &own_behind_;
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
  if (block_ > last_block_) {
    // Nothing after it is finished before the next seek, so the queue's
    // numbering needs no restart.
    start_empty_block(block_ + 1);
    return true;
  }
  if (passed_failure_) {
    // The run as it would have gone has ended: nothing reaches the file.
    start_empty_block(block_ + 1);
    return true;
  }
  if (sink_.handle == kNoFile || !is_reachable_block(block_)) {
    // No write is tried; decided now, after what is queued before it.
    drain();
    any_failure_ = true;
    if (finish == Finish::kExplicit) return false;
    // The failed block is dropped; the count ends the run at the caller's
    // next check, and the following block starts all zeros like every other.
    count_failure();
    start_empty_block(block_ + 1);
    restart_numbering();
    return true;
  }
  // Bytes that were not put are zeros in the file: the rest of the block is
  // cleared only here, which leaves a full block untouched.
  std::memset(buffer_ + position_, 0, kBlockSize - position_);
  const uint64_t number = finished_;
  const uint16_t position = position_;
  slot_of(number) = Slot{finish, 0};
  ++finished_;
  start_empty_block(block_ + 1);
  buffer_ = data_of(finished_);
  const bool window_full = finished_ % window_blocks_ == 0;
  const uint64_t finishing = finish == Finish::kExplicit ? number : kNoBlock;
  bool written = true;
  if (windowed_ && !any_failure_ && !window_full) return true;
  if (windowed_ && write_behind_ && !any_failure_) {
    // The next window is the one going out behind: its result first.
    written = settle_behind(finishing);
    if (!any_failure_ && !passed_failure_) {
      behind_from_ = queued_;
      behind_to_ = finished_;
      behind_call_ = WriteCall{&sink_, offset_of(queued_), data_of(queued_),
                               static_cast<size_t>(finished_ - queued_)};
      behind_->post(write_call, &behind_call_);
      queued_ = finished_;
      return true;
    }
  }
  if (written) written = write_queued(finishing);
  if (!written) {
    // flush_block's failure leaves the block as it was.
    finished_ = number;
    queued_ = unchecked_ = number;
    buffer_ = data_of(number);
    block_ = block_ - 1;
    position_ = position;
    return false;
  }
  return true;
}

bool BlockWriter::settle_behind(uint64_t finishing) {
  if (!behind_->outstanding()) return true;
  const size_t done = behind_->wait();
  return settle(behind_from_, behind_to_, done, finishing);
}

bool BlockWriter::write_queued(uint64_t finishing) {
  if (!settle_behind(finishing)) return false;
  bool written = true;
  if (queued_ < finished_ && !passed_failure_) {
    const uint64_t from = queued_;
    const uint64_t to = finished_;
    queued_ = finished_;
    const size_t done = write_sink_blocks(
        &sink_, offset_of(from), data_of(from), static_cast<size_t>(to - from));
    written = settle(from, to, done, finishing);
  }
  queued_ = finished_;
  return written;
}

bool BlockWriter::settle(uint64_t from, uint64_t to, size_t done,
                         uint64_t finishing) {
  bool finishing_written = true;
  uint64_t end = to;
  for (uint64_t number = from + done; number < end; ++number) {
    if (!passed_failure_ &&
        write_sink_blocks(&sink_, offset_of(number), data_of(number), 1) == 1) {
      continue;
    }
    if (!any_failure_) {
      // From the first failure on, every block goes out by itself, the
      // queued ones after this window included.
      any_failure_ = true;
      end = std::max(end, finished_);
      queued_ = finished_;
    }
    if (passed_failure_) break;
    if (number == finishing) {
      finishing_written = false;
      break;
    }
    if (slot_of(number).finish == Finish::kExplicit) {
      // That flush_block would have failed, and its caller stopped there.
      passed_failure_ = true;
      break;
    }
    count_failure();
    const uint64_t checked_at = slot_of(number).checked_at;
    if (checked_at != 0) {
      // The caller's next check would have found the failure: the blocks
      // finished before that check are tried, none after.
      passed_failure_ = true;
      end = std::min(end, checked_at);
      for (++number; number < end; ++number) {
        if (write_sink_blocks(&sink_, offset_of(number), data_of(number), 1) ==
            1) {
          continue;
        }
        if (slot_of(number).finish == Finish::kExplicit) break;
        count_failure();
      }
      break;
    }
  }
  return finishing_written;
}

void BlockWriter::drain() {
  if (sink_.handle == kNoFile) return;
  write_queued(kNoBlock);
  unchecked_ = finished_;
}

OutputOpen BlockWriter::open(const char* path, const InputSource& input,
                             const SinkSettings& settings) {
  if (sink_.handle != kNoFile) close();
  OutputOpen opened = open_output_sink(path, input.handle, settings, &sink_);
  if (opened != OutputOpen::kOpened) return opened;
  write_errors_ = 0;
  const size_t window_blocks = window_capacity(source_size(input));
  if (!window_ || window_blocks > window_blocks_) {
    window_blocks_ = window_blocks;
    window_.reset(new uint8_t[ring_blocks() * kBlockSize]);
    slots_.reset(new Slot[ring_blocks()]);
  }
  finished_ = queued_ = unchecked_ = 0;
  buffer_ = data_of(0);
  windowed_ = false;
  write_behind_ = false;
  any_failure_ = false;
  passed_failure_ = false;
  last_block_ = UINT32_MAX;
  // The buffer is not cleared: a flush zero-pads what was not put.
  start_empty_block(1);
  restart_numbering();
  return opened;
}

bool BlockWriter::flush_block() { return finish_block(Finish::kExplicit); }

bool BlockWriter::seek_block(uint32_t block) {
  if (sink_.handle == kNoFile || !is_reachable_block(block)) return false;
  // The queue holds consecutive blocks only; and a pending block that
  // cannot be written would be lost without notice: the seek reports it so
  // the run does not end as if it were complete.
  drain();
  const bool windowed = windowed_;
  windowed_ = false;
  bool pending_written = position_ == 0 || finish_block(Finish::kExplicit);
  windowed_ = windowed;
  last_block_ = UINT32_MAX;
  start_empty_block(block);
  restart_numbering();
  return pending_written;
}

bool BlockWriter::close() {
  if (sink_.handle == kNoFile) return false;
  drain();
  release_behind();
  windowed_ = false;
  bool last_written = position_ == 0 || finish_block(Finish::kExplicit);
  if (!last_written) {
    abandon_output_sink(&sink_);
    return false;
  }
  return close_output_sink(&sink_);
}

}  // namespace trimbook
