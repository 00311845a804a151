// The Windows file calls: exact blocks at 64-bit offsets with no text-mode
// translation, the same-file check by volume and file index whatever the
// spelling of the name, and what opening for reading and for writing takes
// and refuses.
#include "fileio/file_access.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "format/book_format.h"
#include "test_support.h"

namespace trimbook {
namespace {

using testing_support::read_bytes;
using testing_support::ScratchDir;
using testing_support::write_bytes;

// The step of 13 is odd, so the values run through all 256 bytes before they repeat. Blocks of
// different seeds differ at every position: seed 1 gives 1, 14, 27 and seed 2 gives 2, 15, 28, so
// a mix-up of blocks shows at once.
std::vector<uint8_t> block_of(uint8_t seed) {
  std::vector<uint8_t> block(kBlockSize);
  for (size_t i = 0; i < block.size(); ++i) {
    // The cast keeps the low eight bits: seed 1 at index 20 is 261, stored as 5.
    block[i] = static_cast<uint8_t>(seed + i * 13);
  }
  return block;
}

// Newlines, carriage returns and the DOS end-of-file byte, which a text
// mode read or write would change or stop at.
std::vector<uint8_t> text_mode_traps() {
  std::vector<uint8_t> block(kBlockSize);
  const uint8_t traps[] = {0x0A, 0x0D, 0x1A, 0x0D, 0x0A, 0x00};
  // 2048 is not a multiple of 6, so a block ends in 0x0A 0x0D. With a second copy behind it, which
  // starts with 0x0A, a carriage return and newline pair also straddles the block boundary.
  for (size_t i = 0; i < block.size(); ++i) block[i] = traps[i % 6];
  return block;
}

// Asks by name, without opening the file. The -1 for a failed query keeps a missing file apart
// from an empty one, which gives 0.
int64_t size_of(const char* path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!::GetFileAttributesExA(path, GetFileExInfoStandard, &data)) return -1;
  // The high half is widened before the shift, which would otherwise overflow its 32 bits. High 1
  // and low 4096 give 4294971392.
  return (static_cast<int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

TEST(WindowsFileAccess, BlocksGoToTheirOffsetsPastFourGibibytes) {
  ScratchDir scratch;
  // Past 2 GiB a 32-bit signed offset goes wrong, past 4 GiB one whose
  // high half is lost lands on the block at 2048 instead.
  const int64_t beyond = (int64_t{4} << 30) + int64_t{kBlockSize};
  int out = kNoFile;
  ASSERT_EQ(open_book_for_writing("big", kNoFile, &out), OutputOpen::kOpened);
  std::vector<uint8_t> first = block_of(1);
  std::vector<uint8_t> last = block_of(2);
  ASSERT_TRUE(write_block_at(out, 0, first.data()));
  ASSERT_TRUE(write_block_at(out, beyond, last.data()));
  // Closed before the size is asked by name, as Windows may report an old size while a handle is
  // still open for writing.
  ASSERT_TRUE(close_book(out));
  ASSERT_EQ(size_of("big"), beyond + int64_t{kBlockSize});

  int in = open_book_for_reading("big");
  ASSERT_NE(in, kNoFile);
  EXPECT_EQ(file_size(in), beyond + int64_t{kBlockSize});
  std::vector<uint8_t> block(kBlockSize);
  ASSERT_TRUE(read_block_at(in, beyond, block.data()));
  EXPECT_EQ(block, last);
  ASSERT_TRUE(read_block_at(in, 0, block.data()));
  EXPECT_EQ(block, first);
  // This block was never written. It would hold the bytes of the far block had that offset lost
  // its high half.
  ASSERT_TRUE(read_block_at(in, int64_t{kBlockSize}, block.data()));
  EXPECT_EQ(block, std::vector<uint8_t>(kBlockSize, 0)) << "a gap reads zeros";
  // Only 1024 bytes remain from here, half a block, and a partial block has to count as failure.
  // The next read starts exactly at the end, where nothing remains.
  EXPECT_FALSE(read_block_at(in, beyond + 1024, block.data()))
      << "a short read";
  EXPECT_FALSE(read_block_at(in, beyond + int64_t{kBlockSize}, block.data()));
  EXPECT_TRUE(close_book(in));
}

TEST(WindowsFileAccess, BytesAreNeverTranslated) {
  ScratchDir scratch;
  std::vector<uint8_t> traps = text_mode_traps();
  int out = kNoFile;
  ASSERT_EQ(open_book_for_writing("traps", kNoFile, &out), OutputOpen::kOpened);
  ASSERT_TRUE(write_block_at(out, 0, traps.data()));
  ASSERT_TRUE(write_block_at(out, int64_t{kBlockSize}, traps.data()));
  ASSERT_TRUE(close_book(out));
  // The expected bytes are the two blocks end to end; one added or dropped carriage return would
  // change the length as well.
  std::vector<uint8_t> twice = traps;
  twice.insert(twice.end(), traps.begin(), traps.end());
  EXPECT_EQ(read_bytes("traps"), twice);

  int in = open_book_for_reading("traps");
  ASSERT_NE(in, kNoFile);
  std::vector<uint8_t> block(kBlockSize);
  ASSERT_TRUE(read_block_at(in, int64_t{kBlockSize}, block.data()));
  EXPECT_EQ(block, traps);
  EXPECT_TRUE(close_book(in));
}

TEST(WindowsFileAccess, TheInputIsFoundByAnySpellingAndNeverTruncated) {
  ScratchDir scratch;
  std::vector<uint8_t> book = block_of(7);
  write_bytes("in", book);
  // A hard link is a second name for the same file, so comparing paths, even full ones, could not
  // find the match.
  ASSERT_TRUE(::CreateHardLinkA("link", "in", nullptr));
  char full[MAX_PATH];
  ASSERT_GT(::GetFullPathNameA("in", sizeof full, full, nullptr), 0u);
  const std::string spellings[] = {
      "in",
      "IN",
      "./in",
      ".\\in",
      full,
      "link",
      "../" +
          std::string(scratch.path().substr(scratch.path().rfind('/') + 1)) +
          "/in"};
  // Stays open through the loop, since each attempt to write is compared with this descriptor.
  int in = open_book_for_reading("in");
  ASSERT_NE(in, kNoFile);
  for (const std::string& spelling : spellings) {
    // Reset for each spelling, so that a descriptor set by a refused open cannot go unnoticed.
    int out = kNoFile;
    EXPECT_EQ(open_book_for_writing(spelling.c_str(), in, &out),
              OutputOpen::kSameAsInput)
        << spelling;
    EXPECT_EQ(out, kNoFile) << spelling;
    // Checked after each refusal: truncating before the comparison would still return the right
    // result but empty the book.
    EXPECT_EQ(read_bytes("in"), book) << spelling;
  }
  // A copy is another file: opened and truncated.
  write_bytes("copy", book);
  int out = kNoFile;
  ASSERT_EQ(open_book_for_writing("copy", in, &out), OutputOpen::kOpened);
  EXPECT_TRUE(close_book(out));
  EXPECT_EQ(size_of("copy"), 0);
  EXPECT_TRUE(close_book(in));
}

TEST(WindowsFileAccess, WhatOpeningTakesAndRefuses) {
  ScratchDir scratch;
  write_bytes("book", block_of(3));
  ASSERT_TRUE(::CreateDirectoryA("folder", nullptr));
  write_bytes("locked", block_of(4));
  // Set only after the contents are written, as the attribute would refuse that write.
  ASSERT_TRUE(::SetFileAttributesA("locked", FILE_ATTRIBUTE_READONLY));

  EXPECT_EQ(open_book_for_reading("missing"), kNoFile);
  EXPECT_EQ(open_book_for_reading("folder"), kNoFile);
  EXPECT_EQ(open_book_for_reading("NUL"), kNoFile) << "a device holds no book";
  int in = open_book_for_reading("locked");
  EXPECT_NE(in, kNoFile) << "a read-only file is read";
  // The expectation above lets the test go on after a failure, so the close needs its own guard.
  if (in != kNoFile) {
    EXPECT_TRUE(close_book(in));
  }

  int out = kNoFile;
  EXPECT_EQ(open_book_for_writing("folder", kNoFile, &out),
            OutputOpen::kFailed);
  // Missing parent folders make the open fail; they are not created.
  EXPECT_EQ(open_book_for_writing("no/such/out", kNoFile, &out),
            OutputOpen::kFailed);

  ASSERT_EQ(open_book_for_writing("new", kNoFile, &out), OutputOpen::kOpened);
  EXPECT_TRUE(close_book(out));
  EXPECT_EQ(size_of("new"), 0);
  // A failed query returns all bits set, so a missing file fails this check too.
  DWORD attributes = ::GetFileAttributesA("new");
  EXPECT_EQ(attributes & FILE_ATTRIBUTE_READONLY, 0u) << "writable again";

  ASSERT_EQ(open_book_for_writing("book", kNoFile, &out), OutputOpen::kOpened);
  EXPECT_TRUE(close_book(out));
  EXPECT_EQ(size_of("book"), 0) << "an existing file is truncated";
  ::SetFileAttributesA("locked", FILE_ATTRIBUTE_NORMAL);
}

}  // namespace
}  // namespace trimbook
