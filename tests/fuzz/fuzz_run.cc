// The whole program on arbitrary bytes. The first input byte chooses the
// options (a "-d" list or the default removal set, "-r" where the build has
// it, and for some inputs a second run with "-l<level>"); the rest is the
// input book file. Checked for every input: the input file keeps its bytes,
// the status is 0 or 1, and the run log holds its start and end lines. The
// run with "-l" gives the same status and messages as the plain run, writes
// an output exactly when it does, and that output, read back through the
// ebzip reader, is the plain output byte for byte. After status 0: the
// output ends where the plan says (a text that reads on past its component
// writes nothing past its row), every Data row is a byte-for-byte copy,
// and —
// unless a text run follows the stream past its component, which the
// rewriter does on purpose, in the input or in the trimmed book — trimming
// the output again with the same options gives the same bytes.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "bookio/block_reader.h"
#include "bookio/block_writer.h"
#include "bookio/directory.h"
#include "build_config.h"
#include "driver/command_line.h"
#include "driver/run.h"
#include "format/book_format.h"
#include "fuzz_support.h"
#include "plan/kind_table.h"
#include "plan/relocation_plan.h"
#include "progress/progress.h"
#include "source/ebzip_file.h"
#include "text/text_rewriter.h"

namespace {

using trimbook::kBlockSize;

// Option byte bits 0-2: which removal list; bit 3: "-r"; bits 4-6: none
// (0 or 7), or a second run with "-l<value - 1>", with "-j1" or, with bit 7,
// "-j3". The seeds of make_fuzz_seeds that leave bits 4-7 clear keep their
// meaning.
constexpr const char* kLists[8] = {
    nullptr,          // the default removal set
    "-d",             // keep everything that has a row
    "-dD0-DF",        // graphics and sound
    "-d00,F1",        // a text and a font
    "-dF1-F8",        // every font
    "-d70-72,90-92",  // the main indexes
    "-d01-0F,FF",     // most texts and the multi-search tables
    "-d00-2F",        // every text
};

struct Row {
  uint8_t id;
  uint32_t old_first;
  uint32_t count;
  uint32_t new_first;
};

// The options of the command line, as the run took them.
trimbook::RunOptions options_of(const std::vector<std::string>& options) {
  std::vector<std::string> storage;
  std::vector<char*> argv = fuzz::command_line(options, "in", "out", storage);
  std::optional<trimbook::CommandLine> line = trimbook::scan_command_line(
      static_cast<int>(storage.size()), argv.data(), trimbook::kLineRemoval);
  fuzz::check(line.has_value(), "the harness's command line is accepted");
  return line->options;
}

// The plan that a run with these options made of the book.
std::optional<trimbook::PlannedBook> plan_of(
    const char* input, const trimbook::RunOptions& options) {
  trimbook::BlockReader reader;
  if (!reader.open(input)) return std::nullopt;
  std::optional<trimbook::BookDirectory> directory =
      trimbook::read_directory(reader, 1);
  if (!directory) return std::nullopt;
  return trimbook::build_plan(*directory, options.removal);
}

std::vector<Row> plan_rows(const trimbook::RelocationPlan& plan) {
  std::vector<Row> rows;
  for (const trimbook::RelocationEntry& entry : plan.rows()) {
    rows.push_back({entry.component_id, entry.old_first_block,
                    entry.block_count, entry.new_first_block});
  }
  return rows;
}

// The level of the compressed run the option byte asks for, if any.
std::optional<int> ebzip_level_of(uint8_t option_byte) {
  const int value = (option_byte >> 4) & 7;
  if (value == 0 || value == 7) return std::nullopt;
  return value - 1;
}

// The original file of an ebzip file, read block by block through the
// project's reader, with its checksum verified; none on any failure.
std::optional<std::vector<uint8_t>> ebzip_contents(
    const std::vector<uint8_t>& packed, int level) {
  namespace ebzip = trimbook::ebzip;
  const fuzz::Memory memory{packed.data(), packed.size()};
  ebzip::Reader reader;
  if (!ebzip::open_reader(&reader, fuzz::read_memory, &memory, packed.size()) ||
      reader.header.level != level ||
      reader.header.file_size % kBlockSize != 0) {
    return std::nullopt;
  }
  std::vector<uint8_t> plain(reader.header.file_size);
  for (uint64_t at = 0; at < plain.size(); at += kBlockSize) {
    if (!ebzip::read_block(&reader, at, plain.data() + at)) {
      return std::nullopt;
    }
  }
  if (!ebzip::verify_checksum(&reader)) return std::nullopt;
  return plain;
}

// Runs the text rewriter over each Text row of `plan`, the plan of
// `input`, once more, as the run did, and tells whether one of them read
// past the end of its component (and so also whether it met the end of the
// file there).
bool text_runs_past_its_component(const char* input,
                                  const trimbook::RunOptions& options,
                                  const trimbook::RelocationPlan& plan) {
  for (const Row& row : plan_rows(plan)) {
    if (row.count == 0 ||
        trimbook::component_kind(row.id) != trimbook::ComponentKind::kText) {
      continue;
    }
    trimbook::BlockReader reader;
    fuzz::check(reader.open(input), "input reopened");
    if (!reader.seek_block(row.old_first)) continue;
    trimbook::BlockWriter writer;
    fuzz::check(writer.open("/dev/null", reader.source()) ==
                    trimbook::OutputOpen::kOpened,
                "probe output");
    fuzz::check(writer.seek_block(row.new_first), "probe output block");
    trimbook::Progress progress;
    trimbook::TextResult result = trimbook::rewrite_text_component(
        reader, writer, plan, options, progress, row.old_first, row.count);
    uint32_t last = row.old_first + row.count - 1;
    bool at_end = reader.block() == last && reader.offset() == kBlockSize;
    // A load that fails leaves the reader where it stood: at the end of the
    // last block when the block after it is the one missing.
    bool past =
        reader.read_failed() ? at_end || reader.block() > last : !at_end;
    fuzz::check(result.status == trimbook::TextResult::Status::kCopied ||
                    (reader.read_failed() && past),
                "a text row fails only on a read past its end");
    if (past) return true;
  }
  return false;
}

// The compressed run against the plain one just made (its status, log and
// output, which may be absent): the same status and messages, an output
// left exactly when the plain run left one, and after status 0 the same
// book once decompressed (what a failed run leaves is only what it got to).
// "out.book" is as the plain run left it again after.
void check_compressed_run(const std::vector<std::string>& options,
                          uint8_t option_byte, int plain_status,
                          const std::vector<uint8_t>& plain_log,
                          bool plain_written,
                          const std::vector<uint8_t>& plain_out) {
  const std::optional<int> level = ebzip_level_of(option_byte);
  if (!level) return;
  std::vector<std::string> compressed = options;
  compressed.push_back("-l" + std::to_string(*level));
  compressed.push_back((option_byte & 0x80) != 0 ? "-j3" : "-j1");
  fuzz::remove_file("trimbook.log");
  fuzz::remove_file("out.book");
  const int status = fuzz::run_trimbook(compressed, "in.book", "out.book");
  const bool written = fuzz::file_exists("out.book");
  std::optional<std::vector<uint8_t>> contents;
  if (written && status == 0) {
    contents = ebzip_contents(fuzz::read_file("out.book"), *level);
  }
  fuzz::remove_file("out.book");
  if (plain_written) fuzz::write_file("out.book", plain_out);
  const bool same_status = status == plain_status;
  const bool same_messages =
      fuzz::log_messages(fuzz::read_file("trimbook.log")) ==
      fuzz::log_messages(plain_log);
  const bool same_book = written == plain_written &&
                         (status != 0 || !written || contents == plain_out);
  if (same_status && same_messages && same_book) return;
  fuzz::check(same_status,
              "the compressed run ends with the plain run's status");
  fuzz::check(same_messages,
              "the compressed run gives the plain run's messages");
  fuzz::check(written == plain_written,
              "the compressed run leaves an output exactly when the plain "
              "run does");
  fuzz::check(contents.has_value(),
              "the compressed output reads back through the ebzip reader");
  fuzz::check(false, "the compressed output holds the plain output's bytes");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  fuzz::enter_scratch_directory();
  const uint8_t option_byte = data[0];
  std::vector<std::string> options;
  if (kLists[option_byte & 7] != nullptr) {
    options.push_back(kLists[option_byte & 7]);
  }
  if (trimbook::kLineRemoval && (option_byte & 8) != 0) {
    options.push_back("-r");
  }
  const std::vector<uint8_t> book(data + 1, data + size);

  fuzz::remove_file("trimbook.log");
  fuzz::remove_file("out.book");
  fuzz::write_file("in.book", book);
  int status = fuzz::run_trimbook(options, "in.book", "out.book");

  fuzz::check(status == 0 || status == 1, "status is 0 or 1");
  fuzz::check(fuzz::read_file("in.book") == book, "input bytes unchanged");
  const std::vector<uint8_t> log = fuzz::read_file("trimbook.log");
  fuzz::check(fuzz::log_has_start_and_end(log),
              "run log has its start and end lines");
  const bool written = fuzz::file_exists("out.book");
  const std::vector<uint8_t> out = fuzz::read_file("out.book");
  check_compressed_run(options, option_byte, status, log, written, out);
  if (status != 0) return 0;

  const trimbook::RunOptions run_options = options_of(options);
  std::optional<trimbook::PlannedBook> planned =
      plan_of("in.book", run_options);
  fuzz::check(planned.has_value(), "a finished run had a plan");
  const std::vector<Row> rows = plan_rows(planned->plan);
  uint64_t end_block = 1;
  for (size_t i = 0; i < rows.size(); ++i) {
    if (i == 0) end_block = rows[i].new_first - 1;
    fuzz::check(rows[i].new_first == end_block + 1,
                "plan rows follow each other without gaps");
    end_block += rows[i].count;
  }
  fuzz::check(end_block <= trimbook::kLastReachableBlock,
              "a finished book ends within the reachable blocks");
  fuzz::check(out.size() == end_block * kBlockSize,
              "the output ends with the last plan row");
  // A row of the multi-search table's ID comes from an item and is copied
  // as Data is.
  for (const Row& row : rows) {
    const trimbook::ComponentKind kind = trimbook::component_kind(row.id);
    if (row.count == 0 || (kind != trimbook::ComponentKind::kData &&
                           kind != trimbook::ComponentKind::kMultiSearch)) {
      continue;
    }
    size_t from = (row.old_first - 1) * kBlockSize;
    size_t to = (row.new_first - 1) * kBlockSize;
    size_t bytes = size_t{row.count} * kBlockSize;
    fuzz::check(
        from + bytes <= book.size() &&
            std::memcmp(book.data() + from, out.data() + to, bytes) == 0,
        "Data rows are copied byte for byte");
  }

  if (text_runs_past_its_component("in.book", run_options, planned->plan)) {
    return 0;
  }

  fuzz::remove_file("trimbook.log");
  fuzz::remove_file("again.book");
  status = fuzz::run_trimbook(options, "out.book", "again.book");
  if (status != 0 || fuzz::read_file("again.book") != out) {
    // A filler of two or three words ends in character words; one that
    // ends a text makes a run in the trimmed book that the second trim
    // follows past the component. Nothing else may make the trims differ.
    std::optional<trimbook::PlannedBook> trimmed =
        plan_of("out.book", run_options);
    fuzz::check(
        trimmed.has_value() && text_runs_past_its_component(
                                   "out.book", run_options, trimmed->plan),
        "trimming a trimmed book again changes nothing");
  }
  return 0;
}
