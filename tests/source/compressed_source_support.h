// Shared by the tests of the compressed block sources (ebzip, EPWING): the
// compressed file held in memory, and the checks of reading a good file
// back and of a damaged one failing only where the damage is.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fileio/worker_pool.h"
#include "format/book_format.h"

namespace compressed_source_test {

inline constexpr size_t kBlockSize = trimbook::kBlockSize;

// A compressed file in memory, read through the sources' ReadAt.
struct Memory {
  std::vector<uint8_t> bytes;
};

inline bool read_memory(const void* context, uint64_t offset, uint8_t* dest,
                        size_t n) {
  const auto* memory = static_cast<const Memory*>(context);
  if (offset > memory->bytes.size() || memory->bytes.size() - offset < n) {
    return false;
  }
  std::memcpy(dest, memory->bytes.data() + offset, n);
  return true;
}

// A source's read_block: the block at a byte offset of the plain file.
template <typename Reader>
using ReadBlock = bool (*)(Reader* reader, uint64_t offset, uint8_t* dest);

// Every block of the plain file read back from the last to the first, so
// that every slice or index group is loaded again after another one; no
// block at the end of the file and none off a block boundary.
template <typename Reader>
void expect_every_block_backwards(Reader* reader, ReadBlock<Reader> read_block,
                                  const std::vector<uint8_t>& original) {
  uint8_t block[kBlockSize];
  const size_t blocks = original.size() / kBlockSize;
  for (size_t b = blocks; b-- > 0;) {
    ASSERT_TRUE(read_block(reader, b * kBlockSize, block)) << b;
    EXPECT_EQ(0,
              std::memcmp(block, original.data() + b * kBlockSize, kBlockSize))
        << "block " << b;
  }
  EXPECT_FALSE(read_block(reader, blocks * kBlockSize, block));
  EXPECT_FALSE(read_block(reader, 100, block));
}

// The damaged block fails, and every block before `unaffected` (the first
// block of the slice or group the damage is in) still reads as it was.
template <typename Reader>
void expect_damage_confined(Reader* reader, ReadBlock<Reader> read_block,
                            const std::vector<uint8_t>& original,
                            size_t failing, size_t unaffected) {
  uint8_t block[kBlockSize];
  EXPECT_FALSE(read_block(reader, failing * kBlockSize, block));
  for (size_t b = 0; b < unaffected; ++b) {
    ASSERT_TRUE(read_block(reader, b * kBlockSize, block)) << b;
    EXPECT_EQ(0,
              std::memcmp(block, original.data() + b * kBlockSize, kBlockSize));
  }
}

// A source's read_blocks: up to `count` blocks at once, by a pool's workers.
template <typename Reader>
using ReadBlocks = size_t (*)(Reader* reader, uint64_t offset, uint8_t* dest,
                              size_t count, trimbook::WorkerPool& pool);

// The window of `count` blocks from block `first`, read by the pool from
// `windowed`, holds exactly the blocks that read_block gives one after
// another from `alone`, up to the same failing one.
template <typename Reader>
void expect_window_as_blocks_alone(Reader* windowed, Reader* alone,
                                   ReadBlock<Reader> read_block,
                                   ReadBlocks<Reader> read_blocks,
                                   trimbook::WorkerPool& pool, size_t first,
                                   size_t count) {
  std::vector<uint8_t> expected;
  uint8_t block[kBlockSize];
  for (size_t b = first; b < first + count; ++b) {
    if (!read_block(alone, b * kBlockSize, block)) break;
    expected.insert(expected.end(), block, block + kBlockSize);
  }
  std::vector<uint8_t> window(count * kBlockSize, 0xEE);
  const size_t got =
      read_blocks(windowed, first * kBlockSize, window.data(), count, pool);
  ASSERT_EQ(got * kBlockSize, expected.size())
      << pool.workers() << " threads, from " << first << ", " << count;
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), window.begin()));
}

// Test names of a table of damage cases: the case's name.
template <typename Case>
std::string case_name(const testing::TestParamInfo<Case>& case_info) {
  return case_info.param.name;
}

}  // namespace compressed_source_test
