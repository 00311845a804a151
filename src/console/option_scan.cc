/*
 * Reads option arguments character by character and settles a single file's form, where a form
 * named on the command line outranks detection.
 */
#include "console/option_scan.h"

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

}  // namespace trimbook
