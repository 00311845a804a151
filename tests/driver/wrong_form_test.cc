// Files that do not read as book files of the form given: trimbook and
// trimbook-info say what was expected, what the file looks like and what to
// give instead, with status 1, before anything is written or listed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bookbuilder/book_files.h"
#include "bookbuilder/epwing_pack.h"
#include "test_support.h"

namespace {

using bookbuilder::Book;
using bookbuilder::Bytes;
using bookbuilder::PackVersion;
using testing_support::file_exists;
using testing_support::read_file;
using testing_support::run_program;
using testing_support::run_trimbook;
using testing_support::RunResult;
using testing_support::RunSetup;
using testing_support::ScratchDir;
using testing_support::sjis;
using testing_support::write_bytes;

std::vector<uint8_t> plain_book() {
  Book book;
  book.text(0x00, Bytes().chars(3000)).data(0xD2, 3).data(0xF1, 2);
  return book.bytes();
}

uint32_t big_endian(const std::vector<uint8_t>& bytes, size_t at) {
  return uint32_t{bytes[at]} << 24 | uint32_t{bytes[at + 1]} << 16 |
         uint32_t{bytes[at + 2]} << 8 | bytes[at + 3];
}

// The EPWING file with every frequency of its table zero: no code can be
// built from it.
std::vector<uint8_t> without_frequencies(std::vector<uint8_t> packed) {
  const uint32_t table_at = big_endian(packed, 8);
  const uint32_t table_length = big_endian(packed, 12);
  for (uint32_t i = 0; i < table_length; ++i) packed[table_at + i] = 0;
  return packed;
}

const std::string kNothingElse =
    "    ほかの形式(圧縮なし、ebzip、EPWING、EPWING V6)としても読めません。"
    "ファイルが壊れているか、書籍ファイルではありません\n";

TEST(WrongForm, BothProgramsSayWhatTheFileIsAndWhatToGive) {
  ScratchDir scratch;
  const std::vector<uint8_t> plain = plain_book();
  const std::vector<uint8_t> packed =
      bookbuilder::epwing_pack(plain, PackVersion::kEpwing);
  const std::vector<uint8_t> packed6 =
      bookbuilder::epwing_pack(plain, PackVersion::kEpwing6);
  const std::vector<uint8_t> ebz = bookbuilder::ebzip(plain, 0);
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    std::vector<std::string> options;
    std::string message;  // UTF-8, "in" for the file's name
  } cases[] = {
      {"EPWING-compressed without -e",
       packed,
       {},
       "in は圧縮なしの書籍ファイルとして読めません\n"
       "    書籍管理情報の構成要素がどれもファイル(" +
           std::to_string(packed.size() / 2048) +
           " ブロック)の中にありません\n"
           "    EPWING の圧縮形式のファイルとしては読めます。-e を付けて"
           "指定してください\n"},
      // Its header reads as the older one's; its pages do not.
      {"EPWING V6 given as EPWING",
       packed6,
       {"-e"},
       "in は EPWING の圧縮形式のファイルとして読めません\n"
       "    書籍管理情報(ブロック 1)が読めません\n"
       "    EPWING V6 の圧縮形式のファイルとしては読めます。-e6 を付けて"
       "指定してください\n"},
      {"plain with -e6",
       plain,
       {"-e6"},
       "in は EPWING V6 の圧縮形式のファイルとして読めません\n"
       "    EPWING の圧縮形式のヘッダーか頻度表が壊れているか、別の形式の"
       "ファイルです\n"
       "    圧縮なしの書籍ファイルとしては読めます。-e, -e6 を付けずに"
       "指定してください\n"},
      {"damaged frequency table",
       without_frequencies(packed),
       {"-e"},
       "in は EPWING の圧縮形式のファイルとして読めません\n"
       "    EPWING の圧縮形式のヘッダーか頻度表が壊れているか、別の形式の"
       "ファイルです\n" +
           kNothingElse},
      {"zeros",
       std::vector<uint8_t>(3 * 2048, 0),
       {},
       "in は圧縮なしの書籍ファイルとして読めません\n"
       "    書籍管理情報のブロック(ブロック 1)がすべて 0 です\n" +
           kNothingElse},
      {"empty",
       {},
       {},
       "in は圧縮なしの書籍ファイルとして読めません\n"
       "    ファイルは空です(0 バイト)\n"},
      {"less than a block",
       std::vector<uint8_t>(plain.begin(), plain.begin() + 100),
       {},
       "in は圧縮なしの書籍ファイルとして読めません\n"
       "    ファイルは 100 バイトで、1ブロック(2048 バイト)に足りません\n" +
           kNothingElse},
      {"directory block alone",
       std::vector<uint8_t>(plain.begin(), plain.begin() + 2048),
       {},
       "in は圧縮なしの書籍ファイルとして読めません\n"
       "    書籍管理情報の構成要素がどれもファイル(1 ブロック)の中に"
       "ありません\n" +
           kNothingElse},
      {"ebzip file cut short",
       std::vector<uint8_t>(ebz.begin(), ebz.end() - 100),
       {},
       "in は ebzip の圧縮形式のファイルとして読めません\n"
       "    ファイル(" +
           std::to_string(ebz.size() - 100) +
           " バイト)が、索引の示す最後のスライスより前で終わっています。"
           "完全なファイルを使ってください\n" +
           kNothingElse},
  };
  for (const Case& c : cases) {
    write_bytes("in", c.file);
    std::vector<std::string> arguments = c.options;
    arguments.push_back("in");
    const RunResult info =
        run_program(testing_support::trimbook_info_exe(), arguments, {});
    EXPECT_EQ(info.status, 1) << c.name;
    EXPECT_EQ(info.stderr_text, sjis(c.message)) << c.name;
    // Nothing of the file is listed or checked as if it were a book.
    EXPECT_EQ(info.stdout_text, "") << c.name;
    arguments.push_back("out");
    const RunResult trim = run_trimbook(arguments);
    EXPECT_EQ(trim.status, 1) << c.name;
    EXPECT_EQ(trim.stderr_text, sjis(c.message)) << c.name;
    EXPECT_FALSE(file_exists("out")) << c.name;
    EXPECT_NE(read_file("trimbook.log").find(sjis(c.message)),
              std::string::npos)
        << c.name;
  }
  // The same files in the form they have are books.
  write_bytes("plain", plain);
  write_bytes("packed", packed);
  write_bytes("packed6", packed6);
  write_bytes("whole.ebz", ebz);
  for (const std::vector<std::string>& arguments :
       std::vector<std::vector<std::string>>{
           {"plain"}, {"-e", "packed"}, {"-e6", "packed6"}, {"whole.ebz"}}) {
    const RunResult info =
        run_program(testing_support::trimbook_info_exe(), arguments, {});
    EXPECT_EQ(info.status, 0) << arguments.back() << info.stderr_text;
  }
}

}  // namespace
