// Books for text tests: the body text 0x00 under test, a kept text 0x01 that
// references point to, removed colour graphics 0xD2 and sound 0xD8, and a
// kept font 0xF1. The expected output is written in the same terms: a book
// of the kept components in the same order has their output layout, so its
// positions resolve to the translated ones.
#pragma once

#include <cctype>
#include <string>
#include <vector>

#include "test_support.h"

namespace text_testing {

using bookbuilder::At;
using bookbuilder::Book;
using bookbuilder::BookView;
using bookbuilder::Bytes;

inline Bytes target_text() { return Bytes().chars(100).zero(); }

inline Book input_book(const Bytes& body, uint32_t blocks = 0) {
  Book book;
  book.text(0x00, body, blocks)
      .data(0xD2, 2)
      .data(0xD8, 2)
      .text(0x01, target_text())
      .data(0xF1, 1);
  return book;
}

inline Book expected_book(const Bytes& body, uint32_t blocks) {
  Book book;
  book.text(0x00, body, blocks).text(0x01, target_text()).data(0xF1, 1);
  return book;
}

// The words of a removal filler of n words, as the configuration writes
// them (the table test pins these words down).
inline Bytes& filler(Bytes& bytes, uint32_t n, bool marked = false) {
  if (testing_support::line_removal_build()) {
    if (marked && n >= 2) {
      bytes.words({0x222A, 0x2222});
      n -= 2;
    }
    for (uint32_t i = 0; i < n; ++i) bytes.word(0x1F01);
    return bytes;
  }
  if (n >= 2) {
    bytes.words({0x222A, 0x2222});
    n -= 2;
  }
  if (n >= 3 && n % 2 == 1) {
    bytes.words({0x1FE0, 0x0001, 0x1FE1});
    n -= 3;
  }
  for (; n >= 2; n -= 2) bytes.words({0x1F04, 0x1F05});
  if (n == 1) bytes.word(0x2121);
  return bytes;
}

// The input position "block:offset" just after `bytes_before` bytes of the
// body, which starts at block 2; offset 2048 at a block end, as the reader
// loads the next block only when it reads from it.
inline std::string position_after(size_t bytes_before) {
  size_t block = 2 + bytes_before / 2048;
  size_t offset = bytes_before % 2048;
  if (offset == 0 && bytes_before > 0) {
    --block;
    offset = 2048;
  }
  return std::to_string(block) + ":" + std::to_string(offset);
}

inline std::string unknown_summary(int count, const std::string& position) {
  return testing_support::sjis(
      "未知の表示制御構造がありました(個数=" + std::to_string(count) +
      ", 最終位置=" + position + ")\n");
}

// The GoogleTest name of a case that runs with its first word
// `words_before_end` words before a block end: the description's letters
// and digits, each other run of characters one '_', then "_unshifted" or
// "_N_before_block_end".
inline std::string shifted_case_name(const std::string& description,
                                     size_t words_before_end) {
  std::string name;
  for (char c : description) {
    if (std::isalnum(static_cast<unsigned char>(c))) {
      name += c;
    } else if (!name.empty() && name.back() != '_') {
      name += '_';
    }
  }
  while (!name.empty() && name.back() == '_') name.pop_back();
  return name + "_" +
         (words_before_end == 0
              ? std::string("unshifted")
              : std::to_string(words_before_end) + "_before_block_end");
}

}  // namespace text_testing
