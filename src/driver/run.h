// One run: open the input, read its directory, build, print and check the
// relocation plan, create the output, write the new directory, rebuild every
// component and close both files. Every failure is reported; a failed run
// leaves what was written of the output in place.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "console/message_writer.h"
#include "fileio/run_threads.h"
#include "plan/relocation_plan.h"
#include "plan/run_options.h"
#include "source/input_source.h"

namespace trimbook {

// Trims the input book file (plain or ebzip-compressed) into the output
// book file, plain or, with the options' -l, ebzip-compressed. true after a
// complete run. Everything the run uses lives and dies inside the call, so it
// can be called any number of times in one process. `removed_ids`, when given,
// receives the IDs of the input's directory entries that the run leaves out, in
// directory order, each once. `named_by` says where the input's form came
// from, for the message of a file that does not read in it. `threads`, when
// given, are the threads of a run of several files, used and left running
// for the next; without them the call starts and ends its own.
[[nodiscard]] bool trim_book(const char* input_name, const char* output_name,
                             const RunOptions& options,
                             InputKind input_kind = InputKind::kPlain,
                             std::vector<uint8_t>* removed_ids = nullptr,
                             FormNamedBy named_by = FormNamedBy::kCommandLine,
                             RunThreads* threads = nullptr);

// The threads a run works with: -j's number, or the machine's cores.
unsigned run_threads(const RunOptions& options);

// The whole program: command line, run log around the run, exit status.
// `line_removal` is the executable's LINE_REMOVAL.
int trimbook_main(int argc, char** argv, bool line_removal);

}  // namespace trimbook
