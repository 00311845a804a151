// One run: open the input, read its directory, build, print and check the
// relocation plan, create the output, write the new directory, rebuild every
// component and close both files. Every failure is reported before -1 is
// returned; a failed run leaves what was written of the output in place.
#pragma once

#include <cstdint>

#include "bookio/file_access.h"

namespace trimbook {

// kEbzip reads the input through the ebzip decompression (book mode).
int16_t run_book(const char* input_name, uint32_t directory_block,
                 const char* output_name,
                 InputKind input_kind = InputKind::kPlain);

// The whole program: command line, run log around the run, exit status.
int trimbook_main(int argc, char** argv);

}  // namespace trimbook
