#include "bookio/block_reader.h"

#include "bookio/file_access.h"

namespace trimbook {

namespace detail {

BlockReader g_reader;

bool load_at_block_end() {
  if (load_next_block() != 0) {
    g_reader.read_failed = true;
    return false;
  }
  return true;
}

uint8_t read_byte_at_block_end() {
  BlockReader& r = g_reader;
  if (r.position == kBlockSize && !load_at_block_end()) return 0;
  return r.buffer[r.position++];
}

}  // namespace detail

using detail::g_reader;

int16_t load_next_block() {
  if (g_reader.source.handle == kNoFile) return -1;
  uint32_t next = g_reader.block + 1;
  // A block past the reachable range is no part of a book; refusing it here
  // also keeps the offset arithmetic inside 32-bit file offsets.
  if (!is_reachable_block(next) ||
      !read_source_block(&g_reader.source, block_offset(next),
                         g_reader.buffer)) {
    g_reader.buffer_valid = false;
    return -1;
  }
  g_reader.buffer_valid = true;
  g_reader.block = next;
  g_reader.position = 0;
  return 0;
}

int16_t open_input(const char* path, InputKind kind) {
  if (g_reader.source.handle != kNoFile) close_input();
  if (!open_input_source(path, kind, &g_reader.source)) return -1;
  g_reader.block = 0;
  g_reader.position = 0;
  g_reader.read_failed = false;
  g_reader.buffer_valid = false;
  return load_next_block();
}

int16_t close_input() {
  if (g_reader.source.handle == kNoFile) return -1;
  return close_input_source(&g_reader.source) ? 0 : -1;
}

int16_t seek_block(uint32_t block) {
  if (g_reader.source.handle == kNoFile || !is_reachable_block(block)) {
    return -1;
  }
  if (block == g_reader.block && g_reader.buffer_valid) {
    g_reader.position = 0;
    g_reader.read_failed = false;
    return 0;
  }
  if (!read_source_block(&g_reader.source, block_offset(block),
                         g_reader.buffer)) {
    g_reader.buffer_valid = false;
    return -1;
  }
  g_reader.buffer_valid = true;
  g_reader.block = block;
  g_reader.position = 0;
  g_reader.read_failed = false;
  return 0;
}

int input_handle() { return g_reader.source.handle; }

int64_t input_bytes_remaining() {
  if (g_reader.source.handle == kNoFile) return 0;
  int64_t next = block_offset(g_reader.block) + g_reader.position;
  int64_t size = source_size(g_reader.source);
  return size > next ? size - next : 0;
}

void reset_reader() {
  if (g_reader.source.handle != kNoFile) close_input();
  g_reader = BlockReader{};
}

}  // namespace trimbook
