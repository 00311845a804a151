#include "info/info_report.h"

#include <cstdarg>

#include "console/platform.h"
#include "info/info.h"
#include "messages.h"
#include "plan/choices.h"

namespace trimbook {
namespace info {

void Report::out(const char* format, ...) const {
  va_list values;
  va_start(values, format);
  print_to_stdout(form, format, values);
  va_end(values);
}

namespace {

void out_shift_jis(const char* format, ...)
    __attribute__((format(printf, 1, 2)));
void out_shift_jis(const char* format, ...) {
  va_list values;
  va_start(values, format);
  print_to_stdout(TextForm::kShiftJis, format, values);
  va_end(values);
}

void out_utf8(const char* format, ...) __attribute__((format(printf, 1, 2)));
void out_utf8(const char* format, ...) {
  va_list values;
  va_start(values, format);
  print_to_stdout(TextForm::kUtf8, format, values);
  va_end(values);
}

}  // namespace

MessageWriter Report::writer() const {
  return form == TextForm::kUtf8 ? out_utf8 : out_shift_jis;
}

// The list was checked when the command line was scanned.
RemovalSet removal_of(const Report& report, const char* list) {
  RemovalSet removal =
      list == nullptr ? RemovalSet() : *RemovalSet::from_id_list(list);
  leave_out_font_heights(report.font_heights, &removal);
  return removal;
}

}  // namespace info

const char* component_name(unsigned id) {
  switch (id) {
    case 0x00:
      return MSG_NAME_TEXT;
    case 0x01:
      return MSG_NAME_MENU;
    case 0x02:
      return MSG_NAME_COPYRIGHT;
    case 0x05:
    case 0x07:
      return MSG_NAME_HEADING;
    case 0x10:
      return MSG_NAME_IMAGE_MENU;
    case 0x70:
      return MSG_NAME_ENDWORD_KANA;
    case 0x71:
      return MSG_NAME_ENDWORD;
    case 0x72:
      return MSG_NAME_ENDWORD_ALPHABET;
    case 0x80:
      return MSG_NAME_KEYWORD;
    case 0x81:
      return MSG_NAME_CROSS;
    case 0x90:
      return MSG_NAME_WORD_KANA;
    case 0x91:
      return MSG_NAME_WORD;
    case 0x92:
      return MSG_NAME_WORD_ALPHABET;
    case 0xD2:
      return MSG_NAME_COLOUR_GRAPHIC;
    case 0xD8:
      return MSG_NAME_SOUND;
    case 0xF1:
      return MSG_NAME_GAIJI_WIDE_16;
    case 0xF2:
      return MSG_NAME_GAIJI_NARROW_16;
    case 0xF3:
      return MSG_NAME_GAIJI_WIDE_24;
    case 0xF4:
      return MSG_NAME_GAIJI_NARROW_24;
    case 0xF5:
      return MSG_NAME_GAIJI_WIDE_30;
    case 0xF6:
      return MSG_NAME_GAIJI_NARROW_30;
    case 0xF7:
      return MSG_NAME_GAIJI_WIDE_48;
    case 0xF8:
      return MSG_NAME_GAIJI_NARROW_48;
    default:
      break;
  }
  switch (component_kind(id)) {
    case ComponentKind::kText:
      return MSG_NAME_TEXT_OTHER;
    case ComponentKind::kIndex:
      return MSG_NAME_INDEX_OTHER;
    case ComponentKind::kData:
      return MSG_NAME_DATA_OTHER;
    case ComponentKind::kMultiSearch:
      return MSG_NAME_MULTI_SEARCH;
    case ComponentKind::kNone:
      break;
  }
  return MSG_NAME_UNKNOWN;
}

}  // namespace trimbook
