#include "bookio/block_writer.h"

#include "bookio/block_reader.h"
#include "bookio/file_access.h"

namespace trimbook {

namespace detail {

BlockWriter g_writer = {kNoFile, 0, {}, 1, 0};

void start_next_block() {
  BlockWriter& w = g_writer;
  if (flush_block() != 0) {
    // The failed block is dropped; the count ends the run at the caller's
    // next check, and the following block starts all zeros like every other.
    if (w.write_errors < INT16_MAX) ++w.write_errors;
    w.position = 0;
    ++w.block;
  }
}

void write_byte_at_block_end(uint8_t byte) {
  BlockWriter& w = g_writer;
  start_next_block();
  w.buffer[w.position++] = byte;
}

}  // namespace detail

using detail::g_writer;

namespace {

// The buffer is not cleared: flush_block zero-pads what was not put.
void start_empty_block(uint32_t block) {
  g_writer.position = 0;
  g_writer.block = block;
}

}  // namespace

int16_t open_output(const char* path) {
  if (g_writer.handle != kNoFile) close_output();
  int handle = kNoFile;
  switch (open_book_for_writing(path, input_handle(), &handle)) {
    case OutputOpen::kOpened:
      break;
    case OutputOpen::kSameAsInput:
      return kOutputIsInput;
    case OutputOpen::kFailed:
      return -1;
  }
  g_writer.handle = handle;
  g_writer.write_errors = 0;
  start_empty_block(1);
  return 0;
}

int16_t flush_block() {
  if (g_writer.handle == kNoFile || !is_reachable_block(g_writer.block)) {
    return -1;
  }
  // Bytes that were not put are zeros in the file: the rest of the buffer
  // is cleared only here, which leaves a full block untouched.
  std::memset(g_writer.buffer + g_writer.position, 0,
              kBlockSize - g_writer.position);
  if (!write_block_at(g_writer.handle, block_offset(g_writer.block),
                      g_writer.buffer)) {
    return -1;
  }
  start_empty_block(g_writer.block + 1);
  return 0;
}

int16_t seek_output_block(uint32_t block) {
  if (g_writer.handle == kNoFile || !is_reachable_block(block)) return -1;
  // A pending block that cannot be written would be lost without notice;
  // the seek reports it so the run does not end as if it were complete.
  bool pending_written = g_writer.position == 0 || flush_block() == 0;
  start_empty_block(block);
  return pending_written ? 0 : -1;
}

int16_t close_output() {
  if (g_writer.handle == kNoFile) return -1;
  bool last_written = g_writer.position == 0 || flush_block() == 0;
  bool closed = close_book(g_writer.handle);
  g_writer.handle = kNoFile;
  return last_written && closed ? 0 : -1;
}

void reset_writer() {
  if (g_writer.handle != kNoFile) {
    close_book(g_writer.handle);
  }
  g_writer = BlockWriter{kNoFile, 0, {}, 1, 0};
}

}  // namespace trimbook
