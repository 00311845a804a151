// A subbook's title comes from the catalog in JIS X 0208, not from the
// message table: book mode and trimbook-info give it to a UTF-8 terminal in
// UTF-8 and to the log, a pipe and any other terminal as the Shift_JIS bytes
// of before. The title holds kana, kanji and 表, whose Shift_JIS trail byte
// is 0x5C.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "bookbuilder/book_builder.h"
#include "bookbuilder/book_files.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using bookbuilder::At;
using bookbuilder::Book;
using bookbuilder::Bytes;
using bookbuilder::CatalogKind;
using testing_support::read_file;
using testing_support::run_program;
using testing_support::RunResult;
using testing_support::RunSetup;
using testing_support::ScratchDir;
using testing_support::Sink;
using testing_support::sjis;

const char kHeading[] = "\n副本 1/2: SUBA 「トリム表辞典」\n";
const char kSecondHeading[] = "\n副本 2/2: SUBB 「Ｓｅｃｏｎｄ」\n";

// in/: SUBA with the Japanese title, SUBB with a Latin one; each text file a
// text pointing into a graphic, which the default set removes.
void make_book() {
  fs::create_directories("in/SUBA/DATA");
  fs::create_directories("in/SUBB/DATA");
  bookbuilder::Catalog catalog{
      CatalogKind::kEpwing,
      1,
      {{sjis("トリム表辞典"), "SUBA", "", 0}, {"Second", "SUBB", "", 0}}};
  testing_support::write_bytes("in/CATALOGS", catalog.bytes());
  for (const char* path : {"in/SUBA/DATA/HONMON", "in/SUBB/DATA/HONMON"}) {
    Book book;
    book.text(0x00, Bytes()
                        .chars(20)
                        .structure(0x1F44, {0x0001}, At(0xD2, 0, 0x10))
                        .zero());
    book.data(0xD2, 2).data(0xF1, 1);
    testing_support::write_bytes(path, book.bytes());
  }
}

bool holds(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

struct Destination {
  const char* name;
  Sink sink;
  const char* locale;
};

// The same run on a UTF-8 terminal, a terminal of the C locale and a pipe
// under a UTF-8 locale.
constexpr Destination kUtf8Terminal = {"UTF-8 terminal", Sink::kTerminal,
                                       "C.UTF-8"};
constexpr Destination kCTerminal = {"C terminal", Sink::kTerminal, "C"};
constexpr Destination kPipe = {"pipe", Sink::kPipe, "C.UTF-8"};

struct BookRun {
  // Both with the staging directory's name masked, the log with its dates.
  RunResult result;
  std::string log;
};

// The staging directory's random part masked.
std::string without_staging_name(const std::string& text) {
  return std::regex_replace(text, std::regex("trimbook-[A-Za-z0-9]{6}"),
                            "trimbook-XXXXXX");
}

// In a directory of its own: the book, the run and its log.
BookRun run_book_mode(const Destination& destination) {
  ScratchDir scratch;
  make_book();
  RunSetup setup;
  setup.stdout_to = Sink::kNull;
  setup.stderr_to = destination.sink;
  setup.locale = destination.locale;
  BookRun run;
  run.result =
      run_program(testing_support::trimbook_exe(), {"in", "out"}, setup);
  run.result.stderr_text = without_staging_name(run.result.stderr_text);
  run.log = without_staging_name(
      testing_support::log_without_dates(read_file("trimbook.log")));
  return run;
}

TEST(SubbookTitle, BookModeGivesEachDestinationItsForm) {
  const BookRun utf8 = run_book_mode(kUtf8Terminal);
  const BookRun c = run_book_mode(kCTerminal);
  const BookRun piped = run_book_mode(kPipe);
  for (const BookRun* run : {&utf8, &c, &piped}) {
    ASSERT_EQ(run->result.status, 0) << run->result.stderr_text;
  }
  EXPECT_TRUE(holds(utf8.result.stderr_text, kHeading))
      << utf8.result.stderr_text;
  EXPECT_TRUE(holds(utf8.result.stderr_text, kSecondHeading));
  // The whole terminal text is the same in both forms, title included.
  EXPECT_EQ(sjis(utf8.result.stderr_text), c.result.stderr_text);
  EXPECT_TRUE(holds(c.result.stderr_text, sjis(kHeading)));
  // A pipe follows the locale as a terminal does: UTF-8 under a UTF-8
  // locale.
  EXPECT_TRUE(holds(piped.result.stderr_text, kHeading))
      << piped.result.stderr_text;
  EXPECT_TRUE(holds(piped.result.stderr_text, kSecondHeading));
  // The log is Shift_JIS whatever the locale and the destination.
  EXPECT_TRUE(holds(piped.log, sjis(kHeading))) << piped.log;
  EXPECT_TRUE(holds(piped.log, sjis(kSecondHeading)));
  EXPECT_EQ(utf8.log, c.log);
}

RunResult run_info(const Destination& destination) {
  RunSetup setup;
  setup.stdout_to = destination.sink;
  setup.stderr_to = Sink::kFile;
  setup.locale = destination.locale;
  return run_program(testing_support::trimbook_info_exe(), {"in"}, setup);
}

TEST(SubbookTitle, InfoGivesStandardOutputItsForm) {
  ScratchDir scratch;
  make_book();
  const RunResult utf8 = run_info(kUtf8Terminal);
  const RunResult c = run_info(kCTerminal);
  const RunResult piped = run_info(kPipe);
  for (const RunResult* run : {&utf8, &c, &piped}) {
    ASSERT_EQ(run->status, 0) << run->stdout_text << run->stderr_text;
    EXPECT_EQ(run->stderr_text, "");
  }
  EXPECT_TRUE(holds(utf8.stdout_text, kHeading)) << utf8.stdout_text;
  EXPECT_TRUE(holds(utf8.stdout_text, kSecondHeading));
  EXPECT_EQ(sjis(utf8.stdout_text), c.stdout_text);
  // The report is the program's own, not a message of the run: a pipe
  // under a UTF-8 locale gets UTF-8 too, a pipe under C Shift_JIS.
  EXPECT_EQ(piped.stdout_text, utf8.stdout_text);
  const RunResult piped_c = run_info({"pipe, C locale", Sink::kPipe, "C"});
  EXPECT_EQ(piped_c.stdout_text, c.stdout_text);
  EXPECT_TRUE(holds(piped_c.stdout_text, sjis(kHeading)))
      << piped_c.stdout_text;
}

}  // namespace
