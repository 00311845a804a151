// A Text component scanned in slices by several threads gives what the scan
// in plan order gives: the same output bytes, the same counts of unknown
// words and malformed positions, the same last position, wherever the slice
// starts fall (inside a structure, inside a caption, inside a line that -r
// removes, at a structure's end) and when a later slice's scan meets the
// earlier one's nowhere in the window and is scanned again. Slices of a few
// blocks and windows of one or two.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "bookio/block_reader.h"
#include "bookio/block_writer.h"
#include "bookio/directory.h"
#include "driver/command_line.h"
#include "driver/component_jobs.h"
#include "plan/relocation_plan.h"
#include "plan/run_options.h"
#include "progress/progress.h"
#include "test_support.h"
#include "text/picture_survey.h"
#include "text/text_rewriter.h"

namespace {

using bookbuilder::At;
using bookbuilder::Book;
using bookbuilder::Bytes;
using bookbuilder::kBlockSize;
using testing_support::read_bytes;
using testing_support::ScratchDir;
using testing_support::write_bytes;

// The body is 0x00 of 24 blocks, from block 2; 0x01 is left out, so that a
// reference into it becomes a filler; 0xD8 holds sound.
constexpr uint32_t kBodyBlocks = 24;

// Characters up to byte `offset` of the body.
Bytes& chars_to(Bytes& body, size_t offset) {
  return body.chars((offset - body.size()) / 2);
}

// Byte `words_before` words before the start of body block n.
size_t before_block(uint32_t n, size_t words_before) {
  return size_t{n} * kBlockSize - 2 * words_before;
}

struct TextCase {
  const char* name;
  Bytes body;
  bool reference_lines = false;  // -r, in the line-removal build only
};

// Unknown words and a malformed position strewn over the slices, so that
// the counts and the last position come from several of them.
Bytes& strays(Bytes& body, uint32_t block) {
  chars_to(body, size_t{block} * kBlockSize + 100).word(0x0005);
  return body;
}

std::vector<TextCase> text_cases() {
  std::vector<TextCase> cases;
  {
    // A removed reference whose words cross the starts of blocks 4 and 8.
    Bytes body;
    strays(body, 1);
    chars_to(body, before_block(4, 3)).word(0x1F42).chars(5).word(0x1F62);
    body.position(At(0x01, 0, 0));
    chars_to(body, before_block(8, 1)).word(0x1F42).word(0x1F62);
    body.position(At(0x00, 0, 4));
    strays(body, 13);
    chars_to(body, before_block(16, 0)).word(0x1F42).chars(2).word(0x1F62);
    body.bcd(0x12345678, 4).bcd(0x9999, 2);  // malformed
    strays(body, 21);
    cases.push_back({"structures across slice starts", body});
  }
  {
    // A kept sound whose caption crosses the start of block 4, and one
    // whose caption holds a reference across block 8.
    Bytes body;
    chars_to(body, before_block(4, 12)).word(0x1F4A).words({0, 0});
    body.position(At(0xD8, 0, 0)).position(At(0xD8, 1, 0));
    body.chars(20).word(0x1F6A);
    strays(body, 6);
    chars_to(body, before_block(8, 14)).word(0x1F4A).words({0, 0});
    body.position(At(0xD8, 0, 0)).position(At(0xD8, 1, 0)).chars(4);
    body.word(0x1F42).chars(3).word(0x1F62).position(At(0x01, 0, 0));
    body.chars(6).word(0x1F6A);
    strays(body, 19);
    cases.push_back({"captions across slice starts", body});
  }
  {
    // Structures that end just at slice starts, a zero word on one.
    Bytes body;
    chars_to(body, before_block(4, 10))
        .structure(0x1F42, {0x2422, 0x2423}, At(0x00, 1, 0));
    chars_to(body, before_block(8, 6)).word(0x1F44).word(0x1F64);
    body.position(At(0x01, 0, 2));
    chars_to(body, before_block(12, 1)).zero(1);
    strays(body, 17);
    strays(body, 23);
    cases.push_back({"structures that end at slice starts", body});
  }
  {
    // A removed run longer than a window across the start of block 8: its
    // hand-over lies past the window, and the component goes to the scan
    // in plan order.
    Bytes body;
    strays(body, 2);
    chars_to(body, before_block(8, 900)).word(0x1F48).chars(4900);
    body.word(0x1F68);
    strays(body, 20);
    cases.push_back({"a run past the window", body});
  }
  {
    // A reference whose inner words hold, at the start of block 12, the
    // start of a removed run whose end code comes blocks later: the slice
    // from block 12 on takes that for a run, meets the scan before it
    // nowhere in its window, and is scanned again from where that one
    // went past its start.
    Bytes body;
    strays(body, 3);
    chars_to(body, before_block(12, 3)).word(0x1F42).chars(2).word(0x1F48);
    body.chars(2).word(0x1F62).position(At(0x01, 0, 0));
    strays(body, 15);
    chars_to(body, before_block(18, 0)).word(0x1F68);
    strays(body, 22);
    cases.push_back({"a slice that meets late", body});
  }
  if (testing_support::line_removal_build()) {
    // -r: references removed with the rest of their lines, which cross
    // slice starts; a removed graphic before a newline on one.
    Bytes body;
    chars_to(body, before_block(4, 7)).word(0x1F42).chars(30).word(0x1F62);
    body.position(At(0x00, 0, 0)).chars(3).word(0x1F0A);
    chars_to(body, before_block(8, 2)).structure(0x1F44, {}, At(0x01, 0, 0));
    body.word(0x1F0A).word(0x1F4A).words({0, 0});
    body.position(At(0xD8, 0, 0)).position(At(0xD8, 1, 0)).word(0x1F6A);
    strays(body, 11);
    chars_to(body, before_block(12, 1)).word(0x1F42).chars(5);
    body.word(0x1F0A);
    strays(body, 16);
    cases.push_back({"lines removed by -r across slice starts", body, true});
  }
  return cases;
}

struct Scan {
  bool sliced = false;
  trimbook::TextResult result;
  std::vector<uint8_t> blocks;  // the component's output blocks
};

Scan scan_body(const char* input, const char* output, unsigned threads,
               const trimbook::RunOptions& options, bool sliced) {
  trimbook::BlockReader reader;
  EXPECT_TRUE(reader.open(input));
  std::optional<trimbook::BookDirectory> directory =
      trimbook::read_directory(reader, 1);
  EXPECT_TRUE(directory.has_value());
  std::optional<trimbook::PlannedBook> planned =
      trimbook::build_plan(*directory, options.removal);
  EXPECT_TRUE(planned.has_value());
  const trimbook::RelocationPlan& plan = planned->plan;
  const trimbook::RelocationEntry* row = nullptr;
  for (const trimbook::RelocationEntry& r : plan.rows()) {
    if (r.component_id == 0x00) row = &r;
  }
  EXPECT_NE(row, nullptr);
  Scan scan;
  if (row == nullptr) return scan;
  trimbook::BlockWriter writer;
  EXPECT_EQ(writer.open(output, reader.source()),
            trimbook::OutputOpen::kOpened);
  EXPECT_TRUE(reader.seek_block(row->old_first_block));
  EXPECT_TRUE(writer.seek_block(row->new_first_block));
  writer.end_at(row->new_first_block + row->block_count - 1);
  trimbook::ComponentJobs jobs(threads, 16, nullptr);
  if (sliced) {
    scan.sliced = jobs.rewrite_text(reader, writer, plan, options,
                                    row->block_count, &scan.result);
  }
  if (!scan.sliced) {
    trimbook::Progress progress;
    scan.result = trimbook::rewrite_text_component(
        reader, writer, plan, options, progress, row->old_first_block,
        row->block_count);
  }
  EXPECT_TRUE(writer.close());
  const std::vector<uint8_t> whole = read_bytes(output);
  const size_t from = size_t{row->new_first_block - 1} * kBlockSize;
  const size_t to = from + size_t{row->block_count} * kBlockSize;
  EXPECT_GE(whole.size(), to);
  if (whole.size() >= to) {
    scan.blocks.assign(whole.begin() + static_cast<std::ptrdiff_t>(from),
                       whole.begin() + static_cast<std::ptrdiff_t>(to));
  }
  return scan;
}

trimbook::RunOptions removal_options(bool reference_lines) {
  std::vector<std::string> storage = {"trimbook", "-d01", "in", "out"};
  if (reference_lines) storage.insert(storage.begin() + 1, "-r");
  std::vector<char*> argv;
  for (std::string& argument : storage) argv.push_back(argument.data());
  std::optional<trimbook::CommandLine> line =
      trimbook::scan_command_line(static_cast<int>(argv.size()), argv.data(),
                                  testing_support::line_removal_build());
  EXPECT_TRUE(line.has_value());
  return line ? line->options : trimbook::RunOptions{};
}

TEST(TextJobs, SlicesGiveTheScanInPlanOrder) {
  ScratchDir scratch;
  for (const TextCase& c : text_cases()) {
    SCOPED_TRACE(c.name);
    Book book;
    book.text(0x00, c.body, kBodyBlocks)
        .text(0x01, Bytes().chars(100).zero())
        .data(0xD8, 2);
    write_bytes(scratch.file("in"), book.bytes());
    trimbook::RunOptions options = removal_options(c.reference_lines);
    options.text_jobs_from_blocks = 0;
    const Scan serial = scan_body("in", "serial", 1, options, false);
    ASSERT_EQ(serial.result.status, trimbook::TextResult::Status::kCopied);
    ASSERT_EQ(serial.blocks.size(), size_t{kBodyBlocks} * kBlockSize);
    for (uint32_t slice_blocks : {2u, 4u}) {
      for (uint32_t window_blocks : {1u, 2u}) {
        for (unsigned threads : {1u, 2u, 4u}) {
          SCOPED_TRACE(std::to_string(slice_blocks) + " blocks a slice, " +
                       std::to_string(window_blocks) + " a window, " +
                       std::to_string(threads) + " threads");
          options.text_job_blocks = slice_blocks;
          options.text_window_blocks = window_blocks;
          const Scan sliced = scan_body("in", "sliced", threads, options, true);
          // One thread, and a run longer than a window across a slice
          // start, leave the component to the scan in plan order.
          const bool long_run =
              std::string(c.name).find("past the window") != std::string::npos;
          EXPECT_EQ(sliced.sliced, threads > 1 && !long_run);
          EXPECT_TRUE(sliced.blocks == serial.blocks);
          EXPECT_EQ(sliced.result.unknown_count, serial.result.unknown_count);
          EXPECT_EQ(sliced.result.unknown_block, serial.result.unknown_block);
          EXPECT_EQ(sliced.result.unknown_offset, serial.result.unknown_offset);
        }
      }
    }
    EXPECT_GE(serial.result.unknown_count, 2u);
  }
}

// The colour graphic codes searched in slices: a slice after the first is
// searched from its start, and where the search before it went past that
// start the slice is searched again until both found one code. Each graphic
// names a picture of its own, so that a reference lost, doubled or out of
// order shows. The opaque words of some hold graphic codes, which the
// search block by block skips and a slice starting among them does not.
struct GraphicText {
  Bytes body;
  uint32_t next_picture = 1;

  GraphicText& to(size_t offset) {
    chars_to(body, offset);
    return *this;
  }
  GraphicText& graphic(uint16_t code, std::initializer_list<uint16_t> opaque = {
                                          0, 0, 0, 0, 0, 0}) {
    body.word(code).words(opaque);
    body.bcd(next_picture++, 4).bcd(0x10, 2);
    return *this;
  }
};

// Opaque words with codes in them at 2, 6 and 10 bytes past the structure's
// code: back to back, these structures hold a chain of false codes that a
// search starting inside one follows to the chain's end.
constexpr std::initializer_list<uint16_t> kCodesInside = {0x1F3C, 0, 0x1F4D, 0,
                                                          0x1F3C, 0};

struct GraphicCase {
  const char* name;
  GraphicText text;
  bool at_component_end = false;  // left to the search block by block
};

std::vector<GraphicCase> graphic_cases() {
  std::vector<GraphicCase> cases;
  {
    // A figure whose second opaque word, a code, is the first word of
    // block 4, and an in-line graphic right after it, inside the false
    // code's head.
    GraphicText text;
    text.to(100).graphic(0x1F4D);
    text.to(before_block(4, 2)).graphic(0x1F4D, {0, 0x1F3C, 0, 0, 0, 0});
    text.graphic(0x1F3C, {0x1F4D, 0, 0, 0, 0, 0});
    text.to(before_block(4, 0) + 300).graphic(0x1F3C);
    text.to(before_block(9, 0) + 40).graphic(0x1F4D);
    cases.push_back({"a graphic across a slice start", text});
  }
  {
    // A sound's caption that holds an in-line graphic across block 8.
    GraphicText text;
    text.to(before_block(8, 14)).body.word(0x1F4A).words({0, 0});
    text.body.position(At(0xD8, 0, 0)).position(At(0xD8, 1, 0));
    text.graphic(0x1F3C, kCodesInside);
    text.body.chars(3).word(0x1F6A);
    text.to(before_block(8, 0) + 500).graphic(0x1F3C);
    cases.push_back({"a caption holding a graphic across a slice start", text});
  }
  {
    // A run of in-line graphics back to back across block 12.
    GraphicText text;
    text.to(before_block(12, 25));
    for (int i = 0; i < 6; ++i) text.graphic(0x1F3C, kCodesInside);
    text.body.chars(7);
    text.graphic(0x1F4D);
    text.to(before_block(13, 0) + 10).graphic(0x1F3C);
    cases.push_back({"a run of graphics across a slice start", text});
  }
  {
    // A run of graphics from just before block 16 to just before block
    // 20: a slice starting inside it follows its false codes through the
    // whole slice and never meets the search before it.
    GraphicText text;
    text.to(100).graphic(0x1F3C);
    text.to(before_block(16, 5));
    for (int i = 0; i < 410; ++i) text.graphic(0x1F3C, kCodesInside);
    text.to(before_block(21, 0) + 60).graphic(0x1F4D);
    cases.push_back({"a run longer than a slice", text});
  }
  {
    // A graphic whose head crosses the component's end: the search goes on
    // to the end of the block after it.
    GraphicText text;
    text.to(before_block(6, 0)).graphic(0x1F4D);
    text.to(before_block(kBodyBlocks, 3)).graphic(0x1F3C);
    cases.push_back({"a graphic across the component's end", text, true});
  }
  return cases;
}

using ReferenceFields = std::tuple<uint32_t, uint32_t, bool>;

std::vector<ReferenceFields> fields_of(
    const std::vector<trimbook::PictureReference>& references) {
  std::vector<ReferenceFields> fields;
  for (const trimbook::PictureReference& r : references) {
    fields.emplace_back(r.block, r.offset, r.in_line);
  }
  return fields;
}

TEST(TextJobs, SlicesFindTheGraphicsOfTheSearchBlockByBlock) {
  ScratchDir scratch;
  for (const GraphicCase& c : graphic_cases()) {
    SCOPED_TRACE(c.name);
    Book book;
    // A graphic in the block after the component, which the search finds
    // after a head across the component's end.
    Bytes after;
    after.chars(100).word(0x1F3C).words({0, 0, 0, 0, 0, 0});
    after.bcd(0x99, 4).bcd(0x10, 2).zero();
    book.text(0x00, c.text.body, kBodyBlocks).text(0x01, after).data(0xD8, 2);
    write_bytes(scratch.file("in"), book.bytes());
    trimbook::BlockReader reader;
    ASSERT_TRUE(reader.open("in"));
    std::optional<trimbook::BookDirectory> directory =
        trimbook::read_directory(reader, 1);
    ASSERT_TRUE(directory.has_value());
    uint32_t start = 0;
    for (const trimbook::ComponentEntry& entry : directory->entries) {
      if (entry.component_id == 0x00) start = entry.start_block;
    }
    ASSERT_NE(start, 0u);
    std::vector<trimbook::PictureReference> serial;
    ASSERT_TRUE(trimbook::collect_picture_references(reader, start, kBodyBlocks,
                                                     &serial));
    // Every graphic the text holds as one, none of the codes inside.
    ASSERT_EQ(serial.size(),
              c.text.next_picture - 1 + (c.at_component_end ? 1 : 0));
    trimbook::RunOptions options;
    options.text_jobs_from_blocks = 0;
    for (uint32_t slice_blocks : {2u, 4u}) {
      for (unsigned threads : {1u, 2u, 4u}) {
        SCOPED_TRACE(std::to_string(slice_blocks) + " blocks a slice, " +
                     std::to_string(threads) + " threads");
        options.text_job_blocks = slice_blocks;
        trimbook::ComponentJobs jobs(threads, 16, nullptr);
        std::vector<trimbook::PictureReference> sliced = {{7, 7, true}};
        const bool taken = jobs.collect_picture_references(
            reader, start, kBodyBlocks, options, &sliced);
        EXPECT_EQ(taken, threads > 1 && !c.at_component_end);
        // Appended after what was there, or nothing appended.
        ASSERT_FALSE(sliced.empty());
        EXPECT_EQ(fields_of({sliced.front()}), fields_of({{7, 7, true}}));
        sliced.erase(sliced.begin());
        if (taken) {
          EXPECT_EQ(fields_of(sliced), fields_of(serial));
        } else {
          EXPECT_TRUE(sliced.empty());
        }
      }
    }
  }
}

}  // namespace
