#include "text/filler.h"

namespace trimbook {

void put_filler(uint8_t* out, uint32_t n, bool marked, bool line_removal) {
  auto put = [&out](uint16_t word) {
    put_u16(out, word);
    out += 2;
  };
  if (!line_removal) {
    detail::marked_neutral_words(n, put);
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
