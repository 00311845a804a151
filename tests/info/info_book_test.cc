// trimbook-info on a whole book directory: a section per subbook (an
// ebzip-compressed text file read as it is), sizes that are those of the
// text files book mode then writes, the whole book's sizes, and a problem
// or a missing file in one subbook ending the run with status 1.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "bookbuilder/book_builder.h"
#include "bookbuilder/book_files.h"
#include "bookbuilder/epwing_pack.h"
#include "bookbuilder/media_book.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using bookbuilder::Absolute;
using bookbuilder::At;
using bookbuilder::Book;
using bookbuilder::Bytes;
using bookbuilder::CatalogKind;
using testing_support::file_exists;
using testing_support::run_program;
using testing_support::run_trimbook;
using testing_support::RunResult;
using testing_support::RunSetup;
using testing_support::ScratchDir;
using testing_support::sjis;
using testing_support::write_bytes;

RunResult run_info(const std::vector<std::string>& arguments) {
  return run_program(testing_support::trimbook_info_exe(), arguments,
                     RunSetup());
}

// The first subbook: a text pointing into a font (kept by default) and a
// graphic (removed by default).
std::vector<uint8_t> first_subbook() {
  Book book;
  book.text(0x00,
            Bytes()
                .chars(100)
                .structure(0x1F44, {0x0001}, At(0xF1, 1, 0x10))
                .chars(80)
                .structure(0x1F44, {0x0001}, At(0xD2, 0, 0x20))
                .zero(4),
            2);
  book.data(0xD2, 3).data(0xF1, 2);
  return book.bytes();
}

// The second subbook has no font; with `damaged` its text points at block
// 30, past the end of the book.
std::vector<uint8_t> second_subbook(bool damaged) {
  Book book;
  Bytes text = Bytes().chars(2);
  if (damaged) {
    text.structure(0x1F42, {0x2422}, Absolute(30, 8));
  } else {
    text.structure(0x1F44, {0x0001}, At(0xD2, 0, 0x20));
  }
  book.text(0x00, text.chars(60).zero(), 3);
  book.data(0xD2, 2).data(0xD8, 1);
  return book.bytes();
}

// in/: CATALOGS naming SUBA and SUBB; SUBA/DATA/HONMON plain,
// SUBB/DATA/HONMON.ebz compressed at level 1 (second.plain: its bytes).
void make_book(bool damaged_second = false) {
  fs::create_directories("in/SUBA/DATA");
  fs::create_directories("in/SUBB/DATA");
  bookbuilder::Catalog catalog{
      CatalogKind::kEpwing,
      1,
      {{"First", "SUBA", "", 0}, {"Second", "SUBB", "", 0}}};
  write_bytes("in/CATALOGS", catalog.bytes());
  write_bytes("in/SUBA/DATA/HONMON", first_subbook());
  std::vector<uint8_t> second = second_subbook(damaged_second);
  write_bytes("second.plain", second);
  write_bytes("in/SUBB/DATA/HONMON.ebz", bookbuilder::ebzip(second, 1));
}

// The report of each subbook: from its heading to the next one.
std::vector<std::string> sections(const std::string& report) {
  std::vector<std::string> parts;
  const std::string heading = sjis("\n副本 ");
  size_t at = report.find(heading);
  while (at != std::string::npos) {
    size_t next = report.find(heading, at + 1);
    parts.push_back(report.substr(at, next - at));
    at = next;
  }
  return parts;
}

bool holds(const std::string& text, const std::string& utf8) {
  return text.find(sjis(utf8)) != std::string::npos;
}

class InfoBook : public testing::TestWithParam<std::string> {};

// Each list against book mode with the same list: every subbook's predicted
// size is its trimmed text file's size, the totals are the sums.
TEST_P(InfoBook, ReportsEverySubbookAndPredictsWhatBookModeWrites) {
  ScratchDir scratch;
  make_book();
  const std::string list = GetParam();
  std::vector<std::string> options;
  if (!list.empty()) options.push_back(list);

  std::vector<std::string> arguments = options;
  arguments.push_back("in");
  RunResult info = run_info(arguments);
  ASSERT_EQ(info.status, 0) << info.stderr_text;
  EXPECT_EQ(info.stderr_text, "");
  EXPECT_FALSE(file_exists("trimbook.log"));
  EXPECT_TRUE(holds(info.stdout_text, "ブック = in\n副本数 = 2\n"));
  std::vector<std::string> parts = sections(info.stdout_text);
  ASSERT_EQ(parts.size(), 2u) << info.stdout_text;
  EXPECT_TRUE(
      holds(parts[0], "\n副本 1/2: SUBA 「Ｆｉｒｓｔ」\n書籍ファイル = "))
      << parts[0];
  EXPECT_TRUE(holds(parts[1],
                    "\n副本 2/2: SUBB 「Ｓｅｃｏｎｄ」\n"
                    "本文ファイル in/SUBB/DATA/HONMON.ebz は ebzip "
                    "で圧縮されています"))
      << parts[1];
  EXPECT_TRUE(holds(parts[0], "本文の形式: 圧縮なし\n")) << parts[0];
  EXPECT_TRUE(holds(parts[1], "本文の形式: ebzip レベル 1 の圧縮形式"))
      << parts[1];
  for (const std::string& part : parts) {
    EXPECT_TRUE(holds(part, "問題はありません\n"));
  }

  arguments = options;
  arguments.insert(arguments.end(), {"in", "out"});
  RunResult trimmed = run_trimbook(arguments);
  ASSERT_EQ(trimmed.status, 0) << trimmed.stderr_text;
  const std::vector<std::string> outputs = {"out/SUBA/DATA/HONMON",
                                            "out/SUBB/DATA/HONMON"};
  const std::vector<std::string> inputs = {"in/SUBA/DATA/HONMON",
                                           "second.plain"};
  uintmax_t before = 0;
  uintmax_t after = 0;
  for (size_t i = 0; i < outputs.size(); ++i) {
    const uintmax_t input_bytes = fs::file_size(inputs[i]);
    const uintmax_t bytes = fs::file_size(outputs[i]);
    before += input_bytes;
    after += bytes;
    EXPECT_TRUE(holds(
        parts[i], "書籍の大きさ: " + std::to_string(input_bytes) + " バイト"))
        << parts[i];
    const std::string line = (list.empty() ? std::string("既定") : list + " ") +
                             "の削除後: " + std::to_string(bytes) + " バイト(" +
                             std::to_string(bytes / 2048) + " ブロック)\n";
    EXPECT_TRUE(holds(parts[i], line)) << outputs[i] << ": " << line;
  }
  const std::string total = "\nブック全体の大きさ: " + std::to_string(before) +
                            " バイト、" + list +
                            " の削除後: " + std::to_string(after) + " バイト\n";
  EXPECT_EQ(holds(info.stdout_text, total), !list.empty()) << total;
}

// Named by the list, letters and digits only, for the test names.
std::string list_name(const testing::TestParamInfo<std::string>& info) {
  std::string name = info.param.empty() ? "Default" : "";
  for (char c : info.param) name += std::isalnum(c) ? c : '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Lists, InfoBook,
                         testing::Values("", "-d", "-dF1", "-dD2,D8"),
                         list_name);

// The figure after `prefix` (UTF-8) in a report, or -1.
double figure_after(const std::string& report, const std::string& prefix) {
  const size_t at = report.find(sjis(prefix));
  if (at == std::string::npos) return -1;
  return std::stod(report.substr(at + sjis(prefix).size()));
}

// Bytes of every file under a directory.
uintmax_t tree_bytes(const std::string& path) {
  uintmax_t bytes = 0;
  for (const auto& entry : fs::recursive_directory_iterator(path)) {
    if (entry.is_regular_file()) bytes += entry.file_size();
  }
  return bytes;
}

// The estimates of trimbook-info -l against what trimbook -l then writes:
// each text file's, the new book's and the whole book's total, all marked
// as estimates and within 5 %, with -d, -S and -F together; and the
// compressed text file given alone, which single-file mode reads as book
// mode does.
TEST(InfoBookEbzip, EstimatesTheCompressedTrimAndReadsACompressedFileAlone) {
  ScratchDir scratch;
  make_book();
  struct Case {
    std::vector<std::string> options;
    std::vector<std::string> outputs;  // the text files written
    std::string label;                 // of the book's lines
  } cases[] = {
      {{"-l3"},
       {"out/SUBA/DATA/HONMON.ebz", "out/SUBB/DATA/HONMON.ebz"},
       "-l3"},
      {{"-dD8", "-l0"},
       {"out/SUBA/DATA/HONMON.ebz", "out/SUBB/DATA/HONMON.ebz"},
       "-dD8 -l0"},
      {{"-SSUBB", "-F16", "-l5"},
       {"out/SUBB/DATA/HONMON.ebz"},
       "-SSUBB -F16 -l5"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments = c.options;
    arguments.push_back("in");
    RunResult info = run_info(arguments);
    ASSERT_EQ(info.status, 0) << info.stderr_text;
    arguments.insert(arguments.begin(), "-j2");
    arguments.push_back("out");
    RunResult trimmed = run_trimbook(arguments);
    ASSERT_EQ(trimmed.status, 0) << trimmed.stderr_text;
    std::vector<std::string> parts = sections(info.stdout_text);
    ASSERT_EQ(parts.size(), 2u) << info.stdout_text;
    const std::string level = c.options.back().substr(2);
    uintmax_t written = 0;
    for (const std::string& output : c.outputs) {
      const size_t subbook = output.find("SUBB") != std::string::npos ? 1 : 0;
      const double estimate = figure_after(
          parts[subbook], "ebzip レベル " + level + " で圧縮した後: 約 ");
      const double bytes = static_cast<double>(fs::file_size(output));
      written += fs::file_size(output);
      EXPECT_NEAR(estimate, bytes, 0.05 * bytes) << c.label << " " << output;
    }
    const double book =
        figure_after(info.stdout_text, c.label + " で作るブック: 約 ");
    const double book_bytes = static_cast<double>(tree_bytes("out"));
    EXPECT_NEAR(book, book_bytes, 0.05 * book_bytes)
        << c.label << info.stdout_text;
    EXPECT_TRUE(holds(info.stdout_text,
                      c.label + " で作るブック: 約 " +
                          std::to_string(static_cast<uint64_t>(book)) +
                          " バイト(推定)\n"));
    // The whole book's total of text files: the same figures.
    const double total = figure_after(info.stdout_text,
                                      " バイト、" + c.label + " の削除後: 約 ");
    EXPECT_NEAR(total, static_cast<double>(written),
                0.05 * static_cast<double>(written))
        << c.label << info.stdout_text;
    EXPECT_TRUE(holds(info.stdout_text,
                      c.label + " の削除後: 約 " +
                          std::to_string(static_cast<uint64_t>(total)) +
                          " バイト(推定)\n"));
    fs::remove_all("out");
  }

  RunResult alone = run_trimbook({"in/SUBB/DATA/HONMON.ebz", "second.out"});
  ASSERT_EQ(alone.status, 0) << alone.stderr_text;
  RunResult plain = run_trimbook({"second.plain", "second.expected"});
  ASSERT_EQ(plain.status, 0) << plain.stderr_text;
  EXPECT_EQ(testing_support::read_bytes("second.out"),
            testing_support::read_bytes("second.expected"));
  RunResult info_alone = run_info({"in/SUBB/DATA/HONMON.ebz"});
  EXPECT_EQ(info_alone.status, 0) << info_alone.stdout_text;
  EXPECT_TRUE(
      holds(info_alone.stdout_text, "本文の形式: ebzip レベル 1 の圧縮形式"));
  EXPECT_TRUE(holds(info_alone.stdout_text, "問題はありません\n"));

  // The header's checksum of the whole text no longer matches: the check
  // reads every slice and fails, as trimbook's read does.
  std::vector<uint8_t> packed =
      testing_support::read_bytes("in/SUBB/DATA/HONMON.ebz");
  packed[15] ^= 0x40;
  write_bytes("in/SUBB/DATA/HONMON.ebz", packed);
  RunResult damaged = run_info({"in/SUBB/DATA/HONMON.ebz"});
  EXPECT_EQ(damaged.status, 1);
  EXPECT_TRUE(holds(damaged.stderr_text, "ファイルの読み込みに失敗しました"))
      << damaged.stderr_text;
  RunResult refused = run_trimbook({"in", "out2"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_FALSE(fs::exists("out2"));
}

// F1 is in the first subbook only, D8 in the second only, 73 in neither:
// only 73 is warned about, once, for the whole book.
// Each text file's form: plain, or EPWING compressed (hint 0x11, 0x12)
// with the bytes the file takes; the sizes and the check are those of the
// decoded file.
TEST(InfoBookForms, EachTextFileShowsItsFormAndIsCheckedDecoded) {
  ScratchDir scratch;
  fs::create_directories("in/SUBA/DATA");
  fs::create_directories("in/SUBB/DATA");
  fs::create_directories("in/SUBC/DATA");
  bookbuilder::Catalog catalog{CatalogKind::kEpwing,
                               2,
                               {{"A", "SUBA", "HONMON", 0x00},
                                {"B", "SUBB", "HONMON2", 0x11},
                                {"C", "SUBC", "HONMON2", 0x12}}};
  write_bytes("in/CATALOGS", catalog.bytes());
  const std::vector<uint8_t> plain = first_subbook();
  write_bytes("in/SUBA/DATA/HONMON", plain);
  const std::vector<uint8_t> v5 =
      bookbuilder::epwing_pack(plain, bookbuilder::PackVersion::kEpwing);
  const std::vector<uint8_t> v6 =
      bookbuilder::epwing_pack(plain, bookbuilder::PackVersion::kEpwing6);
  write_bytes("in/SUBB/DATA/HONMON2", v5);
  write_bytes("in/SUBC/DATA/HONMON2", v6);
  RunResult info = run_info({"in"});
  EXPECT_EQ(info.status, 0) << info.stderr_text;
  std::vector<std::string> parts = sections(info.stdout_text);
  ASSERT_EQ(parts.size(), 3u) << info.stdout_text;
  const std::string forms[] = {"本文の形式: 圧縮なし\n",
                               "本文の形式: EPWING の圧縮形式(ファイルは " +
                                   std::to_string(v5.size()) + " バイト)\n",
                               "本文の形式: EPWING V6 の圧縮形式(ファイルは " +
                                   std::to_string(v6.size()) + " バイト)\n"};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_TRUE(holds(parts[i], forms[i])) << parts[i];
    EXPECT_TRUE(holds(
        parts[i], "書籍の大きさ: " + std::to_string(plain.size()) + " バイト"))
        << parts[i];
    EXPECT_TRUE(holds(parts[i], "問題はありません\n")) << parts[i];
  }
}

// "-e" and "-e6" as trimbook has them: a single file in the publishers'
// EPWING compression is reported as the plain file it was made from, but
// for its form line. Without the option, or with the other version's, the
// file is not read as that book; in book mode the catalog tells each file's
// form and the option is refused with the usage text.
TEST(InfoBookForms, EpwingOptionsReadASingleFileAsItsPlainForm) {
  ScratchDir scratch;
  const std::vector<uint8_t> plain = first_subbook();
  const struct {
    const char* option;
    const char* other;
    bookbuilder::PackVersion version;
    const char* form;  // the form line, before the file's bytes
  } kForms[] = {
      {"-e", "-e6", bookbuilder::PackVersion::kEpwing,
       "本文の形式: EPWING の圧縮形式(ファイルは "},
      {"-E", "-E6", bookbuilder::PackVersion::kEpwing,
       "本文の形式: EPWING の圧縮形式(ファイルは "},
      {"-e6", "-e", bookbuilder::PackVersion::kEpwing6,
       "本文の形式: EPWING V6 の圧縮形式(ファイルは "},
  };
  const std::vector<std::vector<std::string>> option_sets = {
      {}, {"-dD2,73", "-l3"}};
  for (const auto& form : kForms) {
    for (const auto& options : option_sets) {
      const std::string name =
          std::string(form.option) + " " + std::to_string(options.size());
      write_bytes("HONMON2", plain);
      std::vector<std::string> arguments = options;
      arguments.push_back("HONMON2");
      RunResult plain_report = run_info(arguments);
      ASSERT_EQ(plain_report.status, 0) << name << plain_report.stderr_text;

      const std::vector<uint8_t> packed =
          bookbuilder::epwing_pack(plain, form.version);
      ASSERT_FALSE(packed.empty());
      write_bytes("HONMON2", packed);
      arguments.insert(arguments.begin(), form.option);
      RunResult packed_report = run_info(arguments);
      EXPECT_EQ(packed_report.status, 0) << name << packed_report.stderr_text;
      EXPECT_EQ(packed_report.stderr_text, "") << name;
      std::string expected = plain_report.stdout_text;
      const std::string plain_form = sjis("本文の形式: 圧縮なし\n");
      const size_t at = expected.find(plain_form);
      ASSERT_NE(at, std::string::npos) << name;
      expected.replace(at, plain_form.size(),
                       sjis(std::string(form.form) +
                            std::to_string(packed.size()) + " バイト)\n"));
      EXPECT_EQ(packed_report.stdout_text, expected) << name;

      // Read in another form, the file is no book of this size.
      const std::string size_line =
          "書籍の大きさ: " + std::to_string(plain.size()) + " バイト";
      arguments.erase(arguments.begin());
      RunResult as_plain = run_info(arguments);
      EXPECT_FALSE(holds(as_plain.stdout_text, size_line)) << name;
      arguments.insert(arguments.begin(), form.other);
      RunResult as_other = run_info(arguments);
      EXPECT_EQ(as_other.status, 1) << name;
      EXPECT_FALSE(holds(as_other.stdout_text, size_line)) << name;
    }
  }

  make_book();
  for (const char* option : {"-e", "-e6"}) {
    RunResult refused = run_info({option, "in"});
    EXPECT_EQ(refused.status, 1) << option;
    EXPECT_EQ(refused.stdout_text, "") << option;
    EXPECT_TRUE(holds(refused.stderr_text,
                      "trimbook-info: -e と -e6 は書籍ファイルひとつのための"
                      "オプションです。"))
        << refused.stderr_text;
    EXPECT_TRUE(holds(refused.stderr_text, "使用法: trimbook-info "));
    // trimbook refuses the same book the same way.
    RunResult trimbook_refused = run_trimbook({option, "in", "out"});
    EXPECT_EQ(trimbook_refused.status, 1) << option;
    EXPECT_TRUE(
        holds(trimbook_refused.stderr_text, testing_support::trimbook_usage()));
    EXPECT_FALSE(fs::exists("out"));
  }
  // A directory that is no book is told as it is without the option.
  fs::create_directory("empty");
  RunResult not_a_book = run_info({"-e", "empty"});
  EXPECT_EQ(not_a_book.status, 1);
  EXPECT_TRUE(holds(not_a_book.stderr_text,
                    "empty はブックのディレクトリではありません"))
      << not_a_book.stderr_text;
}

TEST(InfoBookList, WarnsOnceAboutAnItemNoSubbookHas) {
  ScratchDir scratch;
  make_book();
  RunResult info = run_info({"-dF1,73,D8", "in"});
  ASSERT_EQ(info.status, 0) << info.stderr_text;
  std::vector<std::string> parts = sections(info.stdout_text);
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_TRUE(holds(parts[0], "で取り除かれる構成要素: F1\n"));
  EXPECT_TRUE(holds(parts[1], "で取り除かれる構成要素: D8\n"));
  EXPECT_FALSE(holds(info.stdout_text, "はこの書籍の構成要素を取り除きません"));
  const std::string warning =
      "警告: -d の項目 73 はこのブックのどの副本の構成要素も取り除きません\n";
  EXPECT_TRUE(testing_support::ends_with(info.stdout_text, sjis(warning)))
      << info.stdout_text;
  EXPECT_FALSE(holds(info.stdout_text, "項目 F1"));
  EXPECT_FALSE(holds(info.stdout_text, "項目 D8"));
}

TEST(InfoBookProblems, DamagedSecondSubbookEndsWithStatusOneAndItsLocation) {
  ScratchDir scratch;
  make_book(/*damaged_second=*/true);
  RunResult info = run_info({"in"});
  EXPECT_EQ(info.status, 1);
  std::vector<std::string> parts = sections(info.stdout_text);
  ASSERT_EQ(parts.size(), 2u) << info.stdout_text;
  EXPECT_TRUE(holds(parts[0], "問題はありません\n"));
  EXPECT_TRUE(holds(parts[1],
                    "問題が 1 件あります\n"
                    "ID=00, ブロック=2, 位置=10: 本文中の書籍内位置(ブロック "
                    "30)がどの構成要素にもありません\n"))
      << parts[1];
}

TEST(InfoBookProblems, MissingTextFileIsReportedByItsSubbook) {
  ScratchDir scratch;
  make_book();
  fs::remove("in/SUBB/DATA/HONMON.ebz");
  RunResult info = run_info({"in"});
  EXPECT_EQ(info.status, 1);
  EXPECT_EQ(info.stderr_text,
            sjis("副本 SUBB の本文ファイル HONMON がありません\n"));
  // The subbook before it is still reported, and sound; the missing one
  // has its heading only.
  std::vector<std::string> parts = sections(info.stdout_text);
  ASSERT_EQ(parts.size(), 2u) << info.stdout_text;
  EXPECT_TRUE(holds(parts[0], "副本 1/2: SUBA"));
  EXPECT_TRUE(holds(parts[0], "問題はありません\n"));
  EXPECT_EQ(parts[1], sjis("\n副本 2/2: SUBB 「Ｓｅｃｏｎｄ」\n"));
  EXPECT_FALSE(file_exists("trimbook.log"));
}

// Subbooks that cannot be read between and after readable ones: each is
// named, every readable one is still reported, and with a list no sizes of
// the whole book are given. trimbook refuses the same book as a whole with
// the first subbook's message, before it writes anything.
TEST(InfoBookProblems, EverySubbookIsReportedPastOnesThatCannotBeRead) {
  ScratchDir scratch;
  fs::create_directories("in/SUBA/DATA");
  fs::create_directories("in/SUBB/DATA");
  fs::create_directories("in/SUBC/DATA");
  fs::create_directories("in/SUBD/DATA");
  bookbuilder::Catalog catalog{CatalogKind::kEpwing,
                               2,
                               {{"A", "SUBA", "HONMON", 0x00},
                                {"B", "SUBB", "HONMON", 0x00},
                                {"C", "SUBC", "HONMON", 0x11},
                                {"D", "SUBD", "HONMON", 0x00},
                                {"E", "SUBE", "HONMON", 0x00}}};
  write_bytes("in/CATALOGS", catalog.bytes());
  write_bytes("in/SUBA/DATA/HONMON", first_subbook());
  write_bytes("in/SUBC/DATA/HONMON", first_subbook());
  write_bytes("in/SUBD/DATA/HONMON", second_subbook(false));
  const std::string messages = sjis(
      "副本 SUBB の本文ファイル HONMON がありません\n"
      // The catalog says EPWING of a plain file.
      "in/SUBC/DATA/HONMON は EPWING の圧縮形式のファイルとして読めません\n"
      "    EPWING の圧縮形式のヘッダーか頻度表が壊れているか、別の形式の"
      "ファイルです\n"
      "    圧縮なしの書籍ファイルとしては読めます。目録の圧縮の指定がこの"
      "ファイルと合っていません\n"
      "副本 SUBE のディレクトリがありません\n");
  for (const char* list : {"", "-dD2"}) {
    std::vector<std::string> arguments = {"in"};
    if (*list != '\0') arguments.insert(arguments.begin(), list);
    RunResult info = run_info(arguments);
    EXPECT_EQ(info.status, 1) << list;
    EXPECT_EQ(info.stderr_text, messages) << list;
    EXPECT_TRUE(holds(info.stdout_text, "副本数 = 5\n"));
    std::vector<std::string> parts = sections(info.stdout_text);
    ASSERT_EQ(parts.size(), 5u) << info.stdout_text;
    for (size_t i : {0u, 3u}) {
      EXPECT_TRUE(holds(parts[i], "問題はありません\n")) << parts[i];
    }
    EXPECT_EQ(parts[1], sjis("\n副本 2/5: SUBB 「Ｂ」\n"));
    // SUBC's catalog says EPWING compression, but its file is plain.
    // Its heading and the form line come first; the files that hold its
    // data follow.
    EXPECT_EQ(
        parts[2].rfind(
            sjis("\n副本 3/5: SUBC 「Ｃ」\n"
                 "本文ファイル in/SUBC/DATA/HONMON は EPWING "
                 "の圧縮形式で圧縮されています。展開しながら読み込みます\n"),
            0),
        0u)
        << parts[2];
    const std::string last = sjis("\n副本 5/5: SUBE 「Ｅ」\n");
    if (*list == '\0') {
      EXPECT_EQ(parts[4], last);
    } else {
      EXPECT_EQ(parts[4], last + sjis("\n読めない副本があるため、trimbook "
                                      "はこのブックを再構成しません\n"));
      EXPECT_FALSE(holds(info.stdout_text, "ブック全体の大きさ"));
    }
  }

  RunResult trimmed = run_trimbook({"in", "out"});
  EXPECT_EQ(trimmed.status, 1);
  EXPECT_EQ(trimmed.stderr_text,
            sjis("入力ブック = in\n出力ブック = out\n"
                 "副本 SUBB の本文ファイル HONMON がありません\n"
                 "新しいブックは作成しませんでした\n"));
  EXPECT_FALSE(file_exists("out"));
}

// A catalog that names one directory twice, in another case or through a
// link: trimbook-info counts no text twice and calls the book one that
// trimbook refuses, and trimbook refuses it before it writes anything, both
// with the same message.
TEST(InfoBookProblems, ACatalogNamingOneDirectoryTwiceIsRefusedByBothTools) {
  struct Spelling {
    const char* second;  // the second subbook's directory in the catalog
    bool link;           // in/<second> is a link to in/SUBA
    const char* message;
  };
  const Spelling spellings[] = {
      {"suba", false,
       "カタログの副本 SUBA と副本 suba が同じディレクトリ in/SUBA "
       "を指しています\n"},
      {"SUBC", true,
       "カタログの副本 SUBA と副本 SUBC が同じディレクトリ in/SUBC "
       "を指しています\n"},
  };
  for (const Spelling& spelling : spellings) {
    ScratchDir scratch;
    fs::create_directories("in/SUBA/DATA");
    if (spelling.link) fs::create_directory_symlink("SUBA", "in/SUBC");
    bookbuilder::Catalog catalog{
        CatalogKind::kEpwing,
        1,
        {{"First", "SUBA", "", 0}, {"Second", spelling.second, "", 0}}};
    write_bytes("in/CATALOGS", catalog.bytes());
    write_bytes("in/SUBA/DATA/HONMON", first_subbook());

    RunResult info = run_info({"-dD2", "in"});
    EXPECT_EQ(info.status, 1) << spelling.second;
    EXPECT_EQ(info.stderr_text, sjis(spelling.message));
    std::vector<std::string> parts = sections(info.stdout_text);
    ASSERT_EQ(parts.size(), 2u) << info.stdout_text;
    EXPECT_TRUE(holds(parts[0], "問題はありません\n"));
    EXPECT_TRUE(holds(parts[1], "読めない副本があるため"));
    EXPECT_FALSE(holds(info.stdout_text, "ブック全体の大きさ"));

    RunResult trimmed = run_trimbook({"in", "out"});
    EXPECT_EQ(trimmed.status, 1);
    EXPECT_EQ(trimmed.stderr_text,
              sjis("入力ブック = in\n出力ブック = out\n") +
                  sjis(spelling.message) +
                  sjis("新しいブックは作成しませんでした\n"));
    EXPECT_FALSE(file_exists("out"));
  }
}

// The media book: each subbook lists the files that hold its data and
// which a trim leaves out; the positions into the graphic and sound files
// are checked against those files (and are sound); the book's sizes count
// the media files, and match what book mode writes.
TEST(InfoBookMedia, ListsTheDataFilesAndPredictsWhatBookModeWrites) {
  ScratchDir scratch;
  bookbuilder::write_media_book("in");
  for (const std::string list : {"-dD8", "-dD2", "-d"}) {
    SCOPED_TRACE(list);
    RunResult info = run_info({list, "in"});
    ASSERT_EQ(info.status, 0) << info.stdout_text << info.stderr_text;
    std::vector<std::string> parts = sections(info.stdout_text);
    ASSERT_EQ(parts.size(), 2u) << info.stdout_text;
    for (const std::string& part : parts) {
      EXPECT_TRUE(holds(part, "問題はありません\n")) << part;
      EXPECT_TRUE(holds(part,
                        "  カラー画像 in/MEDIA/DATA/HONMONG  92160 バイト\n"
                        "    既定の削除では新しいブックに入りません\n"))
          << part;
    }
    EXPECT_TRUE(holds(parts[0], "  本文       in/MEDIA/DATA/HONMON2  "));
    EXPECT_TRUE(holds(parts[1], "  本文       in/MEDIA/DATA/HONMON3.org  "));
    EXPECT_EQ(holds(parts[0],
                    "  音声       in/MEDIA/DATA/HONMONS  92160 "
                    "バイト\n    既定の削除では新しいブックに入りま"
                    "せん\n    " +
                        list + " の削除では新しいブックに入りません"),
              list == "-dD8")
        << parts[0];

    ASSERT_EQ(run_trimbook({list, "in", "out"}).status, 0);
    uintmax_t before = 0;
    uintmax_t after = 0;
    for (const char* name : {"HONMON2", "HONMON3.org", "HONMONG", "HONMONS"}) {
      before += fs::file_size(std::string("in/MEDIA/DATA/") + name);
    }
    for (const fs::directory_entry& entry :
         fs::directory_iterator("out/MEDIA/DATA")) {
      after += entry.file_size();
    }
    EXPECT_TRUE(holds(info.stdout_text,
                      "\nブック全体の大きさ: " + std::to_string(before) +
                          " バイト、" + list +
                          " の削除後: " + std::to_string(after) + " バイト\n"))
        << info.stdout_text;
    fs::remove_all("out");
  }
}

// A sound file cut short: a sound past its end (its start and its end
// position) and the 0xD8 row that names its header block are reported
// against that file, not against the text file's components.
TEST(InfoBookMedia, PositionsPastTheEndOfTheSoundFileAreProblems) {
  ScratchDir scratch;
  bookbuilder::write_media_book("in");
  fs::resize_file("in/MEDIA/DATA/HONMONS", 11 * 2048);
  RunResult info = run_info({"in"});
  EXPECT_EQ(info.status, 1);
  std::vector<std::string> parts = sections(info.stdout_text);
  ASSERT_EQ(parts.size(), 2u) << info.stdout_text;
  EXPECT_TRUE(holds(parts[0], "問題が 3 件あります\n")) << parts[0];
  EXPECT_TRUE(holds(parts[0], "構成要素のブロック(1 ブロック)がファイルの外"))
      << parts[0];
  EXPECT_TRUE(holds(parts[0],
                    "カラー画像・音声の位置(ブロック 42)が画像・音声"
                    "のファイルの外にあります\n"))
      << parts[0];
  EXPECT_TRUE(holds(parts[1], "問題はありません\n")) << parts[1];
}

// A text file named on its own is checked with the media files of the
// catalog around it; a copy outside the book, with no catalog to go by,
// shows its sound and graphic positions as positions of the file.
TEST(InfoBookMedia, TextFileInsideItsBookIsCheckedWithItsMediaFiles) {
  ScratchDir scratch;
  bookbuilder::write_media_book("in");
  RunResult inside = run_info({"in/MEDIA/DATA/HONMON2"});
  EXPECT_EQ(inside.status, 0) << inside.stdout_text;
  EXPECT_TRUE(holds(inside.stdout_text, "問題はありません\n"));
  fs::copy_file("in/MEDIA/DATA/HONMON2", "HONMON2");
  RunResult alone = run_info({"HONMON2"});
  EXPECT_EQ(alone.status, 1);
  EXPECT_TRUE(holds(alone.stdout_text, "がどの構成要素にもありません\n"))
      << alone.stdout_text;
}

}  // namespace
