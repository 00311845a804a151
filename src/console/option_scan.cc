#include "console/option_scan.h"

#include "messages.h"
#include "plan/kind_table.h"

namespace trimbook {

bool scan_input_form(const char* option, InputKind* kind) {
  if (option[0] != '-' || (option[1] != 'e' && option[1] != 'E')) {
    return false;
  }
  if (option[2] == '\0') {
    *kind = InputKind::kEpwing;
  } else if (option[2] == '6' && option[3] == '\0') {
    *kind = InputKind::kEpwing6;
  } else {
    return false;
  }
  return true;
}

bool scan_ebzip_level(const char* option, uint8_t* level) {
  if (option[0] != '-' || option[1] != 'l') return false;
  // Tested left to right, so a short argument fails at its terminator before later bytes are read;
  // "-l5" gives 5, "-l05" fails.
  if (option[2] < '0' || option[2] > '5' || option[3] != '\0') return false;
  *level = static_cast<uint8_t>(option[2] - '0');
  return true;
}

bool input_form_allowed(bool book_mode, InputKind named) {
  return !book_mode || named == InputKind::kPlain;
}

InputKind single_file_kind(const char* path, InputKind named) {
  return named != InputKind::kPlain ? named : input_kind_of(path);
}

std::string bad_id_item(const char* list) {
  // Each comma-separated piece read alone: the first that does not read is
  // the item to name (a piece may hold several items written together).
  const std::string text = list;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(',', start);
    if (end == std::string::npos) end = text.size();
    const std::string piece = text.substr(start, end - start);
    // An empty item between two commas is shown in its list.
    if (piece.empty()) return text;
    if (!RemovalSet::from_id_list(piece.c_str())) return piece;
    start = end + 1;
  }
  return text;
}

void report_refusal(const char* program, const RefusedArgument& refused,
                    MessageWriter write) {
  const char* value = refused.value.c_str();
  switch (refused.why) {
    case Refusal::kNone:
      break;
    case Refusal::kUnknownOption:
      write(MSG_REFUSED_UNKNOWN_OPTION, program, value);
      break;
    case Refusal::kIdItem:
      write(MSG_REFUSED_ID_ITEM, program, value);
      break;
    case Refusal::kEbzipLevel:
      write(MSG_REFUSED_EBZIP_LEVEL, program, value);
      break;
    case Refusal::kThreads:
      write(MSG_REFUSED_THREADS, program, value);
      break;
    case Refusal::kFontHeightList:
      write(MSG_REFUSED_FONT_HEIGHTS, program, value);
      break;
    case Refusal::kSubbookList:
      write(MSG_REFUSED_SUBBOOK_LIST, program, value);
      break;
    case Refusal::kGraphicsChoice:
      write(MSG_REFUSED_GRAPHICS_CHOICE, program, value);
      break;
    case Refusal::kInputForm:
      write(MSG_REFUSED_INPUT_FORM, program, value);
      break;
    case Refusal::kFormOfABook:
      write(MSG_REFUSED_FORM_OF_A_BOOK, program, value);
      break;
    case Refusal::kNoLineRemoval:
      write(MSG_REFUSED_NO_LINE_REMOVAL, program, value);
      break;
    case Refusal::kExtraOperand:
      write(MSG_REFUSED_EXTRA_OPERAND, program, value);
      break;
    case Refusal::kMissingOperand:
      write(MSG_REFUSED_MISSING_OPERAND, program);
      break;
  }
}

}  // namespace trimbook
