// Data, Index and Text components rewritten by several threads at once, in
// jobs at their final offsets: the run gives what a run on one thread gives,
// failures included. Jobs are made small here so that a book of a few
// hundred blocks has many.
#include "driver/component_jobs.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "bookbuilder/graphics_book.h"
#include "bookio/block_reader.h"
#include "bookio/block_writer.h"
#include "bookio/directory.h"
#include "driver/command_line.h"
#include "driver/run.h"
#include "test_support.h"
#include "text/picture_survey.h"

namespace {

using bookbuilder::At;
using bookbuilder::Book;
using bookbuilder::Bytes;
using bookbuilder::IndexPage;
using bookbuilder::kBlockSize;
using testing_support::read_bytes;
using testing_support::read_file;
using testing_support::ScratchDir;
using testing_support::sjis;
using testing_support::write_bytes;

// Text 0x00 and 0x01, Index 0x91 (60 pages), Data 0xD2 (300 blocks) and
// 0xF1 (100 blocks): with 0x01 left out the Index and Data rows move, and
// the index entries that lead into 0x01 lose their target. With `runs_on`,
// the last structure of 0x00 crosses its end, so that its last block is
// written into the place of the first Index page, which the Index row then
// writes again; with `damaged_page`, the fourth page from the end counts
// more entries than it holds. With 20 pages, the Index is too small for
// jobs and is rewritten page by page.
Book jobs_book(bool runs_on, bool damaged_page, int index_pages = 60) {
  Book book;
  Bytes text;
  if (runs_on) {
    text.chars(kBlockSize / 2 - 1).word(0x1F42);
    text.chars(2).word(0x1F62).position(At(0x01, 0, 0)).chars(3).zero(1);
  } else {
    text.chars(600).zero(4);
  }
  book.text(0x00, text, 1);
  book.text(0x01, Bytes().chars(3000).zero(1));
  std::vector<IndexPage> pages;
  for (int p = 0; p < index_pages; ++p) {
    IndexPage page = IndexPage::Leaf();
    for (uint16_t e = 0; e < 20; ++e) {
      const bool dead = (p * 20 + e) % 37 == 0;
      const auto target = dead ? At(0x01, 0, static_cast<uint16_t>(2 * e))
                               : At(0x00, 0, static_cast<uint16_t>(2 * e));
      page.entry(Bytes().key("K").reference(target).reference(target));
    }
    if (damaged_page && p == index_pages - 15) page.entry_count = 500;
    pages.push_back(page);
  }
  book.index(0x91, pages);
  book.data(0xD2, 300);
  book.data(0xF1, 100);
  return book;
}

// Text 0x00 of 40 blocks, in slices of 4 here, with references into 0x01,
// which is left out, and a few unknown words; Data 0xD2 of 20 blocks.
Book text_slices_book() {
  Bytes text;
  for (uint16_t i = 0; i < 300; ++i) {
    text.chars(120).structure(0x1F42, {0x2422},
                              At(i % 3 == 0 ? 0x01 : 0x00, 0, 2 * i));
    if (i % 50 == 7) text.word(0x0005);
  }
  Book book;
  book.text(0x00, text, 40).text(0x01, Bytes().chars(3000).zero(1));
  book.data(0xD2, 20);
  return book;
}

struct Outcome {
  int status = -1;
  std::string messages;
  std::vector<uint8_t> output;
};

// One run in a child of its own, so that a file-size limit and the
// messages on standard error are its own.
Outcome run_in_child(const std::string& input, unsigned threads,
                     rlim_t size_limit, const char* output) {
  std::remove(output);
  std::remove("messages");
  const pid_t child = fork();
  if (child == 0) {
    // As the program does: a write past the limit fails, and the run
    // reports it.
    std::signal(SIGXFSZ, SIG_IGN);
    if (size_limit != RLIM_INFINITY) {
      const rlimit limit{size_limit, size_limit};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    std::FILE* messages = std::freopen("messages", "w", stderr);
    if (messages == nullptr) _exit(3);
    std::vector<std::string> storage = {"trimbook", "-d01", "in", "out"};
    std::vector<char*> argv;
    for (std::string& argument : storage) argv.push_back(argument.data());
    std::optional<trimbook::CommandLine> line = trimbook::scan_command_line(
        static_cast<int>(argv.size()), argv.data(), true);
    if (!line) _exit(4);
    trimbook::RunOptions options = line->options;
    options.threads = threads;
    options.threaded_from_bytes = 0;
    options.data_job_blocks = 16;
    options.text_job_blocks = 4;
    options.text_window_blocks = 1;
    options.text_jobs_from_blocks = 0;
    const bool trimmed = trimbook::trim_book(input.c_str(), output, options);
    std::fflush(stderr);
    _exit(trimmed ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  Outcome outcome;
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  outcome.messages = read_file("messages");
  outcome.output = read_bytes(output);
  return outcome;
}

TEST(RunComponentJobs, EveryRunEndsAsOnOneThread) {
  ScratchDir scratch;
  const std::vector<uint8_t> whole = jobs_book(false, false).bytes();
  // 0xD2 and 0xF1 are the last 400 blocks of the input.
  const size_t data_start = whole.size() - 400 * kBlockSize;
  struct Case {
    const char* name;
    std::vector<uint8_t> input;
    rlim_t size_limit;
    int status;
    // Written to a memory file system with room for this many 4096-byte
    // pages: jobs that write at once take the room in any order.
    uint32_t pages_left = 0;
    // For a run that ends well: the output's size, and a message it gives.
    size_t output_blocks = 462;  // block 1, 0x00, the Index, both Data rows
    // 1200 entries, every 37th of them dead: the last is entry 4 of page
    // 59 (input block 65), which ends at byte 74.
    std::string message =
        sjis("参照先のないインデックスがあります(個数=33, 最終位置=65:74)");
  };
  std::vector<uint8_t> cut(whole.begin(),
                           whole.begin() + static_cast<std::ptrdiff_t>(
                                               data_start + 150 * kBlockSize));
  // The output's 0xD2 starts at block 63: the limit falls in its 200th
  // block, or in the 50th of 0xF1 after it.
  const rlim_t in_second_half = (62 + 199) * kBlockSize + 100;
  const rlim_t in_last_row = (62 + 300 + 49) * kBlockSize + 100;
  const std::vector<uint8_t> text_book = text_slices_book().bytes();
  // The text's output starts at block 2: the limit falls in its 23rd block.
  const rlim_t in_text = 23 * kBlockSize + 300;
  const std::string unknown = sjis("未知の表示制御構造");
  const std::vector<Case> cases = {
      {"the whole book", whole, RLIM_INFINITY, 0},
      {"a text that runs on into the Index row", jobs_book(true, false).bytes(),
       RLIM_INFINITY, 0},
      {"an Index page that does not fit its layout",
       jobs_book(false, true).bytes(), RLIM_INFINITY, 1},
      {"an Index page rewritten page by page that does not fit its layout",
       jobs_book(false, true, 20).bytes(), RLIM_INFINITY, 1},
      {"a file that ends inside a Data row", cut, RLIM_INFINITY, 1},
      {"a file-size limit inside a Data row", whole, in_second_half, 1},
      {"a file-size limit inside the Data row after another", whole,
       in_last_row, 1},
      {"a file system full inside a Data row", whole, RLIM_INFINITY, 1, 150},
      // Room for both Data rows (200 pages), not for the rows before them
      // as well (11 more).
      {"a file system full inside the Data row after another",
       jobs_book(false, false, 20).bytes(), RLIM_INFINITY, 1, 205},
      {"a text in slices", text_book, RLIM_INFINITY, 0, 0, 61, unknown},
      {"a file-size limit inside a text in slices", text_book, in_text, 1},
      {"a file system full inside a text in slices", text_book, RLIM_INFINITY,
       1, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const char* output = "out";
    if (c.pages_left > 0) {
      // As the fault cases do it: where this machine allows no mount, the
      // case is left out. The mount point stays from one case to the next.
      const std::string size = "size=" + std::to_string(c.pages_left * 4096);
      if ((mkdir("fs", 0755) != 0 && errno != EEXIST) ||
          mount("tmpfs", "fs", "tmpfs", 0, size.c_str()) != 0) {
        continue;
      }
      output = "fs/out";
    }
    write_bytes(scratch.file("in"), c.input);
    const Outcome one = run_in_child("in", 1, c.size_limit, output);
    ASSERT_EQ(one.status, c.status) << one.messages;
    if (c.status == 0) {
      EXPECT_EQ(one.output.size(), c.output_blocks * kBlockSize);
      EXPECT_NE(one.messages.find(c.message), std::string::npos)
          << one.messages;
    }
    for (unsigned threads : {2u, 4u}) {
      const Outcome many = run_in_child("in", threads, c.size_limit, output);
      EXPECT_EQ(many.status, one.status) << threads;
      EXPECT_EQ(many.messages, one.messages) << threads;
      EXPECT_TRUE(many.output == one.output) << threads << " threads";
    }
    if (c.pages_left > 0) umount2("fs", MNT_DETACH);
  }
}

// The jobs take a component it can copy whole; it leaves an output that
// is no plain file, and a run asked to stop, to the copy block by block,
// with the output as it stood.
TEST(RunComponentJobs, JobsCopyEveryBlockToItsPlace) {
  ScratchDir scratch;
  std::vector<uint8_t> input(200 * kBlockSize);
  for (size_t i = 0; i < input.size(); ++i) {
    input[i] = static_cast<uint8_t>(i * 13 + i / kBlockSize);
  }
  write_bytes(scratch.file("in"), input);
  trimbook::BlockReader reader;
  ASSERT_TRUE(reader.open("in"));
  const trimbook::StopRequest stop{true};
  for (const char* output : {"out", "/dev/null", "stopped"}) {
    SCOPED_TRACE(output);
    const bool stopping = std::string(output) == "stopped";
    trimbook::BlockWriter writer;
    ASSERT_EQ(writer.open(output, reader.source()),
              trimbook::OutputOpen::kOpened);
    ASSERT_TRUE(reader.seek_block(11));
    ASSERT_TRUE(writer.seek_block(5));
    trimbook::ComponentJobs jobs(3, 16, stopping ? &stop : nullptr);
    const bool copied = jobs.copy(reader, writer, 150);
    ASSERT_TRUE(writer.close());
    if (std::string(output) == "/dev/null") {
      EXPECT_FALSE(copied);
      continue;
    }
    if (stopping) {
      EXPECT_FALSE(copied);
      EXPECT_TRUE(read_bytes(output).empty());
      continue;
    }
    ASSERT_TRUE(copied);
    const std::vector<uint8_t> got = read_bytes("out");
    ASSERT_EQ(got.size(), (4 + 150) * kBlockSize);
    EXPECT_TRUE(std::equal(got.begin() + 4 * kBlockSize, got.end(),
                           input.begin() + 10 * kBlockSize));
  }
}

// The pictures of the survey read by jobs: the pictures of the graphics
// book, each named several times, among hundreds of positions that hold no
// picture, one "data" header whose data runs past the component's end and
// one too close to the end for a header. Every field is the one the survey
// block by block gives; a component cut by the end of the file, and one
// thread, leave it to that survey.
TEST(RunComponentJobs, PicturesReadByJobsAreThoseOfTheSurvey) {
  ScratchDir scratch;
  const std::vector<bookbuilder::BookPicture> pictures =
      bookbuilder::graphics_book_pictures();
  constexpr uint32_t kGraphicBlocks = 16;
  std::vector<uint8_t> graphics(kGraphicBlocks * kBlockSize, 0);
  for (const bookbuilder::BookPicture& picture : pictures) {
    std::copy(picture.bytes.begin(), picture.bytes.end(),
              graphics.begin() + picture.block * kBlockSize + picture.offset);
  }
  const size_t past_end = (kGraphicBlocks - 1) * kBlockSize + 1000;
  const uint8_t runs_past[8] = {'d', 'a', 't', 'a', 0xFF, 0x0F, 0, 0};
  std::copy(std::begin(runs_past), std::end(runs_past),
            graphics.begin() + past_end);
  Book book;
  book.text(0x00, Bytes().chars(100).zero(1));
  book.text(0xD2, Bytes().raw(graphics), kGraphicBlocks);
  const std::vector<uint8_t> whole = book.bytes();
  const uint32_t start = book.start_of(0xD2);
  std::vector<trimbook::PictureReference> references;
  for (int round = 0; round < 3; ++round) {
    for (const bookbuilder::BookPicture& picture : pictures) {
      references.push_back(
          {start + picture.block, picture.offset, round % 2 == 0});
    }
  }
  for (uint32_t at = 37; at < graphics.size(); at += 97) {
    references.push_back({start + at / static_cast<uint32_t>(kBlockSize),
                          static_cast<uint32_t>(at % kBlockSize), at % 2 == 0});
  }
  references.push_back({start + kGraphicBlocks - 1,
                        static_cast<uint32_t>(past_end % kBlockSize), true});
  references.push_back({start + kGraphicBlocks - 1, kBlockSize - 4, false});
  references.push_back({start + 2, kBlockSize + 5, false});  // no offset
  references.push_back({start + kGraphicBlocks, 10, true});  // outside
  std::reverse(references.begin(), references.end());
  trimbook::ComponentEntry entry;
  entry.component_id = 0xD2;
  entry.start_block = start;
  entry.block_count = kGraphicBlocks;

  for (const bool cut : {false, true}) {
    SCOPED_TRACE(cut ? "cut inside the component" : "whole");
    std::vector<uint8_t> input = whole;
    if (cut) input.resize((start + 10) * kBlockSize);
    write_bytes(scratch.file("in"), input);
    trimbook::BlockReader reader;
    ASSERT_TRUE(reader.open("in"));
    const trimbook::PictureSurvey serial =
        trimbook::survey_pictures(reader, entry, references);
    if (!cut) {
      // What the comparison stands on: every picture found, its size and
      // dimensions read.
      ASSERT_EQ(serial.pictures.size(), pictures.size());
      for (size_t p = 0; p < pictures.size(); ++p) {
        EXPECT_EQ(serial.pictures[p].data_bytes + 8, pictures[p].bytes.size());
        EXPECT_EQ(serial.pictures[p].width, pictures[p].width);
        EXPECT_EQ(serial.pictures[p].height, pictures[p].height);
        EXPECT_EQ(serial.pictures[p].in_line_references, 2u);
        EXPECT_EQ(serial.pictures[p].figure_references, 1u);
      }
    }
    for (unsigned threads : {1u, 2u, 4u}) {
      SCOPED_TRACE(std::to_string(threads) + " threads");
      trimbook::ComponentJobs jobs(threads, 16, nullptr);
      bool taken = false;
      struct Context {
        trimbook::ComponentJobs* jobs;
        bool* taken;
      } context{&jobs, &taken};
      const trimbook::PictureReads reads{
          [](void* c, trimbook::BlockReader& r,
             const trimbook::ComponentEntry& g,
             const std::vector<trimbook::PictureReference>& positions,
             std::vector<std::optional<trimbook::SurveyedPicture>>* found) {
            Context& self = *static_cast<Context*>(c);
            *self.taken = self.jobs->read_pictures(r, g, positions, found);
            return *self.taken;
          },
          &context};
      const trimbook::PictureSurvey survey =
          trimbook::survey_pictures(reader, entry, references, &reads);
      EXPECT_EQ(taken, threads > 1 && !cut);
      EXPECT_EQ(survey.unreadable_references, serial.unreadable_references);
      ASSERT_EQ(survey.pictures.size(), serial.pictures.size());
      for (size_t p = 0; p < survey.pictures.size(); ++p) {
        const trimbook::SurveyedPicture& a = survey.pictures[p];
        const trimbook::SurveyedPicture& b = serial.pictures[p];
        EXPECT_EQ(std::tie(a.block, a.offset, a.data_bytes, a.width, a.height,
                           a.in_line_references, a.figure_references),
                  std::tie(b.block, b.offset, b.data_bytes, b.width, b.height,
                           b.in_line_references, b.figure_references))
            << p;
      }
    }
  }
}

}  // namespace
