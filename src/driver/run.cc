#include "driver/run.h"

#include <algorithm>
#include <optional>

#include "book/book_tree.h"
#include "bookio/block_reader.h"
#include "bookio/block_writer.h"
#include "bookio/directory.h"
#include "driver/book_run.h"
#include "driver/command_line.h"
#include "driver/rebuild.h"
#include "driver/run_log.h"
#include "driver/text_form.h"
#include "messages.h"
#include "plan/relocation_plan.h"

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

}  // namespace

bool trim_book(const char* input_name, const char* output_name,
               const RunOptions& options, InputKind input_kind,
               std::vector<uint8_t>* removed_ids) {
  BlockReader reader;
  if (!reader.open(input_name, input_kind)) {
    report(MSG_CANNOT_OPEN, input_name);
    return false;
  }
  std::optional<BookDirectory> input = read_directory(reader, kDirectoryBlock);
  if (!input) {
    report(MSG_NO_DIRECTORY);
    return false;
  }
  std::optional<PlannedBook> planned = build_plan(*input, options.removal);
  if (!planned) {
    report(MSG_NO_MEMORY);
    return false;
  }
  if (removed_ids != nullptr) {
    removed_ids->clear();
    for (const ComponentEntry& entry : input->entries) {
      const uint8_t id = entry.component_id;
      if (!options.removal.keeps(id) &&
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
  BlockWriter writer;
  switch (writer.open(output_name, reader.source())) {
    case OutputOpen::kOpened:
      break;
    case OutputOpen::kSameAsInput:
      report(MSG_SAME_FILE);
      return false;
    case OutputOpen::kFailed:
      report(MSG_CANNOT_OPEN, output_name);
      return false;
  }
  if (!write_directory(writer, planned->output, kDirectoryBlock)) {
    report(MSG_DIRECTORY_NOT_WRITTEN);
    return false;
  }
  if (!rebuild(reader, writer, planned->plan, options)) {
    report(MSG_ABANDONED);
    return false;
  }
  reader.close();
  if (!writer.close()) {
    report(MSG_CANNOT_CLOSE);
    return false;
  }
  return true;
}

int trimbook_main(int argc, char** argv, bool line_removal) {
  choose_stderr_form();
  std::optional<CommandLine> line = scan_command_line(argc, argv, line_removal);
  if (!line) {
    print_usage();
    return 1;
  }
  const bool book_directory = book::is_book_directory(line->input_name);
  // A book's catalog tells the form of each text file.
  if (book_directory && line->input_kind != InputKind::kPlain) {
    print_usage();
    return 1;
  }
  log_start();
  bool trimmed = book_directory
                     ? run_book_directory(line->input_name, line->output_name,
                                          line->options)
                     : trim_book(line->input_name, line->output_name,
                                 line->options, line->input_kind);
  log_end();
  return trimmed ? 0 : 1;
}

}  // namespace trimbook
