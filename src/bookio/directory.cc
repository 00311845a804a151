#include "bookio/directory.h"

#include <utility>
#include <vector>

#include "bookio/block_reader.h"
#include "bookio/block_writer.h"

namespace trimbook {

namespace {

// The length comes from the array's type, so resizing a carried field changes the file layout on
// both the read and write side.
template <size_t N>
void read_carried(BlockReader& reader, std::array<uint8_t, N>& bytes) {
  reader.read_bytes(bytes.data(), static_cast<uint16_t>(N));
}

// A block in memory written as the block writer writes one: the same
// records, the same bytes; what would run past the block is dropped.
class BlockBytes {
 public:
  BlockBytes() : bytes_(kBlockSize, 0) {}
  void write_byte(uint8_t byte) {
    if (at_ < bytes_.size()) bytes_[at_] = byte;
    ++at_;
  }
  void write_u16(uint16_t value) {
    write_byte(static_cast<uint8_t>(value >> 8));
    write_byte(static_cast<uint8_t>(value));
  }
  void write_u32(uint32_t value) {
    write_u16(static_cast<uint16_t>(value >> 16));
    write_u16(static_cast<uint16_t>(value));
  }
  void write_bytes(const uint8_t* source, uint16_t n) {
    for (uint16_t i = 0; i < n; ++i) write_byte(source[i]);
  }
  std::vector<uint8_t> take() { return std::move(bytes_); }

 private:
  std::vector<uint8_t> bytes_;
  size_t at_ = 0;
};

template <typename Writer, size_t N>
void write_carried(Writer& writer, const std::array<uint8_t, N>& bytes) {
  writer.write_bytes(bytes.data(), static_cast<uint16_t>(N));
}

// An array of `count` records of `record_bytes` each is only made when the
// file still holds that many bytes: a damaged count then fails instead of
// asking for memory that no real record needs.
bool file_holds(const BlockReader& reader, size_t count, size_t record_bytes) {
  return static_cast<int64_t>(count * record_bytes) <= reader.bytes_remaining();
}

void read_item(BlockReader& reader, MultiSearchItem& item) {
  item.component_id = reader.read_byte();
  item.carried_1 = reader.read_byte();
  item.start_block = reader.read_u32();
  item.block_count = reader.read_u32();
  read_carried(reader, item.carried_10);
}

bool read_group(BlockReader& reader, MultiSearchGroup& group) {
  uint8_t item_count = reader.read_byte();
  group.carried_1 = reader.read_byte();
  read_carried(reader, group.carried_2);
  if (item_count == 0) return !reader.read_failed();
  if (!file_holds(reader, item_count, kItemBytes)) return false;
  group.items.resize(item_count);
  for (MultiSearchItem& item : group.items) {
    read_item(reader, item);
    if (reader.read_failed()) return false;
  }
  return true;
}

// Reads the table of an 0xFF entry.
bool read_table(BlockReader& reader, ComponentEntry& entry) {
  if (!reader.seek_block(entry.start_block)) return false;
  // The table is attached before it is filled, so a failure below leaves a partial one;
  // read_directory then discards the whole directory.
  MultiSearchTable& table = entry.multi_search.emplace();
  uint16_t group_count = reader.read_u16();
  read_carried(reader, table.carried_2);
  if (group_count == 0) return !reader.read_failed();
  // Only the group headers can be checked here, as item counts are still unread; read_group checks
  // its own items.
  if (!file_holds(reader, group_count, kGroupHeaderBytes)) return false;
  table.groups.resize(group_count);
  for (MultiSearchGroup& group : table.groups) {
    if (!read_group(reader, group)) return false;
  }
  return true;
}

void read_entry(BlockReader& reader, ComponentEntry& entry) {
  entry.component_id = reader.read_byte();
  entry.carried_1 = reader.read_byte();
  entry.start_block = reader.read_u32();
  entry.block_count = reader.read_u32();
  entry.carried_10 = reader.read_byte();
  uint32_t b0 = reader.read_byte();
  uint32_t b1 = reader.read_byte();
  uint32_t b2 = reader.read_byte();
  // Big-endian: bytes 1, 2, 3 give 65536 + 512 + 3 = 66051.
  entry.value24 = b0 * 65536 + b1 * 256 + b2;
  read_carried(reader, entry.carried_14);
}

template <typename Writer>
void write_table(Writer& writer, const MultiSearchTable& table) {
  writer.write_u16(static_cast<uint16_t>(table.groups.size()));
  write_carried(writer, table.carried_2);
  for (const MultiSearchGroup& group : table.groups) {
    writer.write_byte(static_cast<uint8_t>(group.items.size()));
    writer.write_byte(group.carried_1);
    write_carried(writer, group.carried_2);
    for (const MultiSearchItem& item : group.items) {
      writer.write_byte(item.component_id);
      writer.write_byte(item.carried_1);
      writer.write_u32(item.start_block);
      writer.write_u32(item.block_count);
      write_carried(writer, item.carried_10);
    }
  }
}

template <typename Writer>
void write_directory_records(Writer& writer, const BookDirectory& directory) {
  writer.write_u16(static_cast<uint16_t>(directory.entries.size()));
  write_carried(writer, directory.carried_2);
  writer.write_byte(directory.carried_4);
  write_carried(writer, directory.carried_5);
  for (const ComponentEntry& entry : directory.entries) {
    writer.write_byte(entry.component_id);
    writer.write_byte(entry.carried_1);
    writer.write_u32(entry.start_block);
    writer.write_u32(entry.block_count);
    writer.write_byte(entry.carried_10);
    writer.write_byte(static_cast<uint8_t>(entry.value24 >> 16));
    writer.write_byte(static_cast<uint8_t>(entry.value24 >> 8));
    writer.write_byte(static_cast<uint8_t>(entry.value24));
    write_carried(writer, entry.carried_14);
  }
  write_carried(writer, directory.trailing);
}

bool read_directory_into(BlockReader& reader, BookDirectory& directory) {
  uint16_t count = reader.read_u16();
  read_carried(reader, directory.carried_2);
  directory.carried_4 = reader.read_byte();
  read_carried(reader, directory.carried_5);
  if (count > 0) {
    if (!file_holds(reader, count, kEntryBytes)) return false;
    directory.entries.resize(count);
    // The failure is sticky and fails the directory: reading on would only
    // load the block that failed again for every byte, and in a compressed
    // file each load decodes its page anew.
    for (ComponentEntry& entry : directory.entries) {
      read_entry(reader, entry);
      if (reader.read_failed()) return false;
    }
  }
  read_carried(reader, directory.trailing);
  if (reader.read_failed()) return false;
  for (ComponentEntry& entry : directory.entries) {
    if (entry.component_id == kMultiSearchId && !read_table(reader, entry)) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::optional<BookDirectory> read_directory(BlockReader& reader,
                                            uint32_t directory_block) {
  if (!reader.seek_block(directory_block)) return std::nullopt;
  BookDirectory directory;
  if (!read_directory_into(reader, directory)) return std::nullopt;
  return directory;
}

std::vector<uint8_t> directory_block_bytes(const BookDirectory& directory) {
  BlockBytes block;
  write_directory_records(block, directory);
  return block.take();
}

std::vector<uint8_t> multi_search_block_bytes(const MultiSearchTable& table) {
  BlockBytes block;
  write_table(block, table);
  return block.take();
}

bool write_directory(BlockWriter& writer, const BookDirectory& directory,
                     uint32_t directory_block) {
  // Each of these blocks is followed by other components, so a directory or
  // table that overflows its block would be overwritten later.
  if (directory.entries.size() > kMaxWrittenEntries) return false;
  for (const ComponentEntry& entry : directory.entries) {
    if (entry.multi_search &&
        multi_search_table_bytes(*entry.multi_search) > kBlockSize) {
      return false;
    }
  }
  if (!writer.seek_block(directory_block)) return false;
  write_directory_records(writer, directory);
  if (!writer.flush_block()) return false;
  for (const ComponentEntry& entry : directory.entries) {
    if (entry.component_id != kMultiSearchId || !entry.multi_search) continue;
    if (!writer.seek_block(entry.start_block)) return false;
    write_table(writer, *entry.multi_search);
    if (!writer.flush_block()) return false;
  }
  return true;
}

}  // namespace trimbook
