#include "bookio/block_writer.h"

namespace trimbook {

BlockWriter::~BlockWriter() { abandon_output_sink(&sink_); }

void BlockWriter::start_next_block() {
  if (!flush_block()) {
    // The failed block is dropped; the count ends the run at the caller's
    // next check, and the following block starts all zeros like every other.
    if (write_errors_ < INT16_MAX) ++write_errors_;
    position_ = 0;
    ++block_;
  }
}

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

OutputOpen BlockWriter::open(const char* path, const InputSource& input,
                             const SinkSettings& settings) {
  if (sink_.handle != kNoFile) close();
  OutputOpen opened = open_output_sink(path, input.handle, settings, &sink_);
  if (opened != OutputOpen::kOpened) return opened;
  write_errors_ = 0;
  // The buffer is not cleared: flush_block zero-pads what was not put.
  start_empty_block(1);
  return opened;
}

bool BlockWriter::flush_block() {
  if (sink_.handle == kNoFile || !is_reachable_block(block_)) return false;
  // Bytes that were not put are zeros in the file: the rest of the buffer
  // is cleared only here, which leaves a full block untouched.
  std::memset(buffer_ + position_, 0, kBlockSize - position_);
  if (!write_sink_blocks(&sink_, block_offset(block_), buffer_, 1)) {
    return false;
  }
  start_empty_block(block_ + 1);
  return true;
}

bool BlockWriter::seek_block(uint32_t block) {
  if (sink_.handle == kNoFile || !is_reachable_block(block)) return false;
  // A pending block that cannot be written would be lost without notice;
  // the seek reports it so the run does not end as if it were complete.
  bool pending_written = position_ == 0 || flush_block();
  start_empty_block(block);
  return pending_written;
}

bool BlockWriter::close() {
  if (sink_.handle == kNoFile) return false;
  bool last_written = position_ == 0 || flush_block();
  if (!last_written) {
    abandon_output_sink(&sink_);
    return false;
  }
  return close_output_sink(&sink_);
}

}  // namespace trimbook
