// The fillers, word for word, for both configurations.
#include "text/filler.h"

#include <gtest/gtest.h>

#include "bookio/block_writer.h"
#include "test_support.h"

namespace trimbook {
namespace {

// Checks the exact 16-bit words of a filler of n words produced in two ways: written through a
// BlockWriter to a file that is read back, and put in place into a byte buffer. Both helpers
// return plain word vectors, so one table of expected words serves both routes. They also check
// what lies beyond the n words. The line removal setting is passed as an argument, so a single
// build covers both configurations.
enum class Filler { kPlain, kMarked };

std::vector<uint16_t> written_words(Filler filler, bool line_removal,
                                    uint32_t n) {
  testing_support::ScratchDir scratch;
  BlockWriter writer;
  EXPECT_EQ(writer.open("out", InputSource{}), OutputOpen::kOpened);
  if (filler == Filler::kMarked) {
    write_marked_filler(writer, n, line_removal);
  } else {
    write_filler(writer, n, line_removal);
  }
  EXPECT_TRUE(writer.close());
  std::vector<uint8_t> bytes = testing_support::read_bytes("out");
  std::vector<uint16_t> words;
  for (size_t i = 0; i < 2 * n; i += 2) {
    // The high byte comes first: bytes 0x1F, 0x01 give 0x1F01.
    words.push_back(static_cast<uint16_t>(bytes[i] << 8 | bytes[i + 1]));
  }
  // Whatever the file holds after the n words must be zero, so a filler that runs long with
  // nonzero words fails here; with n = 0 this covers the whole file.
  for (size_t i = 2 * n; i < bytes.size(); ++i) EXPECT_EQ(bytes[i], 0);
  return words;
}

// The words put_filler puts into memory; the words after them untouched.
std::vector<uint16_t> put_words(Filler filler, bool line_removal, uint32_t n) {
  // The two extra 0xEE bytes are a guard behind the n words. A word that put_filler skips would
  // read back as 0xEEEE, which no expected list contains.
  std::vector<uint8_t> bytes(2 * n + 2, 0xEE);
  put_filler(bytes.data(), n, filler == Filler::kMarked, line_removal);
  EXPECT_EQ(bytes[2 * n], 0xEE);
  EXPECT_EQ(bytes[2 * n + 1], 0xEE);
  std::vector<uint16_t> words;
  for (size_t i = 0; i < 2 * n; i += 2) words.push_back(get_u16(&bytes[i]));
  return words;
}

// The head is taken by value, so passing m leaves m itself unchanged; repeat(0x1F01, 2, m) gives
// the four words 0x222A, 0x2222, 0x1F01, 0x1F01.
std::vector<uint16_t> repeat(uint16_t word, size_t n,
                             std::vector<uint16_t> head = {}) {
  head.insert(head.end(), n, word);
  return head;
}

TEST(Filler, WordsForEveryCountInBothConfigurations) {
  const std::vector<uint16_t> m = {0x222A, 0x2222};
  auto with = [&](std::vector<uint16_t> tail) {
    std::vector<uint16_t> words = m;
    words.insert(words.end(), tail.begin(), tail.end());
    return words;
  };
  struct Case {
    uint32_t n;
    // With line removal off, the plain and the marked filler must be identical, hence one list for
    // both.
    std::vector<uint16_t> on_filler, on_marked, off;
  };
  // The off lists spend two words on m, then a group of three if an odd rest of at least 3
  // remains, then pairs: 7 = 2 + 3 + 2. A single word left over, as for 1 and 3, is 0x2121.
  const std::vector<Case> cases = {
      {0, {}, {}, {}},
      {1, {0x1F01}, {0x1F01}, {0x2121}},
      {2, repeat(0x1F01, 2), m, m},
      {3, repeat(0x1F01, 3), with({0x1F01}), with({0x2121})},
      {4, repeat(0x1F01, 4), repeat(0x1F01, 2, m), with({0x1F04, 0x1F05})},
      {5, repeat(0x1F01, 5), repeat(0x1F01, 3, m),
       with({0x1FE0, 0x0001, 0x1FE1})},
      {6, repeat(0x1F01, 6), repeat(0x1F01, 4, m),
       with({0x1F04, 0x1F05, 0x1F04, 0x1F05})},
      {7, repeat(0x1F01, 7), repeat(0x1F01, 5, m),
       with({0x1FE0, 0x0001, 0x1FE1, 0x1F04, 0x1F05})},
      {8, repeat(0x1F01, 8), repeat(0x1F01, 6, m),
       with({0x1F04, 0x1F05, 0x1F04, 0x1F05, 0x1F04, 0x1F05})},
      {9, repeat(0x1F01, 9), repeat(0x1F01, 7, m),
       with({0x1FE0, 0x0001, 0x1FE1, 0x1F04, 0x1F05, 0x1F04, 0x1F05})},
      {13, repeat(0x1F01, 13), repeat(0x1F01, 11, m),
       with({0x1FE0, 0x0001, 0x1FE1, 0x1F04, 0x1F05, 0x1F04, 0x1F05, 0x1F04,
             0x1F05, 0x1F04, 0x1F05})},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(written_words(Filler::kPlain, true, c.n), c.on_filler) << c.n;
    EXPECT_EQ(written_words(Filler::kMarked, true, c.n), c.on_marked) << c.n;
    EXPECT_EQ(written_words(Filler::kPlain, false, c.n), c.off) << c.n;
    EXPECT_EQ(written_words(Filler::kMarked, false, c.n), c.off) << c.n;
    // The same words for a filler inside words already read.
    EXPECT_EQ(put_words(Filler::kPlain, true, c.n), c.on_filler) << c.n;
    EXPECT_EQ(put_words(Filler::kMarked, true, c.n), c.on_marked) << c.n;
    EXPECT_EQ(put_words(Filler::kPlain, false, c.n), c.off) << c.n;
    EXPECT_EQ(put_words(Filler::kMarked, false, c.n), c.off) << c.n;
  }
  // Long fillers cross block ends and keep their length.
  for (uint32_t n : {1023u, 1024u, 1025u, 4000u}) {
    // A block holds 1024 words, so the counts end one word before a block end, on it, one past it,
    // and within the fourth block.
    for (bool line_removal : {true, false}) {
      EXPECT_EQ(written_words(Filler::kPlain, line_removal, n).size(), n);
      EXPECT_EQ(written_words(Filler::kMarked, line_removal, n).size(), n);
    }
  }
}

}  // namespace
}  // namespace trimbook
