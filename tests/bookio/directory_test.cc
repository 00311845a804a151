// The directory and multi-search tables: every carried byte comes back, and
// damaged directories are refused.
#include "bookio/directory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <string>

#include "bookbuilder/epwing_pack.h"
#include "bookio/block_reader.h"
#include "bookio/block_writer.h"
#include "test_support.h"

namespace trimbook {
namespace {

using bookbuilder::Book;
using bookbuilder::EntryFields;
using bookbuilder::MultiSearchGroup;
using bookbuilder::MultiSearchItem;

// Builds small books in memory, writes them to a scratch file, parses the directory at block 1
// and, in the round-trip tests, writes the result to a second file to compare bytes. Reading gives
// an empty optional for a damaged directory, and writing returns false when a directory or table
// does not fit its block. Data components are described by the directory but not copied, so only
// directory and table blocks can be compared.
class DirectoryTest : public ::testing::Test {
 protected:
  // Empty both when the file cannot be opened and when its directory is refused.
  std::optional<BookDirectory> read(const Book& book) {
    book.write(scratch_.file("in"));
    if (!reader_.open(scratch_.file("in").c_str())) return std::nullopt;
    return read_directory(reader_, 1);
  }
  bool open_output(const std::string& path) {
    return writer_.open(path.c_str(), reader_.source()) == OutputOpen::kOpened;
  }

  testing_support::ScratchDir scratch_;
  BlockReader reader_;
  BlockWriter writer_;
};

TEST_F(DirectoryTest, WritingWhatWasReadGivesTheSameBlocks) {
  Book book;
  for (int i = 0; i < 14; ++i) book.header_carried[i] = uint8_t(0xA0 + i);
  for (int i = 0; i < 16; ++i) book.trailing[i] = uint8_t(0x60 + i);
  uint32_t values[] = {0x128034, 0x00FFFF, 0xFFFFFF};
  uint8_t id = 0xF1;
  for (uint32_t value : values) {
    EntryFields fields;
    fields.carried_1 = 0x11;
    fields.carried_10 = 0x22;
    fields.value24 = value;
    fields.carried_14[0] = 0x33;
    fields.carried_14[1] = 0x44;
    book.data(id++, 1).fields(fields);
  }
  MultiSearchGroup group;
  group.carried_1 = 0x55;
  for (int i = 0; i < 30; ++i) group.carried_2[i] = uint8_t(0x80 + i);
  MultiSearchItem item = bookbuilder::Item(0xF2);
  item.carried_1 = 0x66;
  for (int i = 0; i < 6; ++i) item.carried_10[i] = uint8_t(0xC0 + i);
  group.items = {item, bookbuilder::Item(0xF1)};
  book.multi_search({group, MultiSearchGroup{}});
  std::optional<BookDirectory> directory = read(book);
  ASSERT_TRUE(directory.has_value());
  ASSERT_EQ(directory->entries.size(), 4u);
  EXPECT_EQ(directory->entries[0].value24, 0x128034u);
  ASSERT_TRUE(directory->entries[3].multi_search.has_value());
  EXPECT_EQ(directory->entries[3].multi_search->groups.size(), 2u);

  std::string out = scratch_.file("out");
  ASSERT_TRUE(open_output(out));
  ASSERT_TRUE(write_directory(writer_, *directory, 1));
  ASSERT_TRUE(writer_.close());
  std::vector<uint8_t> original = book.bytes();
  std::vector<uint8_t> written = testing_support::read_bytes(out);
  uint32_t table_block = directory->entries[3].start_block;
  ASSERT_EQ(written.size(), table_block * kBlockSize);
  for (uint32_t block : {1u, table_block}) {
    size_t at = (block - 1) * kBlockSize;
    EXPECT_TRUE(std::equal(written.begin() + long(at),
                           written.begin() + long(at + kBlockSize),
                           original.begin() + long(at)))
        << "block " << block;
  }
  // The same blocks made in memory, as trimbook-info lays out a trim.
  const std::vector<uint8_t> directory_block =
      directory_block_bytes(*directory);
  const std::vector<uint8_t> table =
      multi_search_block_bytes(*directory->entries[3].multi_search);
  EXPECT_TRUE(std::equal(directory_block.begin(), directory_block.end(),
                         written.begin()));
  EXPECT_TRUE(
      std::equal(table.begin(), table.end(),
                 written.begin() + long((table_block - 1) * kBlockSize)));
  EXPECT_EQ(directory_block.size(), kBlockSize);
  EXPECT_EQ(table.size(), kBlockSize);
}

TEST_F(DirectoryTest, BytesAfterTheTrailingRecordAreNotCarried) {
  Book book;
  book.data(0xF1, 1);
  book.after_trailing = {1, 2, 3, 4};
  std::optional<BookDirectory> directory = read(book);
  ASSERT_TRUE(directory.has_value());
  ASSERT_TRUE(open_output(scratch_.file("out")));
  ASSERT_TRUE(write_directory(writer_, *directory, 1));
  ASSERT_TRUE(writer_.close());
  std::vector<uint8_t> written =
      testing_support::read_bytes(scratch_.file("out"));
  ASSERT_EQ(written.size(), kBlockSize);
  // Header, single entry and trailing record take 16 bytes each, so bytes from 48 on are padding
  // and the four extra input bytes must be gone.
  for (size_t i = 48; i < kBlockSize; ++i) ASSERT_EQ(written[i], 0) << i;
}

TEST_F(DirectoryTest, DamagedDirectoriesAreRefused) {
  struct Case {
    const char* name;
    Book book;
  };
  std::vector<Case> cases;
  {
    Book book;
    // Replaces the start block of the table. Numbering starts at 1, so 0 points nowhere.
    book.data(0xF1, 1).multi_search({}).fields(bookbuilder::StartingAt(0));
    cases.push_back({"table at block 0", book});
  }
  {
    Book book;
    book.data(0xF1, 1).multi_search({}).fields(bookbuilder::StartingAt(99));
    cases.push_back({"table beyond the end", book});
  }
  {
    Book book;
    book.data(0xF1, 1);
    // Claims 65535 entries where one exists; at 16 bytes each they would need about a megabyte.
    book.component_count = 0xFFFF;
    cases.push_back({"more entries than the file holds", book});
  }
  {
    Book book;
    MultiSearchGroup group;
    // The count is set without adding items: 200 of 16 bytes are 3200 bytes, more than the table's
    // block.
    group.item_count = 200;
    book.data(0xF1, 1).multi_search({group});
    cases.push_back({"more items than the file holds", book});
  }
  for (Case& c : cases) {
    EXPECT_FALSE(read(c.book).has_value()) << c.name;
  }
}

// The read calls this thread has made, where the system counts them
// (Linux); none elsewhere.
std::optional<uint64_t> thread_read_calls() {
#ifndef _WIN32
  // Under Wine the file may be there, counting Wine's own calls too.
  std::ifstream io("/proc/thread-self/io");
  std::string key;
  uint64_t value = 0;
  while (io >> key >> value) {
    if (key == "syscr:") return value;
  }
#endif
  return std::nullopt;
}

// The book in EPWING compression, cut off just after the first byte of the
// page of `block`: that page and every one after it cannot be decoded.
std::vector<uint8_t> packed_cut_at(const std::vector<uint8_t>& plain,
                                   uint32_t block) {
  std::vector<uint8_t> packed =
      bookbuilder::epwing_pack(plain, bookbuilder::PackVersion::kEpwing);
  const size_t page = block - 1;
  const uint8_t* group =
      packed.data() + get_u32(packed.data()) + page / 16 * 36;
  packed.resize(get_u32(group) + get_u16(group + 4 + 2 * (page % 16)) + 1);
  return packed;
}

// Records that run on into a page that cannot be decoded fail the directory
// at the first of them: reading on loaded that page again for every byte
// of the rest, so that a file of a few KiB claiming 50,000 entries took
// seconds to be refused.
TEST_F(DirectoryTest, RecordsStopAtTheFirstBlockThatCannotBeRead) {
  if (!thread_read_calls()) GTEST_SKIP() << "no count of read calls here";
  struct Case {
    const char* name;
    std::vector<uint8_t> plain;
  };
  std::vector<Case> cases;
  {
    Book book;
    book.data(0xF1, 40);
    book.component_count = 4000;
    // Entries of 0x41 after the directory's block, none of a table, and a
    // page of codes that the cut leaves to be fetched and run out.
    std::vector<uint8_t> plain = book.bytes();
    std::fill(plain.begin() + kBlockSize, plain.end(), 0x41);
    cases.push_back({"entries past the directory's block", plain});
  }
  {
    Book book;
    MultiSearchGroup group;
    group.item_count = 255;
    book.data(0xF1, 40).multi_search({group});
    // The table is the last block: its items go on into blocks of 0x41.
    std::vector<uint8_t> plain = book.bytes();
    plain.resize(plain.size() + 4 * kBlockSize, 0x41);
    cases.push_back({"items past the table's block", plain});
  }
  for (const Case& c : cases) {
    // Read plain, the records lie inside the file; the block after the
    // directory's, or after the table's, is the one cut off.
    testing_support::write_bytes(scratch_.file("plain"), c.plain);
    ASSERT_TRUE(reader_.open(scratch_.file("plain").c_str())) << c.name;
    std::optional<BookDirectory> plain = read_directory(reader_, 1);
    ASSERT_TRUE(plain.has_value()) << c.name;
    uint32_t cut = 2;
    for (const ComponentEntry& entry : plain->entries) {
      if (entry.component_id == kMultiSearchId) cut = entry.start_block + 1;
    }
    testing_support::write_bytes(scratch_.file("packed"),
                                 packed_cut_at(c.plain, cut));
    BlockReader packed;
    ASSERT_TRUE(
        packed.open(scratch_.file("packed").c_str(), InputKind::kEpwing))
        << c.name;
    const uint64_t before = *thread_read_calls();
    EXPECT_FALSE(read_directory(packed, 1).has_value()) << c.name;
    EXPECT_LT(*thread_read_calls() - before, 50u) << c.name;
  }
}

TEST_F(DirectoryTest, EmptyListsAreReadAsEmpty) {
  Book book;
  book.multi_search({MultiSearchGroup{}});
  book.component_count = 1;
  std::optional<BookDirectory> directory = read(book);
  ASSERT_TRUE(directory.has_value());
  // A count of zero is a valid empty list, not damage.
  EXPECT_TRUE(directory->entries[0].multi_search->groups[0].items.empty());
}

TEST_F(DirectoryTest, DirectoriesAndTablesThatOverflowTheirBlockAreNotWritten) {
  BookDirectory directory;
  directory.entries.resize(kMaxWrittenEntries + 1);
  ASSERT_TRUE(open_output(scratch_.file("out")));
  EXPECT_FALSE(write_directory(writer_, directory, 1));
  // One entry fewer is exactly the limit and is accepted, on the same writer that has just seen a
  // refusal.
  directory.entries.resize(kMaxWrittenEntries);
  EXPECT_TRUE(write_directory(writer_, directory, 1));

  // 16 + 32 + 16 x 126 = 2064 bytes: one item too many for a block.
  ComponentEntry multi;
  multi.component_id = kMultiSearchId;
  // Puts the table in the block after the directory, which is written at block 1.
  multi.start_block = 2;
  multi.multi_search.emplace().groups.resize(1);
  multi.multi_search->groups[0].items.resize(126);
  BookDirectory with_table;
  with_table.entries = {multi};
  EXPECT_FALSE(write_directory(writer_, with_table, 1));
  // 16 + 32 + 16 x 125 = 2048 bytes, which fills the block exactly and is still allowed.
  with_table.entries[0].multi_search->groups[0].items.resize(125);
  EXPECT_TRUE(write_directory(writer_, with_table, 1));
}

}  // namespace
}  // namespace trimbook
