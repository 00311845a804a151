// The report trimbook-info writes and the small helpers every part of it
// uses to word and size the report.
#pragma once

#include <cstdint>
#include <string>

#include "console/message_writer.h"
#include "console/text_form.h"
#include "plan/kind_table.h"
#include "plan/run_options.h"

namespace trimbook::info {

// The report's standard output: trimbook-info's own report follows the
// locale (locale_text_form), and "-F" names the font heights kept, applied
// to every removal set of the report. Made once by info_main and passed to
// every part that writes or sizes.
struct Report {
  TextForm form = TextForm::kShiftJis;
  FontHeights font_heights = kAllFontHeights;
  // "-G" as given, and as read.
  std::string graphics_text;
  GraphicsChoice graphics;

  void out(const char* format, ...) const __attribute__((format(printf, 2, 3)));
  // A message handed to another as a %s value: the writer passes values
  // through unchanged, so it is put in the stream's form here.
  const char* words(const char* message) const {
    return message_in(form, message);
  }
  // out, for the shared code that writes through a MessageWriter.
  MessageWriter writer() const;
};

// A size or count for the report's %lu fields.
inline unsigned long ul(uint64_t value) {
  return static_cast<unsigned long>(value);
}

// The removal set of a "-d" list (the default set for none), with the font
// heights "-F" leaves out. The list was checked when the command line was
// scanned.
RemovalSet removal_of(const Report& report, const char* list);

}  // namespace trimbook::info
