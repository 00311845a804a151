// The options trimbook and trimbook-info read the same way, and the form of
// a single input file that follows from them. Each scan takes one whole
// argument ("-e6", "-l5") and is false for a malformed one: the caller
// shows its usage text.
#pragma once

#include <cstdint>
#include <string>

#include "console/message_writer.h"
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

// Why a command line was refused, with the argument (or the part of it) as
// typed: the line that comes before the usage text.
enum class Refusal : uint8_t {
  kNone,
  kUnknownOption,   // an option letter the program does not have
  kIdItem,          // an item of a "-d" list that is neither ID nor range
  kEbzipLevel,      // "-l" without one digit 0 to 5
  kThreads,         // "-j" without a number 1 to 4096
  kFontHeightList,  // "-F" with another height than 16, 24, 30, 48
  kSubbookList,     // "-S" with an empty or malformed directory name
  kGraphicsChoice,  // "-G" with an item that is not i, a size or WxH
  kInputForm,       // "-e" followed by anything but "6"
  kFormOfABook,     // "-e" or "-e6" with a book directory
  kNoLineRemoval,   // "-r" to the build without reference line removal
  kExtraOperand,    // a file name more than the program takes
  kMissingOperand,  // fewer file names than the program takes
};

struct RefusedArgument {
  Refusal why = Refusal::kNone;
  std::string value;  // the argument, or the "-d" item, as typed
};

// The item of a "-d" list that RemovalSet::from_id_list stops at, as typed;
// the whole list when no single item is to blame.
std::string bad_id_item(const char* list);

// The one line that names what was refused, after the program's name
// ("trimbook: ..."), through `write`.
void report_refusal(const char* program, const RefusedArgument& refused,
                    MessageWriter write);

}  // namespace trimbook
