// Japanese file names on a Japanese Windows (ANSI code page 932): the
// arguments arrive as Shift_JIS bytes, the files are opened by those bytes,
// and the messages show the names as the same Shift_JIS text. Elsewhere the
// test is skipped (ctest runs it once more with a Japanese locale).
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "bookbuilder/book_builder.h"
#include "bookbuilder/book_files.h"
#include "test_support.h"

namespace {

using testing_support::file_exists;
using testing_support::read_bytes;
using testing_support::read_file;
using testing_support::run_trimbook;
using testing_support::RunResult;
using testing_support::ScratchDir;
using testing_support::sjis;

TEST(WindowsJapaneseNames, FilesAreOpenedAndNamedAsTheCodePageGivesThem) {
  if (::GetACP() != 932) GTEST_SKIP() << "ANSI code page " << ::GetACP();
  ScratchDir scratch;
  // 表 ends in the byte 0x5C, the path separator of Windows.
  const std::string input = sjis("辞書表.book");
  const std::string output = sjis("軽量化した表.book");
  bookbuilder::Book book;
  book.data(0xF1, 2).data(0xD2, 3);
  book.write(input);
  ASSERT_TRUE(file_exists(input));
  wchar_t wide[MAX_PATH];
  ASSERT_GT(::MultiByteToWideChar(932, 0, input.c_str(), -1, wide, MAX_PATH),
            0);
  EXPECT_NE(::GetFileAttributesW(wide), INVALID_FILE_ATTRIBUTES)
      << "the file carries the Japanese name";

  RunResult result = run_trimbook({input, output});
  EXPECT_EQ(result.status, 0) << result.stderr_text;
  EXPECT_EQ(result.stderr_text.find(sjis("入力ファイル = 辞書表.book\n") +
                                    sjis("出力ファイル = 軽量化した表.book\n")),
            0u);
  EXPECT_EQ(read_bytes(output).size(), 3u * 2048u);

  const std::string missing = sjis("無い表.book");
  result = run_trimbook({missing, output});
  EXPECT_EQ(result.status, 1);
  // The name, then the system's reason in its own words.
  const std::string cannot_open =
      sjis("無い表.book がオープンできません\n    システムのエラー: ");
  EXPECT_NE(result.stderr_text.find(cannot_open), std::string::npos)
      << result.stderr_text;
}

// A book directory and a file in it with Japanese names, 表 last: the
// staging directory goes beside the target, the names are joined without
// taking 0x5C for a separator, and the copy keeps the file's name.
TEST(WindowsJapaneseNames, BookDirectoriesAndTheirFilesKeepTheirNames) {
  if (::GetACP() != 932) GTEST_SKIP() << "ANSI code page " << ::GetACP();
  ScratchDir scratch;
  const std::string input = sjis("辞書表");
  const std::string output = sjis("軽量化した表");
  const std::string note = sjis("説明表");
  // By the code page, as std::filesystem does not take narrow names.
  ASSERT_TRUE(::CreateDirectoryA(input.c_str(), nullptr));
  ASSERT_TRUE(::CreateDirectoryA((input + "/ONE").c_str(), nullptr));
  bookbuilder::Catalog catalog{
      bookbuilder::CatalogKind::kEb, 0, {{"One", "ONE", "", 0}}};
  testing_support::write_bytes(input + "/CATALOG", catalog.bytes());
  bookbuilder::Book book;
  book.data(0xF1, 2).data(0xD2, 3);
  book.write(input + "/ONE/START");
  testing_support::write_bytes(input + "/" + note, {'n', '\n'});

  RunResult result = run_trimbook({input, output});
  EXPECT_EQ(result.status, 0) << result.stderr_text;
  EXPECT_EQ(result.stderr_text.find(sjis("入力ブック = 辞書表\n") +
                                    sjis("出力ブック = 軽量化した表\n")),
            0u);
  EXPECT_TRUE(testing_support::ends_with(
      result.stderr_text, sjis("新しいブック 軽量化した表 を作成しました\n")));
  EXPECT_EQ(read_file(output + "/" + note), "n\n");
  EXPECT_EQ(read_bytes(output + "/ONE/START").size(), 3u * 2048u);
  EXPECT_EQ(read_file(output + "/CATALOG"), read_file(input + "/CATALOG"));

  // Run again, the target is there and not empty.
  result = run_trimbook({input, output});
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(
      result.stderr_text.find(sjis("出力ブック 軽量化した表 はすでにあり")),
      std::string::npos);
}

// A file whose name the code page cannot spell (Hangul under code page
// 932) cannot be copied by that name: the book is refused, rather than
// made without the file, and nothing is left behind.
TEST(WindowsJapaneseNames, ANameOutsideTheCodePageStopsTheBook) {
  if (::GetACP() != 932) GTEST_SKIP() << "ANSI code page " << ::GetACP();
  ScratchDir scratch;
  ASSERT_TRUE(::CreateDirectoryA("in", nullptr));
  ASSERT_TRUE(::CreateDirectoryA("in/ONE", nullptr));
  bookbuilder::Catalog catalog{
      bookbuilder::CatalogKind::kEb, 0, {{"One", "ONE", "", 0}}};
  testing_support::write_bytes("in/CATALOG", catalog.bytes());
  bookbuilder::Book book;
  book.data(0xF1, 2).data(0xD2, 3);
  book.write("in/ONE/START");
  HANDLE file = ::CreateFileW(L"in\\\uD55C.txt", GENERIC_WRITE, 0, nullptr,
                              CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  ::CloseHandle(file);

  RunResult result = run_trimbook({"in", "out"});
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.stderr_text.find(sjis("がコピーできません\n")),
            std::string::npos)
      << result.stderr_text;
  EXPECT_TRUE(testing_support::ends_with(
      result.stderr_text, sjis("新しいブックは作成しませんでした\n")));
  EXPECT_FALSE(file_exists("out"));
  WIN32_FIND_DATAA entry;
  HANDLE search = ::FindFirstFileA(".out.trimbook-*", &entry);
  EXPECT_EQ(search, INVALID_HANDLE_VALUE) << entry.cFileName;
  if (search != INVALID_HANDLE_VALUE) ::FindClose(search);
}

}  // namespace
