// The warnings both programs give before a trim takes what nobody asked for
// by name: trimbook before it writes, trimbook-info in its report.
#pragma once

#include <cstdint>

#include "console/message_writer.h"
#include "plan/reader_needs.h"
#include "source/input_source.h"

namespace trimbook {

// A line for each loss; `held` are the font heights the book has (its font
// components and the catalog's font files), named where "-F" misses them.
void report_reader_losses(const ReaderLosses& losses, FontHeights held,
                          const char* name, MessageWriter write);

// The line for a compressed text file that a trim without "-l" writes out
// plain, when that file is larger than the compressed one.
void report_plain_output_growth(const InputSource& source,
                                uint64_t plain_output_bytes, bool ebzip_output,
                                const char* name, MessageWriter write);

}  // namespace trimbook
