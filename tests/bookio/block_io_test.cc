// Block reader and writer: the lazy load and flush at block ends, the block
// number limits, BCD fields, and what a failed load or write leaves behind.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "bookio/block_reader.h"
#include "bookio/block_writer.h"
#include "test_support.h"

namespace trimbook {
namespace {

using testing_support::read_bytes;
using testing_support::ScratchDir;
using testing_support::write_bytes;

// Runs a block reader and a block writer over scratch files and over the full device, and checks
// position, data and error state after each step. Blocks are numbered from 1, and the position is
// a block number plus an offset that may equal the block size: a used-up or filled block stays
// current until the next byte is read or written. Input files carry a computed pattern, so a test
// can derive the right byte for a file offset without keeping a copy. Later tests repeat the same
// work with windows of several blocks, read ahead or written behind, and expect the results of
// plain block-by-block work.
class BlockIoTest : public ::testing::Test {
 protected:
  // A file of `blocks` blocks whose byte i is (i * 7 + i / 2048) & 0xFF.
  std::string make_file(size_t blocks, size_t extra_bytes = 0) {
    std::vector<uint8_t> bytes(blocks * kBlockSize + extra_bytes);
    for (size_t i = 0; i < bytes.size(); ++i) {
      // The product alone repeats every 256 bytes, which would make all blocks alike. Adding the
      // block index shifts each one: block 1 starts with 0, block 2 with 1, block 3 with 2.
      bytes[i] = static_cast<uint8_t>(i * 7 + i / kBlockSize);
    }
    std::string path = scratch_.file("in");
    write_bytes(path, bytes);
    return path;
  }
  // Takes an offset in the file, not in a block, and must keep the same formula as make_file.
  static uint8_t expected(size_t i) {
    return static_cast<uint8_t>(i * 7 + i / kBlockSize);
  }

  // The reader's source is passed even in tests that never open the reader.
  bool open_output(const std::string& path) {
    return writer_.open(path.c_str(), reader_.source()) == OutputOpen::kOpened;
  }

  // Declared first and so destroyed last, after the reader and writer that work on files in it.
  ScratchDir scratch_;
  BlockReader reader_;
  BlockWriter writer_;
};

TEST_F(BlockIoTest, ReaderLoadsTheNextBlockOnlyWhenItsFirstByteIsRead) {
  ASSERT_TRUE(reader_.open(make_file(3).c_str()));
  ASSERT_TRUE(reader_.seek_block(2));
  for (size_t i = 0; i < kBlockSize; ++i) {
    ASSERT_EQ(reader_.read_byte(), expected(kBlockSize + i));
  }
  // All 2048 bytes are consumed, yet the position is block 2, offset 2048, not block 3, offset 0.
  // Only the read below loads block 3.
  EXPECT_EQ(reader_.block(), 2u);
  EXPECT_EQ(reader_.offset(), kBlockSize);
  EXPECT_EQ(reader_.read_byte(), expected(2 * kBlockSize));
  EXPECT_EQ(reader_.block(), 3u);
  EXPECT_EQ(reader_.offset(), 1u);
}

TEST_F(BlockIoTest, MultiByteValuesStraddleBlockBoundaries) {
  ASSERT_TRUE(reader_.open(make_file(2).c_str()));
  uint8_t skip[kBlockSize];
  // Leaves one byte unread in block 1, so the two-byte value takes its last byte and the first of
  // block 2.
  reader_.read_bytes(skip, kBlockSize - 1);
  uint16_t value = reader_.read_u16();
  // The high byte comes first: 0xF9 from offset 2047 and 0x01 from offset 2048 give 0xF901.
  EXPECT_EQ(value, (expected(kBlockSize - 1) << 8) | expected(kBlockSize));
  EXPECT_EQ(reader_.block(), 2u);
}

TEST_F(BlockIoTest, SeekRefusesBlocksOutsideTheReachableRange) {
  ASSERT_TRUE(reader_.open(make_file(2).c_str()));
  // Block 0 does not exist, as numbering starts at 1, and block 3 is just past this two-block
  // file. The large values must be refused too, not wrapped into a valid file offset.
  for (uint32_t block : {0u, 0x80000000u, 0xFFFFFFFFu, 1048577u, 3u}) {
    EXPECT_FALSE(reader_.seek_block(block)) << block;
  }
  // The refused seeks leave the reader usable, and the last block itself is within range.
  EXPECT_TRUE(reader_.seek_block(2));
}

TEST_F(BlockIoTest, SeekToTheBufferedBlockRewinds) {
  ASSERT_TRUE(reader_.open(make_file(2).c_str()));
  // Moves the offset to 4, so the seek to the block already in the buffer has something to undo.
  reader_.read_u32();
  ASSERT_TRUE(reader_.seek_block(1));
  EXPECT_EQ(reader_.offset(), 0u);
  EXPECT_EQ(reader_.read_byte(), expected(0));
}

TEST_F(BlockIoTest, ShortFilesAndPartialBlocksCannotBeRead) {
  // One byte short of a block: open itself refuses a file without a single whole block.
  std::string path = make_file(0, kBlockSize - 1);
  EXPECT_FALSE(reader_.open(path.c_str()));
  // One whole block and 100 bytes: the file opens, but the tail does not count as block 2.
  path = make_file(1, 100);
  ASSERT_TRUE(reader_.open(path.c_str()));
  EXPECT_FALSE(reader_.seek_block(2));
  EXPECT_FALSE(reader_.open(scratch_.path().c_str())) << "a directory";
}

TEST_F(BlockIoTest, ReadPastTheEndSetsAStickyErrorAndReadsZeros) {
  ASSERT_TRUE(reader_.open(make_file(1, 1000).c_str()));
  uint8_t block[kBlockSize];
  reader_.read_bytes(block, kBlockSize);
  EXPECT_FALSE(reader_.read_failed());
  // Needs block 2, of which only 1000 bytes exist. Those bytes are not handed out: the result is
  // 0, not the 0x0108 they would give.
  EXPECT_EQ(reader_.read_u16(), 0u);
  EXPECT_TRUE(reader_.read_failed());
  // A failed load does not advance: the position stays at the end of the last good block.
  EXPECT_EQ(reader_.block(), 1u);
  EXPECT_EQ(reader_.offset(), kBlockSize);
  // The partly overwritten buffer is not taken for block 1 again.
  ASSERT_TRUE(reader_.seek_block(1));
  // The error lasts through further reads, but a successful seek clears it.
  EXPECT_FALSE(reader_.read_failed());
  EXPECT_EQ(reader_.read_byte(), expected(0));
}

// A whole block taken in place reads as read_bytes of 2048 bytes does, from
// the start of a block, from its end, from inside it, at the end of the
// file and after a failed read: the same bytes, position and error.
TEST_F(BlockIoTest, AWholeBlockInPlaceReadsAsReadBytesDoes) {
  const std::string path = make_file(3, 100);
  // With three whole blocks and a 100-byte tail, the cases that start at the end of block 3 or 5
  // bytes into it cannot get 2048 bytes, so they compare failing reads.
  const struct {
    uint32_t seek;
    uint16_t skip;  // bytes read first
    bool fail_first;
  } cases[] = {{1, 0, false},        {1, kBlockSize, false}, {2, 7, false},
               {3, 0, false},        {3, kBlockSize, false}, {3, 5, false},
               {3, kBlockSize, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.seek << "+" << c.skip);
    BlockReader plain;
    std::vector<uint8_t> skipped(kBlockSize + 2);
    uint8_t copied[kBlockSize];
    uint8_t staging[kBlockSize];
    ASSERT_TRUE(reader_.open(path.c_str()));
    ASSERT_TRUE(plain.open(path.c_str()));
    // Both readers are brought to the same position and error state before the two ways of reading
    // are compared.
    for (BlockReader* reader : {&reader_, &plain}) {
      ASSERT_TRUE(reader->seek_block(c.seek));
      reader->read_bytes(skipped.data(), c.skip);
      // Used after block 3 is consumed, so this read meets the partial tail and sets the error
      // before the block is asked for.
      if (c.fail_first) reader->read_u16();
    }
    // The bytes must be taken through the returned pointer; nothing here relies on staging having
    // been filled.
    const uint8_t* in_place = reader_.read_whole_block(staging);
    plain.read_bytes(copied, kBlockSize);
    EXPECT_EQ(0, std::memcmp(in_place, copied, kBlockSize));
    EXPECT_EQ(reader_.read_failed(), plain.read_failed());
    EXPECT_EQ(reader_.block(), plain.block());
    EXPECT_EQ(reader_.offset(), plain.offset());
  }
}

TEST_F(BlockIoTest, BcdFields) {
  struct Case {
    std::vector<uint8_t> bytes;
    uint32_t value;
  };
  // Each byte holds two decimal digits, high half first, so 00 12 34 56 reads as 123456. One half
  // above 9, such as the A in 0x1A, makes the whole field invalid, wherever it stands.
  const Case cases[] = {
      {{0x00, 0x12, 0x34, 0x56}, 123456},
      {{0x1A, 0x00}, kInvalidBcd},
      {{0x12, 0x3F, 0x00, 0x00}, kInvalidBcd},
      {{0x99, 0x99, 0x99, 0x99}, 99999999},
  };
  for (const Case& c : cases) {
    // Padded to a full block, since the reader does not open anything shorter.
    std::vector<uint8_t> file(kBlockSize, 0);
    std::copy(c.bytes.begin(), c.bytes.end(), file.begin());
    write_bytes(scratch_.file("bcd"), file);
    ASSERT_TRUE(reader_.open(scratch_.file("bcd").c_str()));
    EXPECT_EQ(reader_.read_bcd(static_cast<uint16_t>(c.bytes.size())), c.value);
    // An invalid field is consumed to its full width as well, so the fields after it stay aligned:
    // 1A 00 still leaves the offset at 2.
    EXPECT_EQ(reader_.offset(), c.bytes.size()) << "all bytes consumed";
    // A field of no bytes is zero, not an invalid value.
    EXPECT_EQ(reader_.read_bcd(0), 0u);
  }
}

TEST_F(BlockIoTest, WriterWritesWholeZeroPaddedBlocksLazily) {
  std::string out = scratch_.file("out");
  ASSERT_TRUE(open_output(out.c_str()));
  ASSERT_TRUE(writer_.close());
  EXPECT_TRUE(read_bytes(out).empty()) << "no block for an empty buffer";

  ASSERT_TRUE(open_output(out.c_str()));
  // Fills block 1 exactly. It stays pending at offset 2048 until one more byte arrives.
  for (size_t i = 0; i < kBlockSize; ++i) writer_.write_byte(0xAA);
  EXPECT_EQ(writer_.block(), 1u);
  EXPECT_EQ(writer_.offset(), kBlockSize);
  writer_.write_byte(0xBB);
  EXPECT_EQ(writer_.block(), 2u);
  ASSERT_TRUE(writer_.close());
  std::vector<uint8_t> written = read_bytes(out);
  // Close pads the single byte of block 2 with zeros to a whole block.
  ASSERT_EQ(written.size(), 2 * kBlockSize);
  EXPECT_EQ(written[kBlockSize - 1], 0xAA);
  EXPECT_EQ(written[kBlockSize], 0xBB);
  EXPECT_EQ(written[kBlockSize + 1], 0x00);
  EXPECT_EQ(written.back(), 0x00);
}

TEST_F(BlockIoTest, WriterSeeksFlushesAndEncodesBcd) {
  std::string out = scratch_.file("out");
  // Longer than the six blocks written below, so leftover old content would show in the final
  // size.
  write_bytes(out, std::vector<uint8_t>(10 * kBlockSize, 0x55));
  ASSERT_TRUE(open_output(out.c_str())) << "truncates the old file";
  for (uint32_t block : {0u, 0x80000000u, 1048577u}) {
    EXPECT_FALSE(writer_.seek_block(block));
  }
  ASSERT_TRUE(writer_.seek_block(5));
  // Two bytes hold four digits, so the leading digit is dropped and 12345 is stored as 23 45.
  // Likewise, four bytes keep 34567890 of the ten-digit value.
  writer_.write_bcd(12345, 2);
  writer_.write_bcd(1234567890, 4);
  writer_.write_u32(0x01020304);
  ASSERT_TRUE(writer_.flush_block());
  EXPECT_EQ(writer_.block(), 6u);
  // Unlike close, which writes nothing for an empty buffer, an explicit flush writes block 6 as
  // zeros. The file then ends after six blocks.
  ASSERT_TRUE(writer_.flush_block()) << "an empty buffer is a block of zeros";
  ASSERT_TRUE(writer_.close());
  std::vector<uint8_t> written = read_bytes(out);
  ASSERT_EQ(written.size(), 6 * kBlockSize);
  const uint8_t head[] = {0x23, 0x45, 0x34, 0x56, 0x78, 0x90, 1, 2, 3, 4};
  for (size_t i = 0; i < sizeof head; ++i) {
    EXPECT_EQ(written[4 * kBlockSize + i], head[i]) << i;
  }
  struct stat status;
  ASSERT_EQ(stat(out.c_str(), &status), 0);
}

TEST_F(BlockIoTest, ReservedBytesArePutInOrderWhereverTheBlockEnds) {
  // Bytes reserved and committed come out as if written one by one: inside
  // a block, at its very end (the writer's staging area), across it, and
  // more than a block at once through the caller's staging area.
  struct Case {
    size_t offset;  // where the reservation starts
    uint16_t n;
    bool own_staging;
  };
  // In order: inside a block, ending exactly at its end, split three and three, and starting
  // behind a full block. The 2056-byte cases exceed a block by 8 bytes, so they need the caller's
  // staging.
  const Case cases[] = {{100, 6, true},
                        {kBlockSize - 6, 6, true},
                        {kBlockSize - 3, 6, true},
                        {kBlockSize, 6, true},
                        {kBlockSize, 16, true},
                        {0, 2056, false},
                        {10, 2056, false},
                        {kBlockSize, 2056, false}};
  std::vector<uint8_t> staging(2056);
  for (const Case& c : cases) {
    std::string out = scratch_.file("out");
    ASSERT_TRUE(open_output(out));
    for (size_t i = 0; i < c.offset; ++i) writer_.write_byte(0x11);
    uint8_t* bytes = c.own_staging ? writer_.reserve(c.n)
                                   : writer_.reserve(c.n, staging.data());
    for (uint16_t i = 0; i < c.n; ++i) bytes[i] = static_cast<uint8_t>(i + 1);
    // Commit gets the pointer that reserve returned, which may lie in a staging area, and the same
    // count.
    writer_.commit(bytes, c.n);
    // A full block counts as offset 2048, not 0: 2042 + 6 gives 2048, while 2045 + 6 gives 3.
    EXPECT_EQ(writer_.offset(), (c.offset + c.n - 1) % kBlockSize + 1)
        << c.offset << " " << c.n;
    writer_.write_byte(0xEE);
    ASSERT_TRUE(writer_.close());
    std::vector<uint8_t> written = read_bytes(out);
    ASSERT_GE(written.size(), c.offset + c.n + 1);
    for (uint16_t i = 0; i < c.n; ++i) {
      ASSERT_EQ(written[c.offset + i], static_cast<uint8_t>(i + 1))
          << c.offset << " " << c.n << " byte " << i;
    }
    EXPECT_EQ(written[c.offset + c.n], 0xEE) << c.offset << " " << c.n;
  }
}

TEST_F(BlockIoTest, NewOutputFilesGetMode0644) {
  std::string out = scratch_.file("new");
  // With no mask, the mode on disk is exactly the one open asked for. The mask belongs to the
  // whole process, so it is put back right after the open.
  mode_t old_mask = umask(0);
  ASSERT_TRUE(open_output(out.c_str()));
  umask(old_mask);
  ASSERT_TRUE(writer_.close());
  struct stat status;
  ASSERT_EQ(stat(out.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0644u);
}

TEST_F(BlockIoTest, FailedWritesAreCountedAndReportedByCloseAndSeek) {
  // This device accepts the open and fails each write with a no-space error.
  ASSERT_TRUE(open_output("/dev/full"));
  // Runs one byte past the block: the extra byte pushes out the full block, whose write fails.
  for (size_t i = 0; i <= kBlockSize; ++i) writer_.write_byte(1);
  EXPECT_EQ(writer_.write_errors(), 1);
  EXPECT_EQ(writer_.offset(), 1u) << "the failed block was dropped";
  writer_.clear_write_errors();
  // Seeking first writes out the pending byte. That fails, and the buffer is emptied all the same.
  EXPECT_FALSE(writer_.seek_block(3)) << "the pending block was lost";
  EXPECT_EQ(writer_.offset(), 0u);
  writer_.write_byte(1);
  EXPECT_FALSE(writer_.close());
}

TEST_F(BlockIoTest, ReaderWindowsGiveEveryBlockAcrossTheirEnds) {
  // More than two windows and a partial block after the last whole one.
  const size_t blocks = 2 * BlockReader::kWindowBlocks + 76;
  const std::string path = make_file(blocks, 1000);
  for (bool ahead : {false, true}) {
    SCOPED_TRACE(ahead ? "read ahead" : "read in turn");
    ASSERT_TRUE(reader_.open(path.c_str()));
    // Comes after open and before the first read; the reads below are the same in both modes.
    if (ahead) reader_.begin_read_ahead();
    std::vector<uint8_t> block(kBlockSize);
    for (size_t b = 0; b < blocks; ++b) {
      reader_.read_bytes(block.data(), kBlockSize);
      ASSERT_FALSE(reader_.read_failed()) << b;
      ASSERT_EQ(block[0], expected(b * kBlockSize)) << b;
      ASSERT_EQ(block[kBlockSize - 1], expected((b + 1) * kBlockSize - 1)) << b;
    }
    // Only the 1000-byte tail is left, so windows must end the file as single blocks do: a zero,
    // the error, and an unmoved position.
    EXPECT_EQ(reader_.read_byte(), 0u);
    EXPECT_TRUE(reader_.read_failed());
    EXPECT_EQ(reader_.block(), blocks);
    EXPECT_EQ(reader_.offset(), kBlockSize);
    // Back to a block of an earlier window, and forward again.
    for (uint32_t b : {3u, 514u, 515u, static_cast<uint32_t>(blocks)}) {
      ASSERT_TRUE(reader_.seek_block(b)) << b;
      EXPECT_EQ(reader_.read_byte(), expected((b - 1) * kBlockSize)) << b;
    }
    EXPECT_FALSE(reader_.seek_block(static_cast<uint32_t>(blocks + 1)));
  }
}

// The same writes with and without windows, across window ends, with
// explicit flushes and seeks over a gap, give the same file.
TEST_F(BlockIoTest, WindowsWriteWhatBlockByBlockWrites) {
  auto write_all = [this](const std::string& path, bool windowed, bool behind) {
    BlockWriter writer;
    ASSERT_EQ(writer.open(path.c_str(), reader_.source()), OutputOpen::kOpened);
    // Started before the first write, so the whole run goes through the window.
    if (windowed) writer.begin_window(behind);
    std::vector<uint8_t> block(kBlockSize);
    for (size_t b = 0; b < 700; ++b) {
      for (size_t i = 0; i < kBlockSize; ++i) block[i] = expected(b * 2048 + i);
      writer.write_bytes(block.data(), kBlockSize);
    }
    // Ten bytes open block 701. The first flush pads and ends it, and the second adds block 702 as
    // zeros.
    writer.write_bytes(block.data(), 10);
    ASSERT_TRUE(writer.flush_block());
    ASSERT_TRUE(writer.flush_block());
    ASSERT_TRUE(writer.seek_block(2000));
    for (size_t b = 0; b < 600; ++b) writer.write_bytes(block.data(), 1500);
    // The drain comes in the middle of a block and must not end it: the four bytes below directly
    // follow the data before it.
    writer.drain();
    writer.write_u32(0x01020304);
    EXPECT_EQ(writer.write_errors(), 0);
    ASSERT_TRUE(writer.close());
  };
  write_all(scratch_.file("plain"), false, false);
  write_all(scratch_.file("windowed"), true, false);
  write_all(scratch_.file("behind"), true, true);
  const std::vector<uint8_t> plain = read_bytes(scratch_.file("plain"));
  // The last run starts at block 2000, after 1999 others. Its 900000 bytes fill 439 blocks and
  // part of one more, which makes 2439 blocks.
  EXPECT_EQ(plain.size(), (1999 + 600 * 1500 / kBlockSize + 1) * kBlockSize);
  EXPECT_TRUE(plain == read_bytes(scratch_.file("windowed")));
  EXPECT_TRUE(plain == read_bytes(scratch_.file("behind")));
}

// Failures found when a window goes out: counted as block by block counts
// them where the caller has not checked since, and taken as the end of the
// run where it has.
TEST_F(BlockIoTest, WindowFailuresCountOrEndTheRunAtTheCheckThatMetThem) {
  std::vector<uint8_t> block(kBlockSize, 1);
  ASSERT_TRUE(open_output("/dev/full"));
  writer_.begin_window();
  for (int i = 0; i < 3; ++i) writer_.write_bytes(block.data(), kBlockSize);
  // Moves the third full block out of the buffer into the window. The byte itself stays pending,
  // so the drain finds three failures, not four.
  writer_.write_byte(1);
  writer_.drain();
  EXPECT_EQ(writer_.write_errors(), 3);
  EXPECT_FALSE(writer_.passed_failure());

  ASSERT_TRUE(open_output("/dev/full"));
  writer_.begin_window();
  writer_.write_bytes(block.data(), kBlockSize);
  writer_.write_byte(1);
  // This call is also the check: the caller has now seen zero errors for a block that will fail.
  EXPECT_EQ(writer_.write_errors(), 0) << "block 1 is still queued";
  writer_.write_bytes(block.data(), kBlockSize);
  writer_.drain();
  // Block by block, that check would have shown the failure and the caller would have stopped, so
  // the run has gone past it.
  EXPECT_TRUE(writer_.passed_failure());
  EXPECT_GT(writer_.write_errors(), 0);

  // An explicit flush inside a window is taken as the caller's stop.
  ASSERT_TRUE(open_output("/dev/full"));
  writer_.begin_window();
  writer_.write_byte(1);
  // Succeeds because the block is only queued; the failure appears at the drain.
  EXPECT_TRUE(writer_.flush_block());
  writer_.drain();
  EXPECT_TRUE(writer_.passed_failure());
  // The same past a whole window, which goes out behind on its own thread.
  for (bool behind : {false, true}) {
    SCOPED_TRACE(behind ? "written behind" : "written in turn");
    ASSERT_TRUE(open_output("/dev/full"));
    writer_.begin_window(behind);
    for (size_t i = 0; i < 600; ++i) {
      writer_.write_bytes(block.data(), kBlockSize);
    }
    writer_.write_byte(1);
    writer_.drain();
    EXPECT_EQ(writer_.write_errors(), 600);
    EXPECT_FALSE(writer_.passed_failure());

    ASSERT_TRUE(open_output("/dev/full"));
    writer_.begin_window(behind);
    for (size_t i = 0; i < 600; ++i) {
      writer_.write_bytes(block.data(), kBlockSize);
      // Eleven blocks are written by now, but the eleventh is still in the buffer, so ten are
      // queued at the check. Only those ten count later, not all 600.
      if (i == 10) {
        EXPECT_EQ(writer_.write_errors(), 0);
      }
    }
    writer_.drain();
    EXPECT_TRUE(writer_.passed_failure());
    EXPECT_EQ(writer_.write_errors(), 10) << "the blocks before the check";
  }
  // Outside windows it fails at once and keeps its block.
  ASSERT_TRUE(open_output("/dev/full"));
  writer_.write_byte(1);
  EXPECT_FALSE(writer_.flush_block());
  // The byte and block number are kept, unlike in a failed write_byte, which drops the full block.
  EXPECT_EQ(writer_.offset(), 1u);
  EXPECT_EQ(writer_.block(), 1u);
}

}  // namespace
}  // namespace trimbook
