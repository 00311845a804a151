// The marks of an S-EBXA compressed EB text file in its own directory; the
// same on every platform.
#include <cstddef>
#include <cstdint>

#include "book/book_tree.h"
#include "format/book_format.h"

namespace trimbook::book {

bool has_sebxa_marks(const uint8_t* block, size_t size) {
  constexpr uint8_t kTextId = 0x00;
  constexpr uint8_t kSebxaTextId = 0x21;
  constexpr uint8_t kSebxaIndexId = 0x22;
  constexpr size_t kHeader = 16;
  constexpr size_t kEntry = 16;
  if (size < kHeader) return false;
  // Readers of EB books take the count from the second byte alone; the
  // two-byte count is the wider of the two readings and refuses no less.
  size_t count = get_u16(block);
  bool text = false;
  bool sebxa_text = false;
  bool sebxa_index = false;
  for (size_t i = 0; i < count && kHeader + (i + 1) * kEntry <= size; ++i) {
    const uint8_t* entry = block + kHeader + i * kEntry;
    if (get_u32(entry + 2) == 0) continue;
    text = text || entry[0] == kTextId;
    sebxa_text = sebxa_text || entry[0] == kSebxaTextId;
    sebxa_index = sebxa_index || entry[0] == kSebxaIndexId;
  }
  return text && sebxa_text && sebxa_index;
}

}  // namespace trimbook::book
