#include "plan/reader_needs.h"

#include <iterator>

namespace trimbook {

namespace {

constexpr unsigned kBodyTextId = 0x00;
constexpr unsigned kMenuId = 0x01;
constexpr unsigned kCopyrightId = 0x02;
constexpr unsigned kFirstWordIndexId = 0x90;
constexpr unsigned kLastWordIndexId = 0x92;

}  // namespace

FontHeights font_component_heights(const BookDirectory& directory) {
  FontHeights heights = 0;
  for (const ComponentEntry& entry : directory.entries) {
    for (size_t h = 0; h < std::size(kFontHeights); ++h) {
      if (entry.component_id == wide_font_id(h) ||
          entry.component_id == narrow_font_id(h)) {
        heights = static_cast<FontHeights>(heights | (1u << h));
      }
    }
  }
  return heights;
}

ReaderLosses reader_losses(const BookDirectory& directory,
                           const RemovalSet& removal, const FontChoice& fonts) {
  bool has_word_index = false;
  bool keeps_word_index = false;
  ReaderLosses losses;
  for (const ComponentEntry& entry : directory.entries) {
    const unsigned id = entry.component_id;
    const bool kept = removal.keeps(id);
    if (id >= kFirstWordIndexId && id <= kLastWordIndexId) {
      has_word_index = true;
      keeps_word_index = keeps_word_index || kept;
    }
    if (id == kBodyTextId && !kept) losses.body_text = true;
    if (id == kMenuId && !kept) losses.menu = true;
    if (id == kCopyrightId && !kept) losses.copyright = true;
  }
  losses.word_search = has_word_index && !keeps_word_index;
  // Every height kept is no choice at all: nothing was named.
  if (fonts.kept != kAllFontHeights) {
    const FontHeights held = static_cast<FontHeights>(
        font_component_heights(directory) | fonts.in_files);
    losses.fonts_missing = static_cast<FontHeights>(fonts.kept & ~held);
    losses.no_font_left = held != 0 && (held & fonts.kept) == 0;
  }
  return losses;
}

std::string font_heights_text(FontHeights heights) {
  std::string text;
  for (size_t h = 0; h < std::size(kFontHeights); ++h) {
    if ((heights & (1u << h)) == 0) continue;
    if (!text.empty()) text += ',';
    text += std::to_string(kFontHeights[h]);
  }
  return text;
}

bool plain_output_grows(bool input_compressed, int64_t stored_bytes,
                        uint64_t plain_output_bytes, bool ebzip_output) {
  return input_compressed && !ebzip_output && stored_bytes >= 0 &&
         plain_output_bytes > static_cast<uint64_t>(stored_bytes);
}

}  // namespace trimbook
