// The directory and multi-search tables: every carried byte comes back, and
// damaged directories are refused.
#include "bookio/directory.h"

#include <gtest/gtest.h>

#include "bookio/block_reader.h"
#include "bookio/block_writer.h"
#include "test_support.h"

namespace trimbook {
namespace {

using bookbuilder::Book;
using bookbuilder::EntryFields;
using bookbuilder::MultiSearchGroup;
using bookbuilder::MultiSearchItem;

class DirectoryTest : public ::testing::Test {
 protected:
  void SetUp() override { testing_support::reset_trimbook(); }
  void TearDown() override { testing_support::reset_trimbook(); }

  BookDirectory* read(const Book& book) {
    book.write(scratch_.file("in"));
    if (open_input(scratch_.file("in").c_str()) != 0) return nullptr;
    return read_directory(1);
  }

  testing_support::ScratchDir scratch_;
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
  BookDirectory* directory = read(book);
  ASSERT_NE(directory, nullptr);
  ASSERT_EQ(directory->component_count, 4);
  EXPECT_EQ(directory->entries[0].value24, 0x128034u);
  ASSERT_NE(directory->entries[3].multi_search, nullptr);
  EXPECT_EQ(directory->entries[3].multi_search->group_count, 2);

  std::string out = scratch_.file("out");
  ASSERT_EQ(open_output(out.c_str()), 0);
  ASSERT_EQ(write_directory(*directory, 1), 0);
  ASSERT_EQ(close_output(), 0);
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
  free_directory(directory);
}

TEST_F(DirectoryTest, BytesAfterTheTrailingRecordAreNotCarried) {
  Book book;
  book.data(0xF1, 1);
  book.after_trailing = {1, 2, 3, 4};
  BookDirectory* directory = read(book);
  ASSERT_NE(directory, nullptr);
  ASSERT_EQ(open_output(scratch_.file("out").c_str()), 0);
  ASSERT_EQ(write_directory(*directory, 1), 0);
  ASSERT_EQ(close_output(), 0);
  std::vector<uint8_t> written =
      testing_support::read_bytes(scratch_.file("out"));
  ASSERT_EQ(written.size(), kBlockSize);
  for (size_t i = 48; i < kBlockSize; ++i) ASSERT_EQ(written[i], 0) << i;
  free_directory(directory);
}

TEST_F(DirectoryTest, DamagedDirectoriesAreRefused) {
  struct Case {
    const char* name;
    Book book;
  };
  std::vector<Case> cases;
  {
    Book book;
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
    book.component_count = 0xFFFF;
    cases.push_back({"more entries than the file holds", book});
  }
  {
    Book book;
    MultiSearchGroup group;
    group.item_count = 200;
    book.data(0xF1, 1).multi_search({group});
    cases.push_back({"more items than the file holds", book});
  }
  for (Case& c : cases) {
    EXPECT_EQ(read(c.book), nullptr) << c.name;
    testing_support::reset_trimbook();
  }
}

TEST_F(DirectoryTest, EmptyListsAreReadAsEmpty) {
  Book book;
  book.multi_search({MultiSearchGroup{}});
  book.component_count = 1;
  BookDirectory* directory = read(book);
  ASSERT_NE(directory, nullptr);
  EXPECT_EQ(directory->entries[0].multi_search->groups[0].item_count, 0);
  free_directory(directory);
}

TEST_F(DirectoryTest, DirectoriesAndTablesThatOverflowTheirBlockAreNotWritten) {
  BookDirectory directory{};
  directory.component_count = kMaxWrittenEntries + 1;
  std::vector<ComponentEntry> entries(directory.component_count);
  directory.entries = entries.data();
  ASSERT_EQ(open_output(scratch_.file("out").c_str()), 0);
  EXPECT_EQ(write_directory(directory, 1), -1);
  directory.component_count = kMaxWrittenEntries;
  EXPECT_EQ(write_directory(directory, 1), 0);

  // 16 + 32 + 16 x 126 = 2064 bytes: one item too many for a block.
  std::vector<trimbook::MultiSearchItem> items(126);
  trimbook::MultiSearchGroup group{126, 0, {}, items.data()};
  trimbook::MultiSearchTable table{1, {}, &group};
  ComponentEntry multi{};
  multi.component_id = kMultiSearchId;
  multi.start_block = 2;
  multi.multi_search = &table;
  BookDirectory with_table{};
  with_table.component_count = 1;
  with_table.entries = &multi;
  EXPECT_EQ(write_directory(with_table, 1), -1);
  group.item_count = 125;
  EXPECT_EQ(write_directory(with_table, 1), 0);
  directory.entries = nullptr;
}

}  // namespace
}  // namespace trimbook
