// The command line: options, then exactly two book file names.
//   trimbook [-d<removal ID list>] [-l<level>] [-j<threads>] [-r]
//            [-S<dir>[,<dir>...]] [-F<height>[,...]] [-e|-e6]
//            <input book file or book> <output book file or book>
// "-e" and "-e6" say that a single input file is in the publishers' EPWING
// compression (the form of the catalog hint 0x11, and of 0x12 for the
// sixth version): the file itself does not tell, and in a book directory
// the catalog does.
// "-j<N>" is the threads a run may use (1 to 4096; without it, as many as
// the machine has). "-r" (reference line removal) exists only with
// LINE_REMOVAL on, the build installed as trimbook; the other build is
// trimbook-marked.
#pragma once

#include <optional>

#include "console/message_writer.h"
#include "console/option_scan.h"
#include "plan/run_options.h"
#include "source/input_source.h"

namespace trimbook {

struct CommandLine {
  RunOptions options;
  InputKind input_kind = InputKind::kPlain;  // "-e", "-e6": of a single file
  const char* input_form_option = nullptr;   // that option as typed
  const char* input_name = nullptr;
  const char* output_name = nullptr;
  // "--help" or "--version" among the options: answered on standard output,
  // and nothing else is looked at.
  bool help = false;
  bool version = false;
};

// The name the build is installed under: trimbook with LINE_REMOVAL on,
// trimbook-marked without.
const char* program_name(bool line_removal);

// Scans the arguments after the program name; `line_removal` is the
// executable's LINE_REMOVAL. None when the usage text must be shown;
// `refused`, when given, then says why.
std::optional<CommandLine> scan_command_line(
    int argc, char** argv, bool line_removal,
    RefusedArgument* refused = nullptr);

// Writes the banner and the usage text of the build through `write`: show
// (standard error, never the run log) before status 1 for bad arguments,
// or standard output for "--help".
void print_usage(bool line_removal, MessageWriter write);

// The title and version line, for "--version".
void print_version(MessageWriter write);

}  // namespace trimbook
