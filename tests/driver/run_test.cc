// The whole program as a user runs it: command-line cases, the messages of a
// run on standard error and in the run log, exit status and output bytes.
#include "driver/run.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bookbuilder/book_files.h"
#include "bookbuilder/epwing_pack.h"
#include "bookio/block_reader.h"
#include "bookio/directory.h"
#include "driver/run_log.h"
#include "info/info.h"
#include "plan/kind_table.h"
#include "test_support.h"

namespace {

using bookbuilder::At;
using bookbuilder::Book;
using bookbuilder::BookView;
using bookbuilder::Bytes;
using bookbuilder::kBlockSize;
using testing_support::file_exists;
using testing_support::log_without_dates;
using testing_support::read_bytes;
using testing_support::read_file;
using testing_support::run_trimbook;
using testing_support::RunResult;
using testing_support::ScratchDir;
using testing_support::sjis;

const std::string kUsage = sjis(testing_support::trimbook_usage());

// A book of Data components only: two kept fonts around removed graphics.
Book data_book() {
  Book book;
  // The directory is block 1, so 0xF1 takes blocks 2-3, 0xD2 blocks 4-6 and 0xF2 block 7. Several
  // tests rely on this layout and on the trimmed size of four blocks: 1 directory + 2 + 1.
  book.data(0xF1, 2).data(0xD2, 3).data(0xF2, 1);
  return book;
}

// The whole standard error of a plain run on data_book(), and also the body of its log record.
// 0xD2 has no row because it is removed without any option; 0xF2 therefore moves from block 7 to
// block 4, right behind the two blocks of 0xF1.
const std::string kDataBookRun = sjis(
    "入力ファイル = in\n"
    "出力ファイル = out\n\n"
    "《再配置プラン》\n\n"
    "ID 開始ブロック 終了ブロック    サイズ  再配置先\n"
    "F1            2            3         2         2\n"
    "F2            7            7         1         4\n"
    "\n"
    "ID=F1, 種別=データ, 開始ブロック=2, ブロック数=2\n"
    "ID=F2, 種別=データ, 開始ブロック=7, ブロック数=1\n"
    "終了しました\n");

// "-e" and "-e6": a single file in the publishers' EPWING compression is
// trimmed as its plain form is; without the option, or with the other
// version's, it is not taken for a book.
TEST(CommandLine, EpwingOptionsReadTheCompressedFile) {
  ScratchDir scratch;
  Book book;
  // 0xD2 stands between the text and 0xF1 so that trimming has something to remove and 0xF1 has to
  // move; a mere unpacked copy of the input would not match the expected bytes.
  book.text(0x00, bookbuilder::Bytes().chars(3000)).data(0xD2, 3).data(0xF1, 2);
  book.write(scratch.file("plain"));
  ASSERT_EQ(run_trimbook({"plain", "plain.out"}).status, 0);
  const std::vector<uint8_t> expected = read_bytes(scratch.file("plain.out"));
  // Each form carries the option that must read it and the one that must refuse it, so both
  // directions of a mix-up between the two compression versions are tried.
  const struct {
    const char* option;
    const char* other;
    bookbuilder::PackVersion version;
  } kForms[] = {{"-e", "-e6", bookbuilder::PackVersion::kEpwing},
                {"-e6", "-e", bookbuilder::PackVersion::kEpwing6}};
  for (const auto& form : kForms) {
    testing_support::write_bytes(
        scratch.file("HONMON2"),
        bookbuilder::epwing_pack(book.bytes(), form.version));
    RunResult run = run_trimbook({form.option, "HONMON2", "out"});
    ASSERT_EQ(run.status, 0) << form.option << run.stderr_text;
    EXPECT_EQ(read_bytes(scratch.file("out")), expected) << form.option;
    // The refused runs get output names of their own, so they cannot disturb "out". Only a nonzero
    // status is asked for, since the message depends on what the packed bytes look like when read
    // as a book.
    EXPECT_NE(run_trimbook({"HONMON2", "plain-read"}).status, 0);
    EXPECT_NE(run_trimbook({form.other, "HONMON2", "other-read"}).status, 0)
        << form.other;
  }
}

// A refused command line: one line that names the program, what was wrong
// and the value as typed, then the usage text; status 1, no log, no output.
TEST(CommandLine, RefusalsSayWhyBeforeTheUsage) {
  ScratchDir scratch;
  data_book().write(scratch.file("in"));
  ASSERT_EQ(mkdir("book", 0755), 0);
  testing_support::write_bytes("book/CATALOGS", {});
  const bool line_removal = testing_support::line_removal_build();
  const std::string name = line_removal ? "trimbook" : "trimbook-marked";
  struct Case {
    std::vector<std::string> arguments;
    std::string first_line;  // after "<name>: "
  };
  const std::string missing =
      "書籍ファイル(またはブックのディレクトリ)の指定が足りません";
  const std::string id_item =
      "-d の項目が ID(16進数2桁、例 D2)でも範囲(例 D0-D2)でもありません: ";
  const std::string level = "-l の圧縮レベルは 0 から 5 の数字1つです: ";
  const std::string threads = "-j のスレッドの数は 1 から 4096 です: ";
  const std::string form = "EPWING の圧縮形式は -e か -e6 で指定します: ";
  std::vector<Case> cases = {
      {{}, missing},
      {{"in"}, missing},
      {{"in", "out", "more"}, "余分な引数です: more"},
      // The scan stops at the first file name.
      {{"in", "-dF5", "out"}, "余分な引数です: out"},
      {{"-d", "03", "in", "out"}, "余分な引数です: out"},
      {{"-", "in", "out"}, "不明なオプションです: -"},
      {{"-x", "in", "out"}, "不明なオプションです: -x"},
      {{"-R", "in", "out"}, "不明なオプションです: -R"},
      {{"--helpx", "in", "out"}, "不明なオプションです: --helpx"},
      {{"--", "in", "out"}, "不明なオプションです: --"},
      {{"-d0", "in", "out"}, id_item + "0"},
      {{"-dD2,0a;0b,F1", "in", "out"}, id_item + "0a;0b"},
      {{"-d90-9", "in", "out"}, id_item + "90-9"},
      {{"-dF1,,F2", "in", "out"}, id_item + "F1,,F2"},
      {{"-l6", "in", "out"}, level + "-l6"},
      {{"-l", "in", "out"}, level + "-l"},
      {{"-l55", "in", "out"}, level + "-l55"},
      {{"-j", "in", "out"}, threads + "-j"},
      {{"-j0", "in", "out"}, threads + "-j0"},
      {{"-jx", "in", "out"}, threads + "-jx"},
      {{"-j2x", "in", "out"}, threads + "-j2x"},
      {{"-j-1", "in", "out"}, threads + "-j-1"},
      {{"-j99999", "in", "out"}, threads + "-j99999"},
      {{"-F12", "in", "out"},
       "-F の高さは 16, 24, 30, 48 のどれかで、複数はコンマで区切ります: -F12"},
      {{"-S", "in", "out"},
       "-S の副本はディレクトリ名(英数字と _ と - の8文字まで)で、"
       "複数はコンマで区切ります: -S"},
      {{"-e5", "in", "out"}, form + "-e5"},
      {{"-e66", "in", "out"}, form + "-e66"},
      {{"-E6", "book", "out"},
       "-e と -e6 は書籍ファイルひとつのためのオプションです。ブックの"
       "ディレクトリでは目録が各本文ファイルの圧縮形式を示します: -E6"},
  };
  if (!line_removal) {
    cases.push_back({{"-rq", "in", "out"},
                     "-r (参照をその行ごと取り除く) はこの版にはありません。"
                     "trimbook を使ってください: -rq"});
  }
  for (const Case& c : cases) {
    RunResult result = run_trimbook(c.arguments);
    const std::string where =
        c.arguments.empty() ? "(none)" : c.arguments.front();
    EXPECT_EQ(result.status, 1) << where;
    EXPECT_EQ(result.stderr_text,
              sjis(name + ": " + c.first_line + "\n") + kUsage)
        << where;
  }
  EXPECT_FALSE(file_exists("trimbook.log"));
  EXPECT_FALSE(file_exists("out"));
}

TEST(CommandLine, HelpAndVersionAnswerOnStandardOutput) {
  ScratchDir scratch;
  data_book().write(scratch.file("in"));
  // The version is the project's, as the build gives it.
  const std::string version = sjis("電子ブック/EPWING 書籍軽量化 Ver.") +
                              TRIMBOOK_VERSION + " (1999/01/12)\n";
  struct Case {
    std::vector<std::string> arguments;
    std::string answer;
  } cases[] = {
      {{"--help"}, kUsage},
      {{"--version"}, version},
      // Whatever follows is not looked at: nothing is trimmed.
      {{"-dF5", "--help", "in", "out"}, kUsage},
      {{"--version", "in"}, version},
  };
  for (const Case& c : cases) {
    RunResult result = run_trimbook(c.arguments);
    EXPECT_EQ(result.status, 0) << c.arguments[0];
    EXPECT_EQ(result.stdout_text, c.answer) << c.arguments[0];
    EXPECT_EQ(result.stderr_text, "") << c.arguments[0];
  }
  EXPECT_FALSE(file_exists("trimbook.log"));
  EXPECT_FALSE(file_exists("out"));
}

TEST(CommandLine, OptionsThatAreAccepted) {
  ScratchDir scratch;
  data_book().write(scratch.file("in"));
  // The counterparts of the refused forms: a capital "-D" with lower-case hex, a repeated "-d", an
  // empty list, and "-j" and "-l" in either order. The listed IDs are not in the book, which is no
  // error, and an "out" left by an earlier case may be overwritten.
  std::vector<std::vector<std::string>> accepted = {
      {"-D0a", "in", "out"},
      {"-dF5", "-dF6", "in", "out"},
      {"-d", "in", "out"},
      {"-l0", "-j1", "in", "out.ebz"},
      {"-j12", "-l5", "in", "out.ebz"},
      {"-j16", "-d", "in", "out"},
  };
  if (testing_support::line_removal_build()) {
    accepted.push_back({"-r", "in", "out"});
    accepted.push_back({"-rq", "in", "out"});
  }
  for (const auto& arguments : accepted) {
    RunResult result = run_trimbook(arguments);
    EXPECT_EQ(result.status, 0) << result.stderr_text;
  }
}

// Single-file mode with -l: the output file is ebzip-compressed at that
// level and holds exactly the blocks of the plain trim, whatever -j says.
TEST(Run, CompressedOutputHoldsThePlainTrim) {
  ScratchDir scratch;
  data_book().write(scratch.file("in"));
  // This uncompressed run is the reference for both thread counts. It must use the same "-dD2" as
  // the compressed runs, or the two would hold different components.
  ASSERT_EQ(run_trimbook({"-dD2", "in", "plain"}).status, 0);
  const std::vector<uint8_t> plain = read_bytes("plain");
  for (const char* threads : {"-j1", "-j3"}) {
    RunResult result = run_trimbook({"-dD2", "-l1", threads, "in", "out.ebz"});
    ASSERT_EQ(result.status, 0) << result.stderr_text;
    std::vector<uint8_t> packed = read_bytes("out.ebz");
    // The size is asserted first so that reading packed[5] cannot run past the end of a file that
    // came out too short.
    ASSERT_GE(packed.size(), 22u);
    EXPECT_EQ(packed[5], 0x11) << threads;
    trimbook::BlockReader reader;
    ASSERT_TRUE(reader.open("out.ebz", trimbook::InputKind::kEbzip));
    // The reader reports the size of the unpacked data, so it is compared with the plain file and
    // not with the size of "out.ebz". It also guarantees that every block asked for in the loop
    // exists.
    ASSERT_EQ(trimbook::source_size(reader.source()),
              static_cast<int64_t>(plain.size()));
    std::vector<uint8_t> block(2048);
    for (uint32_t b = 1; b <= plain.size() / 2048; ++b) {
      // Blocks are numbered from 1, so block b lies at byte (b - 1) * 2048 of the plain file;
      // block 4 starts at byte 6144.
      ASSERT_TRUE(reader.seek_block(b)) << b;
      reader.read_bytes(block.data(), 2048);
      EXPECT_TRUE(std::equal(block.begin(), block.end(),
                             plain.begin() + (b - 1) * 2048))
          << threads << ", block " << b;
    }
    EXPECT_TRUE(reader.verify_whole_input()) << threads;
  }
}

// A text whose last structure crosses into the next component writes a
// block that the next row writes again: the compressed output holds what
// the plain file holds, for one thread and more.
TEST(Run, CompressedOutputTakesABlockWrittenAgain) {
  ScratchDir scratch;
  Book book;
  Bytes text;
  // With 2048-byte blocks, 1023 two-byte characters fill 2046 bytes, and the opening word 0x1F42
  // takes the last two bytes of the text's only block. Its closing word 0x1F62 and position thus
  // lie past the end of the component, which makes the structure cross the boundary.
  text.chars(kBlockSize / 2 - 1).word(0x1F42);
  text.chars(2).word(0x1F62).position(At(0x01, 0, 0)).chars(3).zero(1);
  book.text(0x00, text, 1);
  book.text(0x01, Bytes().chars(5).zero(1));
  book.write(scratch.file("in"));
  ASSERT_EQ(run_trimbook({"-j1", "in", "plain"}).status, 0);
  const std::vector<uint8_t> plain = read_bytes("plain");
  for (const char* threads : {"-j1", "-j3"}) {
    RunResult result = run_trimbook({"-l1", threads, "in", "out.ebz"});
    ASSERT_EQ(result.status, 0) << threads << result.stderr_text;
    trimbook::BlockReader reader;
    ASSERT_TRUE(reader.open("out.ebz", trimbook::InputKind::kEbzip));
    ASSERT_EQ(trimbook::source_size(reader.source()),
              static_cast<int64_t>(plain.size()));
    std::vector<uint8_t> got;
    for (uint32_t b = 1; b <= plain.size() / kBlockSize; ++b) {
      ASSERT_TRUE(reader.seek_block(b)) << b;
      std::vector<uint8_t> block(kBlockSize);
      reader.read_bytes(block.data(), kBlockSize);
      got.insert(got.end(), block.begin(), block.end());
    }
    EXPECT_TRUE(got == plain) << threads;
  }
}

// The blocks of an ebzip file, decompressed through the ebzip reader.
std::vector<uint8_t> ebzip_contents(const char* path) {
  trimbook::BlockReader reader;
  std::vector<uint8_t> contents;
  if (!reader.open(path, trimbook::InputKind::kEbzip)) return contents;
  const int64_t size = trimbook::source_size(reader.source());
  std::vector<uint8_t> block(kBlockSize);
  for (uint32_t b = 1; b <= size / static_cast<int64_t>(kBlockSize); ++b) {
    if (!reader.seek_block(b)) return {};
    reader.read_bytes(block.data(), kBlockSize);
    contents.insert(contents.end(), block.begin(), block.end());
  }
  return reader.verify_whole_input() ? contents : std::vector<uint8_t>{};
}

// Zero words up to the end of the block the text ends in.
Bytes& to_block_end(Bytes& text) {
  return text.zero((kBlockSize - text.size() % kBlockSize) % kBlockSize / 2);
}

// A text of one block whose last run of characters or structure reads on
// into the blocks after it, which lie outside every component: the words
// past the component are left out in both forms, so the trim is the
// planned book, the size trimbook-info predicts, however far the text
// reads on and whatever row follows it in the new book.
TEST(Run, TextReadingOnPastItsComponentGivesThePlannedBookInBothForms) {
  struct Case {
    const char* name;
    Bytes text;
    bool font_after;  // a Data row follows the text in the new book
  };
  Bytes run_on;
  run_on.chars(kBlockSize / 2 + 10);
  Bytes structure_on;
  structure_on.chars(kBlockSize / 2 - 2).word(0x1F42).chars(5);
  structure_on.word(0x1F62).position(At(0x00, 0, 0x10)).chars(3);
  Bytes long_run_on;
  long_run_on.chars(1200 * kBlockSize / 2 + 7);
  Case cases[] = {
      {"a run of characters, the text last", run_on, false},
      {"a structure's end code past it, the text last", structure_on, false},
      {"a run past 2 MiB, into the next row and past the book", long_run_on,
       true},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir scratch;
    to_block_end(c.text.zero(1));
    Book book;
    book.data(0xD2, 1);
    book.text(0x00, c.text, 1);
    if (c.font_after) {
      book.data(0xF1, 3);
      book.at_block(3 + static_cast<uint32_t>(c.text.size() / kBlockSize));
    }
    book.write(scratch.file("in"));
    trimbook::BlockReader input;
    ASSERT_TRUE(input.open("in"));
    std::optional<trimbook::BookDirectory> directory =
        trimbook::read_directory(input, 1);
    ASSERT_TRUE(directory.has_value());
    uint64_t predicted = 0;
    ASSERT_TRUE(trimbook::predicted_size(
        *directory, *trimbook::RemovalSet::from_id_list("D2"), &predicted));
    EXPECT_EQ(predicted, (c.font_after ? 5u : 2u) * kBlockSize);

    ASSERT_EQ(run_trimbook({"-dD2", "-j1", "in", "plain"}).status, 0);
    const std::vector<uint8_t> plain = read_bytes("plain");
    EXPECT_EQ(plain.size(), predicted);
    // The text's own block is copied whole; the font follows it.
    const std::vector<uint8_t> in = book.bytes();
    EXPECT_TRUE(std::equal(plain.begin() + kBlockSize,
                           plain.begin() + 2 * kBlockSize,
                           in.begin() + 2 * kBlockSize));
    if (c.font_after) {
      const size_t font = (book.start_of(0xF1) - 1) * kBlockSize;
      EXPECT_TRUE(std::equal(plain.begin() + 2 * kBlockSize, plain.end(),
                             in.begin() + static_cast<std::ptrdiff_t>(font)));
    }
    for (const char* threads : {"-j1", "-j3"}) {
      RunResult packed =
          run_trimbook({"-dD2", "-l0", threads, "in", "out.ebz"});
      ASSERT_EQ(packed.status, 0) << threads << packed.stderr_text;
      EXPECT_TRUE(ebzip_contents("out.ebz") == plain) << threads;
    }
  }
}

// A book of several windows of text and data, as the files in (plain),
// in.ebz (ebzip-compressed) and HONMON2 (EPWING-compressed).
void write_several_windows_book(const ScratchDir& scratch) {
  Book book;
  Bytes text;
  text.chars(500 * 1024).structure(0x1F44, {0x0001}, At(0xF1, 900, 0x10));
  text.structure(0x1F44, {0x0001}, At(0xD2, 3, 0x10));
  text.chars(500 * 1024).zero(4);
  book.text(0x00, text);
  book.data(0xD2, 700);
  book.data(0xF1, 1300);
  book.write(scratch.file("in"));
  testing_support::write_bytes(scratch.file("in.ebz"),
                               bookbuilder::ebzip(book.bytes(), 1));
  testing_support::write_bytes(
      scratch.file("HONMON2"),
      bookbuilder::epwing_pack(book.bytes(),
                               bookbuilder::PackVersion::kEpwing));
}

// Reading ahead, writing behind and the pools that decode a compressed
// input change nothing: a book of several windows of text, index and data
// trims to the same bytes, messages and log with one thread and with more,
// also where the system gives no thread at all, and the same book ebzip- or
// EPWING-compressed trims to the same bytes.
TEST(Run, TheSameRunWithAnyNumberOfThreads) {
  ScratchDir scratch;
  write_several_windows_book(scratch);
  std::vector<uint8_t> plain_output;
  const std::vector<std::vector<std::string>> inputs = {
      {"in"}, {"in.ebz"}, {"-e", "HONMON2"}};
  for (const std::vector<std::string>& input : inputs) {
    std::string first_stderr;
    std::vector<uint8_t> first_output;
    struct Threads {
      const char* option;
      bool none_to_spare;
    };
    for (const Threads threads :
         {Threads{"-j1", false}, Threads{"-j2", false}, Threads{"-j3", false},
          Threads{"-j3", true}}) {
      SCOPED_TRACE(input.back() + " " + threads.option +
                   (threads.none_to_spare ? " with no thread to spare" : ""));
      std::remove("trimbook.log");
      std::remove("out");
      std::vector<std::string> arguments = {threads.option};
      arguments.insert(arguments.end(), input.begin(), input.end());
      arguments.push_back("out");
      RunResult result =
          threads.none_to_spare
              ? testing_support::run_program(
                    testing_support::trimbook_exe(), arguments,
                    testing_support::with_no_thread_to_spare(scratch))
              : run_trimbook(arguments);
      EXPECT_EQ(result.status, 0) << result.stderr_text;
      std::vector<uint8_t> output = read_bytes("out");
      EXPECT_GT(output.size(), 2000 * kBlockSize);
      if (plain_output.empty()) plain_output = output;
      EXPECT_TRUE(output == plain_output) << "output differs from the plain's";
      if (first_output.empty()) {
        first_stderr = result.stderr_text;
        first_output = output;
        continue;
      }
      EXPECT_EQ(result.stderr_text, first_stderr);
      EXPECT_EQ(log_without_dates(read_file("trimbook.log")),
                sjis("処理開始: ") + "<date>\n\n" + first_stderr + "\n" +
                    sjis("処理終了: ") + "<date>\n\n");
    }
  }
}

// Threads that cannot be started, any number of them: the run goes on with
// those it got, and the output is what one thread makes, plain or
// compressed (the ebzip header's time aside), from a plain or a compressed
// input.
TEST(Run, ThreadsThatCannotBeStartedAreDoneWithout) {
  ScratchDir scratch;
  write_several_windows_book(scratch);
  struct Form {
    const char* input;
    trimbook::InputKind kind;
    bool ebzip_output;
  };
  for (const Form form : {Form{"in", trimbook::InputKind::kPlain, false},
                          Form{"in.ebz", trimbook::InputKind::kEbzip, false},
                          Form{"in", trimbook::InputKind::kPlain, true}}) {
    trimbook::RunOptions options;
    options.line_removal = testing_support::line_removal_build();
    options.ebzip_output = form.ebzip_output;
    options.ebzip_level = 1;
    options.threads = 1;
    ASSERT_TRUE(trimbook::trim_book(form.input, "one", options, form.kind));
    std::vector<uint8_t> one = read_bytes("one");
    options.threads = 4;
    options.start_thread = testing_support::start_thread_while_allowed;
    for (int allowed : {0, 1, 2, 3, 5}) {
      SCOPED_TRACE(std::string(form.input) + (form.ebzip_output ? " -l1" : "") +
                   ", threads allowed: " + std::to_string(allowed));
      testing_support::threads_allowed = allowed;
      ASSERT_TRUE(trimbook::trim_book(form.input, "out", options, form.kind));
      std::vector<uint8_t> out = read_bytes("out");
      if (form.ebzip_output) {
        ASSERT_EQ(out.size(), one.size());
        std::copy(one.begin() + 18, one.begin() + 22, out.begin() + 18);
      }
      EXPECT_TRUE(out == one) << "the output differs from one thread's";
    }
  }
}

TEST(Run, DataBookTrimsWithThePlanAndEveryBlockInPlace) {
  ScratchDir scratch;
  Book book = data_book();
  book.write(scratch.file("in"));
  std::vector<uint8_t> input = read_bytes("in");
  RunResult result = run_trimbook({"in", "out"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.stderr_text, kDataBookRun);
  EXPECT_EQ(log_without_dates(read_file("trimbook.log")),
            sjis("処理開始: ") + "<date>\n\n" + kDataBookRun + "\n" +
                sjis("処理終了: ") + "<date>\n\n");
  EXPECT_EQ(read_bytes("in"), input) << "the input is only read";

  BookView out = BookView::Read("out");
  ASSERT_EQ(out.block_count(), 4u);
  auto entries = out.directory();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].start_block, 2u);
  EXPECT_EQ(entries[1].start_block, 4u);
  BookView in = BookView::Read("in");
  // Components are looked up by ID in each book's own directory, so 0xF2 is compared between block
  // 7 of the input and block 4 of the output.
  EXPECT_EQ(out.component(0xF1), in.component(0xF1));
  EXPECT_EQ(out.component(0xF2), in.component(0xF2));
}

TEST(Run, BlocksNamedByAMultiSearchItemOfTheTablesOwnIdAreKept) {
  // From the fuzz target: the item comes first, so 0xF1 shares the row of
  // ID 0xFF, and only that row copies its blocks.
  ScratchDir scratch;
  Book book;
  bookbuilder::MultiSearchItem item = bookbuilder::Item(0xFF);
  item.start_block = 3;  // the blocks of 0xF1, laid out after the table
  item.block_count = 2;
  bookbuilder::MultiSearchGroup group;
  group.items = {item};
  book.multi_search({group}).data(0xF1, 2);
  // The item's start block is written by hand, so this confirms the layout it assumes: directory
  // 1, table 2, 0xF1 in blocks 3-4. If the builder placed things differently, the test would no
  // longer exercise the shared row.
  ASSERT_EQ(book.start_of(0xF1), 3u);
  book.write(scratch.file("in"));
  RunResult result = run_trimbook({"-d", "in", "out"});
  EXPECT_EQ(result.status, 0) << result.stderr_text;

  BookView out = BookView::Read("out");
  // Directory, table and two data blocks: the blocks named twice, by the item and by 0xF1's own
  // entry, must be copied once.
  EXPECT_EQ(out.block_count(), 4u);
  EXPECT_EQ(out.component(0xF1), BookView::Read("in").component(0xF1));
}

// Components of other kinds at one start block: each is copied its own way,
// Data as it stands and Text with its positions translated, and the check
// of the input reports the overlap.
TEST(Run, ComponentsOfOtherKindsAtOneStartAreCopiedEachItsOwnWay) {
  // Whole blocks of text with a graphic position into 0xF3, which moves
  // from block 3 to block 2 when 0xD2 before it goes.
  auto text = [](uint32_t blocks) {
    Bytes bytes;
    bytes.chars(4).structure(0x1F44, {0x0001}, At(0xF3, 0, 0x10));
    return bytes.zero(blocks * kBlockSize - bytes.size());
  };
  struct Case {
    const char* name;
    std::function<void(Book&)> at_block_4;
    uint32_t text_blocks;
  };
  const std::vector<Case> cases = {
      {"data, a longer text, data as long as neither",
       [&](Book& book) {
         book.data(0xF1, 1).text(0x01, text(3), 3).at_block(4);
         bookbuilder::EntryFields two_blocks;
         two_blocks.block_count = 2;
         book.alias(0xF2, 0x01).fields(two_blocks);
       },
       3},
      {"data, then a shorter text",
       [&](Book& book) {
         book.data(0xF1, 3).text(0x01, text(1), 1).at_block(4);
       },
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir scratch;
    Book book;
    book.data(0xD2, 1).data(0xF3, 1);
    c.at_block_4(book);
    book.write(scratch.file("in"));
    RunResult result = run_trimbook({"in", "out"});
    ASSERT_EQ(result.status, 0) << result.stderr_text;

    Book moved;
    moved.data(0xF3, 1).text(0x01, text(c.text_blocks), c.text_blocks);
    const BookView want(moved.bytes());
    const BookView in = BookView::Read("in");
    const BookView out = BookView::Read("out");
    for (const BookView::Entry& entry : out.directory()) {
      SCOPED_TRACE(entry.id);
      if (entry.id == 0x01) {
        EXPECT_EQ(out.component(entry.id), want.component(entry.id));
      } else {
        EXPECT_EQ(out.component(entry.id), in.component(entry.id));
      }
    }

    RunResult check = testing_support::run_program(
        testing_support::trimbook_info_exe(), {"in"}, {});
    EXPECT_NE(check.stdout_text.find(
                  sjis("構成要素が ID=F1 の構成要素と重なっています")),
              std::string::npos)
        << check.stdout_text;
  }
}

TEST(Run, LogGrowsByOneRecordPerRun) {
  ScratchDir scratch;
  data_book().write(scratch.file("in"));
  ASSERT_EQ(run_trimbook({"in", "out"}).status, 0);
  ASSERT_EQ(run_trimbook({"in", "out2"}).status, 0);
  std::string log = log_without_dates(read_file("trimbook.log"));
  std::string start = sjis("処理開始: ") + "<date>\n";
  EXPECT_EQ(log.find(start), 0u);
  // The search starts at position 1 to pass over the first record's start line, so a hit proves
  // that the second run appended instead of replacing the log.
  EXPECT_NE(log.find(start, 1), std::string::npos);
  EXPECT_NE(log.find(sjis("出力ファイル = out2")), std::string::npos);
}

TEST(Run, UnwritableCurrentDirectoryStillRuns) {
  ScratchDir scratch;
  data_book().write(scratch.file("in"));
  ASSERT_EQ(mkdir("ro", 0755), 0);
  // The log is created in the current directory, so the child has to start inside the read-only
  // one; input and output are reached through "..", which stays writable.
  ASSERT_EQ(chdir("ro"), 0);
  chmod(".", 0555);
  // As root the directory stays writable; the run must succeed either way.
  RunResult result = run_trimbook({"../in", "../out"});
  chmod(".", 0755);
  ASSERT_EQ(chdir(".."), 0);
  EXPECT_EQ(result.status, 0);
  if (geteuid() != 0) {
    EXPECT_FALSE(file_exists("ro/trimbook.log"));
  }
  EXPECT_NE(result.stderr_text.find(sjis("終了しました")), std::string::npos);
}

TEST(Run, FailuresEndWithTheirMessageAndStatusOne) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::string message;  // the last lines on standard error
    bool output_made;
  };
  const Case cases[] = {
      {"missing input",
       {"missing", "out"},
       "missing がオープンできません\n"
       "    システムのエラー: No such file or directory\n",
       false},
      {"directory without a catalog as input",
       {".", "out"},
       ". はブックのディレクトリではありません(CATALOG も CATALOGS "
       "もありません)\n",
       false},
      {"nothing retained",
       {"-d00-FF", "in", "out"},
       "削除IDリストの指定では、この書籍の構成要素がすべて取り除かれます。"
       "残す構成要素があるように -d(と -F)を指定してください\n",
       false},
      {"output in a missing folder",
       {"in", "no/such/out"},
       "no/such/out がオープンできません\n"
       "    システムのエラー: No such file or directory\n",
       false},
      {"output is the input",
       {"in", "./in"},
       "入力ファイルと出力ファイルが同じです\n",
       false},
      {"full device",
       {"in", "/dev/full"},
       "書籍管理情報が書き込めません\n"
       "    システムのエラー: No space left on device\n",
       false},
  };
  for (const Case& c : cases) {
    ScratchDir scratch;
    data_book().write(scratch.file("in"));
    std::vector<uint8_t> input = read_bytes("in");
    RunResult result = run_trimbook(c.arguments);
    EXPECT_EQ(result.status, 1) << c.name;
    std::string message = sjis(c.message);
    ASSERT_GE(result.stderr_text.size(), message.size()) << c.name;
    EXPECT_EQ(testing_support::last_bytes(result.stderr_text, message.size()),
              message)
        << c.name;
    std::string log = log_without_dates(read_file("trimbook.log"));
    EXPECT_EQ(log.find(sjis("処理開始: ") + "<date>\n"), 0u) << c.name;
    EXPECT_NE(log.find(message + "\n" + sjis("処理終了: ")), std::string::npos)
        << c.name;
    EXPECT_EQ(read_bytes("in"), input) << c.name;
    EXPECT_EQ(file_exists("out"), c.output_made) << c.name;
  }
}

TEST(Run, UnknownStructuresStopTheRunBeforeTheOutputIsMade) {
  ScratchDir scratch;
  Book book;
  book.data(0xF1, 1).data(0xB0, 1);
  book.write(scratch.file("in"));
  RunResult result = run_trimbook({"-d", "in", "out"});
  EXPECT_EQ(result.status, 1);
  std::string tail = sjis(
      "構造が不明のインデックスがあります(ID=B0)\n"
      "書籍ファイルの再構成を中止しました\n");
  EXPECT_EQ(testing_support::last_bytes(result.stderr_text, tail.size()), tail);
  // The refusal comes before the output is opened, unlike the read failure in
  // ComponentBeyondTheEndOfTheInputAbandonsTheRun, which leaves a partial file behind.
  EXPECT_FALSE(file_exists("out"));
}

TEST(Run, ComponentBeyondTheEndOfTheInputAbandonsTheRun) {
  ScratchDir scratch;
  Book book;
  // fields() changes the component added last, so only 0xF2 is moved to block 50 of a four-block
  // file. 0xF1 stays sound and the run fails after the output has been started.
  book.data(0xF1, 1).data(0xF2, 2).fields(bookbuilder::StartingAt(50));
  book.write(scratch.file("in"));
  RunResult result = run_trimbook({"in", "out"});
  EXPECT_EQ(result.status, 1);
  std::string tail = sjis(
      "ファイルの読み込みに失敗しました\n"
      "書籍ファイルの再構成を中止しました\n");
  EXPECT_EQ(testing_support::last_bytes(result.stderr_text, tail.size()), tail);
  EXPECT_TRUE(file_exists("out")) << "what was written stays";
}

TEST(Run, DataComponentCutShortIsNotWrittenAsWhole) {
  ScratchDir scratch;
  std::vector<uint8_t> bytes = data_book().bytes();
  // The seven blocks make 14336 bytes; 13336 remain, so 0xF2's single block keeps only 1048 of its
  // 2048 bytes. A partial block has to count as a read failure and not as the end of the data.
  bytes.resize(bytes.size() - 1000);  // into the last block of 0xF2
  testing_support::write_bytes("in", bytes);
  RunResult result = run_trimbook({"in", "out"});
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.stderr_text.find(sjis("ファイルの読み込みに失敗しました")),
            std::string::npos);
}

TEST(Terminal, ProgressIsShownOnATerminalAndNeverLogged) {
  ScratchDir scratch;
  data_book().write(scratch.file("in"));
  RunResult result = testing_support::run_trimbook_on_terminal({"in", "out"});
  EXPECT_EQ(result.status, 0);
  // Four output blocks: F1 is written as blocks 2 and 3, F2 as block 4.
  std::string expected_tail = sjis(
      "\n処理中です(0%)"
      "\rID=F1, 種別=データ, 開始ブロック=2, ブロック数=2\n"
      "\r処理中です(50%)\r処理中です(75%)"
      "\rID=F2, 種別=データ, 開始ブロック=7, ブロック数=1\n"
      "\r処理中です(100%)"
      "\r終了しました    \n");
  ASSERT_GE(result.stderr_text.size(), expected_tail.size());
  EXPECT_EQ(
      testing_support::last_bytes(result.stderr_text, expected_tail.size()),
      expected_tail);
  std::string log = read_file("trimbook.log");
  EXPECT_EQ(log.find(sjis("処理中")), std::string::npos);
  // On a terminal the closing line stays out of the log as well, although the same run with
  // standard error captured in a file does log it, as kDataBookRun shows.
  EXPECT_EQ(log.find(sjis("終了しました")), std::string::npos);
}

TEST(RunLog, DateTextHasTwoDigitDays) {
  // Exactly enough room: 24 characters of date, the newline and the terminating null.
  char text[26];
  // 1999-01-05 00:07:03 UTC.
  time_t when = 915494823;
  setenv("TZ", "UTC", 1);
  // The C library may keep using the zone it read earlier, so each change of TZ is followed by
  // tzset() before the next time is formatted.
  tzset();
  trimbook::format_log_time(when, text);
  EXPECT_STREQ(text, "Tue Jan 05 00:07:03 1999\n");
  setenv("TZ", "Asia/Tokyo", 1);
  tzset();
  trimbook::format_log_time(when, text);
  EXPECT_STREQ(text, "Tue Jan 05 09:07:03 1999\n");
  // The environment belongs to the whole test process, so a known zone is set again for whatever
  // runs next.
  setenv("TZ", "UTC", 1);
  tzset();
}

TEST(RunLog, JapanTimeWhereNoTimeZoneIsConfigured) {
  // With TZ unset the C library takes its zone from this file, so the fallback to Japan time can
  // only be observed on a machine that lacks it.
  if (access("/etc/localtime", F_OK) == 0) {
    GTEST_SKIP() << "this machine has /etc/localtime";
  }
  char text[26];
  unsetenv("TZ");
  tzset();
  trimbook::format_log_time(915494823, text);
  // TZ is set again before the comparison, so a mismatch cannot leave the process without a zone.
  // The expected text is 00:07:03 UTC plus Japan's nine hours.
  setenv("TZ", "UTC", 1);
  tzset();
  EXPECT_STREQ(text, "Tue Jan 05 09:07:03 1999\n");
}

}  // namespace
