// Where the output book file's blocks go: the file itself, or an
// ebzip-compressed file whose slices are compressed on the way. The block
// writer above hands whole blocks to write_sink_blocks and cannot tell the
// two apart; close_output_sink finishes the compressed file's header and
// index.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "fileio/file_access.h"
#include "sink/ebzip_writer.h"

namespace trimbook {

enum class OutputForm : uint8_t { kPlain, kEbzip };

struct SinkSettings {
  OutputForm form = OutputForm::kPlain;
  // kEbzip only: the level, the threads, the size of the book to be written
  // (its index is laid out for it) and the header's time.
  sink::EbzipSettings ebzip;
};

struct OutputSink {
  OutputForm form = OutputForm::kPlain;
  int handle = kNoFile;
  std::unique_ptr<sink::EbzipWriter> ebzip;  // kEbzip only
  // kPlain: where the furthest block written whole through the sink ends.
  int64_t written_end = 0;
};

// Opens the output as open_book_for_writing does; for kEbzip also starts
// the compressed file (kFailed when its settings cannot be written).
OutputOpen open_output_sink(const char* path, int input_handle,
                            const SinkSettings& settings, OutputSink* sink);
// count whole blocks at a byte offset of the book; returns how many of them
// went out whole (for kEbzip all or none). For kEbzip the offsets must rise
// from call to call.
[[nodiscard]] size_t write_sink_blocks(OutputSink* sink, int64_t offset,
                                       const uint8_t* blocks, size_t count);
// For kEbzip compresses what is left and writes the header and index; then
// closes. false when any of it failed or no file was open.
bool close_output_sink(OutputSink* sink);
// Closes without finishing: a compressed file is left incomplete. For a run
// that failed.
void abandon_output_sink(OutputSink* sink);

}  // namespace trimbook
