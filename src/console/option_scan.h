// The options trimbook and trimbook-info read the same way, and the form of
// a single input file that follows from them. Each scan takes one whole
// argument ("-e6", "-l5") and is false for a malformed one: the caller
// shows its usage text.
#pragma once

#include <cstdint>

#include "source/input_source.h"

namespace trimbook {

// "-e" (EPWING) or "-e6" (EPWING6), the letter in either case: the
// publishers' compression of a single input file, which the file itself
// does not tell (a catalog tells it with hint 0x11 or 0x12).
bool scan_input_form(const char* option, InputKind* kind);

// "-l<level>": one digit, 0 to 5, the levels ebzip writes.
bool scan_ebzip_level(const char* option, uint8_t* level);

// A book directory's catalog tells each text file's form: a form named on
// the command line (anything but kPlain) is refused there.
bool input_form_allowed(bool book_mode, InputKind named);

// The form a single input file is read in: the one named on the command
// line, or else what the file shows (an ebzip header, or plain).
InputKind single_file_kind(const char* path, InputKind named);

}  // namespace trimbook
