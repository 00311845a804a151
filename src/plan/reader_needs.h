// What readers of a book need of it, against what a removal set takes out.
// EB Library runs the word and exact-word searches of a subbook
// (eb_search_word, eb_search_exactword) on the word indexes 0x90-0x92 only
// (kana, as is, alphabet), and the endword search on 0x70-0x72. Readers
// that look entries up by word, and converters that walk a book through
// those searches, find nothing once all of 0x90-0x92 are gone, although the
// book still opens. The menu (0x01) and the copyright text (0x02) are read
// through their own components (eb_menu, eb_copyright) and are simply
// missing without them. Without the body text (0x00) a book opens with
// nothing to read. "-F" keeps fonts by height: a height the book has no
// font of keeps nothing, and a choice that keeps none of the heights the
// book has leaves every external character undrawn.
#pragma once

#include <cstdint>
#include <string>

#include "format/book_directory.h"
#include "plan/kind_table.h"
#include "plan/run_options.h"

namespace trimbook {

struct ReaderLosses {
  bool word_search = false;  // the book had a word index and keeps none
  bool menu = false;         // the book had a menu and loses it
  bool copyright = false;    // the book had a copyright text and loses it
  bool body_text = false;    // the book had its body text and loses it
  // Heights "-F" names that the book has no font of.
  FontHeights fonts_missing = 0;
  // The book had fonts and "-F" keeps none of their heights.
  bool no_font_left = false;
  bool any() const {
    return word_search || menu || copyright || body_text ||
           fonts_missing != 0 || no_font_left;
  }
};

// The fonts of a text file: the heights "-F" keeps (every height when it
// was not given) and the heights of the font files the catalog names for
// its subbook besides its own font components.
struct FontChoice {
  FontHeights kept = kAllFontHeights;
  FontHeights in_files = 0;
};

// The heights of the font components a directory lists.
FontHeights font_component_heights(const BookDirectory& directory);

ReaderLosses reader_losses(const BookDirectory& directory,
                           const RemovalSet& removal,
                           const FontChoice& fonts = {});

// The heights, as "16,24"; empty for none.
std::string font_heights_text(FontHeights heights);

// Whether a trim of a compressed text file written plain (no "-l") makes
// a file larger than the input takes on disk.
bool plain_output_grows(bool input_compressed, int64_t stored_bytes,
                        uint64_t plain_output_bytes, bool ebzip_output);

}  // namespace trimbook
