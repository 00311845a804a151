// The ebzip writer: what it writes reads back through the ebzip reader at
// every level, with the header's size, level, time and checksum; the bytes
// are the same for any number of threads; a slice that does not shrink is
// stored as it is; out-of-order and oversized writes and a failing file
// are failures, never a file that looks complete.
#include "sink/ebzip_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fileio/file_access.h"
#include "source/ebzip_file.h"
#include "source/input_source.h"
#include "test_support.h"

namespace {

namespace ebzip = trimbook::ebzip;
using testing_support::read_bytes;
using testing_support::ScratchDir;
using trimbook::sink::EbzipSettings;
using trimbook::sink::EbzipWriter;

constexpr size_t kBlock = 2048;

// 37 blocks: text-like runs that compress, blocks 9 to 12 of noise that do
// not, and blocks 20 to 24 left unwritten (a gap of zeros).
constexpr size_t kBlocks = 37;
bool in_gap(size_t block) { return block >= 20 && block <= 24; }

std::vector<uint8_t> original() {
  std::vector<uint8_t> bytes(kBlocks * kBlock, 0);
  uint32_t noise = 12345;
  for (size_t i = 0; i < bytes.size(); ++i) {
    const size_t block = i / kBlock;
    if (in_gap(block)) continue;
    if (block >= 9 && block <= 12) {
      noise = noise * 1103515245u + 12345u;
      bytes[i] = static_cast<uint8_t>(noise >> 16);
    } else {
      bytes[i] = static_cast<uint8_t>(
          static_cast<size_t>("a book of words "[i % 16]) + block);
    }
  }
  return bytes;
}

bool read_memory(const void* context, uint64_t offset, uint8_t* dest,
                 size_t n) {
  const auto* bytes = static_cast<const std::vector<uint8_t>*>(context);
  if (offset > bytes->size() || bytes->size() - offset < n) return false;
  std::memcpy(dest, bytes->data() + offset, n);
  return true;
}

int create(const char* path) {
  int handle = trimbook::kNoFile;
  EXPECT_EQ(trimbook::open_book_for_writing(path, trimbook::kNoFile, &handle),
            trimbook::OutputOpen::kOpened);
  return handle;
}

// Writes the original, less the gap, in pieces of 3001 bytes that cross
// slice boundaries, and returns the compressed file.
std::vector<uint8_t> compress(uint32_t level, unsigned threads) {
  const std::vector<uint8_t> bytes = original();
  int handle = create("out.ebz");
  EbzipWriter writer;
  EXPECT_TRUE(writer.open(handle, {level, threads, bytes.size(), 900000000}));
  size_t at = 0;
  while (at < bytes.size()) {
    if (in_gap(at / kBlock)) {
      at = 25 * kBlock;
      continue;
    }
    size_t n = std::min<size_t>(3001, bytes.size() - at);
    if (!in_gap(at / kBlock) && in_gap((at + n - 1) / kBlock)) {
      n = 20 * kBlock - at;
    }
    EXPECT_TRUE(writer.write(at, bytes.data() + at, n)) << at;
    at += n;
  }
  EXPECT_TRUE(writer.finish());
  EXPECT_TRUE(trimbook::close_book(handle));
  return read_bytes("out.ebz");
}

TEST(EbzipWriter, ReadsBackAtEveryLevelTheSameForAnyNumberOfThreads) {
  ScratchDir scratch;
  const std::vector<uint8_t> bytes = original();
  for (uint32_t level = 0; level <= 5; ++level) {
    const std::vector<uint8_t> alone = compress(level, 1);
    for (unsigned threads : {2u, 7u}) {
      EXPECT_EQ(compress(level, threads), alone)
          << "level " << level << ", " << threads << " threads";
    }
    std::vector<uint8_t> packed = alone;
    ebzip::Reader reader;
    ASSERT_TRUE(
        ebzip::open_reader(&reader, read_memory, &packed, packed.size()))
        << level;
    EXPECT_EQ(reader.header.level, level);
    EXPECT_EQ(reader.header.file_size, bytes.size());
    EXPECT_EQ(reader.header.mtime, 900000000u);
    uint8_t block[kBlock];
    for (size_t b = 0; b < kBlocks; ++b) {
      ASSERT_TRUE(ebzip::read_block(&reader, b * kBlock, block)) << b;
      EXPECT_EQ(0, std::memcmp(block, bytes.data() + b * kBlock, kBlock))
          << "level " << level << ", block " << b;
    }
    EXPECT_TRUE(ebzip::verify_checksum(&reader)) << level;
    EXPECT_LT(packed.size(), bytes.size()) << level;
  }
}

TEST(EbzipWriter, ASliceThatDoesNotShrinkIsStoredAsItIs) {
  ScratchDir scratch;
  const std::vector<uint8_t> packed = compress(0, 3);
  const std::vector<uint8_t> bytes = original();
  // Level 0 of 37 blocks (75,776 bytes): one-block slices, 38 index
  // entries of 3 bytes.
  auto entry = [&](size_t slice) {
    const uint8_t* at = packed.data() + 22 + 3 * slice;
    return static_cast<size_t>(at[0] << 16 | at[1] << 8 | at[2]);
  };
  for (size_t slice = 9; slice <= 12; ++slice) {
    ASSERT_EQ(entry(slice + 1) - entry(slice), kBlock) << slice;
    EXPECT_EQ(0, std::memcmp(packed.data() + entry(slice),
                             bytes.data() + slice * kBlock, kBlock));
  }
  EXPECT_LT(entry(1) - entry(0), kBlock / 4);
  EXPECT_EQ(entry(kBlocks), packed.size());
}

TEST(EbzipWriter, TheSizeGivenIsKeptWhenTheEndIsNotWritten) {
  ScratchDir scratch;
  int handle = create("out.ebz");
  EbzipWriter writer;
  const std::vector<uint8_t> block(kBlock, 0x41);
  ASSERT_TRUE(writer.open(handle, {2, 4, 11 * kBlock, 0}));
  ASSERT_TRUE(writer.write(0, block.data(), kBlock));
  ASSERT_TRUE(writer.finish());
  ASSERT_TRUE(trimbook::close_book(handle));
  std::vector<uint8_t> packed = read_bytes("out.ebz");
  ebzip::Reader reader;
  ASSERT_TRUE(ebzip::open_reader(&reader, read_memory, &packed, packed.size()));
  EXPECT_EQ(reader.header.file_size, 11 * kBlock);
  uint8_t got[kBlock];
  ASSERT_TRUE(ebzip::read_block(&reader, 10 * kBlock, got));
  EXPECT_EQ(std::vector<uint8_t>(got, got + kBlock),
            std::vector<uint8_t>(kBlock, 0));
  EXPECT_TRUE(ebzip::verify_checksum(&reader));
}

// Bytes written again, as the blocks of a text that ran past its end are
// by the next component, read back as the last write left them, as in a
// plain file: inside one slice, across slices, and over the gap of zeros.
TEST(EbzipWriter, BytesWrittenAgainReadBackAsLastWritten) {
  ScratchDir scratch;
  std::vector<uint8_t> expected = original();
  const std::vector<uint8_t> again(5 * kBlock + 100, 0x5A);
  for (uint32_t level : {0u, 2u, 5u}) {
    for (unsigned threads : {1u, 3u}) {
      int handle = create("out.ebz");
      EbzipWriter writer;
      ASSERT_TRUE(writer.open(handle, {level, threads, expected.size(), 0}));
      ASSERT_TRUE(writer.write(0, original().data(), 30 * kBlock));
      // Back over blocks 18 to 23 (the gap's first blocks among them), then
      // on from where the first write ended.
      ASSERT_TRUE(writer.write(18 * kBlock, again.data(), again.size()));
      ASSERT_TRUE(writer.write(30 * kBlock, original().data() + 30 * kBlock,
                               expected.size() - 30 * kBlock));
      ASSERT_TRUE(writer.finish());
      ASSERT_TRUE(trimbook::close_book(handle));
      std::vector<uint8_t> want = original();
      std::copy(again.begin(), again.end(), want.begin() + 18 * kBlock);
      std::vector<uint8_t> packed = read_bytes("out.ebz");
      ebzip::Reader reader;
      ASSERT_TRUE(
          ebzip::open_reader(&reader, read_memory, &packed, packed.size()));
      std::vector<uint8_t> got(want.size());
      for (size_t b = 0; b < kBlocks; ++b) {
        ASSERT_TRUE(ebzip::read_block(&reader, b * kBlock, &got[b * kBlock]));
      }
      EXPECT_TRUE(got == want) << "level " << level << ", " << threads;
      EXPECT_TRUE(ebzip::verify_checksum(&reader));
    }
  }
}

TEST(EbzipWriter, RefusesWhatItCannotWrite) {
  ScratchDir scratch;
  const std::vector<uint8_t> block(kBlock, 0x41);
  int handle = create("out.ebz");
  {
    EbzipWriter writer;
    EXPECT_FALSE(writer.open(handle, {6, 1, kBlock, 0}));
    EXPECT_FALSE(writer.open(handle, {0, 1, 0, 0}));
    EXPECT_FALSE(writer.open(handle, {0, 1, uint64_t{1} << 40, 0}));
  }
  for (unsigned threads : {1u, 3u}) {
    // Backwards by more than the 2 MiB that may be written over.
    EbzipWriter writer;
    const uint64_t mib = uint64_t{1} << 20;
    ASSERT_TRUE(writer.open(handle, {0, threads, 4 * mib, 0}));
    ASSERT_TRUE(writer.write(3 * mib, block.data(), kBlock));
    EXPECT_FALSE(writer.write(mib - kBlock, block.data(), kBlock));
    EXPECT_FALSE(writer.write(3 * mib + kBlock, block.data(), kBlock))
        << "every write after a failure fails";
    EXPECT_FALSE(writer.finish());
    // Past the size given.
    ASSERT_TRUE(writer.open(handle, {0, threads, 4 * kBlock, 0}));
    EXPECT_FALSE(writer.write(3 * kBlock + 1, block.data(), kBlock));
    EXPECT_FALSE(writer.finish());
  }
  EXPECT_TRUE(trimbook::close_book(handle));
}

// A file that takes no bytes: the failure of a slice's write surfaces at a
// later write or at the latest at the finish, with any number of threads.
TEST(EbzipWriter, AFailedWriteOfTheFileIsAFailedFinish) {
  for (unsigned threads : {1u, 4u}) {
    int handle = trimbook::kNoFile;
    ASSERT_EQ(trimbook::open_book_for_writing("/dev/full", trimbook::kNoFile,
                                              &handle),
              trimbook::OutputOpen::kOpened);
    EbzipWriter writer;
    const std::vector<uint8_t> bytes = original();
    ASSERT_TRUE(writer.open(handle, {1, threads, bytes.size(), 0}));
    bool all_written = true;
    for (size_t b = 0; b < kBlocks; ++b) {
      all_written =
          writer.write(b * kBlock, bytes.data() + b * kBlock, kBlock) &&
          all_written;
    }
    EXPECT_FALSE(all_written && writer.finish()) << threads;
    trimbook::close_book(handle);
  }
}

}  // namespace
