// The book management information in block 1 (the BookDirectory) and the
// multi-search tables that entries with ID 0xFF point to. Only the counts,
// IDs, start blocks, block counts and value24 are interpreted; every other
// byte is carried raw and written back unchanged.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace trimbook {

inline constexpr uint8_t kMultiSearchId = 0xFF;
// 32 + 16 x N bytes must fit the directory block.
inline constexpr uint16_t kMaxWrittenEntries = 126;

struct MultiSearchItem {  // 16 bytes on disk
  uint8_t component_id;
  uint8_t carried_1;
  uint32_t start_block;
  uint32_t block_count;
  std::array<uint8_t, 6> carried_10;
};

struct MultiSearchGroup {  // 32 + 16 x item_count bytes on disk
  uint8_t item_count;
  uint8_t carried_1;
  std::array<uint8_t, 30> carried_2;
  MultiSearchItem* items;
};

struct MultiSearchTable {  // 16 bytes, then the groups
  uint16_t group_count;
  std::array<uint8_t, 14> carried_2;
  MultiSearchGroup* groups;
};

struct ComponentEntry {  // 16 bytes on disk
  uint8_t component_id;
  uint8_t carried_1;
  uint32_t start_block;
  uint32_t block_count;
  uint8_t carried_10;
  uint32_t value24;  // three bytes on disk
  std::array<uint8_t, 2> carried_14;
  MultiSearchTable* multi_search;  // only for ID 0xFF
};

struct BookDirectory {
  uint16_t component_count;
  std::array<uint8_t, 2> carried_2;
  uint8_t carried_4;
  std::array<uint8_t, 11> carried_5;
  ComponentEntry* entries;
  // The 16-byte record after the last entry (1, 3, 1, 1 and 10 bytes).
  std::array<uint8_t, 16> trailing;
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

// Reads the directory at block d and every multi-search table it names,
// through the block reader. None (nullptr) when a block cannot be reached or
// read, when the file ends inside a record, or when memory runs out. Counts
// are never trusted beyond the bytes the file really holds.
BookDirectory* read_directory(uint32_t directory_block);

// Writes the directory to block d and each multi-search table to the start
// block of its entry, through the block writer; the rest of each of those
// blocks is zero bytes. -1 when a seek or flush fails, or when the directory
// or a table would not fit its one block.
int16_t write_directory(const BookDirectory& directory,
                        uint32_t directory_block);

// The size of a table as written: 16 bytes plus 32 + 16 K for each group.
size_t multi_search_table_bytes(const MultiSearchTable& table);

// Releases a directory made by read_directory or build_plan.
void free_directory(BookDirectory* directory);

}  // namespace trimbook
