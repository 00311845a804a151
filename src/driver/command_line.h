// The command line: options, then exactly two book file names.
//   trimbook [-d<removal ID list>] [-r] <input book file> <output book file>
// "-r" (reference line removal) exists only with LINE_REMOVAL on and is not
// shown in the usage text; nor is "-j<N>", the threads a run may use (1 to
// 4096; without it, as many as the machine has).
#pragma once

#include <optional>

#include "plan/run_options.h"

namespace trimbook {

struct CommandLine {
  RunOptions options;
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
