// Same-length replacements for removed display control structures: exactly n
// words, so every later word of the text keeps its block and offset. Every
// filler reads back as known codes and characters.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "format/book_format.h"

namespace trimbook {

inline constexpr uint16_t kPaddingCode = 0x1F01;
inline constexpr uint16_t kMarkerArrow = 0x222A;   // →
inline constexpr uint16_t kMarkerSquare = 0x2222;  // □
inline constexpr uint16_t kIdeographicSpace = 0x2121;

namespace detail {

// Padding codes straight into the writer's block; a word that crosses its
// end goes through write_u16, which writes the full block.
template <typename Writer>
void write_padding(Writer& writer, uint32_t n) {
  while (n > 0) {
    uint16_t writable;
    uint8_t* out = writer.window(&writable);
    uint32_t words = std::min<uint32_t>(n, writable / 2u);
    uint32_t i = 0;
    // Eight codes at a time where the window has room for them; codes past
    // the n count for nothing until they are put (BlockWriter::window).
    uint8_t eight[16];
    for (uint32_t j = 0; j < 8; ++j) put_u16(eight + 2 * j, kPaddingCode);
    for (; i < words && 2 * i + 16 <= writable; i += 8) {
      std::memcpy(out + 2 * i, eight, 16);
    }
    for (; i < words; ++i) put_u16(out + 2 * i, kPaddingCode);
    writer.advance(static_cast<uint16_t>(2 * words));
    n -= words;
    if (n > 0) {
      writer.write_u16(kPaddingCode);
      --n;
    }
  }
}

// The marker, then 0x1FE0 0x0001 0x1FE1 to make an odd rest even, then
// empty 0x1F04 0x1F05 pairs; 0x2121 covers a single word. Each word is
// handed to put in order.
template <typename Put>
void marked_neutral_words(uint32_t n, Put&& put) {
  uint32_t left = n;
  if (left >= 2) {
    put(kMarkerArrow);
    put(kMarkerSquare);
    left -= 2;
  }
  if (left >= 3 && left % 2 == 1) {
    put(0x1FE0);
    put(0x0001);
    put(0x1FE1);
    left -= 3;
  }
  for (; left >= 2; left -= 2) {
    put(0x1F04);
    put(0x1F05);
  }
  if (left == 1) put(kIdeographicSpace);
}

template <typename Writer>
void write_marked_neutral(Writer& writer, uint32_t n) {
  marked_neutral_words(n, [&writer](uint16_t word) { writer.write_u16(word); });
}

}  // namespace detail

// LINE_REMOVAL on: n padding codes. Off: the removal marker (n >= 2), then
// neutral code sequences, then an ideographic space for an odd word left.
// The writer is a BlockWriter, or one with its calls.
template <typename Writer>
void write_filler(Writer& writer, uint32_t n, bool line_removal) {
  if (line_removal) {
    detail::write_padding(writer, n);
  } else {
    detail::write_marked_neutral(writer, n);
  }
}

// LINE_REMOVAL on: the removal marker (n >= 2), then padding codes. Off: the
// same words as write_filler.
template <typename Writer>
void write_marked_filler(Writer& writer, uint32_t n, bool line_removal) {
  if (!line_removal) {
    detail::write_marked_neutral(writer, n);
  } else if (n >= 2) {
    writer.write_u16(kMarkerArrow);
    writer.write_u16(kMarkerSquare);
    detail::write_padding(writer, n - 2);
  } else {
    detail::write_padding(writer, n);
  }
}

// The words of write_filler (marked: of write_marked_filler) put into memory
// at `out`, for a filler inside words already read.
void put_filler(uint8_t* out, uint32_t n, bool marked, bool line_removal);

}  // namespace trimbook
