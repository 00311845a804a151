#include "driver/rebuild.h"

#include <algorithm>
#include <cstdint>
#include <thread>

#include "bookio/block_reader.h"
#include "bookio/block_writer.h"
#include "console/message_writer.h"
#include "console/platform.h"
#include "driver/component_jobs.h"
#include "driver/run_log.h"
#include "index/index_rewriter.h"
#include "messages.h"
#include "plan/kind_table.h"
#include "plan/relocation_plan.h"
#include "plan/run_options.h"
#include "progress/progress.h"
#include "text/text_rewriter.h"

namespace trimbook {

namespace {

// Whatever was written before a percentage is in the file when it shows;
// and none shows once the run has gone past a failed write.
void show_percent(void* context, int percent) {
  BlockWriter& writer = *static_cast<BlockWriter*>(context);
  writer.drain();
  if (!writer.passed_failure()) show(MSG_PROGRESS, percent);
}

// On a terminal: a newline, so that a message starts on a line of its own.
void break_progress_line() {
  if (stderr_is_tty) show("\n");
}

bool interrupted() { return stop_requested(&interruption()); }

// A load fails on purpose once the run is interrupted: that is reported as
// the interruption, not as a damaged input.
void report_read_failure() {
  break_progress_line();
  report(interrupted() ? MSG_INTERRUPTED : MSG_READ_FAILED);
}

long as_signed(uint32_t value) {
  return static_cast<long>(static_cast<int32_t>(value));
}

enum class DataResult { kCopied, kReadFailed, kWriteFailed };

// Copies a Data component block for block. Kept out of line, once a
// component, so that a profile shows the copy by name.
[[gnu::noinline]] DataResult copy_data_component(BlockReader& reader,
                                                 BlockWriter& writer,
                                                 Progress& progress,
                                                 uint32_t count) {
  uint32_t block = writer.block();
  uint8_t staging[kBlockSize];
  for (uint32_t copied = 0; copied < count; ++copied) {
    progress.update(block++);
    // Straight from the read window into the write window.
    const uint8_t* bytes = reader.read_whole_block(staging);
    // A component cut short by the end of the file is not written out as if
    // it were whole.
    if (reader.read_failed()) return DataResult::kReadFailed;
    writer.write_bytes(bytes, kBlockSize);
    if (writer.write_errors() > 0) return DataResult::kWriteFailed;
  }
  return DataResult::kCopied;
}

// Writes the kept pictures of a compacted graphics component one after
// another, each from its "data" header on as the input holds it, and zeros
// to the end of the component's last block.
DataResult write_kept_pictures(BlockReader& reader, BlockWriter& writer,
                               Progress& progress, const PictureMap& pictures) {
  uint8_t staging[kBlockSize];
  for (const PictureMove& move : pictures.moves()) {
    if (!reader.seek_block(move.old_block)) return DataResult::kReadFailed;
    reader.skip(move.old_offset);
    for (uint32_t left = move.bytes; left > 0;) {
      progress.update(writer.block());
      const uint16_t n = static_cast<uint16_t>(
          std::min<uint32_t>(left, static_cast<uint32_t>(kBlockSize)));
      reader.read_bytes(staging, n);
      if (reader.read_failed()) return DataResult::kReadFailed;
      writer.write_bytes(staging, n);
      if (writer.write_errors() > 0) return DataResult::kWriteFailed;
      left -= n;
    }
  }
  const uint64_t padding =
      uint64_t{pictures.block_count()} * kBlockSize - pictures.bytes();
  for (uint64_t i = 0; i < padding; ++i) writer.write_byte(0);
  return writer.write_errors() > 0 ? DataResult::kWriteFailed
                                   : DataResult::kCopied;
}

bool report_data(DataResult result) {
  switch (result) {
    case DataResult::kCopied:
      return true;
    case DataResult::kReadFailed:
      report_read_failure();
      return false;
    case DataResult::kWriteFailed:
      break;
  }
  break_progress_line();
  report(MSG_WRITE_ERROR);
  return false;
}

// The percentages that a rewrite block by block shows on the way.
void show_blocks_copied(Progress& progress, const RelocationEntry& row) {
  if (!progress.shown()) return;
  for (uint32_t i = 0; i < row.block_count; ++i) {
    progress.update(row.new_first_block + i);
  }
}

// The handler's blocks are in the file before its result is reported; a
// run that went past a failed write ends with that failure, as it would
// have at the check that met it.
bool drained(BlockWriter& writer) {
  writer.drain();
  if (!writer.passed_failure()) return true;
  break_progress_line();
  report(MSG_WRITE_ERROR);
  return false;
}

bool report_text(const TextResult& result) {
  switch (result.status) {
    case TextResult::Status::kCopied:
      break;
    case TextResult::Status::kWriteFailed:
      break_progress_line();
      report(MSG_WRITE_ERROR);
      return false;
    case TextResult::Status::kReadFailed:
      report_read_failure();
      return false;
  }
  if (result.cut_by_file_end) {
    break_progress_line();
    report(MSG_TEXT_CUT, static_cast<unsigned long>(result.cut_block),
           static_cast<int>(result.cut_offset));
  }
  if (result.unknown_count > 0) {
    break_progress_line();
    report(MSG_TEXT_UNKNOWN, as_signed(result.unknown_count),
           static_cast<unsigned long>(result.unknown_block),
           static_cast<int>(result.unknown_offset));
  }
  return true;
}

bool report_index(const IndexResult& result) {
  switch (result.status) {
    case IndexResult::Status::kCopied:
      break;
    case IndexResult::Status::kInconsistent:
      break_progress_line();
      report(MSG_INDEX_BROKEN,
             static_cast<unsigned long>(result.inconsistent_block));
      return false;
    case IndexResult::Status::kWriteFailed:
      break_progress_line();
      report(MSG_WRITE_ERROR);
      return false;
    case IndexResult::Status::kReadFailed:
      report_read_failure();
      return false;
  }
  if (result.dead_entries > 0) {
    break_progress_line();
    report(MSG_INDEX_DEAD, as_signed(result.dead_entries),
           static_cast<unsigned long>(result.dead_block),
           static_cast<int>(result.dead_offset));
  }
  return true;
}

// The line that names the component; on a terminal it overwrites the
// progress text.
void report_start_line(ComponentKind kind, const RelocationEntry& row) {
  if (stderr_is_tty) show("\r");
  const unsigned id = row.component_id;
  const long start = as_signed(row.old_first_block);
  const long count = as_signed(row.block_count);
  if (kind == ComponentKind::kText) {
    report(MSG_TEXT_START, id, start, count);
  } else if (kind == ComponentKind::kIndex) {
    report(MSG_INDEX_START, id, start, count);
  } else {
    report(MSG_DATA_START, id, start, count);
  }
}

// The bytes the rows copy or rewrite.
uint64_t planned_bytes(const RelocationPlan& plan) {
  uint64_t blocks = 0;
  for (const RelocationEntry& row : plan.rows()) blocks += row.block_count;
  return blocks * kBlockSize;
}

bool rebuild_rows(BlockReader& reader, BlockWriter& writer,
                  const RelocationPlan& plan, const RunOptions& options,
                  RunThreads& run_threads, CopyAhead* ahead) {
  if (stderr_is_tty) show(MSG_PROGRESS_FIRST);
  const std::vector<RelocationEntry>& rows = plan.rows();
  if (rows.empty()) return true;
  const RelocationEntry& last = rows.back();
  Progress progress(last.new_first_block + last.block_count - 1,
                    stderr_is_tty ? show_percent : nullptr, &writer);
  // Reading ahead and writing behind take a thread each beside the scan;
  // with a single thread, and for a small book, the scan does its own reads
  // and writes.
  const unsigned threads = rebuild_threads(plan, options, reader);
  const bool io_threads = threads >= 2;
  writer.begin_window(io_threads, options.start_thread,
                      &run_threads.write_behind);
  if (io_threads) {
    const unsigned decoders = reader.source().kind == InputKind::kEbzip
                                  ? std::min(threads, kEbzipDecodingThreads)
                                  : threads;
    reader.begin_read_ahead(decoders, options.start_thread, &run_threads);
  }
  ComponentJobs component_jobs(threads, options.data_job_blocks,
                               &interruption(), options.start_thread,
                               &run_threads);
  component_jobs.hold_copies(ahead);
  for (const RelocationEntry& row : rows) {
    // A component without blocks reads nothing, so its start block need not
    // exist: in a trimmed book an empty last component starts past the end.
    if (row.block_count > 0 && !reader.seek_block(row.old_first_block)) {
      report_read_failure();
      return false;
    }
    if (!writer.seek_block(row.new_first_block)) {
      break_progress_line();
      report(MSG_WRITE_FAILED);
      return false;
    }
    // A text whose last run or structure reads on past its component is
    // followed to its end, but its words past the row's blocks are left
    // out: there they would stand in the next row's blocks, which that row
    // writes again, or past the end of the book, outside every component.
    // Both output forms then hold the same book of the planned size.
    writer.end_at(static_cast<uint32_t>(std::min<uint64_t>(
        uint64_t{row.new_first_block} + row.block_count - 1, UINT32_MAX)));
    const ComponentKind kind = component_kind(row.component_id);
    report_start_line(kind, row);
    progress.restart();
    writer.clear_write_errors();
    bool handled = false;
    switch (kind) {
      case ComponentKind::kText: {
        // The slices' scans show no progress: on a terminal the scan goes
        // in plan order.
        TextResult result;
        if (progress.shown() ||
            !component_jobs.rewrite_text(reader, writer, plan, options,
                                         row.block_count, &result)) {
          result =
              rewrite_text_component(reader, writer, plan, options, progress,
                                     row.old_first_block, row.block_count);
        }
        handled = drained(writer) && report_text(result);
        break;
      }
      case ComponentKind::kIndex: {
        const uint8_t index_type = component_index_type(row.component_id);
        IndexResult result;
        if ((ahead != nullptr && ahead->take(row, &result)) ||
            component_jobs.rewrite_index(reader, writer, plan, row.block_count,
                                         index_type, &result)) {
          show_blocks_copied(progress, row);
        } else {
          result = rewrite_index_component(reader, writer, plan, progress,
                                           row.block_count, index_type);
        }
        handled = drained(writer) && report_index(result);
        break;
      }
      default: {
        // Data, and a row of the multi-search table's ID. Rows of an ID
        // without a kind never get here: check_plan refuses them.
        DataResult result = DataResult::kCopied;
        if (!copied_as_it_stands(plan, row)) {
          result =
              write_kept_pictures(reader, writer, progress, *plan.pictures());
        } else if ((ahead != nullptr && ahead->take(row)) ||
                   component_jobs.copy(reader, writer, row.block_count)) {
          show_blocks_copied(progress, row);
        } else {
          result =
              copy_data_component(reader, writer, progress, row.block_count);
        }
        handled = drained(writer) && report_data(result);
        break;
      }
    }
    if (!handled) return false;
  }
  // A text that the stop cut off where it looked past its component's end
  // ended as at the end of the file, and an interruption may come after the
  // last load: either way the run did not end as asked.
  if (interrupted()) {
    break_progress_line();
    report(MSG_INTERRUPTED);
    return false;
  }
  if (stderr_is_tty) {
    show(MSG_FINISHED_TTY);
  } else {
    report(MSG_FINISHED);
  }
  return true;
}

}  // namespace

unsigned rebuild_threads(const RelocationPlan& plan, const RunOptions& options,
                         const BlockReader& reader) {
  const bool compressed =
      reader.source().kind != InputKind::kPlain || options.ebzip_output;
  if (planned_bytes(plan) < threaded_from(options, compressed)) return 1;
  return options.threads > 0 ? options.threads
                             : std::thread::hardware_concurrency();
}

bool copied_as_it_stands(const RelocationPlan& plan,
                         const RelocationEntry& row) {
  // A table's own block is written from its directory entry and has no
  // row, so a row of the multi-search table's ID comes from an item that
  // names the ID, and its blocks are kept as they stand with those of a
  // component that shares it.
  const PictureMap* pictures = plan.pictures();
  return pictures == nullptr || row.component_id != pictures->component_id() ||
         row.old_first_block != pictures->old_first_block();
}

bool rebuild(BlockReader& reader, BlockWriter& writer,
             const RelocationPlan& plan, const RunOptions& options,
             RunThreads& run_threads, CopyAhead* ahead) {
  if (rebuild_rows(reader, writer, plan, options, run_threads, ahead)) {
    return true;
  }
  if (ahead != nullptr) ahead->cut_back(writer);
  return false;
}

}  // namespace trimbook
