#include "bookio/directory.h"

#include <new>

#include "bookio/block_reader.h"
#include "bookio/block_writer.h"

namespace trimbook {

namespace {

template <size_t N>
void read_carried(std::array<uint8_t, N>& bytes) {
  read_bytes(bytes.data(), static_cast<uint16_t>(N));
}

template <size_t N>
void write_carried(const std::array<uint8_t, N>& bytes) {
  write_bytes(bytes.data(), static_cast<uint16_t>(N));
}

// An array of `count` records of `record_bytes` each is only made when the
// file still holds that many bytes: a damaged count then fails instead of
// asking for memory that no real record needs.
bool file_holds(size_t count, size_t record_bytes) {
  return static_cast<int64_t>(count * record_bytes) <= input_bytes_remaining();
}

void read_item(MultiSearchItem& item) {
  item.component_id = read_byte();
  item.carried_1 = read_byte();
  item.start_block = read_u32();
  item.block_count = read_u32();
  read_carried(item.carried_10);
}

bool read_group(MultiSearchGroup& group) {
  uint8_t item_count = read_byte();
  group.carried_1 = read_byte();
  read_carried(group.carried_2);
  if (item_count == 0) return !input_read_failed();
  if (!file_holds(item_count, kItemBytes)) return false;
  group.items = new (std::nothrow) MultiSearchItem[item_count];
  if (group.items == nullptr) return false;
  group.item_count = item_count;
  for (unsigned i = 0; i < item_count; ++i) read_item(group.items[i]);
  return !input_read_failed();
}

// Reads the table of an 0xFF entry and hangs it on the entry, also when it
// fails half way, so that free_directory releases whatever was made.
bool read_table(ComponentEntry& entry) {
  if (seek_block(entry.start_block) != 0) return false;
  entry.multi_search = new (std::nothrow) MultiSearchTable{};
  MultiSearchTable* table = entry.multi_search;
  if (table == nullptr) return false;
  uint16_t group_count = read_u16();
  read_carried(table->carried_2);
  if (group_count == 0) return !input_read_failed();
  if (!file_holds(group_count, kGroupHeaderBytes)) return false;
  table->groups = new (std::nothrow) MultiSearchGroup[group_count]{};
  if (table->groups == nullptr) return false;
  table->group_count = group_count;
  for (unsigned g = 0; g < group_count; ++g) {
    if (!read_group(table->groups[g])) return false;
  }
  return true;
}

void read_entry(ComponentEntry& entry) {
  entry.component_id = read_byte();
  entry.carried_1 = read_byte();
  entry.start_block = read_u32();
  entry.block_count = read_u32();
  entry.carried_10 = read_byte();
  uint32_t b0 = read_byte();
  uint32_t b1 = read_byte();
  uint32_t b2 = read_byte();
  entry.value24 = b0 * 65536 + b1 * 256 + b2;
  read_carried(entry.carried_14);
  entry.multi_search = nullptr;
}

void write_table(const MultiSearchTable& table) {
  write_u16(table.group_count);
  write_carried(table.carried_2);
  for (unsigned g = 0; g < table.group_count; ++g) {
    const MultiSearchGroup& group = table.groups[g];
    write_byte(group.item_count);
    write_byte(group.carried_1);
    write_carried(group.carried_2);
    for (unsigned i = 0; i < group.item_count; ++i) {
      const MultiSearchItem& item = group.items[i];
      write_byte(item.component_id);
      write_byte(item.carried_1);
      write_u32(item.start_block);
      write_u32(item.block_count);
      write_carried(item.carried_10);
    }
  }
}

}  // namespace

namespace {

bool read_directory_into(BookDirectory& directory) {
  uint16_t count = read_u16();
  read_carried(directory.carried_2);
  directory.carried_4 = read_byte();
  read_carried(directory.carried_5);
  if (count > 0) {
    if (!file_holds(count, kEntryBytes)) return false;
    directory.entries = new (std::nothrow) ComponentEntry[count]{};
    if (directory.entries == nullptr) return false;
    directory.component_count = count;
    for (unsigned i = 0; i < count; ++i) read_entry(directory.entries[i]);
  }
  read_carried(directory.trailing);
  if (input_read_failed()) return false;
  for (unsigned i = 0; i < count; ++i) {
    ComponentEntry& entry = directory.entries[i];
    if (entry.component_id == kMultiSearchId && !read_table(entry)) {
      return false;
    }
  }
  return true;
}

}  // namespace

BookDirectory* read_directory(uint32_t directory_block) {
  if (seek_block(directory_block) != 0) return nullptr;
  BookDirectory* directory = new (std::nothrow) BookDirectory{};
  if (directory == nullptr) return nullptr;
  if (!read_directory_into(*directory)) {
    free_directory(directory);
    return nullptr;
  }
  return directory;
}

size_t multi_search_table_bytes(const MultiSearchTable& table) {
  size_t bytes = kTableHeaderBytes;
  for (unsigned g = 0; g < table.group_count; ++g) {
    bytes += kGroupHeaderBytes + kItemBytes * table.groups[g].item_count;
  }
  return bytes;
}

int16_t write_directory(const BookDirectory& directory,
                        uint32_t directory_block) {
  // Each of these blocks is followed by other components, so a directory or
  // table that overflows its block would be overwritten later.
  if (directory.component_count > kMaxWrittenEntries) return -1;
  for (unsigned i = 0; i < directory.component_count; ++i) {
    const ComponentEntry& entry = directory.entries[i];
    if (entry.multi_search != nullptr &&
        multi_search_table_bytes(*entry.multi_search) > kBlockSize) {
      return -1;
    }
  }
  if (seek_output_block(directory_block) != 0) return -1;
  write_u16(directory.component_count);
  write_carried(directory.carried_2);
  write_byte(directory.carried_4);
  write_carried(directory.carried_5);
  for (unsigned i = 0; i < directory.component_count; ++i) {
    const ComponentEntry& entry = directory.entries[i];
    write_byte(entry.component_id);
    write_byte(entry.carried_1);
    write_u32(entry.start_block);
    write_u32(entry.block_count);
    write_byte(entry.carried_10);
    write_byte(static_cast<uint8_t>(entry.value24 >> 16));
    write_byte(static_cast<uint8_t>(entry.value24 >> 8));
    write_byte(static_cast<uint8_t>(entry.value24));
    write_carried(entry.carried_14);
  }
  write_carried(directory.trailing);
  if (flush_block() != 0) return -1;
  for (unsigned i = 0; i < directory.component_count; ++i) {
    const ComponentEntry& entry = directory.entries[i];
    if (entry.component_id != kMultiSearchId || entry.multi_search == nullptr) {
      continue;
    }
    if (seek_output_block(entry.start_block) != 0) return -1;
    write_table(*entry.multi_search);
    if (flush_block() != 0) return -1;
  }
  return 0;
}

void free_directory(BookDirectory* directory) {
  if (directory == nullptr) return;
  for (unsigned i = 0; i < directory->component_count; ++i) {
    MultiSearchTable* table = directory->entries[i].multi_search;
    if (table == nullptr) continue;
    for (unsigned g = 0; g < table->group_count; ++g) {
      delete[] table->groups[g].items;
    }
    delete[] table->groups;
    delete table;
  }
  delete[] directory->entries;
  delete directory;
}

}  // namespace trimbook
