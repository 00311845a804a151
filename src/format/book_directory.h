// The book's directory as the program holds it: the book management
// information of block 1 (the BookDirectory) and the multi-search tables
// that entries with ID 0xFF point to, with the sizes of their records on
// disk. Only the counts, IDs, start blocks, block counts and value24 are
// interpreted; every other byte is carried raw and written back unchanged.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace trimbook {

inline constexpr uint8_t kMultiSearchId = 0xFF;
// 32 + 16 x N bytes must fit the directory block.
inline constexpr uint16_t kMaxWrittenEntries = 126;

struct MultiSearchItem {  // 16 bytes on disk
  uint8_t component_id = 0;
  uint8_t carried_1 = 0;
  uint32_t start_block = 0;
  uint32_t block_count = 0;
  std::array<uint8_t, 6> carried_10 = {};
};

struct MultiSearchGroup {  // 32 + 16 x items bytes on disk
  uint8_t carried_1 = 0;
  std::array<uint8_t, 30> carried_2 = {};
  std::vector<MultiSearchItem> items;  // at most 255, a one-byte count
};

struct MultiSearchTable {  // 16 bytes, then the groups
  std::array<uint8_t, 14> carried_2 = {};
  std::vector<MultiSearchGroup> groups;  // at most 65535, a two-byte count
};

struct ComponentEntry {  // 16 bytes on disk
  uint8_t component_id = 0;
  uint8_t carried_1 = 0;
  uint32_t start_block = 0;
  uint32_t block_count = 0;
  uint8_t carried_10 = 0;
  uint32_t value24 = 0;  // three bytes on disk
  std::array<uint8_t, 2> carried_14 = {};
  std::optional<MultiSearchTable> multi_search;  // only for ID 0xFF
};

struct BookDirectory {
  std::array<uint8_t, 2> carried_2 = {};
  uint8_t carried_4 = 0;
  std::array<uint8_t, 11> carried_5 = {};
  std::vector<ComponentEntry> entries;  // at most 65535, a two-byte count
  // The 16-byte record after the last entry (1, 3, 1, 1 and 10 bytes).
  std::array<uint8_t, 16> trailing = {};
};

inline constexpr size_t kDirectoryHeaderBytes = 16;
inline constexpr size_t kEntryBytes = 16;
inline constexpr size_t kTableHeaderBytes = 16;
inline constexpr size_t kGroupHeaderBytes = 32;
inline constexpr size_t kItemBytes = 16;
static_assert(1 + 1 + 4 + 4 + 1 + 3 + 2 == kEntryBytes);
static_assert(1 + 1 + 4 + 4 + 6 == kItemBytes);
static_assert(1 + 1 + 30 == kGroupHeaderBytes);
static_assert(2 + 14 == kTableHeaderBytes);
static_assert(2 + 2 + 1 + 11 == kDirectoryHeaderBytes);

// The size of a table as written: 16 bytes plus 32 + 16 K for each group.
inline size_t multi_search_table_bytes(const MultiSearchTable& table) {
  size_t bytes = kTableHeaderBytes;
  for (const MultiSearchGroup& group : table.groups) {
    bytes += kGroupHeaderBytes + kItemBytes * group.items.size();
  }
  return bytes;
}

}  // namespace trimbook
