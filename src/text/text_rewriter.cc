#include "text/text_rewriter.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstring>

#include "bookio/block_reader.h"
#include "bookio/block_writer.h"
#include "build_config.h"
#include "driver/command_line.h"
#include "driver/progress.h"
#include "driver/run_log.h"
#include "messages.h"
#include "plan/relocation_plan.h"
#include "text/control_codes.h"
#include "text/filler.h"

namespace trimbook {

namespace {

// Where the scan goes after a word or structure has been handled.
enum class Next : uint8_t {
  kEndTest,     // check for failures and the end of the component first
  kNextWord,    // read the next word and dispatch it
  kDispatch,    // dispatch the word already in hand
  kReadFailed,  // the input ended inside the text
  kReadWord     // (scan_in_place) read the next word with read_u16
};

// A position is written as 4 bytes of BCD for the block and 2 for the
// offset: three words.
constexpr uint32_t kPositionWords = 3;
// The structure buffer holds a start code and at most 1023 further words.
constexpr uint16_t kStructureWords = kBlockSize / 2;

struct TextScan {
  uint32_t unknown_count;
  uint32_t unknown_block;
  uint16_t unknown_offset;
  uint8_t structure[kBlockSize];
};

TextScan g_scan;

void count_unknown() {
  ++g_scan.unknown_count;
  g_scan.unknown_block = input_block();
  g_scan.unknown_offset = input_offset();
}

bool malformed(uint32_t block, uint32_t offset) {
  return block == kInvalidBcd || offset == kInvalidBcd || offset >= kBlockSize;
}

// Reads words up to and including `end`, adding each to *words. false when
// the input ends first.
bool skip_through(uint16_t end, uint32_t* words) {
  for (;;) {
    uint16_t word = read_u16();
    if (input_read_failed()) return false;
    ++*words;
    if (word == end) return true;
  }
}

// Copies words unchanged up to and including `end`.
bool copy_through(uint16_t end) {
  for (;;) {
    uint16_t word = read_u16();
    if (input_read_failed()) return false;
    write_u16(word);
    if (word == end) return true;
  }
}

void write_position(uint32_t block, uint32_t offset) {
  write_bcd(block, 4);
  write_bcd(offset, 2);
}

// Reads a position (4-byte BCD block, 2-byte BCD offset), counts it when it
// is malformed, and gives the block's output block (0 when it was removed).
// false when the input ends inside it.
bool read_position(uint32_t* new_block, uint32_t* offset) {
  uint32_t block = read_bcd(4);
  *offset = read_bcd(2);
  if (input_read_failed()) return false;
  if (malformed(block, *offset)) count_unknown();
  *new_block = translate_block(block);
  return true;
}

// After a removed graphic or sound structure no end test is made. With
// LINE_REMOVAL on, a newline between it and a media structure of another
// kind becomes a padding code, so that removing both leaves no empty line.
Next after_removed_media(uint16_t removed, uint16_t* word) {
  if constexpr (!kLineRemoval) {
    return Next::kNextWord;
  }
  uint16_t next = read_u16();
  if (input_read_failed()) return Next::kReadFailed;
  if (next != kNewline) {
    *word = next;
    return Next::kDispatch;
  }
  uint16_t after = read_u16();
  if (input_read_failed()) return Next::kReadFailed;
  bool other_media = is_media_start(after) && after != removed;
  write_u16(other_media ? kPaddingCode : kNewline);
  *word = after;
  return Next::kDispatch;
}

// rewrite_positional for a structure that lies wholly inside the reader's
// block and fits the writer's: the words are not gathered but copied once
// when the structure is kept. false, having touched nothing, for any other
// structure. *next is where the scan goes on; kDispatch stands for the
// media rule after a removed 0x1F44.
bool rewrite_positional_in_place(uint16_t start_code, uint16_t end_code,
                                 Next* next) {
  uint16_t readable;
  uint16_t writable;
  const uint8_t* in = input_window(&readable);
  uint8_t* out = output_window(&writable);
  // Room after the start code in both buffers.
  const size_t room =
      writable < 2 ? 0 : std::min<size_t>(readable, writable - 2u);
  // The end code among the words a structure buffer takes.
  size_t k = 0;
  const size_t last = std::min<size_t>(room / 2, kStructureWords);
  while (k < last && get_u16(in + 2 * k) != end_code) ++k;
  const size_t size = 2 * k + 2 + 2 * kPositionWords;  // after the start code
  if (k == last || size > room) return false;
  const uint8_t* position = in + 2 * k + 2;
  uint32_t block = decode_bcd(position, 4);
  uint32_t offset = decode_bcd(position + 4, 2);
  skip_input(static_cast<uint16_t>(size));
  if (malformed(block, offset)) count_unknown();
  uint32_t new_block = translate_block(block);
  if (new_block != 0) {
    put_u16(out, start_code);
    // The k words and the end code.
    for (size_t i = 0; i < 2 * k + 2; i += 2) {
      out[2 + i] = in[i];
      out[3 + i] = in[i + 1];
    }
    uint8_t* field = out + 2 * k + 4;
    // write_bcd of the new block (4 bytes) and of the offset (2 bytes); an
    // offset read without a bad digit comes out as the bytes it was read
    // from.
    const uint32_t digits = new_block % 100000000;
    const uint32_t high = digits / 10000;
    const uint32_t low = digits % 10000;
    field[0] = detail::kBcdBytes[high / 100];
    field[1] = detail::kBcdBytes[high % 100];
    field[2] = detail::kBcdBytes[low / 100];
    field[3] = detail::kBcdBytes[low % 100];
    if (offset != kInvalidBcd) {
      field[4] = position[4];
      field[5] = position[5];
    } else {
      field[4] = detail::kBcdBytes[offset % 10000 / 100];
      field[5] = detail::kBcdBytes[offset % 100];
    }
    commit_output(static_cast<uint16_t>(size + 2));
    *next = Next::kEndTest;
    return true;
  }
  write_filler(static_cast<uint32_t>(k) + 1 + 1 + kPositionWords);
  *next =
      start_code == kMonochromeGraphicCode ? Next::kDispatch : Next::kEndTest;
  return true;
}

Next rewrite_positional(uint16_t start_code, uint16_t* word) {
  const uint16_t end_code =
      static_cast<uint16_t>(start_code + kEndCodeDistance);
  if (Next next; rewrite_positional_in_place(start_code, end_code, &next)) {
    if (next == Next::kDispatch) return after_removed_media(start_code, word);
    return next;
  }
  put_u16(g_scan.structure, start_code);
  uint16_t buffered = 1;
  for (;;) {
    // The words inside the buffered block are taken from it in place; the
    // word that crosses its end is read with read_u16.
    uint16_t readable;
    const uint8_t* in = input_window(&readable);
    uint16_t at = 0;
    uint16_t next = 0;
    bool stopped = false;
    while (at + 2 <= readable) {
      next = get_u16(in + at);
      at = static_cast<uint16_t>(at + 2);
      if (next == end_code || buffered == kStructureWords) {
        stopped = true;
        break;
      }
      put_u16(g_scan.structure + 2 * buffered, next);
      ++buffered;
    }
    skip_input(at);
    if (!stopped) {
      next = read_u16();
      if (input_read_failed()) return Next::kReadFailed;
      if (next != end_code && buffered != kStructureWords) {
        put_u16(g_scan.structure + 2 * buffered, next);
        ++buffered;
        continue;
      }
    }
    if (next == end_code) break;
    // No end code within a buffer's length: keep what was read as it
    // stands and go on with the word in hand.
    write_bytes(g_scan.structure, static_cast<uint16_t>(buffered * 2));
    count_unknown();
    *word = next;
    return Next::kDispatch;
  }
  uint32_t new_block;
  uint32_t offset;
  if (!read_position(&new_block, &offset)) return Next::kReadFailed;
  if (new_block != 0) {
    write_bytes(g_scan.structure, static_cast<uint16_t>(buffered * 2));
    write_u16(end_code);
    write_position(new_block, offset);
    return Next::kEndTest;
  }
  // The start code, k words, the end code and the position.
  write_filler(buffered + 1 + kPositionWords);
  if (start_code == kMonochromeGraphicCode) {
    return after_removed_media(start_code, word);
  }
  return Next::kEndTest;
}

Next remove_reference_line() {
  uint32_t words = 1;
  if (!skip_through(kNewline, &words)) return Next::kReadFailed;
  write_filler(words);
  return Next::kEndTest;
}

Next remove_1f33() {
  uint32_t words = 1;
  if (!skip_through(0x1F53, &words)) return Next::kReadFailed;
  read_u16();
  uint32_t first = read_bcd(3);
  uint32_t second = read_bcd(3);
  if (input_read_failed()) return Next::kReadFailed;
  if (first == kInvalidBcd || second == kInvalidBcd) count_unknown();
  write_filler(words + 4);
  return Next::kEndTest;
}

Next remove_through(uint16_t end, bool marked) {
  uint32_t words = 1;
  if (!skip_through(end, &words)) return Next::kReadFailed;
  if (marked) {
    write_marked_filler(words);
  } else {
    write_filler(words);
  }
  return Next::kEndTest;
}

// A sound or colour graphic structure that lies wholly inside the reader's
// block and fits the writer's, rewritten in place: after the code come
// `opaque` bytes of words, `positions` book positions and a caption up to
// and including the end code. false, having touched nothing, for any other
// structure; *removed is set when the structure gave way to a filler, which
// the media rule then follows.
bool rewrite_media_in_place(uint16_t code, size_t opaque, int positions,
                            bool* removed) {
  uint16_t readable;
  uint16_t writable;
  const uint8_t* in = input_window(&readable);
  output_window(&writable);
  // Room after the code in both buffers.
  const size_t room =
      writable < 2 ? 0 : std::min<size_t>(readable, writable - 2u);
  const size_t head = opaque + 2 * kPositionWords * size_t(positions);
  const uint16_t end_code = static_cast<uint16_t>(code + kEndCodeDistance);
  size_t at = head;
  while (at + 2 <= room && get_u16(in + at) != end_code) at += 2;
  if (at + 2 > room) return false;
  const size_t size = at + 2;  // after the code, through the end code
  uint32_t blocks[2] = {};
  uint32_t offsets[2] = {};
  bool bad = false;
  for (int i = 0; i < positions; ++i) {
    const uint8_t* field = in + opaque + 2 * kPositionWords * size_t(i);
    blocks[i] = decode_bcd(field, 4);
    offsets[i] = decode_bcd(field + 4, 2);
    bad = bad || malformed(blocks[i], offsets[i]);
  }
  skip_input(static_cast<uint16_t>(head));
  if (bad) count_unknown();
  bool kept = true;
  for (int i = 0; i < positions; ++i) {
    blocks[i] = translate_block(blocks[i]);
    kept = kept && blocks[i] != 0;
  }
  if (!kept) {
    skip_input(static_cast<uint16_t>(size - head));
    write_filler(static_cast<uint32_t>(size / 2 + 1));
    *removed = true;
    return true;
  }
  uint8_t* out = output_window(&writable);
  put_u16(out, code);
  std::memcpy(out + 2, in, opaque);
  commit_output(static_cast<uint16_t>(2 + opaque));
  for (int i = 0; i < positions; ++i) write_position(blocks[i], offsets[i]);
  out = output_window(&writable);
  std::memcpy(out, in + head, size - head);  // the caption and the end code
  commit_output(static_cast<uint16_t>(size - head));
  skip_input(static_cast<uint16_t>(size - head));
  *removed = false;
  return true;
}

Next rewrite_sound(uint16_t* word) {
  if (bool removed; rewrite_media_in_place(kSoundCode, 4, 2, &removed)) {
    return removed ? after_removed_media(kSoundCode, word) : Next::kEndTest;
  }
  uint16_t first_word = read_u16();
  uint16_t second_word = read_u16();
  uint32_t block1 = read_bcd(4);
  uint32_t offset1 = read_bcd(2);
  uint32_t block2 = read_bcd(4);
  uint32_t offset2 = read_bcd(2);
  if (input_read_failed()) return Next::kReadFailed;
  if (malformed(block1, offset1) || malformed(block2, offset2)) {
    count_unknown();
  }
  uint32_t new_block1 = translate_block(block1);
  uint32_t new_block2 = translate_block(block2);
  if (new_block1 != 0 && new_block2 != 0) {
    write_u16(kSoundCode);
    write_u16(first_word);
    write_u16(second_word);
    write_position(new_block1, offset1);
    write_position(new_block2, offset2);
    return copy_through(kSoundCode + kEndCodeDistance) ? Next::kEndTest
                                                       : Next::kReadFailed;
  }
  // The code, two words, two positions, the caption and 0x1F6A.
  uint32_t words = 3 + 2 * kPositionWords;
  if (!skip_through(kSoundCode + kEndCodeDistance, &words)) {
    return Next::kReadFailed;
  }
  write_filler(words);
  return after_removed_media(kSoundCode, word);
}

Next rewrite_colour_graphic(uint16_t* word) {
  if (bool removed;
      rewrite_media_in_place(kColourGraphicCode, 12, 1, &removed)) {
    return removed ? after_removed_media(kColourGraphicCode, word)
                   : Next::kEndTest;
  }
  constexpr uint16_t kHeadWords = 7;
  put_u16(g_scan.structure, kColourGraphicCode);
  for (uint16_t i = 1; i < kHeadWords; ++i) {
    put_u16(g_scan.structure + 2 * i, read_u16());
  }
  uint32_t new_block;
  uint32_t offset;
  if (!read_position(&new_block, &offset)) return Next::kReadFailed;
  if (new_block != 0) {
    write_bytes(g_scan.structure, kHeadWords * 2);
    write_position(new_block, offset);
    return copy_through(kColourGraphicCode + kEndCodeDistance)
               ? Next::kEndTest
               : Next::kReadFailed;
  }
  uint32_t words = kHeadWords + kPositionWords;
  if (!skip_through(kColourGraphicCode + kEndCodeDistance, &words)) {
    return Next::kReadFailed;
  }
  write_filler(words);
  return after_removed_media(kColourGraphicCode, word);
}

Next rewrite_position_end(uint16_t code) {
  write_u16(code);
  uint32_t new_block;
  uint32_t offset;
  if (!read_position(&new_block, &offset)) return Next::kReadFailed;
  // The end code stays; a position whose block is gone becomes block 0.
  write_position(new_block, offset);
  return Next::kEndTest;
}

#if defined(__SSE2__)
// A bit for every one of the 16 bytes that belongs to a character word: the
// words are swapped to host order and tested as is_character does, (word &
// 0x7FFF) - 0x2121 <= 0x7E7E - 0x2121, with an unsigned saturating
// subtraction that leaves 0 exactly where that holds.
inline unsigned character_mask(__m128i bytes) {
  const __m128i words =
      _mm_or_si128(_mm_slli_epi16(bytes, 8), _mm_srli_epi16(bytes, 8));
  const __m128i above =
      _mm_subs_epu16(_mm_sub_epi16(_mm_and_si128(words, _mm_set1_epi16(0x7FFF)),
                                   _mm_set1_epi16(0x2121)),
                     _mm_set1_epi16(0x7E7E - 0x2121));
  return static_cast<unsigned>(
      _mm_movemask_epi8(_mm_cmpeq_epi16(above, _mm_setzero_si128())));
}
#endif

// Copies the whole character words at the start of the n bytes at `in` to
// `out`, which may take up to 15 bytes more within its n, and returns how
// many bytes the words take.
inline size_t copy_character_bytes(const uint8_t* in, uint8_t* out, size_t n) {
  size_t at = 0;
#if defined(__SSE2__)
  for (; at + 16 <= n; at += 16) {
    const __m128i bytes =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + at));
    const unsigned characters = character_mask(bytes);
    if (characters == 0xFFFF) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at), bytes);
      continue;
    }
    // The run ends inside these 16 bytes. They are stored whole: the bytes
    // after the run count for nothing until they are put (output_window).
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at), bytes);
    return at + static_cast<size_t>(__builtin_ctz(~characters));
  }
#endif
  for (; at + 2 <= n; at += 2) {
    if (!is_character(get_u16(in + at))) break;
    out[at] = in[at];
    out[at + 1] = in[at + 1];
  }
  return at;
}

// Copies the run of character words that begins with `word`, which has
// been read but not written, and returns the first word after the run, read
// but not written. Word for word this is the loop
//   while (is_character(word)) { write_u16(word); word = read_u16(); }
// but the words inside a block are scanned in the reader's buffer and
// copied straight into the writer's; at block ends they pass through
// read_u16 and write_u16, so every load and every flush happens where the
// loop makes it.
uint16_t copy_characters(uint16_t word) {
  for (;;) {
    write_u16(word);
    uint16_t readable;
    uint16_t writable;
    const uint8_t* in = input_window(&readable);
    uint8_t* out = output_window(&writable);
    size_t run =
        copy_character_bytes(in, out, std::min(readable, writable) & ~1u);
    skip_input(static_cast<uint16_t>(run));
    commit_output(static_cast<uint16_t>(run));
    word = read_u16();
    if (!is_character(word)) return word;
  }
}

// Handles in place the words that lie inside the reader's block and fit
// the writer's: runs of characters, zero and unknown words, codes without
// operands and codes with one plain operand word. Word for word it does what
// the loop of rewrite_text_component does, end tests included; it is called
// only where the reader stands inside the component's blocks with no read
// failure and no write error, so that inside a block an end test can only
// show the progress. It is entered where the loop reads its next word and
// returns where the loop goes on: kNextWord or kEndTest when the room ends,
// kDispatch with a code in *word (read, not written) that needs more than
// this, kReadWord when there is no room at all, or what the media rule
// gives after a removed structure.
Next scan_in_place(Progress& progress, uint16_t* word) {
  uint16_t readable;
  uint16_t writable;
  const uint8_t* in = input_window(&readable);
  uint8_t* out = output_window(&writable);
  size_t room = std::min(readable, writable) & ~1u;
  if (room == 0) return Next::kReadWord;
  size_t at = 0;
  for (;;) {
    if (at == room) {
      skip_input(static_cast<uint16_t>(at));
      commit_output(static_cast<uint16_t>(at));
      return Next::kNextWord;
    }
    const uint16_t value = get_u16(in + at);
    if (is_character(value)) {
      // Runs of characters are followed by the next word at once.
      at += copy_character_bytes(in + at, out + at, room - at);
      continue;
    }
    if (is_control_code(value)) {
      const CodeAction action = kCodeTable[value & 0xFF];
      if (action == CodeAction::kCopy) {
        put_u16(out + at, value);
        at += 2;
      } else if (at + 4 <= room && (action == CodeAction::kOperand ||
                                    (action == CodeAction::kParagraphSwap &&
                                     get_u16(in + at + 2) != 0x1F10))) {
        std::memcpy(out + at, in + at, 4);
        at += 4;
      } else {
        skip_input(static_cast<uint16_t>(at + 2));
        commit_output(static_cast<uint16_t>(at));
        *word = value;
        // Structures with a position, when they too lie inside the block,
        // are rewritten here as handle_code would; the others go to it.
        bool in_place = false;
        bool removed = false;
        Next after = Next::kEndTest;
        if (action == CodeAction::kPositional ||
            (action == CodeAction::kReference &&
             !(kLineRemoval && reference_line_removal))) {
          in_place = rewrite_positional_in_place(
              value, static_cast<uint16_t>(value + kEndCodeDistance), &after);
          removed = after == Next::kDispatch;
        } else if (action == CodeAction::kSound) {
          in_place = rewrite_media_in_place(kSoundCode, 4, 2, &removed);
        } else if (action == CodeAction::kColourGraphic) {
          in_place =
              rewrite_media_in_place(kColourGraphicCode, 12, 1, &removed);
        }
        if (!in_place) return Next::kDispatch;
        if (removed) return after_removed_media(value, word);
        in = input_window(&readable);
        out = output_window(&writable);
        room = std::min(readable, writable) & ~1u;
        at = 0;
      }
    } else {
      put_u16(out + at, value);
      at += 2;
      if (value != 0) {
        skip_input(static_cast<uint16_t>(at));
        commit_output(static_cast<uint16_t>(at));
        count_unknown();
        in = input_window(&readable);
        out = output_window(&writable);
        room = std::min(readable, writable) & ~1u;
        at = 0;
      }
    }
    // The end test.
    if (at == room) {
      skip_input(static_cast<uint16_t>(at));
      commit_output(static_cast<uint16_t>(at));
      return Next::kEndTest;
    }
    if (stderr_is_tty) progress_update(progress, output_block());
  }
}

// Handles the display control code in *word; may leave another word in
// *word to be dispatched next.
Next handle_code(uint16_t* word) {
  const uint16_t code = *word;
  switch (kCodeTable[code & 0xFF]) {
    case CodeAction::kCopy:
      write_u16(code);
      return Next::kEndTest;
    case CodeAction::kOperand: {
      write_u16(code);
      uint16_t operand = read_u16();
      if (input_read_failed()) return Next::kReadFailed;
      write_u16(operand);
      return Next::kEndTest;
    }
    case CodeAction::kParagraphSwap: {
      write_u16(code);
      uint16_t operand = read_u16();
      if (input_read_failed()) return Next::kReadFailed;
      if (operand != 0x1F10) {
        write_u16(operand);
        return Next::kEndTest;
      }
      uint16_t after = read_u16();
      if (input_read_failed()) return Next::kReadFailed;
      write_u16(after);
      *word = operand;
      return Next::kDispatch;
    }
    case CodeAction::kHighByte1ERun:
      write_u16(code);
      for (;;) {
        uint16_t next = read_u16();
        if ((next & 0xFF00) != 0x1E00) {
          *word = next;
          return Next::kDispatch;
        }
        write_u16(next);
      }
    case CodeAction::kOptionalOperand: {
      write_u16(code);
      uint16_t next = read_u16();
      if (input_read_failed()) return Next::kReadFailed;
      if (is_control_code(next)) {
        *word = next;
        return Next::kDispatch;
      }
      write_u16(next);
      return Next::kEndTest;
    }
    case CodeAction::kReference:
      if (kLineRemoval && reference_line_removal) {
        return remove_reference_line();
      }
      return rewrite_positional(code, word);
    case CodeAction::kPositional:
      return rewrite_positional(code, word);
    case CodeAction::kAlwaysRemoved33:
      return remove_1f33();
    case CodeAction::kAlwaysRemoved3C:
      return remove_through(0x1F5C, /*marked=*/true);
    case CodeAction::kAlwaysRemoved48:
      return remove_through(0x1F68, /*marked=*/false);
    case CodeAction::kSound:
      return rewrite_sound(word);
    case CodeAction::kColourGraphic:
      return rewrite_colour_graphic(word);
    case CodeAction::kPositionEnd:
      return rewrite_position_end(code);
  }
  return Next::kEndTest;
}

}  // namespace

int16_t rewrite_text_component(unsigned id, uint32_t start, uint32_t count) {
  Progress progress;
  progress_begin(progress);
  report(MSG_TEXT_START, id, static_cast<long>(static_cast<int32_t>(start)),
         static_cast<long>(static_cast<int32_t>(count)));
  g_scan.unknown_count = 0;
  clear_write_errors();
  // Nothing to read; the reader may stand anywhere (no seek is made for a
  // component without blocks), so the end test below could not be trusted.
  if (count == 0) return 0;
  const uint32_t last_block = start + count - 1;

  Next next = Next::kEndTest;
  uint16_t word = 0;
  for (;;) {
    switch (next) {
      case Next::kEndTest: {
        if (write_errors() > 0) {
          progress_break();
          report(MSG_WRITE_ERROR);
          return -1;
        }
        if (input_read_failed()) {
          progress_break();
          report(MSG_READ_FAILED);
          return -1;
        }
        uint32_t block = input_block();
        if (block > last_block ||
            (block == last_block && input_offset() == kBlockSize)) {
          if (g_scan.unknown_count > 0) {
            progress_break();
            report(
                MSG_TEXT_UNKNOWN,
                static_cast<long>(static_cast<int32_t>(g_scan.unknown_count)),
                static_cast<unsigned long>(g_scan.unknown_block),
                static_cast<int>(g_scan.unknown_offset));
          }
          return 0;
        }
        if (stderr_is_tty) progress_update(progress, output_block());
        break;
      }
      case Next::kNextWord:
      case Next::kDispatch:
      case Next::kReadWord:
        break;
      case Next::kReadFailed:
        progress_break();
        report(MSG_READ_FAILED);
        return -1;
    }
    if (next != Next::kDispatch) {
      // The next word: inside a block mostly in place, else read here.
      next = Next::kReadWord;
      if (write_errors() == 0 && !input_read_failed() &&
          input_block() <= last_block) {
        next = scan_in_place(progress, &word);
        if (next == Next::kNextWord || next == Next::kEndTest ||
            next == Next::kReadFailed) {
          continue;
        }
      }
      if (next == Next::kReadWord) word = read_u16();
    }

    // Runs of characters are the bulk of every text: copy them without an
    // end test, as the format's reader does.
    if (is_character(word)) word = copy_characters(word);
    if (input_read_failed()) {
      next = Next::kReadFailed;
    } else if (is_control_code(word)) {
      next = handle_code(&word);
    } else {
      write_u16(word);
      if (word != 0) count_unknown();
      next = Next::kEndTest;
    }
  }
}

}  // namespace trimbook
