#include "driver/run.h"

#include <algorithm>
#include <ctime>
#include <optional>
#include <thread>

#include "book/book_tree.h"
#include "book/file_system.h"
#include "bookio/block_reader.h"
#include "bookio/block_writer.h"
#include "bookio/directory.h"
#include "bookio/input_form.h"
#include "console/loss_warnings.h"
#include "console/message_writer.h"
#include "console/option_scan.h"
#include "console/platform.h"
#include "console/text_form.h"
#include "driver/book_run.h"
#include "driver/command_line.h"
#include "driver/component_jobs.h"
#include "driver/rebuild.h"
#include "driver/run_log.h"
#include "fileio/file_access.h"
#include "messages.h"
#include "plan/kind_table.h"
#include "plan/reader_needs.h"
#include "plan/relocation_plan.h"
#include "plan/text_file_plan.h"
#include "text/picture_survey.h"

namespace trimbook {

namespace {

// The book management information is always in block 1.
constexpr uint32_t kDirectoryBlock = 1;

void print_plan(const RelocationPlan& plan) {
  report(MSG_PLAN_TITLE);
  report(MSG_PLAN_HEADER);
  for (const RelocationEntry& row : plan.rows()) {
    report(MSG_PLAN_ROW, static_cast<unsigned>(row.component_id),
           static_cast<unsigned long>(row.old_first_block),
           static_cast<unsigned long>(row.old_last_block),
           static_cast<unsigned long>(row.block_count),
           static_cast<unsigned long>(row.new_first_block));
  }
  report(MSG_PLAN_END);
}

// One message for each row the rebuild pass cannot handle; false when
// there was one.
bool report_plan_problems(const RelocationPlan& plan) {
  const std::vector<PlanProblem> problems = check_plan(plan);
  for (const PlanProblem& problem : problems) {
    const unsigned id = problem.component_id;
    switch (problem.kind) {
      case PlanProblem::Kind::kBadBlockRange:
        report(MSG_BAD_BLOCK_RANGE, id);
        break;
      case PlanProblem::Kind::kUnknownComponent:
        report(MSG_UNKNOWN_COMPONENT, id);
        break;
      case PlanProblem::Kind::kUnknownIndex:
        report(MSG_UNKNOWN_INDEX, id);
        break;
    }
  }
  return problems.empty();
}

// The run log of a book-mode run: in the current directory, as for one book
// file, unless that lies inside the input book, which is only read, or
// inside the target, which the new book replaces (in either the log would
// become a file of the new book). It then goes beside the new book, into
// the directory that holds the target; where that too lies inside one of
// them (a target the run refuses), the run writes no log.
void place_book_log(const char* input, const char* target) {
  auto inside_the_books = [input, target](const std::string& directory) {
    return book::lies_within(directory, input) ||
           book::lies_within(directory, target);
  };
  if (!inside_the_books(".")) return;
  const std::string holder = book::holding_directory(target);
  if (inside_the_books(holder)) {
    write_no_log();
  } else {
    put_log_in(holder);
  }
}

}  // namespace

namespace {

// Whether a warning of in-line graphics is looked for: a list or a -G
// choice, and colour graphics in the text file.
bool warns_of_in_line_graphics(const BookDirectory& input,
                               const RunOptions& options) {
  if (!options.removal_listed && !options.graphics.chosen) return false;
  return std::any_of(input.entries.begin(), input.entries.end(),
                     [](const ComponentEntry& entry) {
                       return entry.component_id == kColourGraphicId;
                     });
}

// A list (or a -G choice) that takes out graphics the text draws in line,
// as characters: how many go. Counted where the text file has colour
// graphics, from the references -G found (`pictures`, or `found` where it
// keeps none) or in a pass of its own. A text that cannot be read gets no
// warning here: the rebuild reports it where it always has.
void warn_of_in_line_graphics(BlockReader& reader, const BookDirectory& input,
                              const RemovalSet& removal,
                              const RunOptions& options,
                              const PicturePlan* pictures,
                              const std::vector<PictureReference>* found,
                              const char* name,
                              const SlicedReferenceSearch* sliced) {
  if (!warns_of_in_line_graphics(input, options)) return;
  uint32_t removed = 0;
  if (pictures != nullptr) {
    removed = in_line_graphics_removed(pictures->references, &pictures->map);
  } else {
    std::vector<PictureReference> references;
    if (found == nullptr) {
      if (!collect_text_picture_references(reader, input, removal, &references,
                                           sliced)) {
        return;
      }
      found = &references;
    }
    removed =
        in_line_graphics_removed(*found, options.media.graphics_in_own_file
                                             ? options.graphic_file_pictures
                                             : nullptr);
  }
  if (removed > 0) {
    report(MSG_WARN_IN_LINE_GRAPHICS, static_cast<unsigned long>(removed),
           name);
  }
}

// Bytes of the book the plan writes: block 1, a block for each retained
// multi-search table, then the rows.
uint64_t planned_output_bytes(const PlannedBook& planned) {
  uint64_t last_block = kDirectoryBlock;
  for (const ComponentEntry& entry : planned.output.entries) {
    if (entry.component_id == kMultiSearchId) {
      last_block = std::max<uint64_t>(last_block, entry.start_block);
    }
  }
  for (const RelocationEntry& row : planned.plan.rows()) {
    if (row.block_count == 0) continue;
    last_block = std::max<uint64_t>(
        last_block, uint64_t{row.new_first_block} + row.block_count - 1);
  }
  return last_block * kBlockSize;
}

// The book bytes that keep one compressing thread busy for longer than it
// takes to start.
constexpr uint64_t kCompressedBytesAThread = uint64_t{512} << 10;

// Threads that compress an ebzip output. A run that has every core of the
// machine leaves two of them to the scan and the reads that feed the
// compressing threads: measured on a 256 MiB book on 15 cores, 13 threads
// took 0.246 s and 15 took 0.254 s (10 took 0.216 s on a machine busy with
// other work).
unsigned compressing_threads(const RunOptions& options) {
  const unsigned threads = run_threads(options);
  const unsigned cores = std::thread::hardware_concurrency();
  return cores >= 4 && threads >= cores ? cores - 2 : threads;
}

SinkSettings sink_settings(const RunOptions& options,
                           const PlannedBook& planned, ThreadCrew* crew) {
  SinkSettings settings;
  if (!options.ebzip_output) return settings;
  settings.form = OutputForm::kEbzip;
  settings.ebzip.level = options.ebzip_level;
  settings.ebzip.start_thread = options.start_thread;
  settings.ebzip.crew = crew;
  settings.ebzip.file_size = planned_output_bytes(planned);
  // A thread that compresses has to be started: a small book is compressed
  // by fewer, down to one below kCompressedBytesAThread.
  settings.ebzip.threads = static_cast<unsigned>(
      std::clamp<uint64_t>(settings.ebzip.file_size / kCompressedBytesAThread,
                           1, compressing_threads(options)));
  settings.ebzip.mtime = static_cast<uint32_t>(std::time(nullptr));
  return settings;
}

// The first block past block 1 and the retained multi-search tables.
uint32_t first_block_past_directory(const PlannedBook& planned) {
  uint32_t last_block = kDirectoryBlock;
  for (const ComponentEntry& entry : planned.output.entries) {
    if (entry.component_id == kMultiSearchId) {
      last_block = std::max(last_block, entry.start_block);
    }
  }
  return last_block + 1;
}

// The Index rows, and the Data rows copied as they stand, go out while the
// text is searched for its graphics, before the rebuild that then finds
// them done.
void copy_data_ahead(CopyAhead& ahead, const BlockReader& reader,
                     const BlockWriter& writer, const PlannedBook& planned) {
  std::vector<RelocationEntry> rows;
  for (const RelocationEntry& row : planned.plan.rows()) {
    const ComponentKind kind = component_kind(row.component_id);
    if (kind == ComponentKind::kIndex ||
        (kind != ComponentKind::kText &&
         copied_as_it_stands(planned.plan, row))) {
      rows.push_back(row);
    }
  }
  (void)ahead.start(reader.source(), writer.plain_handle(), planned.plan, rows,
                    first_block_past_directory(planned),
                    planned_output_bytes(planned));
}

// The searches for graphic references before the rebuild take a large Text
// component in slices on the threads the rebuild gives its slices.
struct PictureSearchJobs {
  ComponentJobs jobs;
  const RunOptions* options;

  PictureSearchJobs(unsigned threads, const RunOptions& run_options,
                    RunThreads& kept)
      : jobs(threads, run_options.data_job_blocks, nullptr,
             run_options.start_thread, &kept),
        options(&run_options) {}

  static bool search(void* context, BlockReader& reader, uint32_t start,
                     uint32_t count, std::vector<PictureReference>* found) {
    PictureSearchJobs& self = *static_cast<PictureSearchJobs*>(context);
    return self.jobs.collect_picture_references(reader, start, count,
                                                *self.options, found);
  }
  static bool read_pictures(
      void* context, BlockReader& reader, const ComponentEntry& graphics,
      const std::vector<PictureReference>& positions,
      std::vector<std::optional<SurveyedPicture>>* pictures) {
    PictureSearchJobs& self = *static_cast<PictureSearchJobs*>(context);
    return self.jobs.read_pictures(reader, graphics, positions, pictures);
  }
};

}  // namespace

unsigned run_threads(const RunOptions& options) {
  if (options.threads > 0) return options.threads;
  const unsigned cores = std::thread::hardware_concurrency();
  return cores > 0 ? cores : 1;
}

bool trim_book(const char* input_name, const char* output_name,
               const RunOptions& options, InputKind input_kind,
               std::vector<uint8_t>* removed_ids, FormNamedBy named_by,
               RunThreads* threads) {
  clear_write_error();
  // Made before the reader and writer that use them, so ended after them.
  std::optional<RunThreads> own_threads;
  RunThreads& kept_threads =
      threads != nullptr ? *threads : own_threads.emplace();
  BlockReader reader;
  const bool opened = reader.open(input_name, input_kind);
  std::optional<BookDirectory> input;
  if (opened) input = read_directory(reader, kDirectoryBlock);
  // A file of another form than the one given, or no book file at all, is
  // said to be one before anything is planned or written.
  if (!opened || !reads_as_book(reader, input_kind, input)) {
    const InputDiagnosis diagnosis = diagnose_input(input_name, input_kind);
    if (diagnosis.fault != InputFault::kNone) {
      report_input_fault(input_name, input_kind, diagnosis, named_by, report);
    } else if (opened) {
      report(MSG_NO_DIRECTORY);
    } else {
      report(MSG_CANNOT_OPEN, input_name);
    }
    return false;
  }
  // "-G": the pictures kept are known before the plan, from a pass over the
  // text; a graphics component that keeps none is left out.
  RemovalSet removal = options.removal;
  // A small book is searched on one thread, as it is rewritten on one.
  // Its slots are let go before the rebuild takes its own; its threads are
  // the run's, which the rebuild uses after it.
  std::optional<PictureSearchJobs> search_jobs;
  const bool compressed =
      reader.source().kind != InputKind::kPlain || options.ebzip_output;
  search_jobs.emplace(static_cast<uint64_t>(source_size(reader.source())) <
                              threaded_from(options, compressed)
                          ? 1
                          : run_threads(options),
                      options, kept_threads);
  const SlicedReferenceSearch sliced{PictureSearchJobs::search, &*search_jobs};
  const PictureReads reads{PictureSearchJobs::read_pictures, &*search_jobs};
  bool pictures_unread = false;
  std::optional<PicturePlan> pictures =
      plan_pictures(reader, *input, removal, options.media, options.graphics,
                    &pictures_unread, &sliced, &reads);
  if (pictures_unread) {
    report(MSG_READ_FAILED);
    return false;
  }
  // The references that -G found stand for the same texts without the
  // graphics component.
  std::optional<std::vector<PictureReference>> found_references;
  if (pictures && pictures->map.moves().empty()) {
    removal.remove(kColourGraphicId);
    found_references = std::move(pictures->references);
    pictures.reset();
  }
  std::optional<PlannedBook> planned = plan_text_file(
      *input, removal, options.media, pictures ? &pictures->map : nullptr);
  if (!planned) {
    // The directory names components, so the list took them all.
    report(MSG_NOTHING_RETAINED);
    return false;
  }
  if (removed_ids != nullptr) {
    removed_ids->clear();
    for (const ComponentEntry& entry : input->entries) {
      const uint8_t id = entry.component_id;
      if (!removal.keeps(id) &&
          std::find(removed_ids->begin(), removed_ids->end(), id) ==
              removed_ids->end()) {
        removed_ids->push_back(id);
      }
    }
  }
  report(MSG_INPUT_FILE, input_name);
  report(MSG_OUTPUT_FILE, output_name);
  print_plan(planned->plan);
  if (!report_plan_problems(planned->plan)) {
    report(MSG_ABANDONED);
    return false;
  }
  const FontChoice fonts{options.font_heights, options.font_file_heights};
  report_reader_losses(reader_losses(*input, removal, fonts),
                       static_cast<FontHeights>(font_component_heights(*input) |
                                                options.font_file_heights),
                       input_name, report);
  report_plain_output_growth(reader.source(), planned_output_bytes(*planned),
                             options.ebzip_output, input_name, report);
  // Where the text is searched for its graphics, the output is opened
  // before, and Data rows are copied beside the search; what the open
  // gives is reported after it, as without.
  BlockWriter writer;
  std::optional<OutputOpen> output_open;
  const unsigned rebuild_thread_count =
      rebuild_threads(planned->plan, options, reader);
  CopyAhead ahead(rebuild_thread_count, options.data_job_blocks,
                  &interruption(), options.start_thread, &kept_threads);
  if (!pictures && !found_references &&
      warns_of_in_line_graphics(*input, options) && !options.ebzip_output &&
      rebuild_thread_count >= 2) {
    output_open = writer.open(
        output_name, reader.source(),
        sink_settings(options, *planned, &kept_threads.compressors));
    if (*output_open == OutputOpen::kOpened) {
      copy_data_ahead(ahead, reader, writer, *planned);
    }
  }
  warn_of_in_line_graphics(
      reader, *input, removal, options, pictures ? &*pictures : nullptr,
      found_references ? &*found_references : nullptr, input_name, &sliced);
  ahead.finish();
  search_jobs.reset();
  if (!output_open) {
    output_open = writer.open(
        output_name, reader.source(),
        sink_settings(options, *planned, &kept_threads.compressors));
  }
  switch (*output_open) {
    case OutputOpen::kOpened:
      break;
    case OutputOpen::kSameAsInput:
      report(MSG_SAME_FILE);
      return false;
    case OutputOpen::kFailed:
      report(MSG_CANNOT_OPEN, output_name);
      report_system_error(last_write_error(), report);
      return false;
  }
  if (!write_directory(writer, planned->output, kDirectoryBlock)) {
    report(MSG_DIRECTORY_NOT_WRITTEN);
    report_system_error(last_write_error(), report);
    return false;
  }
  // From here on an interruption ends the rebuild at its next block.
  reader.stop_on(&interruption());
  if (!rebuild(reader, writer, planned->plan, options, kept_threads, &ahead)) {
    report_system_error(last_write_error(), report);
    report(MSG_ABANDONED);
    return false;
  }
  // A compressed input's checksum covers every byte of the original file,
  // so a damaged slice that still inflates is caught here.
  if (!reader.verify_whole_input()) {
    report(MSG_READ_FAILED);
    report(MSG_ABANDONED);
    return false;
  }
  reader.close();
  if (!writer.close()) {
    report(MSG_CANNOT_CLOSE);
    report_system_error(last_write_error(), report);
    return false;
  }
  return true;
}

int trimbook_main(int argc, char** argv, bool line_removal) {
  choose_stderr_form();
  RefusedArgument refused;
  std::optional<CommandLine> line =
      scan_command_line(argc, argv, line_removal, &refused);
  if (!line) {
    report_refusal(program_name(line_removal), refused, show);
    print_usage(line_removal, show);
    return 1;
  }
  if (line->help) {
    print_usage(line_removal, show_on_stdout);
    return 0;
  }
  if (line->version) {
    print_version(show_on_stdout);
    return 0;
  }
  const bool book_mode = book::is_book_directory(line->input_name);
  // A book's catalog tells the form of each text file.
  if (!input_form_allowed(book_mode, line->input_kind)) {
    report_refusal(program_name(line_removal),
                   {Refusal::kFormOfABook, line->input_form_option}, show);
    print_usage(line_removal, show);
    return 1;
  }
  if (book_mode) place_book_log(line->input_name, line->output_name);
  // Before the log's start line, so that every run that has one ends it.
  catch_interruptions();
  log_start();
  bool trimmed = false;
  if (book_mode) {
    trimmed =
        run_book_directory(line->input_name, line->output_name, line->options);
  } else if (book::files::kind_of(line->input_name, true) ==
             book::files::Kind::kDirectory) {
    // A directory is never a book file: say what it lacks, not that it
    // cannot be opened.
    report(MSG_NOT_A_BOOK_DIRECTORY, line->input_name);
  } else if (!line->options.subbooks.empty()) {
    // A book file alone has no catalog to choose subbooks from.
    report(MSG_SUBBOOKS_NEED_BOOK);
  } else {
    // "-e" and "-e6" name a form the file does not tell; an ebzip file
    // tells its own.
    const InputKind kind = single_file_kind(line->input_name, line->input_kind);
    trimmed =
        trim_book(line->input_name, line->output_name, line->options, kind);
    // The file alone shows no catalog: its graphic and sound positions were
    // taken as its own.
    if (trimmed && book::is_text_with_media_files(line->input_name)) {
      report(MSG_MEDIA_AS_THIS_FILE);
    }
  }
  log_end();
  return trimmed ? 0 : 1;
}

}  // namespace trimbook
