#include "console/loss_warnings.h"

#include <iterator>
#include <string>

#include "messages.h"

namespace trimbook {

void report_reader_losses(const ReaderLosses& losses, FontHeights held,
                          const char* name, MessageWriter write) {
  if (losses.body_text) write(MSG_WARN_NO_BODY_TEXT, name);
  if (losses.word_search) write(MSG_WARN_NO_WORD_SEARCH, name);
  if (losses.menu) write(MSG_WARN_NO_MENU, name);
  if (losses.copyright) write(MSG_WARN_NO_COPYRIGHT, name);
  const std::string held_text = font_heights_text(held);
  for (size_t h = 0; h < std::size(kFontHeights); ++h) {
    if ((losses.fonts_missing & (1u << h)) == 0) continue;
    if (held == 0) {
      write(MSG_WARN_FONT_NONE_IN_BOOK, kFontHeights[h], name);
    } else {
      write(MSG_WARN_FONT_HEIGHT_MISSING, kFontHeights[h], name,
            held_text.c_str());
    }
  }
  if (losses.no_font_left)
    write(MSG_WARN_NO_FONT_LEFT, name, held_text.c_str());
}

void report_plain_output_growth(const InputSource& source,
                                uint64_t plain_output_bytes, bool ebzip_output,
                                const char* name, MessageWriter write) {
  if (!plain_output_grows(source.kind != InputKind::kPlain,
                          source.compressed_size, plain_output_bytes,
                          ebzip_output)) {
    return;
  }
  write(MSG_WARN_PLAIN_OUTPUT_GROWS, name,
        static_cast<unsigned long>(source.compressed_size),
        static_cast<unsigned long>(plain_output_bytes));
}

}  // namespace trimbook
