#include "sink/output_sink.h"

#include <algorithm>
#include <new>

#include "format/book_format.h"

namespace trimbook {

OutputOpen open_output_sink(const char* path, int input_handle,
                            const SinkSettings& settings, OutputSink* sink) {
  abandon_output_sink(sink);
  int handle = kNoFile;
  OutputOpen opened = open_book_for_writing(path, input_handle, &handle);
  if (opened != OutputOpen::kOpened) return opened;
  sink->form = settings.form;
  sink->handle = handle;
  sink->written_end = 0;
  if (settings.form == OutputForm::kEbzip) {
    sink->ebzip.reset(new (std::nothrow) sink::EbzipWriter);
    if (!sink->ebzip || !sink->ebzip->open(handle, settings.ebzip)) {
      abandon_output_sink(sink);
      return OutputOpen::kFailed;
    }
  }
  return OutputOpen::kOpened;
}

size_t write_sink_blocks(OutputSink* sink, int64_t offset,
                         const uint8_t* blocks, size_t count) {
  if (sink->handle == kNoFile || offset < 0) return 0;
  if (sink->form == OutputForm::kEbzip) {
    // The rebuild writes no block past the planned book, whose size the
    // compressed file's index was laid out for.
    return sink->ebzip->write(static_cast<uint64_t>(offset), blocks,
                              count * kBlockSize)
               ? count
               : 0;
  }
  const size_t written = write_blocks_at(sink->handle, offset, blocks, count);
  if (written > 0) {
    sink->written_end = std::max(
        sink->written_end, offset + static_cast<int64_t>(written * kBlockSize));
  }
  return written;
}

bool close_output_sink(OutputSink* sink) {
  if (sink->handle == kNoFile) return false;
  // Comes before close_book because finishing still writes through the handle; the file is closed
  // even when finishing fails.
  bool finished = sink->form != OutputForm::kEbzip || sink->ebzip->finish();
  sink->ebzip.reset();
  bool closed = close_book(sink->handle);
  sink->handle = kNoFile;
  return finished && closed;
}

void abandon_output_sink(OutputSink* sink) {
  // The writer goes first: its destructor joins the workers and writes neither header nor index.
  sink->ebzip.reset();
  if (sink->handle != kNoFile) close_book(sink->handle);
  sink->handle = kNoFile;
}

}  // namespace trimbook
