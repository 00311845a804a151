#include "text/filler.h"

#include <algorithm>
#include <cstring>

#include "bookio/block_writer.h"

namespace trimbook {

namespace {

// Padding codes straight into the writer's block; a word that crosses its
// end goes through write_u16, which writes the full block.
void write_padding(BlockWriter& writer, uint32_t n) {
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

void write_marked_neutral(BlockWriter& writer, uint32_t n) {
  marked_neutral_words(n, [&writer](uint16_t word) { writer.write_u16(word); });
}

}  // namespace

void write_filler(BlockWriter& writer, uint32_t n, bool line_removal) {
  if (line_removal) {
    write_padding(writer, n);
  } else {
    write_marked_neutral(writer, n);
  }
}

void write_marked_filler(BlockWriter& writer, uint32_t n, bool line_removal) {
  if (!line_removal) {
    write_marked_neutral(writer, n);
  } else if (n >= 2) {
    writer.write_u16(kMarkerArrow);
    writer.write_u16(kMarkerSquare);
    write_padding(writer, n - 2);
  } else {
    write_padding(writer, n);
  }
}

void put_filler(uint8_t* out, uint32_t n, bool marked, bool line_removal) {
  auto put = [&out](uint16_t word) {
    put_u16(out, word);
    out += 2;
  };
  if (!line_removal) {
    marked_neutral_words(n, put);
    return;
  }
  uint32_t padding = n;
  if (marked && n >= 2) {
    put(kMarkerArrow);
    put(kMarkerSquare);
    padding -= 2;
  }
  for (uint32_t i = 0; i < padding; ++i) put(kPaddingCode);
}

}  // namespace trimbook
