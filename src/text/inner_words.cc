#include "text/inner_words.h"

#include "format/book_format.h"
#include "plan/relocation_plan.h"
#include "text/control_codes.h"
#include "text/filler.h"
#include "text/media_rules.h"

namespace trimbook {

namespace {

// A position is 4 bytes of BCD for the block and 2 for the offset.
constexpr size_t kPositionWords = 3;

class InnerWords {
 public:
  InnerWords(uint8_t* words, BlockTranslator& translate,
             const MediaRules& media, bool line_removal)
      : words_(words),
        translate_(translate),
        media_(media),
        line_removal_(line_removal) {}

  // The words [from, end), structure after structure.
  void rewrite(size_t from, size_t end) {
    size_t at = from;
    while (at < end) at = handle(at, end);
  }

 private:
  uint16_t word(size_t i) const { return get_u16(words_ + 2 * i); }

  // The first word equal to `code` in [from, end), or end.
  size_t find(uint16_t code, size_t from, size_t end) const {
    while (from < end && word(from) != code) ++from;
    return from;
  }

  void fill(size_t from, size_t to, bool marked = false) {
    put_filler(words_ + 2 * from, static_cast<uint32_t>(to - from), marked,
               line_removal_);
  }

  // The position at word i with its block translated, as the text's own
  // rewriting writes it (a malformed offset comes back through the BCD
  // writer); false, the position untouched, when its block was removed.
  bool translate_position(size_t i) {
    uint8_t* field = words_ + 2 * i;
    const uint32_t block = translate_(decode_bcd(field, 4));
    if (block == 0) return false;
    encode_bcd(field, block, 4);
    encode_bcd(field + 4, decode_bcd(field + 4, 2), 2);
    return true;
  }

  // After a removed media structure ending before word i: with
  // LINE_REMOVAL on, a newline between it and a media structure of another
  // kind becomes a padding code, as in the text around.
  size_t after_removed_media(uint16_t removed, size_t i, size_t end) {
    if (line_removal_ && i + 1 < end && word(i) == kNewline &&
        is_media_start(word(i + 1)) && word(i + 1) != removed) {
      put_u16(words_ + 2 * i, kPaddingCode);
    }
    return i;
  }

  // A colour graphic (0x1F4D) or one drawn in line (0x1F3C) where the
  // graphics are compacted: six words, the position, the caption and the
  // end code. Its position is translated by the picture it names; one drawn
  // in line whose position the picture map does not cover is removed, as
  // every such graphic is where the graphics are not compacted.
  size_t colour_graphic(size_t at, size_t end) {
    const uint16_t code = word(at);
    const bool in_line = code != kColourGraphicCode;
    const size_t first = at + 7;
    const size_t caption = first + kPositionWords;
    if (caption > end) return end;
    const size_t e =
        find(static_cast<uint16_t>(code + kEndCodeDistance), caption, end);
    if (e == end) return end;
    uint8_t* field = words_ + 2 * first;
    const uint32_t block = decode_bcd(field, 4);
    const uint32_t offset = decode_bcd(field + 4, 2);
    const auto moved = media_.own_file_pictures != nullptr
                           ? std::optional<PicturePosition>(
                                 media_.own_file_pictures->find(block, offset)
                                     .value_or(PicturePosition{0, 0}))
                           : translate_.moved_picture(block, offset);
    const bool kept =
        moved ? moved->block != 0 : !in_line && translate_(block) != 0;
    if (!kept) {
      fill(at, e + 1, in_line);
      return in_line ? e + 1 : after_removed_media(code, e + 1, end);
    }
    if (moved) {
      encode_bcd(field, moved->block, 4);
      encode_bcd(field + 4, moved->offset, 2);
    } else {
      translate_position(first);
    }
    rewrite(caption, e);
    return e + 1;
  }

  // Handles the word at `at` and returns where the next one starts; a
  // structure that does not end inside the words leaves them all as they
  // stand (end).
  size_t handle(size_t at, size_t end) {
    const uint16_t code = word(at);
    if (!is_control_code(code)) return at + 1;
    const size_t next = at + 1;
    switch (kCodeTable[code & 0xFF]) {
      case CodeAction::kCopy:
        return next;
      case CodeAction::kOperand:
        return next < end ? next + 1 : end;
      case CodeAction::kParagraphSwap:
        if (next < end && word(next) == 0x1F10) {
          if (next + 1 == end) return end;
          // 0x1F09 0x1F10 X comes out as 0x1F09 X 0x1F10.
          put_u16(words_ + 2 * next, word(next + 1));
          put_u16(words_ + 2 * (next + 1), 0x1F10);
          return next + 2;
        }
        return next < end ? next + 1 : end;
      case CodeAction::kHighByte1ERun: {
        size_t i = next;
        while (i < end && (word(i) & 0xFF00) == 0x1E00) ++i;
        return i;
      }
      case CodeAction::kOptionalOperand:
        if (next == end) return end;
        return is_control_code(word(next)) ? next : next + 1;
      case CodeAction::kPositional:
      case CodeAction::kReference: {
        // Reference line removal takes a whole line, and no caption holds
        // the end of one: a reference inside is rewritten as a structure.
        const uint16_t end_code =
            static_cast<uint16_t>(code + kEndCodeDistance);
        const size_t e = find(end_code, next, end);
        if (e == end || end - e - 1 < kPositionWords) return end;
        const size_t after = e + 1 + kPositionWords;
        if (translate_position(e + 1)) {
          rewrite(next, e);
          return after;
        }
        fill(at, after);
        if (code == kMonochromeGraphicCode) {
          return after_removed_media(code, after, end);
        }
        return after;
      }
      case CodeAction::kAlwaysRemoved33: {
        // The code, k words, 0x1F53, one word and two 3-byte fields.
        const size_t e = find(0x1F53, next, end);
        if (e == end || end - e - 1 < 4) return end;
        fill(at, e + 5);
        return e + 5;
      }
      case CodeAction::kAlwaysRemoved3C:
        if (compacts_graphics(translate_, media_))
          return colour_graphic(at, end);
        [[fallthrough]];
      case CodeAction::kAlwaysRemoved48: {
        const bool marked = (code & 0xFF) == 0x3C;
        const size_t e =
            find(static_cast<uint16_t>(code + kEndCodeDistance), next, end);
        if (e == end) return end;
        fill(at, e + 1, marked);
        return e + 1;
      }
      case CodeAction::kColourGraphic:
        if (compacts_graphics(translate_, media_))
          return colour_graphic(at, end);
        [[fallthrough]];
      case CodeAction::kSound: {
        // After the code: two words and two positions, or six words and
        // one position; then the caption up to the first end code.
        const bool sound = code == kSoundCode;
        const size_t positions = sound ? 2 : 1;
        const size_t first = next + (sound ? 2 : 6);
        const size_t caption = first + positions * kPositionWords;
        if (caption > end) return end;
        const size_t e =
            find(static_cast<uint16_t>(code + kEndCodeDistance), caption, end);
        if (e == end) return end;
        const MediaPositions rule = sound ? media_.sound : media_.graphics;
        bool kept = rule != MediaPositions::kOwnFileRemoved;
        for (size_t p = 0; rule == MediaPositions::kTextFile && p < positions;
             ++p) {
          const uint8_t* field = words_ + 2 * (first + p * kPositionWords);
          kept = kept && translate_(decode_bcd(field, 4)) != 0;
        }
        if (!kept) {
          fill(at, e + 1);
          return after_removed_media(code, e + 1, end);
        }
        // Positions in a file of their own stay as they stand.
        for (size_t p = 0; rule == MediaPositions::kTextFile && p < positions;
             ++p) {
          translate_position(first + p * kPositionWords);
        }
        rewrite(caption, e);
        return e + 1;
      }
      case CodeAction::kPositionEnd: {
        if (end - next < kPositionWords) return end;
        // The code stays; a position whose block is gone gets block 0.
        uint8_t* field = words_ + 2 * next;
        if (!translate_position(next)) {
          encode_bcd(field, 0, 4);
          encode_bcd(field + 4, decode_bcd(field + 4, 2), 2);
        }
        return next + kPositionWords;
      }
    }
    return next;
  }

  uint8_t* words_;
  BlockTranslator& translate_;
  const MediaRules& media_;
  const bool line_removal_;
};

}  // namespace

void rewrite_inner_words(uint8_t* words, size_t n, BlockTranslator& translate,
                         const MediaRules& media, bool line_removal) {
  InnerWords(words, translate, media, line_removal).rewrite(0, n);
}

}  // namespace trimbook
