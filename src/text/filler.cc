#include "text/filler.h"

#include <algorithm>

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
    for (uint32_t i = 0; i < words; ++i) put_u16(out + 2 * i, kPaddingCode);
    writer.advance(static_cast<uint16_t>(2 * words));
    n -= words;
    if (n > 0) {
      writer.write_u16(kPaddingCode);
      --n;
    }
  }
}

// The marker, then 0x1FE0 0x0001 0x1FE1 to make an odd rest even, then
// empty 0x1F04 0x1F05 pairs; 0x2121 covers a single word.
void write_marked_neutral(BlockWriter& writer, uint32_t n) {
  uint32_t left = n;
  if (left >= 2) {
    writer.write_u16(kMarkerArrow);
    writer.write_u16(kMarkerSquare);
    left -= 2;
  }
  if (left >= 3 && left % 2 == 1) {
    writer.write_u16(0x1FE0);
    writer.write_u16(0x0001);
    writer.write_u16(0x1FE1);
    left -= 3;
  }
  for (; left >= 2; left -= 2) {
    writer.write_u16(0x1F04);
    writer.write_u16(0x1F05);
  }
  if (left == 1) writer.write_u16(kIdeographicSpace);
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

}  // namespace trimbook
