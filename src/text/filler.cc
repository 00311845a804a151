#include "text/filler.h"

#include "bookio/block_writer.h"
#include "build_config.h"

namespace trimbook {

namespace {

// Each configuration calls only some of these helpers (if constexpr), which
// clang would otherwise reject as unneeded.
[[maybe_unused]] void write_padding(uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) write_u16(kPaddingCode);
}

// The marker, then 0x1FE0 0x0001 0x1FE1 to make an odd rest even, then
// empty 0x1F04 0x1F05 pairs; 0x2121 covers a single word.
[[maybe_unused]] void write_marked_neutral(uint32_t n) {
  uint32_t left = n;
  if (left >= 2) {
    write_u16(kMarkerArrow);
    write_u16(kMarkerSquare);
    left -= 2;
  }
  if (left >= 3 && left % 2 == 1) {
    write_u16(0x1FE0);
    write_u16(0x0001);
    write_u16(0x1FE1);
    left -= 3;
  }
  for (; left >= 2; left -= 2) {
    write_u16(0x1F04);
    write_u16(0x1F05);
  }
  if (left == 1) write_u16(kIdeographicSpace);
}

}  // namespace

void write_filler(uint32_t n) {
  if constexpr (kLineRemoval) {
    write_padding(n);
  } else {
    write_marked_neutral(n);
  }
}

void write_marked_filler(uint32_t n) {
  if constexpr (kLineRemoval) {
    if (n >= 2) {
      write_u16(kMarkerArrow);
      write_u16(kMarkerSquare);
      write_padding(n - 2);
    } else {
      write_padding(n);
    }
  } else {
    write_marked_neutral(n);
  }
}

}  // namespace trimbook
