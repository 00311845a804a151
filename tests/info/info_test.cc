// trimbook-info as a user runs it: its usage, the component list with what
// a "-d" list takes out, the size it predicts (against the size trimbook
// then writes), the check's status, and the forms of its output.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>

#include "bookbuilder/epwing_pack.h"
#include "test_support.h"

namespace {

using bookbuilder::Absolute;
using bookbuilder::At;
using bookbuilder::Book;
using bookbuilder::Bytes;
using bookbuilder::IndexPage;
using bookbuilder::Item;
using bookbuilder::MultiSearchGroup;
using testing_support::file_exists;
using testing_support::run_program;
using testing_support::run_trimbook;
using testing_support::RunResult;
using testing_support::RunSetup;
using testing_support::ScratchDir;
using testing_support::Sink;
using testing_support::sjis;

// Runs trimbook-info with the given arguments and returns its status and both output texts. The
// defaults, a file as standard output and the C locale, are the case in which the tests expect
// Shift_JIS; passing a terminal together with C.UTF-8 is the case in which they expect UTF-8.
RunResult run_info(const std::vector<std::string>& arguments,
                   Sink out = Sink::kFile, const std::string& locale = "C") {
  RunSetup setup;
  setup.stdout_to = out;
  setup.locale = locale;
  return run_program(testing_support::trimbook_info_exe(), arguments, setup);
}

const std::string kUsage =
    "使用法: trimbook-info [-d<削除IDリスト>] [-l<0-5>] [-F<高さ>,...] "
    "[-e|-e6]\n"
    "          [-G<図版>,...] <書籍ファイル>\n"
    "        trimbook-info [-d<削除IDリスト>] [-l<0-5>] [-S<副本>,...]\n"
    "          [-F<高さ>,...] [-G<図版>,...] <ブックのディレクトリ>\n"
    "        trimbook-info --help | --version\n\n"
    "書籍ファイル(ブックのディレクトリでは各副本の書籍ファイル)の構成要素を"
    "一覧し、削除後の大きさを示し、書籍を検査する\n\n"
    "オプション:\n"
    "    -d: 指定IDの構成要素を取り除いたときの大きさを示す\n"
    "    -S: 指定した副本だけを残したときの大きさを示す(ブックのディレクトリ)\n"
    "    -F: 指定した高さ(16,24,30,48)の外字だけを残したときの大きさを示す\n"
    "    -G: 行中に描かれる図版(i)と指定の大きさ(バイト数、または "
    "幅x高さ)以下の図版だけを残したときの大きさを示す(例 -Gi,4096)\n"
    "    -l<0-5>: ebzip のレベル 0-5 で圧縮したときの大きさを推定する\n"
    "    -e, -e6: 書籍ファイルは EPWING (-e6 は EPWING V6) の圧縮形式で"
    "圧縮されている(書籍ファイルひとつのとき)\n"
    "    --compare [-d<削除IDリスト>] [-e|-e6] <旧書籍> <新書籍>: "
    "軽量化の前と後の書籍を見出し語ごとに比べる\n"
    "    --help: この説明を表示する\n"
    "    --version: 版を表示する\n";

// A book of every kind: texts (two entries sharing a start block), an
// index, graphics, sound, a font, and a multi-search table naming the text.
Book small_book() {
  // The report test depends on this exact layout. Block 1 precedes the components, which then
  // follow in the order added: 00 at block 2, 01 at 3, 91 at 4, D2 at 5-7, D8 at 8-9, F1 at 10 and
  // FF at 11. Adding, resizing or reordering a component shifts the start blocks and sizes
  // expected there.
  Book book;
  book.text(0x00, Bytes()
                      .chars(3)
                      .structure(0x1F42, {0x2422}, At(0x01, 0, 0))
                      .words({0x1F4D, 0, 0, 0, 0, 0, 0})
                      .position(At(0xD2, 0, 0))
                      .word(0x1F6D)
                      .zero());
  book.text(0x01, Bytes().chars(4).zero());
  // 07 takes the start block of 01 and adds no block of its own, so the listed block counts sum to
  // 11 with 07 counted, while the ten blocks after block 1 are occupied only once.
  book.alias(0x07, 0x01);
  IndexPage page = IndexPage::Leaf();
  page.entry(
      Bytes().key("a").reference(At(0x00, 0, 0)).reference(At(0x01, 0, 0)));
  book.index(0x91, {page});
  book.data(0xD2, 3).data(0xD8, 2).data(0xF1, 1);
  MultiSearchGroup group;
  group.items = {Item(0x00)};
  book.multi_search({group});
  return book;
}

TEST(InfoCommandLine, HelpOnStandardOutputRefusalsSayWhyOnStandardError) {
  ScratchDir scratch;
  small_book().write("book");
  RunResult help = run_info({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.stdout_text, sjis(kUsage));
  EXPECT_EQ(help.stderr_text, "");
  RunResult on_terminal = run_info({"--help"}, Sink::kTerminal, "C.UTF-8");
  EXPECT_EQ(on_terminal.stdout_text, kUsage);
  RunResult version = run_info({"--version", "book"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.stdout_text,
            sjis("trimbook-info 書籍の内容と軽量化後の大きさ Ver.") +
                TRIMBOOK_VERSION + " (1999/01/12)\n");
  EXPECT_EQ(version.stderr_text, "");
  ASSERT_EQ(mkdir("dir", 0755), 0);
  testing_support::write_bytes("dir/CATALOGS", {});
  const std::string id_item =
      "-d の項目が ID(16進数2桁、例 D2)でも範囲(例 D0-D2)でもありません: ";
  const std::string form = "EPWING の圧縮形式は -e か -e6 で指定します: ";
  const struct {
    std::vector<std::string> arguments;
    std::string first_line;  // after "trimbook-info: "
  } refused[] = {
      {{}, "書籍ファイル(またはブックのディレクトリ)の指定が足りません"},
      {{"book", "more"}, "余分な引数です: more"},
      {{"book", "-dF5"}, "余分な引数です: -dF5"},
      {{"-x", "book"}, "不明なオプションです: -x"},
      {{"-", "book"}, "不明なオプションです: -"},
      {{"-j2", "book"}, "不明なオプションです: -j2"},
      {{"-d0", "book"}, id_item + "0"},
      {{"-d0a;0b", "book"}, id_item + "0a;0b"},
      {{"-l9", "book"}, "-l の圧縮レベルは 0 から 5 の数字1つです: -l9"},
      {{"-F20", "book"},
       "-F の高さは 16, 24, 30, 48 のどれかで、複数はコンマで区切ります: -F20"},
      {{"-e5", "book"}, form + "-e5"},
      {{"-e66", "book"}, form + "-e66"},
      {{"-e-6", "book"}, form + "-e-6"},
      {{"-e6", "dir"},
       "-e と -e6 は書籍ファイルひとつのためのオプションです。ブックの"
       "ディレクトリでは目録が各本文ファイルの圧縮形式を示します: -e6"},
  };
  for (const auto& c : refused) {
    RunResult result = run_info(c.arguments);
    const std::string where =
        c.arguments.empty() ? "(none)" : c.arguments.front();
    EXPECT_EQ(result.status, 1) << where;
    EXPECT_EQ(result.stdout_text, "") << where;
    EXPECT_EQ(result.stderr_text,
              sjis("trimbook-info: " + c.first_line + "\n" + kUsage))
        << where;
  }
  EXPECT_FALSE(file_exists("trimbook.log"));
}

TEST(InfoReport, ListsComponentsAndWhatTheListTakesOut) {
  ScratchDir scratch;
  Book book = small_book();
  book.write("book");
  // The list mixes an item that matches (D2) with one ID and one range that match nothing, so both
  // forms of the warning appear while the status stays 0.
  RunResult result = run_info({"-dD2,73,F5-F6", "book"});
  EXPECT_EQ(result.status, 0) << result.stderr_text;
  EXPECT_EQ(result.stderr_text, "");
  // The sizes follow from the 11 blocks of 2048 bytes, 22528 in all. By default D2, D8 and FF go,
  // 3+2+1 blocks, leaving 5 or 10240 bytes; the -d list takes only the 3 blocks of D2, leaving 8
  // or 16384 bytes.
  const std::string want =
      "書籍ファイル = book\n\n"
      "ID 開始ブロック ブロック数   バイト数 既定 指定\n"
      "00            2          1       2048 残す 残す 本文\n"
      "01            3          1       2048 残す 残す メニュー\n"
      "07            3          1       2048 残す 残す 見出し\n"
      "91            4          1       2048 残す 残す 前方一致索引\n"
      "D2            5          3       6144 削除 削除 カラー図版\n"
      "D8            8          2       4096 削除 残す 音声\n"
      "F1           10          1       2048 残す 残す 外字(全角16ドット)\n"
      "FF           11          1       2048 削除 残す 複合検索\n"
      "   00          2          1       2048 削除 残す 本文\n"
      "\n"
      "書籍の大きさ: 22528 バイト(11 ブロック)\n"
      "本文の形式: 圧縮なし\n"
      "既定の削除後: 10240 バイト(5 ブロック)\n"
      "-dD2,73,F5-F6 の削除後: 16384 バイト(8 ブロック)\n"
      "-dD2,73,F5-F6 で取り除かれる構成要素: D2\n"
      "警告: -d の項目 73 はこの書籍の構成要素を取り除きません\n"
      "警告: -d の項目 F5-F6 はこの書籍の構成要素を取り除きません\n"
      "\n《検査》\n"
      "テキストの位置 2 個、索引の参照 2 個、索引ページ 1 枚を調べました\n"
      "問題はありません\n";
  EXPECT_EQ(result.stdout_text, sjis(want));
  // The same report, in UTF-8, on a UTF-8 terminal.
  RunResult on_terminal =
      run_info({"-dD2,73,F5-F6", "book"}, Sink::kTerminal, "C.UTF-8");
  EXPECT_EQ(on_terminal.stdout_text, want);
  // Reporting must leave the book file byte for byte as it was.
  EXPECT_EQ(testing_support::read_bytes("book"), book.bytes());
  EXPECT_FALSE(file_exists("trimbook.log"));
}

TEST(InfoReport, PredictedSizeIsTheSizeTrimbookWrites) {
  ScratchDir scratch;
  Book book = small_book();
  book.text(0x02, Bytes().chars(2).zero(), 0);  // an empty component
  book.write("book");
  // An empty list means the default removal, whereas a bare -d is a list of its own. The last
  // entry gives -d twice, and the expected line names only the later one, -dD8.
  const std::vector<std::vector<std::string>> lists = {
      {},       {"-d"},         {"-dD2"},    {"-d91"},         {"-dFF"},
      {"-d01"}, {"-dD2,D8,F1"}, {"-d00-0F"}, {"-d73", "-dD8"},
  };
  for (const auto& list : lists) {
    std::string name = list.empty() ? "default" : list.back();
    std::vector<std::string> arguments = list;
    arguments.push_back("book");
    RunResult info = run_info(arguments);
    std::vector<std::string> trim = list;
    trim.insert(trim.end(), {"book", "out"});
    RunResult trimmed = run_trimbook(trim);
    // Stops the test here, since without a written book there is no size to compare.
    ASSERT_EQ(trimmed.status, 0) << name;
    struct stat status;
    ASSERT_EQ(stat("out", &status), 0);
    const long blocks = static_cast<long>(status.st_size / 2048);
    // The label is the default's name or the last -d argument followed by a space, as the report
    // prints it.
    const std::string line =
        (list.empty() ? std::string("既定") : list.back() + " ") +
        "の削除後: " + std::to_string(status.st_size) + " バイト(" +
        std::to_string(blocks) + " ブロック)\n";
    EXPECT_NE(info.stdout_text.find(sjis(line)), std::string::npos)
        << name << ": " << line;
    // The trimmed book checks sound too.
    EXPECT_EQ(run_info({"out"}).status, 0) << name;
    // Each round starts without the previous round's output, so the size measured belongs to the
    // current list.
    std::remove("out");
  }
}

TEST(InfoReport, DamagedBookEndsWithStatusOneAndItsProblems) {
  ScratchDir scratch;
  Book book;
  // The reference points at block 30, far beyond this small book, so the check must report exactly
  // one problem.
  book.text(
      0x00,
      Bytes().chars(2).structure(0x1F42, {0x2422}, Absolute(30, 8)).zero());
  book.data(0xF1, 1);
  book.write("book");
  RunResult result = run_info({"book"});
  EXPECT_EQ(result.status, 1);
  const std::string tail = sjis(
      "問題が 1 件あります\n"
      "ID=00, ブロック=2, 位置=10: 本文中の書籍内位置(ブロック 30)が"
      "どの構成要素にもありません\n");
  // Only the end of the report is compared, which leaves the component list before it free to
  // change.
  EXPECT_TRUE(testing_support::ends_with(result.stdout_text, tail))
      << result.stdout_text;
}

TEST(InfoReport, WhatCannotBeRead) {
  ScratchDir scratch;
  mkdir("book-directory", 0755);
  RunResult directory = run_info({"book-directory"});
  EXPECT_EQ(directory.status, 1);
  EXPECT_EQ(directory.stderr_text,
            sjis("book-directory はブックのディレクトリではありません"
                 "(CATALOG も CATALOGS もありません)\n"));
  RunResult missing = run_info({"missing"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.stderr_text,
            sjis("missing がオープンできません\n"
                 "    システムのエラー: No such file or directory\n"));
  // Everything past block 1 removed by -d: trimbook would refuse it.
  small_book().write("book");
  RunResult refused = run_info({"-d00-FF", "book"});
  EXPECT_NE(refused.stdout_text.find(
                sjis("-d00-FF では trimbook がこの書籍を再構成できません\n")),
            std::string::npos);
}

// A file in the publishers' EPWING compression has no checksum: a graphic
// or sound page that does not decode shows only when it is read. The check
// reads every block the trim with the same list copies, so trimbook-info
// fails exactly where trimbook -e would, and passes where the list leaves
// the damaged component out.
TEST(InfoReport, CompressedPagesThatDoNotDecodeFailTheCheckAsTheTrim) {
  struct Case {
    const char* name;
    uint8_t damaged;  // the component last in the file, whose last page is cut
    uint8_t other;
  };
  const Case cases[] = {{"graphics", 0xD2, 0xD8}, {"sound", 0xD8, 0xD2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir scratch;
    Book book;
    book.text(0x00, Bytes().chars(600).zero());
    book.data(c.other, 2).data(c.damaged, 3);
    std::vector<uint8_t> packed = bookbuilder::epwing_pack(
        book.bytes(), bookbuilder::PackVersion::kEpwing);
    ASSERT_FALSE(packed.empty());
    // The pages come last in the file: the last one loses its end.
    packed.resize(packed.size() - 8);
    testing_support::write_bytes("HONMON2", packed);
    char keep_damaged[8];
    char drop_damaged[8];
    std::snprintf(keep_damaged, sizeof keep_damaged, "-d%02X", c.other);
    std::snprintf(drop_damaged, sizeof drop_damaged, "-d%02X", c.damaged);
    char finding[64];
    std::snprintf(finding, sizeof finding,
                  "ID=%02X, ブロック=%u, 位置=0: ", c.damaged,
                  book.start_of(c.damaged) + 2);
    for (const char* list : {keep_damaged, drop_damaged}) {
      SCOPED_TRACE(list);
      const bool damaged_kept = list == keep_damaged;
      RunResult info = run_info({list, "-e", "HONMON2"});
      RunResult trim = run_trimbook({list, "-e", "HONMON2", "out"});
      EXPECT_EQ(trim.status, damaged_kept ? 1 : 0) << trim.stderr_text;
      EXPECT_EQ(info.status, trim.status) << info.stdout_text;
      const std::string line =
          sjis(std::string(finding) +
               "構成要素のブロックが読めません(圧縮されたページを復元"
               "できません)。trimbook はこの構成要素を残すと失敗します。"
               "-d で取り除くか、壊れていない書籍ファイルを使ってください\n");
      EXPECT_EQ(info.stdout_text.find(line) != std::string::npos, damaged_kept)
          << info.stdout_text;
    }
  }
}

}  // namespace
