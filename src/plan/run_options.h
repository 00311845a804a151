// What a run is asked to do: the command line's choices and the build's
// LINE_REMOVAL, as one value that the run hands to every stage.
#pragma once

#include <cstdint>

#include "plan/kind_table.h"

namespace trimbook {

struct RunOptions {
  // Which components are retained ("-d", or the default set).
  RemovalSet removal;
  // LINE_REMOVAL of the executable: padding-code fillers and the media
  // newline rule.
  bool line_removal = false;
  // "-r": a reference 0x1F42 is removed with the rest of its line. Only
  // with line_removal.
  bool reference_line_removal = false;
  // "-l<level>": each trimmed text file written ebzip-compressed, in
  // slices of 2048 << level bytes (0 to 5).
  bool ebzip_output = false;
  uint8_t ebzip_level = 0;
  // "-j<N>": threads that work on the run; 0 for as many as the machine
  // has cores, 1 for none besides the run's own.
  unsigned threads = 0;
};

}  // namespace trimbook
