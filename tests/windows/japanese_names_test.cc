// Japanese file names on a Japanese Windows (ANSI code page 932): the
// arguments arrive as Shift_JIS bytes, the files are opened by those bytes,
// and the messages show the names as the same Shift_JIS text. Elsewhere the
// test is skipped (ctest runs it once more with a Japanese locale).
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "bookbuilder/book_builder.h"
#include "test_support.h"

namespace {

using testing_support::file_exists;
using testing_support::read_bytes;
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
  EXPECT_TRUE(testing_support::ends_with(
      result.stderr_text, sjis("無い表.book がオープンできません\n")));
}

}  // namespace
