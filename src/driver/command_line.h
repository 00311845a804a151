// The command line: options, then exactly two book file names.
//   trimbook [-d<removal ID list>] [-r] <input book file> <output book file>
// "-r" (reference line removal) exists only with LINE_REMOVAL on and is not
// shown in the usage text.
#pragma once

#include <cstdint>

namespace trimbook {

struct RunSettings {
  const char* input_name;
  const char* output_name;
  uint32_t directory_block;  // always 1
};

// Set by "-r"; only the text rewriter reads it.
extern int16_t reference_line_removal;

// Scans the arguments after the program name, applying every "-d" list to
// the component kind table. true with the settings filled when the command
// line is acceptable; false when the usage text must be shown.
bool scan_command_line(int argc, char** argv, RunSettings* settings);

// Writes the banner and the usage text to standard error (never to the run
// log). The caller then ends the process with status 1.
void print_usage();

}  // namespace trimbook
