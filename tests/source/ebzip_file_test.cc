// The ebzip reader: every level ebzip writes gives back the original blocks,
// and every kind of damage to the compressed file is a failed read, in the
// reader itself and through the block reader.
#include "source/ebzip_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "bookbuilder/book_builder.h"
#include "bookbuilder/book_files.h"
#include "bookio/block_reader.h"
#include "source/compressed_source_support.h"
#include "test_support.h"

namespace {

using bookbuilder::Book;
using bookbuilder::kBlockSize;
namespace ebzip = trimbook::ebzip;

using compressed_source_test::Memory;
using compressed_source_test::read_memory;

// 23 blocks: more than one slice at every level up to 3, and a last slice
// that is only partly filled at every level above 0.
std::vector<uint8_t> original_book() {
  Book book;
  book.data(0xD0, 13).data(0xF1, 9);
  return book.bytes();
}

class EbzipLevel : public testing::TestWithParam<int> {};

TEST_P(EbzipLevel, EveryBlockComesBackAndNoneBeyondTheEnd) {
  std::vector<uint8_t> original = original_book();
  Memory memory{bookbuilder::ebzip(original, GetParam())};
  ebzip::Reader reader;
  ASSERT_TRUE(
      ebzip::open_reader(&reader, read_memory, &memory, memory.bytes.size()));
  EXPECT_EQ(reader.header.file_size, original.size());
  EXPECT_EQ(reader.header.slice_size, kBlockSize << GetParam());
  compressed_source_test::expect_every_block_backwards(
      &reader, ebzip::read_block, original);
  EXPECT_TRUE(ebzip::verify_checksum(&reader));
}

// The checksum covers the slices the reads never asked for: they are read
// at the check.
TEST(EbzipChecksum, SlicesNeverReadAreSummedAtTheCheck) {
  std::vector<uint8_t> original = original_book();
  for (int level : {0, 2}) {
    Memory memory{bookbuilder::ebzip(original, level)};
    ebzip::Reader reader;
    ASSERT_TRUE(
        ebzip::open_reader(&reader, read_memory, &memory, memory.bytes.size()));
    uint8_t block[kBlockSize];
    ASSERT_TRUE(ebzip::read_block(&reader, 4 * kBlockSize, block));
    EXPECT_TRUE(ebzip::verify_checksum(&reader)) << level;
    memory.bytes[16] ^= 0x01;  // the header's sum
    ASSERT_TRUE(
        ebzip::open_reader(&reader, read_memory, &memory, memory.bytes.size()));
    EXPECT_FALSE(ebzip::verify_checksum(&reader)) << level;
  }
}

INSTANTIATE_TEST_SUITE_P(Levels, EbzipLevel, testing::Range(0, 6));

// One kind of damage: what is done to a good level-1 file, and the block
// (counted from 0) that must then fail; -1 when the file must not open,
// kOnlyTheSum when every block reads and only the checksum tells.
struct Damage {
  const char* name;
  std::function<void(std::vector<uint8_t>&)> apply;
  int failing_block;
};

// Level 1 of the 23-block book: slices of 2 blocks, 12 slices, 13 index
// entries of 2 bytes from byte 22.
size_t entry_at(size_t slice) { return 22 + 2 * slice; }
size_t slice_start(const std::vector<uint8_t>& f, size_t slice) {
  return static_cast<size_t>(f[entry_at(slice)] << 8 | f[entry_at(slice) + 1]);
}
void set_entry(std::vector<uint8_t>& f, size_t slice, size_t value) {
  f[entry_at(slice)] = static_cast<uint8_t>(value >> 8);
  f[entry_at(slice) + 1] = static_cast<uint8_t>(value);
}

constexpr int kOnlyTheSum = -2;

// Slice 3 stored as it is, as ebzip writes a slice that does not shrink,
// with one bit of it flipped: the stored bytes have no zlib check of their
// own.
void flip_a_bit_of_a_stored_slice(std::vector<uint8_t>& f) {
  const size_t slice = 3;
  const size_t size = 2 * kBlockSize;
  const std::vector<uint8_t> original = original_book();
  std::vector<uint8_t> stored(
      original.begin() + static_cast<std::ptrdiff_t>(slice * size),
      original.begin() + static_cast<std::ptrdiff_t>((slice + 1) * size));
  stored[100] ^= 0x04;
  size_t from = slice_start(f, slice);
  size_t old_size = slice_start(f, slice + 1) - from;
  f.erase(f.begin() + static_cast<std::ptrdiff_t>(from),
          f.begin() + static_cast<std::ptrdiff_t>(from + old_size));
  f.insert(f.begin() + static_cast<std::ptrdiff_t>(from), stored.begin(),
           stored.end());
  for (size_t s = slice + 1; s <= 12; ++s) {
    set_entry(f, s, slice_start(f, s) - old_size + size);
  }
}

const Damage kDamages[] = {
    {"BadMagic", [](std::vector<uint8_t>& f) { f[0] = 'X'; }, -1},
    {"UnknownMode", [](std::vector<uint8_t>& f) { f[5] = 0x31; }, -1},
    {"LevelAboveFive", [](std::vector<uint8_t>& f) { f[5] = 0x16; }, -1},
    {"HeaderCutShort", [](std::vector<uint8_t>& f) { f.resize(20); }, -1},
    {"IndexCutShort", [](std::vector<uint8_t>& f) { f.resize(30); }, -1},
    {"SizeLargerThanTheIndexAllows",
     [](std::vector<uint8_t>& f) { f[10] = 0x7F; }, -1},
    {"SizeInTheFifthByteOfModeOne", [](std::vector<uint8_t>& f) { f[9] = 1; },
     -1},
    {"TruncatedInTheLastSlice",
     [](std::vector<uint8_t>& f) { f.resize(f.size() - 5); }, 22},
    {"TruncatedInTheMiddle",
     [](std::vector<uint8_t>& f) { f.resize(slice_start(f, 6) + 3); }, 12},
    {"SliceEndingBeforeItStarts",
     [](std::vector<uint8_t>& f) { set_entry(f, 5, slice_start(f, 4) - 1); },
     8},
    // Entry 3 is where slice 2 ends and slice 3 starts.
    {"SliceStartingInsideTheIndex",
     [](std::vector<uint8_t>& f) { set_entry(f, 3, 4); }, 4},
    {"SliceLongerThanASlice",
     [](std::vector<uint8_t>& f) {
       set_entry(f, 12, f.size() + 5000);
       f.resize(f.size() + 5000, 0);
     },
     22},
    {"CorruptedDeflateStream",
     [](std::vector<uint8_t>& f) {
       for (size_t i = slice_start(f, 2) + 2; i < slice_start(f, 3); ++i) {
         f[i] = static_cast<uint8_t>(f[i] ^ 0x5A);
       }
     },
     4},
    {"StreamThatEndsEarly",
     [](std::vector<uint8_t>& f) {
       // A whole zlib stream of fewer bytes than the slice in place of
       // slice 1 (its own length, so the index stays right).
       std::vector<uint8_t> shorter =
           bookbuilder::ebzip(std::vector<uint8_t>(kBlockSize, 0x11), 0);
       size_t from = slice_start(shorter, 0);
       size_t n = shorter.size() - from;
       size_t at = slice_start(f, 1);
       ASSERT_LT(n, slice_start(f, 2) - at);
       std::copy(shorter.begin() + static_cast<std::ptrdiff_t>(from),
                 shorter.end(), f.begin() + static_cast<std::ptrdiff_t>(at));
       set_entry(f, 2, at + n);
     },
     2},
    {"BitFlippedInAStoredSlice", flip_a_bit_of_a_stored_slice, kOnlyTheSum},
    {"ChecksumOfTheHeader", [](std::vector<uint8_t>& f) { f[15] ^= 0x80; },
     kOnlyTheSum},
};

// Test names show the case, not its bytes.
void PrintTo(const Damage& value, std::ostream* out) { *out << value.name; }

class EbzipDamage : public testing::TestWithParam<Damage> {};

TEST_P(EbzipDamage, IsAFailedReadAndTheRestStillReads) {
  std::vector<uint8_t> original = original_book();
  Memory memory{bookbuilder::ebzip(original, 1)};
  GetParam().apply(memory.bytes);
  ebzip::Reader reader;
  bool opened =
      ebzip::open_reader(&reader, read_memory, &memory, memory.bytes.size());
  if (GetParam().failing_block == -1) {
    EXPECT_FALSE(opened);
    return;
  }
  ASSERT_TRUE(opened);
  uint8_t block[kBlockSize];
  if (GetParam().failing_block == kOnlyTheSum) {
    for (size_t b = 0; b < original.size() / kBlockSize; ++b) {
      EXPECT_TRUE(ebzip::read_block(&reader, b * kBlockSize, block)) << b;
    }
    EXPECT_FALSE(ebzip::verify_checksum(&reader));
    return;
  }
  // Whatever reads were made, the whole text's check fails.
  EXPECT_FALSE(ebzip::verify_checksum(&reader));
  // The blocks of the slices before the damaged one are not affected.
  const size_t failing = static_cast<size_t>(GetParam().failing_block);
  compressed_source_test::expect_damage_confined(
      &reader, ebzip::read_block, original, failing, failing & ~size_t{1});
}

// A window read with the pool gives exactly the blocks that reading them
// one by one gives, up to the same failing block, for windows that start
// and end anywhere in the slices, with one thread and with several; and the
// checksum, the slices the window left summed by the pool, then says what
// it says without the pool.
void expect_windows_read_as_blocks_do(const std::vector<uint8_t>& file,
                                      size_t blocks) {
  Memory memory{file};
  ebzip::Reader alone;
  ASSERT_TRUE(
      ebzip::open_reader(&alone, read_memory, &memory, memory.bytes.size()));
  const bool sum_holds = ebzip::verify_checksum(&alone);
  for (unsigned threads : {1u, 4u}) {
    trimbook::WorkerPool pool;
    pool.start(threads);
    for (size_t first = 0; first <= blocks; ++first) {
      for (size_t count : {size_t{1}, size_t{3}, size_t{8}, blocks + 2}) {
        ebzip::Reader reader;
        ASSERT_TRUE(ebzip::open_reader(&reader, read_memory, &memory,
                                       memory.bytes.size()));
        compressed_source_test::expect_window_as_blocks_alone(
            &reader, &alone, ebzip::read_block, ebzip::read_blocks, pool, first,
            count);
        EXPECT_EQ(sum_holds, ebzip::verify_checksum(&reader, &pool));
      }
    }
  }
}

TEST(EbzipWindow, ReadsWithThePoolAsBlockByBlockAtEveryLevel) {
  std::vector<uint8_t> original = original_book();
  for (int level = 0; level <= 5; ++level) {
    SCOPED_TRACE(level);
    expect_windows_read_as_blocks_do(bookbuilder::ebzip(original, level),
                                     original.size() / kBlockSize);
  }
}

TEST_P(EbzipDamage, ReadsWithThePoolAsBlockByBlock) {
  std::vector<uint8_t> original = original_book();
  std::vector<uint8_t> file = bookbuilder::ebzip(original, 1);
  GetParam().apply(file);
  if (GetParam().failing_block == -1) return;  // does not open
  expect_windows_read_as_blocks_do(file, original.size() / kBlockSize);
}

INSTANTIATE_TEST_SUITE_P(Cases, EbzipDamage, testing::ValuesIn(kDamages),
                         compressed_source_test::case_name<Damage>);

// Through the block reader: the same reads as from the plain book file, and
// a damaged slice is a failed seek and a sticky read error, as a short file
// is for a plain book.
TEST(EbzipBlockReader, ReadsLikeThePlainFileAndFailsLikeAShortOne) {
  testing_support::ScratchDir scratch;
  std::vector<uint8_t> original = original_book();
  std::vector<uint8_t> packed = bookbuilder::ebzip(original, 1);
  // Damage slice 8 (blocks 17 and 18 from 1).
  size_t start = slice_start(packed, 8);
  for (size_t i = start + 2; i < slice_start(packed, 9); ++i) packed[i] ^= 0xA5;
  testing_support::write_bytes("book.ebz", packed);

  trimbook::BlockReader reader;
  ASSERT_TRUE(reader.open("book.ebz", trimbook::InputKind::kEbzip));
  uint8_t block[kBlockSize];
  ASSERT_TRUE(reader.seek_block(3));
  reader.read_bytes(block, kBlockSize);
  EXPECT_EQ(0,
            std::memcmp(block, original.data() + 2 * kBlockSize, kBlockSize));
  EXPECT_FALSE(reader.seek_block(17));
  ASSERT_TRUE(reader.seek_block(16));
  reader.read_bytes(block, kBlockSize);
  EXPECT_FALSE(reader.read_failed());
  EXPECT_EQ(0, reader.read_byte());
  EXPECT_TRUE(reader.read_failed());
  EXPECT_EQ(16u, reader.block());
  // A plain open of the compressed file sees no book directory in it.
  EXPECT_TRUE(reader.open("book.ebz"));
  EXPECT_NE(0, std::memcmp(block, original.data(), 16));
}

// An ebzip input takes longer windows than a plain one: one reader that
// reads ahead through a plain book, the same book compressed (more than two
// of its longer windows) and the plain one again gives every block of each,
// its buffers grown for the longer windows.
TEST(EbzipBlockReader, LongerWindowsReadAheadAsThePlainFileDoes) {
  testing_support::ScratchDir scratch;
  const uint32_t blocks = 2 * trimbook::BlockReader::kEbzipWindowBlocks + 300;
  Book book;
  book.data(0xD0, blocks);
  const std::vector<uint8_t> original = book.bytes();
  testing_support::write_bytes("book.ebz", bookbuilder::ebzip(original, 5));
  testing_support::write_bytes("book", original);

  trimbook::BlockReader reader;
  uint8_t block[kBlockSize];
  for (const char* path : {"book", "book.ebz", "book"}) {
    SCOPED_TRACE(path);
    ASSERT_TRUE(reader.open(path, trimbook::input_kind_of(path)));
    reader.begin_read_ahead(trimbook::kEbzipDecodingThreads);
    for (size_t b = 0; b < original.size() / kBlockSize; ++b) {
      reader.read_bytes(block, kBlockSize);
      ASSERT_FALSE(reader.read_failed()) << b;
      ASSERT_EQ(
          0, std::memcmp(block, original.data() + b * kBlockSize, kBlockSize))
          << b;
    }
    EXPECT_EQ(0, reader.read_byte());
    EXPECT_TRUE(reader.read_failed());
  }
}

}  // namespace
