// The display control codes of the text (words 0x1F00 to 0x1FFF), as one
// table indexed by the low byte: what follows each code in the stream and how
// the rewriter handles it. The end code of a start code is the start code
// plus 0x20.
#pragma once

#include <array>
#include <cstdint>

namespace trimbook {

enum class CodeAction : uint8_t {
  kCopy,             // no operands
  kOperand,          // one operand word, copied
  kParagraphSwap,    // 0x1F09: operand; "0x1F09 0x1F10 X" -> "0x1F09 X 0x1F10"
  kHighByte1ERun,    // 0x1F14, 0x1F67: a run of 0x1Exx words
  kOptionalOperand,  // 0x1F15: an operand unless a control code follows
  kPositional,       // code, k words, end code, block, offset
  kReference,        // 0x1F42: positional, or a whole line under "-r"
  kAlwaysRemoved33,  // code, k words, 0x1F53, one word, two 3-byte fields
  kAlwaysRemoved3C,  // code, k words, 0x1F5C; marked filler
  kAlwaysRemoved48,  // code, k words, 0x1F68
  kSound,            // 0x1F4A: two words, two positions, caption, 0x1F6A
  kColourGraphic,    // 0x1F4D: six words, position, caption, 0x1F6D
  kPositionEnd,      // 0x1F62, 0x1F63: block, offset; never removed
};

inline constexpr uint16_t kControlCodeBase = 0x1F00;
inline constexpr uint16_t kNewline = 0x1F0A;
inline constexpr uint16_t kEndCodeDistance = 0x20;

inline constexpr uint16_t kMonochromeGraphicCode = 0x1F44;
inline constexpr uint16_t kSoundCode = 0x1F4A;
inline constexpr uint16_t kColourGraphicCode = 0x1F4D;

constexpr std::array<CodeAction, 256> make_code_table() {
  std::array<CodeAction, 256> table{};
  for (CodeAction& action : table) action = CodeAction::kCopy;
  table[0x09] = CodeAction::kParagraphSwap;
  table[0x14] = CodeAction::kHighByte1ERun;
  table[0x67] = CodeAction::kHighByte1ERun;
  table[0x15] = CodeAction::kOptionalOperand;
  for (unsigned low :
       {0x1Au, 0x1Bu, 0x1Cu, 0x1Du, 0x1Eu, 0x1Fu, 0x41u, 0x45u, 0xE0u, 0xE2u}) {
    table[low] = CodeAction::kOperand;
  }
  for (unsigned low :
       {0x31u, 0x32u, 0x44u, 0x46u, 0x49u, 0x4Bu, 0x4Cu, 0x4Eu, 0x4Fu}) {
    table[low] = CodeAction::kPositional;
  }
  table[0x42] = CodeAction::kReference;
  table[0x33] = CodeAction::kAlwaysRemoved33;
  table[0x3C] = CodeAction::kAlwaysRemoved3C;
  table[0x48] = CodeAction::kAlwaysRemoved48;
  table[0x4A] = CodeAction::kSound;
  table[0x4D] = CodeAction::kColourGraphic;
  table[0x62] = CodeAction::kPositionEnd;
  table[0x63] = CodeAction::kPositionEnd;
  return table;
}

inline constexpr std::array<CodeAction, 256> kCodeTable = make_code_table();

inline bool is_control_code(uint16_t word) {
  return (word & 0xFF00) == kControlCodeBase;
}

// JIS X 0208 (0x2121-0x7E7E) and the book's own characters (0xA121-0xFE7E),
// compared as whole words: 0x217F and 0x3000 count as characters too.
inline bool is_character(uint16_t word) {
  return static_cast<uint16_t>((word & 0x7FFF) - 0x2121) <= 0x7E7E - 0x2121;
}

inline bool is_media_start(uint16_t word) {
  return word == kMonochromeGraphicCode || word == kSoundCode ||
         word == kColourGraphicCode;
}

}  // namespace trimbook
