#include "text/text_rewriter.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstring>
#include <optional>
#include <type_traits>

#include "bookio/block_reader.h"
#include "bookio/block_writer.h"
#include "plan/relocation_plan.h"
#include "plan/run_options.h"
#include "progress/progress.h"
#include "text/control_codes.h"
#include "text/filler.h"
#include "text/inner_words.h"
#include "text/media_rules.h"
#include "text/slice_io.h"

namespace trimbook {

namespace {

// Where the scan goes after a word or structure has been handled.
enum class Next : uint8_t {
  kEndTest,     // check for failures and the end of the component first
  kNextWord,    // read the next word and dispatch it
  kDispatch,    // dispatch the word already in hand
  kReadFailed,  // a load failed inside a structure
  kInputEnded,  // a load failed where the next word was to be read
  kReadWord     // (scan_in_place) no room: read the next word with read_u16
};

// A position is written as 4 bytes of BCD for the block and 2 for the
// offset: three words.
constexpr uint32_t kPositionWords = 3;
constexpr uint16_t kPositionBytes = 6;
// The structure buffer gathers a start code and at most 1023 further words;
// the end code and the position of a positional structure follow them there.
constexpr uint16_t kStructureWords = kBlockSize / 2;
constexpr uint16_t kStructureBytes = kBlockSize + 2 + kPositionBytes;

bool malformed(uint32_t block, uint32_t offset) {
  return block == kInvalidBcd || offset == kInvalidBcd || offset >= kBlockSize;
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
    // Stored whole even where the run ends inside them: the bytes after the
    // run count for nothing until they are put (BlockWriter::window).
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at), bytes);
    if (characters != 0xFFFF) {
      return at + static_cast<size_t>(__builtin_ctz(~characters));
    }
  }
#endif
  for (; at + 2 <= n; at += 2) {
    if (!is_character(get_u16(in + at))) break;
    out[at] = in[at];
    out[at + 1] = in[at + 1];
  }
  return at;
}

// The index of the first of the n words at `in` that is a display control
// code (high byte 0x1F), or n.
inline size_t find_control_code(const uint8_t* in, size_t n) {
  size_t at = 0;
#if defined(__SSE2__)
  for (; at + 8 <= n; at += 8) {
    const __m128i bytes =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2 * at));
    // The high bytes are the even ones.
    const unsigned codes = static_cast<unsigned>(_mm_movemask_epi8(
                               _mm_cmpeq_epi8(bytes, _mm_set1_epi8(0x1F)))) &
                           0x5555u;
    if (codes != 0) return at + static_cast<size_t>(__builtin_ctz(codes)) / 2;
  }
#endif
  for (; at < n; ++at) {
    if (in[2 * at] == 0x1F) break;
  }
  return at;
}

// A position as read: its 6 bytes (valid until the next read), its block and
// offset, and the block's output block (0 when it was removed).
struct Position {
  const uint8_t* field;
  uint32_t block;
  uint32_t offset;
  uint32_t new_block;
};

// The 6 bytes of a position with `block` in place of its block, as the BCD
// writer puts them: the lowest 8 digits of the block, the lowest 4 of the
// offset. Bytes that would come out as they were read are copied.
inline void put_position(uint8_t* out, const Position& position,
                         uint32_t block) {
  if (block == position.block && block != kInvalidBcd) {
    std::memcpy(out, position.field, 4);
  } else {
    const uint32_t digits = block % 100000000;
    const uint32_t high = digits / 10000;
    const uint32_t low = digits % 10000;
    out[0] = detail::kBcdBytes[high / 100];
    out[1] = detail::kBcdBytes[high % 100];
    out[2] = detail::kBcdBytes[low / 100];
    out[3] = detail::kBcdBytes[low % 100];
  }
  if (position.offset != kInvalidBcd) {
    out[4] = position.field[4];
    out[5] = position.field[5];
  } else {
    out[4] = detail::kBcdBytes[kInvalidBcd / 100 % 100];
    out[5] = detail::kBcdBytes[kInvalidBcd % 100];
  }
}

// One scan of one component. kLineRemoval is the build's LINE_REMOVAL, a
// template parameter so that the loop carries no test of it. The reader and
// the writer are the book files' (BlockReader, BlockWriter) or a slice's
// blocks in memory (SliceReader, SliceWriter); a slice's scan notes the
// points where it makes its end test and may stop at one of them.
template <bool kLineRemoval, typename Reader, typename Writer>
class TextScan {
 public:
  static constexpr bool kSlice = std::is_same_v<Reader, SliceReader>;

  TextScan(Reader& reader, Writer& writer, const RelocationPlan& plan,
           bool reference_lines, MediaRules media, Progress& progress)
      : reader_(reader),
        writer_(writer),
        translate_(plan),
        reference_lines_(kLineRemoval && reference_lines),
        media_(media),
        progress_(progress) {}

  // For a slice's scan: the points to note and where to stop.
  void scan_slice(TextSlice* slice) { slice_ = slice; }
  TextResult run(uint32_t start, uint32_t count, uint32_t new_first_block);

 private:
  // A slice's end test past the component's: notes the point where it
  // stands; false where the scan stops there.
  bool slice_end_test() {
    if (position() >= slice_->stop_at) {
      slice_->stopped = true;
      return false;
    }
    note_point();
    return true;
  }
  // Notes where a slice's scan stands at the top level of the text, about
  // to read a word: after an end test, where no end test is made, and
  // inside a run of characters at a block start, where the run goes on
  // just as a scan from there takes it up.
  void note_point() {
    const uint64_t at = position();
    if ((at < slice_->head_end || at >= slice_->tail_begin) &&
        at < component_end_) {
      slice_->points.push_back({at, result_.unknown_count,
                                result_.unknown_block, result_.unknown_offset});
    }
  }
  uint64_t position() const {
    return uint64_t{reader_.block() - 1} * kBlockSize + reader_.offset();
  }

  void count_unknown() {
    ++result_.unknown_count;
    result_.unknown_block = reader_.block();
    result_.unknown_offset = reader_.offset();
  }
  void filler(uint32_t words) { write_filler(writer_, words, kLineRemoval); }

  // Reads a position (4-byte BCD block, 2-byte BCD offset) and counts it
  // when it is malformed. false when the input ends inside it.
  bool read_position(Position* position) {
    position->field = reader_.view(kPositionBytes);
    return decode_position(position);
  }
  // The fields of a position whose bytes were read.
  bool decode_position(Position* position) {
    position->block = decode_bcd(position->field, 4);
    position->offset = decode_bcd(position->field + 4, 2);
    if (reader_.read_failed()) return false;
    if (malformed(position->block, position->offset)) count_unknown();
    position->new_block = translate_(position->block);
    return true;
  }
  void write_position(const Position& position, uint32_t block) {
    uint8_t* field = writer_.reserve(kPositionBytes);
    put_position(field, position, block);
    writer_.commit(field, kPositionBytes);
  }

  // Reads words up to and including `end`, adding each to *words. false
  // when the input ends first.
  bool skip_through(uint16_t end, uint32_t* words) {
    for (;;) {
      // The words inside the buffered block are searched there; the word
      // that crosses its end is read with read_u16.
      uint16_t readable;
      const uint8_t* in = reader_.window(&readable);
      const size_t n = readable / 2u;
      size_t at = 0;
      while ((at += find_control_code(in + 2 * at, n - at)) < n) {
        if (get_u16(in + 2 * at) == end) {
          reader_.skip(static_cast<uint16_t>(2 * at + 2));
          *words += static_cast<uint32_t>(at + 1);
          return true;
        }
        ++at;
      }
      reader_.skip(static_cast<uint16_t>(2 * n));
      *words += static_cast<uint32_t>(n);
      uint16_t word = reader_.read_u16();
      if (reader_.read_failed()) return false;
      ++*words;
      if (word == end) return true;
    }
  }
  // Copies words unchanged up to and including `end`.
  bool copy_through(uint16_t end) {
    for (;;) {
      uint16_t word = reader_.read_u16();
      if (reader_.read_failed()) return false;
      writer_.write_u16(word);
      if (word == end) return true;
    }
  }
  // Copies the caption of a kept sound or colour graphic up to and
  // including its end code, its inner words rewritten when it fits the
  // structure buffer; a longer one is copied as it stands, and so is one
  // that the end of the file cuts off (false), as copy_through leaves it.
  bool copy_caption(uint16_t end) {
    // A caption inside the buffered block with no code but its end code is
    // copied from there.
    uint16_t readable;
    const uint8_t* in = reader_.window(&readable);
    const size_t n = std::min<size_t>(readable / 2u, kStructureWords);
    const size_t first_code = find_control_code(in, n);
    if (first_code < n && get_u16(in + 2 * first_code) == end) {
      const uint16_t bytes = static_cast<uint16_t>(2 * first_code + 2);
      writer_.write_bytes(in, bytes);
      reader_.skip(bytes);
      return true;
    }
    uint16_t buffered = 0;
    while (buffered < kStructureWords) {
      uint16_t word = reader_.read_u16();
      if (reader_.read_failed()) {
        writer_.write_bytes(structure_, static_cast<uint16_t>(buffered * 2));
        return false;
      }
      if (word == end) {
        rewrite_inner_words(structure_, buffered, translate_, media_,
                            kLineRemoval);
        writer_.write_bytes(structure_, static_cast<uint16_t>(buffered * 2));
        writer_.write_u16(end);
        return true;
      }
      put_u16(structure_ + 2 * buffered, word);
      ++buffered;
    }
    writer_.write_bytes(structure_, static_cast<uint16_t>(buffered * 2));
    return copy_through(end);
  }

  // Zero bytes up to the end of the component's last output block, where
  // the scan stopped before it at the end of the file: the words it could
  // not handle there (a structure cut off) take their place, so that the
  // output holds every block of the component.
  void fill_to_component_end() {
    while (
        writer_.block() < new_last_block_ ||
        (writer_.block() == new_last_block_ && writer_.offset() < kBlockSize)) {
      uint16_t writable;
      uint8_t* out = writer_.window(&writable);
      if (writable == 0) {
        writer_.write_byte(0);
        continue;
      }
      std::memset(out, 0, writable);
      writer_.advance(writable);
    }
  }

  uint16_t copy_characters(uint16_t word);
  Next scan_in_place(uint16_t* word);
  // The windows of the reader and the writer afresh, and the room in both.
  void continue_in_place(const uint8_t** in, uint8_t** out, size_t* room) {
    uint16_t readable;
    uint16_t writable;
    *in = reader_.window(&readable);
    *out = writer_.window(&writable);
    *room = std::min(readable, writable) & ~1u;
  }
  Next after_removed_media(uint16_t removed, uint16_t* word);
  Next rewrite_positional(uint16_t start_code, uint16_t* word);
  Next remove_1f33();
  Next remove_through(uint16_t end, bool marked);
  Next rewrite_sound(uint16_t* word);
  Next rewrite_colour_graphic(uint16_t code, uint16_t* word);
  Next rewrite_position_end(uint16_t code);
  // Handles the display control code in *word; may leave another word in
  // *word to be dispatched next. Positional structures, the most frequent,
  // go straight to their rewriting.
  Next handle_code(uint16_t* word) {
    const CodeAction action = kCodeTable[*word & 0xFF];
    if (action == CodeAction::kPositional ||
        (action == CodeAction::kReference && !reference_lines_)) {
      return rewrite_positional(*word, word);
    }
    return handle_other_code(word);
  }
  Next handle_other_code(uint16_t* word);

  Reader& reader_;
  Writer& writer_;
  BlockTranslator translate_;
  const bool reference_lines_;
  const MediaRules media_;
  Progress& progress_;
  // The blocks scanned in place: the component's, and in a slice's scan
  // only those where no point is noted.
  uint32_t first_in_place_ = 0;
  uint32_t last_block_ = 0;
  uint32_t new_last_block_ = 0;
  TextSlice* slice_ = nullptr;
  uint64_t component_end_ = 0;
  TextResult result_;
  uint8_t structure_[kStructureBytes];
};

// Copies the run of character words that begins with `word`, which has
// been read but not written, and returns the first word after the run, read
// but not written. Word for word this is the loop
//   while (is_character(word)) { write_u16(word); word = read_u16(); }
// but the words inside a block are scanned in the reader's buffer and
// copied straight into the writer's; at block ends they pass through
// read_u16 and write_u16, so every load and every flush happens where the
// loop makes it.
template <bool kLineRemoval, typename Reader, typename Writer>
uint16_t TextScan<kLineRemoval, Reader, Writer>::copy_characters(
    uint16_t word) {
  for (;;) {
    writer_.write_u16(word);
    uint16_t readable;
    uint16_t writable;
    const uint8_t* in = reader_.window(&readable);
    uint8_t* out = writer_.window(&writable);
    size_t run =
        copy_character_bytes(in, out, std::min(readable, writable) & ~1u);
    reader_.skip(static_cast<uint16_t>(run));
    writer_.advance(static_cast<uint16_t>(run));
    if constexpr (kSlice) {
      if (reader_.offset() == kBlockSize) note_point();
    }
    word = reader_.read_u16();
    if (!is_character(word)) return word;
  }
}

// The words that lie inside the reader's block and fit the writer's, taken
// in place: runs of characters, zero and unknown words, codes without
// operands and codes with one plain operand word, each with its end test;
// every other code goes to handle_code from here. Inside a block an end test
// can only show the progress: loads and flushes, and so read failures and
// write errors, happen only at block ends, and the component can only end
// there. Called where the loop reads its next word, it returns where the
// loop goes on: kNextWord or kEndTest when the room ends, kReadWord when
// there is no room at all (the next word crosses a block end), or what
// handle_code gave where its structure ended at a block end.
template <bool kLineRemoval, typename Reader, typename Writer>
Next TextScan<kLineRemoval, Reader, Writer>::scan_in_place(uint16_t* word) {
  uint16_t readable;
  uint16_t writable;
  const uint8_t* in = reader_.window(&readable);
  uint8_t* out = writer_.window(&writable);
  size_t room = std::min(readable, writable) & ~1u;
  if (room == 0) return Next::kReadWord;
  size_t at = 0;
  for (;;) {
    if (at == room) {
      reader_.skip(static_cast<uint16_t>(at));
      writer_.advance(static_cast<uint16_t>(at));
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
        // A structure: handled where the loop would handle it, and the
        // scan goes on in place if it ended inside the blocks.
        reader_.skip(static_cast<uint16_t>(at + 2));
        writer_.advance(static_cast<uint16_t>(at));
        *word = value;
        const Next after = handle_code(word);
        const bool inside = writer_.write_errors() == 0 &&
                            !reader_.read_failed() &&
                            reader_.block() <= last_block_;
        if (after == Next::kNextWord && inside) {
          at = room = 0;
          continue_in_place(&in, &out, &room);
          if (room == 0) return Next::kNextWord;
          continue;
        }
        if (after != Next::kEndTest || !inside ||
            (reader_.block() == last_block_ &&
             reader_.offset() == kBlockSize)) {
          return after;
        }
        at = 0;
        continue_in_place(&in, &out, &room);
        progress_.update(writer_.block());
        if (room == 0) return Next::kNextWord;
        continue;
      }
    } else {
      put_u16(out + at, value);
      at += 2;
      if (value != 0) {
        reader_.skip(static_cast<uint16_t>(at));
        writer_.advance(static_cast<uint16_t>(at));
        count_unknown();
        in = reader_.window(&readable);
        out = writer_.window(&writable);
        room = std::min(readable, writable) & ~1u;
        at = 0;
      }
    }
    // The end test.
    if (at == room) {
      reader_.skip(static_cast<uint16_t>(at));
      writer_.advance(static_cast<uint16_t>(at));
      return Next::kEndTest;
    }
    progress_.update(writer_.block());
  }
}

// After a removed graphic or sound structure no end test is made. With
// LINE_REMOVAL on, a newline between it and a media structure of another
// kind becomes a padding code, so that removing both leaves no empty line.
template <bool kLineRemoval, typename Reader, typename Writer>
Next TextScan<kLineRemoval, Reader, Writer>::after_removed_media(
    uint16_t removed, uint16_t* word) {
  if constexpr (!kLineRemoval) {
    return Next::kNextWord;
  }
  // The structure is whole: where the file ends after it (or after its
  // newline, which then stays, since no media structure follows), the text
  // ends there.
  uint16_t next = reader_.read_u16();
  if (reader_.read_failed()) return Next::kInputEnded;
  if (next != kNewline) {
    *word = next;
    return Next::kDispatch;
  }
  uint16_t after = reader_.read_u16();
  if (reader_.read_failed()) {
    writer_.write_u16(kNewline);
    return Next::kInputEnded;
  }
  bool other_media = is_media_start(after) && after != removed;
  writer_.write_u16(other_media ? kPaddingCode : kNewline);
  *word = after;
  return Next::kDispatch;
}

// Code, k words, end code (code + 0x20), position: k + 5 words.
template <bool kLineRemoval, typename Reader, typename Writer>
Next TextScan<kLineRemoval, Reader, Writer>::rewrite_positional(
    uint16_t start_code, uint16_t* word) {
  const uint16_t end_code =
      static_cast<uint16_t>(start_code + kEndCodeDistance);
  // The k words: a view into the reader's block when the structure, its
  // position included, lies inside it and holds no other code; else
  // gathered in the buffer after the start code.
  const uint8_t* words;
  size_t k;
  uint16_t readable;
  const uint8_t* in = reader_.window(&readable);
  const size_t storable = std::min<size_t>(readable / 2u, kStructureWords - 1);
  const size_t first_code = find_control_code(in, storable);
  if (first_code < storable && get_u16(in + 2 * first_code) == end_code &&
      2 * first_code + 2 + kPositionBytes <= readable) {
    // Nothing is loaded before the words are written.
    words = in;
    k = first_code;
    reader_.skip(static_cast<uint16_t>(2 * k + 2));
  } else {
    put_u16(structure_, start_code);
    uint16_t buffered = 1;
    for (;;) {
      // The words inside the buffered block are searched there and copied
      // at once; the word that crosses its end is read with read_u16. The
      // search stops at the end code or at the first word that no longer
      // fits the buffer.
      in = reader_.window(&readable);
      const size_t in_block = readable / 2u;
      const size_t room = kStructureWords - buffered;
      const size_t scan = std::min(in_block, room);
      size_t found = 0;
      while (found < scan && get_u16(in + 2 * found) != end_code) ++found;
      std::memcpy(structure_ + 2 * buffered, in, 2 * found);
      buffered = static_cast<uint16_t>(buffered + found);
      uint16_t next;
      if (found < scan || (found == room && found < in_block)) {
        next = get_u16(in + 2 * found);
        reader_.skip(static_cast<uint16_t>(2 * found + 2));
      } else {
        reader_.skip(static_cast<uint16_t>(2 * found));
        next = reader_.read_u16();
        if (reader_.read_failed()) return Next::kReadFailed;
        if (next != end_code && buffered != kStructureWords) {
          put_u16(structure_ + 2 * buffered, next);
          ++buffered;
          continue;
        }
      }
      if (next == end_code) break;
      // No end code within a buffer's length: keep what was read as it
      // stands and go on with the word in hand.
      writer_.write_bytes(structure_, static_cast<uint16_t>(buffered * 2));
      count_unknown();
      *word = next;
      return Next::kDispatch;
    }
    words = structure_ + 2;
    k = buffered - 1u;
  }
  Position position;
  if (!read_position(&position)) return Next::kReadFailed;
  if (position.new_block != 0) {
    // The whole structure at once: in the writer's block when it fits, else
    // in the buffer. Gathered inner words may hold codes, rewritten there.
    const uint16_t size = static_cast<uint16_t>(2 * k + 4 + kPositionBytes);
    if (words == structure_ + 2) {
      rewrite_inner_words(structure_ + 2, k, translate_, media_, kLineRemoval);
      put_u16(structure_ + 2 + 2 * k, end_code);
      put_position(structure_ + 4 + 2 * k, position, position.new_block);
      writer_.write_bytes(structure_, size);
    } else {
      uint8_t* out = writer_.reserve(size, structure_);
      put_u16(out, start_code);
      // The words and the end code, 8 bytes at a time: the last copy takes
      // at most 6 bytes more, which the position after them holds in the
      // reader's block and overwrites in `out`.
      for (size_t at = 0; at < 2 * k + 2; at += 8) {
        std::memcpy(out + 2 + at, words + at, 8);
      }
      put_position(out + 4 + 2 * k, position, position.new_block);
      writer_.commit(out, size);
    }
    return Next::kEndTest;
  }
  // The start code, k words, the end code and the position.
  filler(static_cast<uint32_t>(k) + 2 + kPositionWords);
  if (start_code == kMonochromeGraphicCode) {
    return after_removed_media(start_code, word);
  }
  return Next::kEndTest;
}

template <bool kLineRemoval, typename Reader, typename Writer>
Next TextScan<kLineRemoval, Reader, Writer>::remove_1f33() {
  uint32_t words = 1;
  if (!skip_through(0x1F53, &words)) return Next::kReadFailed;
  reader_.read_u16();
  uint32_t first = reader_.read_bcd(3);
  uint32_t second = reader_.read_bcd(3);
  if (reader_.read_failed()) return Next::kReadFailed;
  if (first == kInvalidBcd || second == kInvalidBcd) count_unknown();
  filler(words + 4);
  return Next::kEndTest;
}

template <bool kLineRemoval, typename Reader, typename Writer>
Next TextScan<kLineRemoval, Reader, Writer>::remove_through(uint16_t end,
                                                            bool marked) {
  uint32_t words = 1;
  if (!skip_through(end, &words)) return Next::kReadFailed;
  if (marked) {
    write_marked_filler(writer_, words, kLineRemoval);
  } else {
    filler(words);
  }
  return Next::kEndTest;
}

// Code, two words, two positions, caption, 0x1F6A.
template <bool kLineRemoval, typename Reader, typename Writer>
Next TextScan<kLineRemoval, Reader, Writer>::rewrite_sound(uint16_t* word) {
  constexpr uint16_t kOpaqueBytes = 4;
  constexpr uint16_t kHeadBytes = kOpaqueBytes + 2 * kPositionBytes;
  static_assert(kHeadBytes <= BlockReader::kViewBytes);
  const uint8_t* head = reader_.view(kHeadBytes);
  Position first{head + kOpaqueBytes, decode_bcd(head + kOpaqueBytes, 4),
                 decode_bcd(head + kOpaqueBytes + 4, 2), 0};
  const uint8_t* second_field = head + kOpaqueBytes + kPositionBytes;
  Position second{second_field, decode_bcd(second_field, 4),
                  decode_bcd(second_field + 4, 2), 0};
  if (reader_.read_failed()) return Next::kReadFailed;
  if (malformed(first.block, first.offset) ||
      malformed(second.block, second.offset)) {
    count_unknown();
  }
  bool kept = media_.sound == MediaPositions::kOwnFileKept;
  if (media_.sound == MediaPositions::kTextFile) {
    first.new_block = translate_(first.block);
    second.new_block = translate_(second.block);
    kept = first.new_block != 0 && second.new_block != 0;
  }
  if (kept) {
    uint8_t* out = writer_.reserve(2 + kHeadBytes, structure_);
    put_u16(out, kSoundCode);
    if (media_.sound == MediaPositions::kTextFile) {
      std::memcpy(out + 2, head, kOpaqueBytes);
      put_position(out + 2 + kOpaqueBytes, first, first.new_block);
      put_position(out + 2 + kOpaqueBytes + kPositionBytes, second,
                   second.new_block);
    } else {
      // Positions in the sound file: copied as they stand.
      std::memcpy(out + 2, head, kHeadBytes);
    }
    writer_.commit(out, 2 + kHeadBytes);
    return copy_caption(kSoundCode + kEndCodeDistance) ? Next::kEndTest
                                                       : Next::kReadFailed;
  }
  // The code, two words, two positions, the caption and 0x1F6A.
  uint32_t words = 3 + 2 * kPositionWords;
  if (!skip_through(kSoundCode + kEndCodeDistance, &words)) {
    return Next::kReadFailed;
  }
  filler(words);
  return after_removed_media(kSoundCode, word);
}

// Code, six words, position, caption, end code: a colour graphic 0x1F4D
// (end 0x1F6D) or, where the graphics are compacted, one drawn in line
// 0x1F3C (end 0x1F5C), which is otherwise always removed.
template <bool kLineRemoval, typename Reader, typename Writer>
Next TextScan<kLineRemoval, Reader, Writer>::rewrite_colour_graphic(
    uint16_t code, uint16_t* word) {
  constexpr uint16_t kOpaqueBytes = 12;
  constexpr uint16_t kHeadBytes = kOpaqueBytes + kPositionBytes;
  static_assert(kHeadBytes <= BlockReader::kViewBytes);
  const bool in_line = code != kColourGraphicCode;
  const uint8_t* head = reader_.view(kHeadBytes);
  Position position{head + kOpaqueBytes, 0, 0, 0};
  std::optional<PicturePosition> moved;
  bool kept;
  if (media_.graphics == MediaPositions::kTextFile) {
    if (!decode_position(&position)) return Next::kReadFailed;
    moved = translate_.moved_picture(position.block, position.offset);
    // A graphic drawn in line stays only as a kept picture.
    kept = moved ? moved->block != 0 : !in_line && position.new_block != 0;
  } else {
    // A position in the graphic file: translated only by its own picture
    // map, still checked.
    position.block = decode_bcd(position.field, 4);
    position.offset = decode_bcd(position.field + 4, 2);
    if (reader_.read_failed()) return Next::kReadFailed;
    if (malformed(position.block, position.offset)) count_unknown();
    if (media_.own_file_pictures != nullptr) {
      moved = media_.own_file_pictures->find(position.block, position.offset)
                  .value_or(PicturePosition{0, 0});
      kept = moved->block != 0;
    } else {
      kept = !in_line && media_.graphics == MediaPositions::kOwnFileKept;
    }
  }
  const uint16_t end_code = static_cast<uint16_t>(code + kEndCodeDistance);
  if (kept) {
    uint8_t* out = writer_.reserve(2 + kHeadBytes, structure_);
    put_u16(out, code);
    std::memcpy(out + 2, head, kOpaqueBytes);
    if (moved) {
      encode_bcd(out + 2 + kOpaqueBytes, moved->block, 4);
      encode_bcd(out + 6 + kOpaqueBytes, moved->offset, 2);
    } else if (media_.graphics == MediaPositions::kTextFile) {
      put_position(out + 2 + kOpaqueBytes, position, position.new_block);
    } else {
      std::memcpy(out + 2 + kOpaqueBytes, position.field, kPositionBytes);
    }
    writer_.commit(out, 2 + kHeadBytes);
    return copy_caption(end_code) ? Next::kEndTest : Next::kReadFailed;
  }
  uint32_t words = 1 + kOpaqueBytes / 2 + kPositionWords;
  if (!skip_through(end_code, &words)) return Next::kReadFailed;
  if (in_line) {
    write_marked_filler(writer_, words, kLineRemoval);
    return Next::kEndTest;
  }
  filler(words);
  return after_removed_media(kColourGraphicCode, word);
}

template <bool kLineRemoval, typename Reader, typename Writer>
Next TextScan<kLineRemoval, Reader, Writer>::rewrite_position_end(
    uint16_t code) {
  writer_.write_u16(code);
  Position position;
  if (!read_position(&position)) return Next::kReadFailed;
  // The end code stays; a position whose block is gone becomes block 0.
  write_position(position, position.new_block);
  return Next::kEndTest;
}

template <bool kLineRemoval, typename Reader, typename Writer>
Next TextScan<kLineRemoval, Reader, Writer>::handle_other_code(uint16_t* word) {
  const uint16_t code = *word;
  switch (kCodeTable[code & 0xFF]) {
    case CodeAction::kCopy:
      writer_.write_u16(code);
      return Next::kEndTest;
    case CodeAction::kOperand: {
      writer_.write_u16(code);
      uint16_t operand = reader_.read_u16();
      if (reader_.read_failed()) return Next::kReadFailed;
      writer_.write_u16(operand);
      return Next::kEndTest;
    }
    case CodeAction::kParagraphSwap: {
      writer_.write_u16(code);
      uint16_t operand = reader_.read_u16();
      if (reader_.read_failed()) return Next::kReadFailed;
      if (operand != 0x1F10) {
        writer_.write_u16(operand);
        return Next::kEndTest;
      }
      uint16_t after = reader_.read_u16();
      if (reader_.read_failed()) {
        // Nothing after the pair to swap: the code and its operand stay.
        writer_.write_u16(operand);
        return Next::kInputEnded;
      }
      writer_.write_u16(after);
      *word = operand;
      return Next::kDispatch;
    }
    case CodeAction::kHighByte1ERun:
      writer_.write_u16(code);
      for (;;) {
        uint16_t next = reader_.read_u16();
        if ((next & 0xFF00) != 0x1E00) {
          *word = next;
          return Next::kDispatch;
        }
        writer_.write_u16(next);
      }
    case CodeAction::kOptionalOperand: {
      writer_.write_u16(code);
      uint16_t next = reader_.read_u16();
      // Where the file ends after the code it has no operand.
      if (reader_.read_failed()) return Next::kInputEnded;
      if (is_control_code(next)) {
        *word = next;
        return Next::kDispatch;
      }
      writer_.write_u16(next);
      return Next::kEndTest;
    }
    case CodeAction::kReference:
      if (reference_lines_) {
        // From the 0x1F42 through the newline that ends its line.
        uint32_t words = 1;
        if (!skip_through(kNewline, &words)) return Next::kReadFailed;
        filler(words);
        return Next::kEndTest;
      }
      return rewrite_positional(code, word);
    case CodeAction::kPositional:
      return rewrite_positional(code, word);
    case CodeAction::kAlwaysRemoved33:
      return remove_1f33();
    case CodeAction::kAlwaysRemoved3C:
      if (compacts_graphics(translate_, media_)) {
        return rewrite_colour_graphic(code, word);
      }
      return remove_through(0x1F5C, /*marked=*/true);
    case CodeAction::kAlwaysRemoved48:
      return remove_through(0x1F68, /*marked=*/false);
    case CodeAction::kSound:
      return rewrite_sound(word);
    case CodeAction::kColourGraphic:
      return rewrite_colour_graphic(code, word);
    case CodeAction::kPositionEnd:
      return rewrite_position_end(code);
  }
  return Next::kEndTest;
}

template <bool kLineRemoval, typename Reader, typename Writer>
TextResult TextScan<kLineRemoval, Reader, Writer>::run(
    uint32_t start, uint32_t count, uint32_t new_first_block) {
  // Nothing to read; the reader may stand anywhere (no seek is made for a
  // component without blocks), so the end test below could not be trusted.
  if (count == 0) return result_;
  const uint32_t last_block = start + count - 1;
  last_block_ = last_block;
  if constexpr (kSlice) {
    // Points are noted before head_end and from tail_begin on, both at
    // block starts.
    first_in_place_ = static_cast<uint32_t>(slice_->head_end / kBlockSize) + 1;
    last_block_ = std::min(
        last_block, static_cast<uint32_t>(slice_->tail_begin / kBlockSize));
    component_end_ = uint64_t{last_block} * kBlockSize;
  }
  new_last_block_ = new_first_block + count - 1;
  Next next = Next::kEndTest;
  uint16_t word = 0;
  for (;;) {
    if (next == Next::kEndTest) {
      if (writer_.write_errors() > 0) {
        result_.status = TextResult::Status::kWriteFailed;
        return result_;
      }
      if (reader_.read_failed()) next = Next::kInputEnded;
      const uint32_t block = reader_.block();
      if (next == Next::kEndTest) {
        if (block > last_block ||
            (block == last_block && reader_.offset() == kBlockSize)) {
          return result_;
        }
        if constexpr (kSlice) {
          if (!slice_end_test()) return result_;
        }
        progress_.update(writer_.block());
      }
    }
    if (next == Next::kReadFailed || next == Next::kInputEnded) {
      // Every block of the component was read whole when the load failed
      // at or past its last one: the scan only looked beyond the end of
      // the file, and stops there as at the end of the component. What it
      // wrote stays; what it could not read is neither copied nor counted.
      // A file that ends before the last block is a truncated book.
      if (reader_.block() < last_block) {
        result_.status = TextResult::Status::kReadFailed;
      } else {
        if (next == Next::kReadFailed) {
          // A structure whose words lie past the end of the file: the
          // output stands where its first unwritten word would go.
          result_.cut_by_file_end = true;
          result_.cut_block = writer_.block() - new_first_block + start;
          result_.cut_offset = writer_.offset();
        }
        fill_to_component_end();
        if (writer_.write_errors() > 0) {
          result_.status = TextResult::Status::kWriteFailed;
        }
      }
      return result_;
    }
    if (next != Next::kDispatch) {
      if constexpr (kSlice) {
        if (next == Next::kNextWord && !reader_.read_failed()) note_point();
      }
      // The next word: inside a block mostly in place, else read here.
      next = Next::kReadWord;
      if (writer_.write_errors() == 0 && !reader_.read_failed() &&
          reader_.block() <= last_block_ &&
          (!kSlice || reader_.block() >= first_in_place_)) {
        next = scan_in_place(&word);
        if (next != Next::kDispatch && next != Next::kReadWord) continue;
      }
      if (next == Next::kReadWord) word = reader_.read_u16();
    }
    // Runs of characters are the bulk of every text: copy them without an
    // end test, as the format's reader does.
    if (is_character(word)) word = copy_characters(word);
    if (reader_.read_failed()) {
      next = Next::kInputEnded;
    } else if (is_control_code(word)) {
      next = handle_code(&word);
    } else {
      writer_.write_u16(word);
      if (word != 0) count_unknown();
      next = Next::kEndTest;
    }
  }
}

}  // namespace

TextResult rewrite_text_component(BlockReader& reader, BlockWriter& writer,
                                  const RelocationPlan& plan,
                                  const RunOptions& options, Progress& progress,
                                  uint32_t start, uint32_t count) {
  const MediaRules media = media_rules(options);
  const uint32_t new_first_block = writer.block();
  if (options.line_removal) {
    TextScan<true, BlockReader, BlockWriter> scan(
        reader, writer, plan, options.reference_line_removal, media, progress);
    return scan.run(start, count, new_first_block);
  }
  TextScan<false, BlockReader, BlockWriter> scan(reader, writer, plan, false,
                                                 media, progress);
  return scan.run(start, count, new_first_block);
}

namespace {

template <bool kLineRemoval>
void scan_slice(const RelocationPlan& plan, const RunOptions& options,
                TextSlice& slice) {
  SliceReader reader(slice.input, slice.first_block, slice.blocks);
  SliceWriter writer(slice.output, slice.new_first_block, slice.blocks);
  const uint32_t block = static_cast<uint32_t>(slice.from / kBlockSize) + 1;
  const uint16_t offset = static_cast<uint16_t>(slice.from % kBlockSize);
  reader.start_at(block, offset);
  writer.start_at(block - slice.first_block + slice.new_first_block, offset);
  Progress no_display;
  TextScan<kLineRemoval, SliceReader, SliceWriter> scan(
      reader, writer, plan, options.reference_line_removal,
      media_rules(options), no_display);
  scan.scan_slice(&slice);
  slice.points.clear();
  slice.stopped = false;
  slice.result = scan.run(
      slice.component_start, slice.component_count,
      slice.component_start - slice.first_block + slice.new_first_block);
  slice.failed = reader.read_failed() || writer.overflowed() ||
                 slice.result.status != TextResult::Status::kCopied ||
                 slice.result.cut_by_file_end;
}

}  // namespace

void rewrite_text_slice(const RelocationPlan& plan, const RunOptions& options,
                        TextSlice& slice) {
  if (options.line_removal) {
    scan_slice<true>(plan, options, slice);
  } else {
    scan_slice<false>(plan, options, slice);
  }
}

}  // namespace trimbook
