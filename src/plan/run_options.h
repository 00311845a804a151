// What a run is asked to do: the command line's choices and the build's
// LINE_REMOVAL, as one value that the run hands to every stage.
#pragma once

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
  // "-j<N>": threads the run may use; 0 is as many as the machine has. With
  // 1 everything runs on the one thread; with more, blocks are read ahead
  // and written behind on threads of their own. Output, messages and log
  // are the same for every value.
  unsigned threads = 0;
};

}  // namespace trimbook
