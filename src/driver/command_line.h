// The command line: options, then exactly two book file names.
//   trimbook [-d<removal ID list>] [-e|-e6] [-r] <input book file>
//            <output book file>
// "-e" and "-e6" say that a single input file is in the publishers' EPWING
// compression (the form of the catalog hint 0x11, and of 0x12 for the
// sixth version): the file itself does not tell, and in a book directory
// the catalog does.
// "-r" (reference line removal) exists only with LINE_REMOVAL on and is not
// shown in the usage text.
#pragma once

#include <optional>

#include "plan/run_options.h"
#include "source/input_source.h"

namespace trimbook {

struct CommandLine {
  RunOptions options;
  InputKind input_kind = InputKind::kPlain;  // "-e", "-e6": of a single file
  const char* input_name = nullptr;
  const char* output_name = nullptr;
};

// Scans the arguments after the program name; `line_removal` is the
// executable's LINE_REMOVAL. None when the usage text must be shown.
std::optional<CommandLine> scan_command_line(int argc, char** argv,
                                             bool line_removal);

// Writes the banner and the usage text to standard error (never to the run
// log). The caller then ends the process with status 1.
void print_usage();

}  // namespace trimbook
