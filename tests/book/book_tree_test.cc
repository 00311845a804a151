// The book directory calls on their own, on every platform: finding the
// subbooks' text files, the checks of the target, and the staging
// directory that is copied into, finished, renamed into place or removed.
#include "book/book_tree.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "bookbuilder/book_builder.h"
#include "bookbuilder/book_files.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using bookbuilder::CatalogKind;
using testing_support::read_file;
using testing_support::ScratchDir;
using testing_support::write_bytes;
using trimbook::book::TargetError;

// The seed only changes the second argument of the first data call, which is 1 plus the seed
// modulo 3. Seeds 0, 1 and 5 give 1, 2 and 3, so those texts can be told apart, but seed 6 gives 1
// again and builds the same bytes as seed 0.
std::vector<uint8_t> text_book(uint8_t seed) {
  bookbuilder::Book book;
  book.data(0xF1, 1u + seed % 3u).data(0xD2, 2);
  return book.bytes();
}

// in/: CATALOGS naming SUBA (SUBA/DATA/HONMON, plain) and SUBB (its files
// in lower case, the text ebzip-compressed), with a font, a read-only
// README and an empty directory.
void make_book() {
  // All paths are relative to the current directory, so a ScratchDir must be alive before this is
  // called.
  fs::create_directories("in/SUBA/DATA");
  fs::create_directories("in/SUBA/GAIJI");
  // Lower case on disk while the catalog says SUBB, so on a case-sensitive file system the lookup
  // has to match names without regard to case.
  fs::create_directories("in/subb/data");
  fs::create_directories("in/MOVIE");
  bookbuilder::Catalog catalog{
      CatalogKind::kEpwing,
      2,
      {{"First", "SUBA", "HONMON", 0}, {"Second", "SUBB", "HONMON", 0}}};
  write_bytes("in/CATALOGS", catalog.bytes());
  write_bytes("in/SUBA/DATA/HONMON", text_book(0));
  // 0x5A is the letter Z, which is why the copy is later compared with a string of 3000 Z
  // characters.
  write_bytes("in/SUBA/GAIJI/GAI16H", std::vector<uint8_t>(3000, 0x5A));
  write_bytes("in/subb/data/honmon.ebz", bookbuilder::ebzip(text_book(1), 1));
  write_bytes("in/README.TXT", {'r', 'e', 'a', 'd', '\n'});
  // Done after the write, since a file without write permission could not be opened for writing.
  // Only the write bits are taken away, so the file stays readable for the copy.
  fs::permissions(
      "in/README.TXT",
      fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
      fs::perm_options::remove);
}

// Whole seconds from a year back, which every file system keeps.
fs::file_time_type at_second(int seconds) {
  // Static, so the clock is read once per run. A time that is set and the time later expected for
  // it then share one base; with a fresh reading for each call they could differ by a second or
  // more.
  static const std::chrono::sys_seconds base =
      std::chrono::floor<std::chrono::seconds>(
          std::chrono::system_clock::now()) -
      std::chrono::hours(24 * 365);
  return std::chrono::file_clock::from_sys(base +
                                           std::chrono::seconds(seconds));
}

// The C++ library of MinGW sets the time of no directory.
void set_time(const std::string& path, int seconds) {
#ifdef _WIN32
  // FILETIME counts units of 100 nanoseconds from 1601, while the system clock counts from 1970.
  // The nanoseconds are divided by 100 and the distance between the two epochs is added: one
  // second after the start of 1970 becomes 116444736000000000 + 10000000.
  uint64_t ticks = static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(
          std::chrono::file_clock::to_sys(at_second(seconds))
              .time_since_epoch())
              .count() /
          100 +
      116444736000000000LL);
  // The low 32 bits come first, then the high 32 bits, in the order of the structure's fields.
  FILETIME time = {static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
  // FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFile open a directory. Asking only for
  // FILE_WRITE_ATTRIBUTES also lets a read-only file such as the README be opened, and
  // OPEN_EXISTING keeps a mistyped path from creating a file.
  HANDLE handle = ::CreateFileA(
      path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  // A failed ASSERT returns from this helper only; the calling test is marked as failed but runs
  // on.
  ASSERT_NE(handle, INVALID_HANDLE_VALUE) << path;
  // The null pointer leaves the creation time alone; the access and write times both get the new
  // value.
  EXPECT_TRUE(::SetFileTime(handle, nullptr, &time, &time)) << path;
  ::CloseHandle(handle);
#else
  fs::last_write_time(path, at_second(seconds));
#endif
}

TEST(BookTree, FindsEverySubbooksTextPlainOrCompressedWhateverTheCase) {
  ScratchDir scratch;
  make_book();
  ASSERT_TRUE(trimbook::book::is_book_directory("in"));
  // Three ways not to be a book: a directory without a catalog, a plain file, and a path that does
  // not exist.
  EXPECT_FALSE(trimbook::book::is_book_directory("in/SUBA"));
  EXPECT_FALSE(trimbook::book::is_book_directory("in/CATALOGS"));
  EXPECT_FALSE(trimbook::book::is_book_directory("missing"));

  trimbook::book::OpenedBook book = trimbook::book::open_book("in");
  ASSERT_EQ(book.error, trimbook::book::BookError::kNone);
  EXPECT_EQ(book.catalog_name, "CATALOGS");
  ASSERT_EQ(book.texts.size(), 2u);
  EXPECT_EQ(book.texts[0].input_path, "in/SUBA/DATA/HONMON");
  // The output path is relative to the book's root, so it can be joined to a staging directory,
  // while the input path keeps the "in" prefix and can be opened directly.
  EXPECT_EQ(book.texts[0].output_path, "SUBA/DATA/HONMON");
  EXPECT_FALSE(book.texts[0].compressed);
  EXPECT_EQ(book.texts[1].input_path, "in/subb/data/honmon.ebz");
  // The output keeps the case found on disk, not the catalog's SUBB, and loses the .ebz ending.
  EXPECT_EQ(book.texts[1].output_path, "subb/data/honmon");
  EXPECT_TRUE(book.texts[1].compressed);
  EXPECT_EQ(trimbook::book::file_bytes("in/SUBA/DATA/HONMON"),
            static_cast<int64_t>(text_book(0).size()));
  EXPECT_EQ(trimbook::book::file_bytes("in/nothing"), -1);

  // The same book reached through a trailing separator.
  book = trimbook::book::open_book("in/");
  ASSERT_EQ(book.error, trimbook::book::BookError::kNone);
  EXPECT_EQ(book.texts[1].input_path, "in/subb/data/honmon.ebz");

  // Without its text the second subbook makes the whole open fail. The index reported counts from
  // 0, so 1 means SUBB.
  fs::remove("in/subb/data/honmon.ebz");
  book = trimbook::book::open_book("in");
  EXPECT_EQ(book.error, trimbook::book::BookError::kNoTextFile);
  EXPECT_EQ(book.subbook, 1u);
}

// One row of the target table. The name becomes part of the test's name, so it must be unique and
// hold only letters, digits and underscores.
struct TargetCase {
  const char* name;
  const char* input;
  const char* target;
  TargetError expected;
};

// GoogleTest finds this through the argument's namespace and prints the case name in a failure
// instead of the raw bytes of the struct.
void PrintTo(const TargetCase& value, std::ostream* out) { *out << value.name; }

// The paths refer to the tree that the test body builds. Spelling must not matter: "in/SUBA/.."
// resolves to the input itself and counts as the same directory, not as one inside it. A missing
// input gives kNoParent even though the target "out" would be fine.
const TargetCase kTargets[] = {
    {"NewBesideTheInput", "in", "out", TargetError::kNone},
    {"EmptyDirectory", "in", "empty", TargetError::kNone},
    {"TheInputItself", "in", "in", TargetError::kSameDirectory},
    {"TheInputSpelledOtherwise", "in", "./in/", TargetError::kSameDirectory},
    {"TheInputThroughItsParent", "in", "in/SUBA/..",
     TargetError::kSameDirectory},
    {"NewInsideTheInput", "in", "in/SUBA/new", TargetError::kInsideInput},
    {"ExistingInsideTheInput", "in", "in/MOVIE", TargetError::kInsideInput},
    {"HoldsTheInput", "box/in", "box", TargetError::kInputInside},
    {"NotEmpty", "in", "full", TargetError::kNotEmpty},
    {"AFile", "in", "file", TargetError::kNotEmpty},
    {"NoParent", "in", "no/such/out", TargetError::kNoParent},
    {"NoInput", "missing", "out", TargetError::kNoParent},
#ifdef _WIN32
    // Windows names: either separator, any case.
    {"BackslashesInsideTheInput", "in", "in\\SUBA\\new",
     TargetError::kInsideInput},
    {"TheInputInCapitals", "in", "IN", TargetError::kSameDirectory},
    {"TheInputWithABackslash", "in", ".\\in\\", TargetError::kSameDirectory},
#endif
};

class BookTarget : public testing::TestWithParam<TargetCase> {};

TEST_P(BookTarget, IsCheckedBeforeAnythingIsWritten) {
  ScratchDir scratch;
  make_book();
  // An empty directory is enough as input here, because the check compares places and does not
  // need a book.
  fs::create_directories("box/in");
  fs::create_directory("empty");
  fs::create_directory("full");
  write_bytes("full/keep", {'k'});
  write_bytes("file", {'f'});
  const TargetCase& c = GetParam();
  EXPECT_EQ(trimbook::book::check_target(c.input, c.target), c.expected);
  // These are the targets of the cases that name a new directory; checking them must not create
  // them.
  EXPECT_FALSE(fs::exists("in/SUBA/new"));
  EXPECT_FALSE(fs::exists("out"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BookTarget, testing::ValuesIn(kTargets),
    [](const testing::TestParamInfo<TargetCase>& case_info) {
      return case_info.param.name;
    });

// Every path under a directory and the bytes of its files ("" for a
// directory), for comparing two trees.
std::vector<std::pair<std::string, std::string>> contents(
    const std::string& root) {
  std::vector<std::pair<std::string, std::string>> entries;
  // The iteration order is unspecified, so the entries are sorted before they are returned. Paths
  // are taken relative to the root with forward slashes, which lets trees under different roots
  // compare equal.
  for (const fs::directory_entry& entry :
       fs::recursive_directory_iterator(root)) {
    std::string path = fs::relative(entry.path(), root).generic_string();
    entries.emplace_back(path, entry.is_directory()
                                   ? std::string()
                                   : read_file(entry.path().string()));
  }
  std::sort(entries.begin(), entries.end());
  return entries;
}

TEST(BookTree, StagingCopyKeepsTimesAndReplacesAnEmptyTarget) {
  ScratchDir scratch;
  make_book();
  // The times are set after make_book has finished, since creating an entry changes the write time
  // of the directory that holds it.
  set_time("in/README.TXT", 1000);
  set_time("in/SUBA/GAIJI/GAI16H", 2000);
  set_time("in/SUBA/GAIJI", 3000);
  set_time("in/MOVIE", 4000);
  fs::create_directory("out");

  std::string staging = trimbook::book::make_staging_directory("out");
  ASSERT_FALSE(staging.empty());
  // Beside the target, so that renaming it never crosses a volume.
  EXPECT_TRUE(fs::equivalent(fs::path(staging).parent_path(), "."));
  // Only part of the name is matched, because the rest varies: the next check asks for a second
  // staging directory while the first exists and must get a different one.
  EXPECT_NE(fs::path(staging).filename().string().find(".out.trimbook-"),
            std::string::npos);
  EXPECT_NE(trimbook::book::make_staging_directory("out"), staging);

  trimbook::book::OpenedBook book = trimbook::book::open_book("in");
  std::vector<std::string> texts;
  for (const trimbook::book::SubbookText& text : book.texts) {
    // The files to leave out are named by input path, "in/" included, just as open_book returns
    // them.
    texts.push_back(text.input_path);
  }
  trimbook::book::CopyResult copied =
      trimbook::book::copy_book_tree("in", staging, texts);
  ASSERT_TRUE(copied.ok) << copied.failed_path;
  // The texts are skipped but their directories are still made, so the trimmed files have a place
  // to go.
  EXPECT_FALSE(fs::exists(staging + "/SUBA/DATA/HONMON"));
  EXPECT_FALSE(fs::exists(staging + "/subb/data/honmon.ebz"));
  EXPECT_TRUE(fs::is_directory(staging + "/subb/data"));
  // An output is accepted when its directory exists in the staging tree and its name is still
  // free. The refusals are a name already taken, a parent that is a file, and a parent that is
  // missing.
  EXPECT_TRUE(trimbook::book::is_safe_output(staging, "SUBA/DATA/HONMON"));
  EXPECT_FALSE(trimbook::book::is_safe_output(staging, "README.TXT"));
  EXPECT_FALSE(trimbook::book::is_safe_output(staging, "README.TXT/x"));
  EXPECT_FALSE(trimbook::book::is_safe_output(staging, "NONE/HONMON"));

  // The trimmed files go in, then the directories get their times.
  write_bytes(staging + "/SUBA/DATA/HONMON", text_book(5));
  write_bytes(staging + "/subb/data/honmon", text_book(6));
  // The mode is copied after the file is written, as the README's read-only mode would block
  // opening it for writing.
  EXPECT_TRUE(trimbook::book::copy_mode("in/README.TXT",
                                        staging + "/subb/data/honmon"));
  // This has to follow the last write into the tree, because each new file would change its
  // directory's time again. It comes before the commit, which moves the finished tree into place.
  ASSERT_TRUE(trimbook::book::finish_directories("in", staging));
  ASSERT_TRUE(trimbook::book::commit_staging(staging, "out"));
  EXPECT_FALSE(fs::exists(staging));

  EXPECT_EQ(read_file("out/README.TXT"), "read\n");
  EXPECT_EQ(read_file("out/SUBA/GAIJI/GAI16H"), std::string(3000, 'Z'));
  EXPECT_EQ(read_file("out/CATALOGS"), read_file("in/CATALOGS"));
  EXPECT_TRUE(fs::is_directory("out/MOVIE"));
  EXPECT_TRUE(fs::is_empty("out/MOVIE"));
  EXPECT_EQ(fs::last_write_time("out/README.TXT"), at_second(1000));
  EXPECT_EQ(fs::last_write_time("out/SUBA/GAIJI/GAI16H"), at_second(2000));
  EXPECT_EQ(fs::last_write_time("out/SUBA/GAIJI"), at_second(3000));
  EXPECT_EQ(fs::last_write_time("out/MOVIE"), at_second(4000));
  fs::perms no_write = fs::perms::owner_write;
  EXPECT_EQ(fs::status("out/README.TXT").permissions() & no_write,
            fs::perms::none);
  EXPECT_EQ(fs::status("out/subb/data/honmon").permissions() & no_write,
            fs::perms::none);
  // This file was written without copy_mode, so it stays writable, unlike the other text.
  EXPECT_NE(fs::status("out/SUBA/DATA/HONMON").permissions() & no_write,
            fs::perms::none);

  // A target that is no longer empty is not replaced.
  std::string second = trimbook::book::make_staging_directory("out");
  ASSERT_FALSE(second.empty());
  // The refused commit leaves both sides as they were: "out" keeps its files and the staging
  // directory remains for the caller to remove.
  EXPECT_FALSE(trimbook::book::commit_staging(second, "out"));
  EXPECT_TRUE(fs::is_directory(second));
  EXPECT_EQ(read_file("out/README.TXT"), "read\n");
  trimbook::book::remove_tree(second);
  EXPECT_FALSE(fs::exists(second));
}

TEST(BookTree, AFailedStagingIsRemovedWithItsReadOnlyFiles) {
  ScratchDir scratch;
  make_book();
  std::string staging = trimbook::book::make_staging_directory("out");
  ASSERT_FALSE(staging.empty());
  ASSERT_TRUE(trimbook::book::copy_book_tree("in", staging, {}).ok);
  ASSERT_TRUE(trimbook::book::finish_directories("in", staging));
  // With an empty skip list the texts are copied too, so the staging tree must match the input
  // entry for entry.
  EXPECT_EQ(contents(staging), contents("in"));
  // The README copy is read-only, and Windows will not delete such a file until that attribute is
  // cleared.
  trimbook::book::remove_tree(staging);
  EXPECT_FALSE(fs::exists(staging));
  std::vector<std::string> left;
  for (const fs::directory_entry& entry : fs::directory_iterator(".")) {
    left.push_back(entry.path().filename().string());
  }
  // Listing the whole scratch directory shows that nothing was left beside the input and that
  // "out" itself was never created.
  EXPECT_EQ(left, std::vector<std::string>{"in"});
}

TEST(BookTree, ACopyThatFailsNamesTheFile) {
  ScratchDir scratch;
  make_book();
  std::string staging = trimbook::book::make_staging_directory("out");
  ASSERT_FALSE(staging.empty());
  // The staging directory already holds a file of that name.
  write_bytes(staging + "/README.TXT", {'x'});
  trimbook::book::CopyResult copied =
      trimbook::book::copy_book_tree("in", staging, {});
  EXPECT_FALSE(copied.ok);
  // The failure names the source file, not the copy's path in the staging directory, and the file
  // already there keeps its single byte.
  EXPECT_EQ(copied.failed_path, "in/README.TXT");
  EXPECT_NE(copied.error_number, 0);
  EXPECT_EQ(read_file(staging + "/README.TXT"), "x");
  trimbook::book::remove_tree(staging);
  EXPECT_FALSE(fs::exists(staging));
}

#ifdef _WIN32
// A Windows user names folders with "\": the staging directory is still
// made beside the target, and the book is found through such a path.
TEST(BookTreeWindows, BackslashPathsKeepTheStagingBesideTheTarget) {
  ScratchDir scratch;
  make_book();
  fs::create_directories("books\\new");
  // The trailing backslash must not hide the last name: the staging name is still built from "out"
  // and placed in books\new, though "out" does not exist.
  std::string staging =
      trimbook::book::make_staging_directory("books\\new\\out\\");
  ASSERT_FALSE(staging.empty());
  EXPECT_TRUE(fs::equivalent(fs::path(staging).parent_path(), "books/new"));
  EXPECT_NE(staging.find(".out.trimbook-"), std::string::npos);
  trimbook::book::remove_tree(staging);

  std::string absolute = fs::absolute("in").string();
  trimbook::book::OpenedBook book = trimbook::book::open_book(absolute + "\\");
  ASSERT_EQ(book.error, trimbook::book::BookError::kNone);
  // The caller's path is kept as typed, with its own backslash as the separator, and the part
  // below it is joined with forward slashes.
  EXPECT_EQ(book.texts[0].input_path, absolute + "\\SUBA/DATA/HONMON");
  EXPECT_EQ(trimbook::book::check_target(absolute, absolute + "\\SUBA\\x"),
            TargetError::kInsideInput);
  // The ".." steps back out of the input, so the staging directory belongs in the scratch
  // directory and not inside the book.
  staging = trimbook::book::make_staging_directory(absolute + "\\..\\out");
  ASSERT_FALSE(staging.empty());
  EXPECT_TRUE(fs::equivalent(fs::path(staging).parent_path(), "."));
  trimbook::book::remove_tree(staging);
}
#endif

}  // namespace
