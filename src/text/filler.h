// Same-length replacements for removed display control structures: exactly n
// words, so every later word of the text keeps its block and offset. Every
// filler reads back as known codes and characters.
#pragma once

#include <cstdint>

namespace trimbook {

inline constexpr uint16_t kPaddingCode = 0x1F01;
inline constexpr uint16_t kMarkerArrow = 0x222A;   // →
inline constexpr uint16_t kMarkerSquare = 0x2222;  // □
inline constexpr uint16_t kIdeographicSpace = 0x2121;

class BlockWriter;

// LINE_REMOVAL on: n padding codes. Off: the removal marker (n >= 2), then
// neutral code sequences, then an ideographic space for an odd word left.
void write_filler(BlockWriter& writer, uint32_t n, bool line_removal);
// LINE_REMOVAL on: the removal marker (n >= 2), then padding codes. Off: the
// same words as write_filler.
void write_marked_filler(BlockWriter& writer, uint32_t n, bool line_removal);
// The words of write_filler (marked: of write_marked_filler) put into memory
// at `out`, for a filler inside words already read.
void put_filler(uint8_t* out, uint32_t n, bool marked, bool line_removal);

}  // namespace trimbook
