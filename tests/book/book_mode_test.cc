// Book mode end to end, with the built executable: a book directory of
// several subbooks (one of them ebzip-compressed) becomes a new book whose
// text files are exactly what single-file runs make of them and whose other
// files are copies; every failure leaves no new book and no staging
// directory behind, and never changes the input.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "book/catalog.h"
#include "bookbuilder/book_builder.h"
#include "bookbuilder/book_files.h"
#include "bookbuilder/epwing_pack.h"
#include "bookbuilder/media_book.h"
#include "driver/book_run.h"
#include "driver/command_line.h"
#include "driver/run.h"
#include "plan/run_options.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
namespace book = trimbook::book;
using bookbuilder::At;
using bookbuilder::Book;
using bookbuilder::Bytes;
using bookbuilder::CatalogKind;
using bookbuilder::PackVersion;
namespace book = trimbook::book;
using testing_support::log_without_dates;
using testing_support::predicted_book;
using testing_support::read_bytes;
using testing_support::read_file;
using testing_support::run_trimbook;
using testing_support::RunResult;
using testing_support::ScratchDir;
using testing_support::sjis;
using testing_support::write_bytes;

// A text that points into a kept (0xF1) and a removed (0xD2, by default)
// Data component, padded to `blocks` text blocks. With `sebxa_marks` the
// directory also has the entries of an S-EBXA compressed EB text (0x21 the
// compressed text, 0x22 its index).
std::vector<uint8_t> subbook_book(uint32_t text_blocks, uint8_t seed,
                                  bool sebxa_marks = false) {
  Book book;
  Bytes text;
  text.chars(100 + seed).structure(0x1F44, {0x0001}, At(0xF1, 1, 0x10));
  text.chars(80).structure(0x1F44, {0x0001}, At(0xD2, 0, 0x20)).zero(4);
  book.text(0x00, text, text_blocks);
  book.data(0xD2, 3).data(0xF1, 2);
  if (sebxa_marks) book.data(0x21, 2).data(0x22, 1);
  return book.bytes();
}

void set_mtime(const std::string& path, time_t seconds, long nanoseconds) {
  struct timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
  ASSERT_EQ(0, utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW));
}

// in/: CATALOGS naming SUBA and SUBB; SUBA/DATA/HONMON plain, with a font;
// subb/data/honmon.ebz (names in lower case) compressed at level 2 or, with
// the catalog hint 0x11 or 0x12, subb/data/honmon in that EPWING
// compression; a compressed font copied as it is; a read-only README with its
// own mode and time, an empty directory and a symbolic link.
void make_epwing_book(uint32_t second_blocks = 4, uint8_t second_storage = 0) {
  fs::create_directories("in/SUBA/DATA");
  fs::create_directories("in/SUBA/GAIJI");
  fs::create_directories("in/subb/data");
  fs::create_directories("in/MOVIE");
  bookbuilder::Catalog catalog{
      CatalogKind::kEpwing,
      static_cast<uint16_t>(second_storage ? 2 : 1),
      {{"First", "SUBA", "", 0}, {"Second", "SUBB", "HONMON", second_storage}}};
  write_bytes("in/CATALOGS", catalog.bytes());
  write_bytes("in/SUBA/DATA/HONMON", subbook_book(2, 0));
  ASSERT_EQ(0, symlink("HONMON", "in/SUBA/DATA/HONMON.LNK"));
  ASSERT_EQ(0, link("in/SUBA/DATA/HONMON", "in/SUBA/HONMON.BAK"));
  write_bytes("in/SUBA/GAIJI/GAI16H", std::vector<uint8_t>(4096, 0x5A));
  std::vector<uint8_t> second = subbook_book(second_blocks, 7);
  write_bytes("second.plain", second);
  if (second_storage == 0x11 || second_storage == 0x12) {
    write_bytes("in/subb/data/honmon",
                bookbuilder::epwing_pack(second, second_storage == 0x12
                                                     ? PackVersion::kEpwing6
                                                     : PackVersion::kEpwing));
  } else {
    write_bytes("in/subb/data/honmon.ebz", bookbuilder::ebzip(second, 2));
  }
  write_bytes("in/subb/data/gai16f.ebz",
              bookbuilder::ebzip(std::vector<uint8_t>(4096, 0x11), 0));
  write_bytes("in/README.TXT", {'r', 'e', 'a', 'd', '\n'});
  ASSERT_EQ(0, chmod("in/README.TXT", 0440));
  ASSERT_EQ(0, chmod("in/SUBA/GAIJI", 0555));
  ASSERT_EQ(0, symlink("README.TXT", "in/LINK"));
  set_mtime("in/README.TXT", 900000000, 123456789);
  set_mtime("in/LINK", 900000001, 0);
  set_mtime("in/SUBA/GAIJI/GAI16H", 900000002, 5);
  set_mtime("in/SUBA/GAIJI", 900000003, 0);
  set_mtime("in/MOVIE", 900000004, 0);
}

// in/: CATALOG naming ONE and TWO; ONE/START plain, TWO's text with the
// S-EBXA entries in its directory, as TWO/START or, compressed, as
// TWO/start.ebz.
void make_eb_book(bool two_compressed = false) {
  fs::create_directories("in/ONE");
  fs::create_directories("in/TWO");
  bookbuilder::Catalog catalog{
      CatalogKind::kEb, 0, {{"One", "ONE", "", 0}, {"Two", "TWO", "", 0}}};
  write_bytes("in/CATALOG", catalog.bytes());
  write_bytes("in/ONE/START", subbook_book(2, 1));
  if (two_compressed) {
    write_bytes("in/TWO/start.ebz",
                bookbuilder::ebzip(subbook_book(3, 2, true), 0));
  } else {
    write_bytes("in/TWO/START", subbook_book(3, 2, true));
  }
}

struct Node {
  std::string kind;
  std::string content;  // file bytes or link target
  mode_t mode = 0;
  struct timespec mtime = {};
};

// Every entry under a directory, by relative path; without `contents` a
// file's size stands for its bytes.
std::map<std::string, Node> tree(const std::string& root,
                                 bool contents = true) {
  std::map<std::string, Node> nodes;
  for (const fs::directory_entry& entry :
       fs::recursive_directory_iterator(root)) {
    struct stat status;
    std::string path = entry.path().string();
    if (lstat(path.c_str(), &status) != 0) continue;
    Node node;
    node.mode = status.st_mode & 07777;
    node.mtime = status.st_mtim;
    if (S_ISDIR(status.st_mode)) {
      node.kind = "dir";
    } else if (S_ISLNK(status.st_mode)) {
      node.kind = "link";
      node.content = fs::read_symlink(entry.path()).string();
    } else {
      node.kind = "file";
      node.content =
          contents ? read_file(path) : std::to_string(status.st_size);
    }
    // Lexically: fs::relative follows a link to its target's name.
    nodes[entry.path().lexically_relative(root).string()] = node;
  }
  return nodes;
}

bool same_node(const Node& a, const Node& b) {
  return a.kind == b.kind && a.content == b.content && a.mode == b.mode &&
         a.mtime.tv_sec == b.mtime.tv_sec && a.mtime.tv_nsec == b.mtime.tv_nsec;
}

// What a single-file run makes of a book file.
std::string single_file_trim(const std::string& input,
                             const std::vector<std::string>& options) {
  std::vector<std::string> arguments = options;
  arguments.push_back(input);
  arguments.push_back("single.out");
  RunResult run = run_trimbook(arguments);
  EXPECT_EQ(run.status, 0) << run.stderr_text;
  std::string bytes = read_file("single.out");
  fs::remove("single.out");
  return bytes;
}

size_t count_of(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos;
       at = text.find(part, at + 1)) {
    ++n;
  }
  return n;
}

bool staging_left_in(const std::string& directory) {
  if (!fs::is_directory(directory)) return false;  // not in this book
  for (const fs::directory_entry& entry : fs::directory_iterator(directory)) {
    if (entry.path().filename().string().find(".trimbook-") !=
        std::string::npos) {
      return true;
    }
  }
  return false;
}

bool holds_text(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Bytes of the files under a directory, links not followed.
uint64_t file_bytes_under(const std::string& root) {
  uint64_t total = 0;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.symlink_status().type() == fs::file_type::regular) {
      total += fs::file_size(entry.path());
    }
  }
  return total;
}

class BookMode : public testing::TestWithParam<std::vector<std::string>> {};

TEST_P(BookMode, TrimsEverySubbookAsASingleFileRunAndCopiesTheRest) {
  ScratchDir scratch;
  make_epwing_book();
  std::map<std::string, Node> before = tree("in");
  std::vector<std::string> arguments = GetParam();
  arguments.insert(arguments.end(), {"in", "out"});
  RunResult run = run_trimbook(arguments);
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  std::string log = read_file("trimbook.log");

  EXPECT_EQ(read_file("out/SUBA/DATA/HONMON"),
            single_file_trim("in/SUBA/DATA/HONMON", GetParam()));
  // The compressed text file is written plain under its own name.
  EXPECT_EQ(read_file("out/subb/data/honmon"),
            single_file_trim("second.plain", GetParam()));
  EXPECT_FALSE(fs::exists("out/subb/data/honmon.ebz"));

  // Every other entry is there as what it is: the link to the text file a
  // link to the trimmed one, the hard link a file of the input's bytes.
  std::map<std::string, Node> after = tree("out");
  std::map<std::string, int> copied;
  for (const auto& [path, node] : before) {
    if (path == "SUBA/DATA/HONMON" || path == "subb/data/honmon.ebz") continue;
    ASSERT_TRUE(after.count(path)) << path;
    // Directories holding a trimmed file get their time back at the end.
    EXPECT_TRUE(same_node(node, after[path])) << path;
    ++copied[node.kind];
  }
  EXPECT_EQ(after.size(), before.size());
  EXPECT_EQ(before.size(), tree("in").size());
  EXPECT_FALSE(staging_left_in("."));
  EXPECT_EQ(after["SUBA/HONMON.BAK"].content, read_file("in/SUBA/DATA/HONMON"));
  EXPECT_NE(run.stderr_text.find(sjis(
                "ほかのファイル " + std::to_string(copied["file"]) +
                " 個、シンボリックリンク " + std::to_string(copied["link"]) +
                " 個、ディレクトリ " + std::to_string(copied["dir"]) +
                " 個をそのままコピーしました")),
            std::string::npos)
      << run.stderr_text;

  // Per subbook its directory and title, one summary, the ebzip hint; one
  // record in the run log.
  EXPECT_NE(run.stderr_text.find(sjis("副本 1/2: SUBA 「Ｆｉｒｓｔ」")),
            std::string::npos);
  EXPECT_NE(run.stderr_text.find(sjis("副本 2/2: SUBB")), std::string::npos);
  EXPECT_EQ(count_of(run.stderr_text, sjis("《ブックの軽量化結果》")), 1u);
  EXPECT_NE(
      run.stderr_text.find(sjis("ebzip で新しいブックを再び圧縮できます")),
      std::string::npos);
  EXPECT_EQ(count_of(log, sjis("処理開始")), 1u);
  EXPECT_EQ(count_of(log, sjis("処理終了")), 1u);
  EXPECT_NE(log.find(sjis("《ブックの軽量化結果》")), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Options, BookMode,
                         testing::Values(std::vector<std::string>{},
                                         std::vector<std::string>{"-d"},
                                         std::vector<std::string>{"-dF1"}));

// Threads the system refuses, every one of them: the new book, the
// messages and the log are those of a run that had its threads, and
// nothing else is left beside the target. Once under a real process limit,
// once with the refusing start in the run's options.
TEST(BookModeThreads, NoThreadToSpareMakesTheSameBook) {
  // The staging directory's name is made afresh by every run.
  auto named_alike = [](const std::string& text) {
    static const std::regex staging("\\.trimbook-[A-Za-z0-9]{6}/");
    return std::regex_replace(text, staging, ".trimbook-XXXXXX/");
  };
  ScratchDir scratch;
  make_eb_book(true);
  RunResult want = run_trimbook({"-j4", "in", "out"});
  ASSERT_EQ(want.status, 0) << want.stderr_text;
  const std::string want_log =
      named_alike(log_without_dates(read_file("trimbook.log")));
  const std::map<std::string, Node> want_tree = tree("out");
  fs::rename("out", "with-threads");
  std::remove("trimbook.log");
  auto expect_same_book = [&](const std::string& target) {
    EXPECT_FALSE(staging_left_in("."));
    ASSERT_TRUE(fs::is_directory(target));
    const std::map<std::string, Node> got = tree(target);
    ASSERT_EQ(got.size(), want_tree.size());
    for (const auto& [path, node] : want_tree) {
      ASSERT_TRUE(got.count(path)) << path;
      EXPECT_EQ(got.at(path).kind, node.kind) << path;
      EXPECT_TRUE(got.at(path).content == node.content) << path;
      EXPECT_EQ(got.at(path).mode, node.mode) << path;
    }
  };

  RunResult limited = testing_support::run_program(
      testing_support::trimbook_exe(), {"-j4", "in", "out"},
      testing_support::with_no_thread_to_spare(scratch));
  EXPECT_EQ(limited.status, 0) << limited.stderr_text;
  EXPECT_TRUE(named_alike(limited.stderr_text) == named_alike(want.stderr_text))
      << limited.stderr_text;
  EXPECT_TRUE(named_alike(log_without_dates(read_file("trimbook.log"))) ==
              want_log);
  expect_same_book("out");

  trimbook::RunOptions options;
  options.line_removal = testing_support::line_removal_build();
  options.threads = 4;
  options.start_thread = testing_support::start_thread_while_allowed;
  testing_support::threads_allowed = 0;
  ASSERT_TRUE(trimbook::run_book_directory("in", "refused", options));
  expect_same_book("refused");
}

// in/: an EB book of the subbooks ONE and TWO, whose text files `file` hold
// `one` and `two`.
void make_two_subbooks(const std::string& file, const std::vector<uint8_t>& one,
                       const std::vector<uint8_t>& two) {
  fs::create_directories("in/ONE");
  fs::create_directories("in/TWO");
  bookbuilder::Catalog catalog{
      CatalogKind::kEb, 0, {{"One", "ONE", "", 0}, {"Two", "TWO", "", 0}}};
  write_bytes("in/CATALOG", catalog.bytes());
  write_bytes("in/ONE/" + file, one);
  write_bytes("in/TWO/" + file, two);
}

// The threads a book mode run from in/ into `target` starts, where the
// first `allowed` starts get one and every later one is refused.
int threads_started_by(trimbook::RunOptions options, const std::string& target,
                       int allowed = 1000) {
  options.start_thread = testing_support::start_thread_while_allowed;
  testing_support::threads_allowed = allowed;
  EXPECT_TRUE(trimbook::run_book_directory("in", target.c_str(), options));
  return allowed - std::max(testing_support::threads_allowed.load(), 0);
}

// The threads that read ahead, write behind, decode and compress start
// with the first text file that wants them and serve the others: a run of
// two such files starts no more threads than a run of one. What a file
// leaves in them must not reach the next: every text file is what one
// thread makes of it (the header's time aside).
TEST(BookModeThreads, ThreadsStartOncePerRunAndCarryNothingOver) {
  ScratchDir scratch;
  // Over 1 MiB each, so that two threads compress each.
  make_two_subbooks("start.ebz", bookbuilder::ebzip(subbook_book(640, 1), 1),
                    bookbuilder::ebzip(subbook_book(700, 2, true), 2));
  auto run = [&](unsigned threads, std::vector<std::string> subbooks,
                 const std::string& target) {
    trimbook::RunOptions options;
    options.line_removal = testing_support::line_removal_build();
    options.threads = threads;
    options.threaded_from_bytes = 0;
    options.ebzip_output = true;
    options.ebzip_level = 1;
    options.subbooks = std::move(subbooks);
    return threads_started_by(options, target);
  };
  const int started_for_one = run(4, {"ONE"}, "one");
  const int started_for_two = run(4, {}, "two");
  EXPECT_GT(started_for_one, 0);
  EXPECT_EQ(started_for_two, started_for_one);
  EXPECT_EQ(run(1, {}, "serial"), 0);
  // Bytes 18 to 21 of an ebzip header hold the time it was written.
  auto timeless = [](std::vector<uint8_t> bytes) {
    if (bytes.size() >= 22)
      std::fill(bytes.begin() + 18, bytes.begin() + 22, 0);
    return bytes;
  };
  for (const char* file : {"ONE/start.ebz", "TWO/start.ebz"}) {
    SCOPED_TRACE(file);
    const std::vector<uint8_t> serial =
        timeless(read_bytes(std::string("serial/") + file));
    ASSERT_GT(serial.size(), 22u);
    EXPECT_TRUE(timeless(read_bytes(std::string("two/") + file)) == serial);
  }
}

// The pools of the components' jobs, of the search for in-line graphics
// before a -d trim and of the Data rows copied beside it start with the
// first plain text file and serve the next: two such files start no more
// threads than one. Jobs and slices are made small, so that texts of a few
// dozen blocks have many. Nothing of one file (a held copy, a count, a
// failed flag) reaches the next: each is what one thread makes of it.
TEST(BookModeThreads, ComponentPoolsStartOncePerRunAndCarryNothingOver) {
  ScratchDir scratch;
  make_two_subbooks("START", subbook_book(40, 1), subbook_book(48, 2));
  // Without a list the Data rows go to the rebuild's jobs; with one, the
  // text is searched for in-line graphics first and they are copied beside
  // the search.
  const std::vector<std::vector<std::string>> lists = {{}, {"-d"}, {"-dD2"}};
  for (const std::vector<std::string>& list : lists) {
    const std::string name = list.empty() ? "none" : list.front();
    SCOPED_TRACE(name);
    std::vector<std::string> storage = {"trimbook"};
    storage.insert(storage.end(), list.begin(), list.end());
    storage.insert(storage.end(), {"in", "out"});
    std::vector<char*> argv;
    for (std::string& argument : storage) argv.push_back(argument.data());
    const std::optional<trimbook::CommandLine> line =
        trimbook::scan_command_line(static_cast<int>(argv.size()), argv.data(),
                                    testing_support::line_removal_build());
    ASSERT_TRUE(line);
    auto run = [&](unsigned threads, std::vector<std::string> subbooks,
                   const std::string& target, int allowed = 1000) {
      trimbook::RunOptions options = line->options;
      options.threads = threads;
      options.threaded_from_bytes = 0;
      options.data_job_blocks = 1;
      options.text_job_blocks = 4;
      options.text_window_blocks = 1;
      options.text_jobs_from_blocks = 0;
      options.subbooks = std::move(subbooks);
      return threads_started_by(options, name + "-" + target, allowed);
    };
    const int started_for_one = run(4, {"ONE"}, "one");
    const int started_for_two = run(4, {}, "two");
    // Beside reading ahead and writing behind, three threads for the
    // slices and two more: for the rebuild's Data jobs, or for the copier
    // and its job thread.
    EXPECT_GE(started_for_one, 7);
    EXPECT_EQ(started_for_two, started_for_one);
    EXPECT_EQ(run(1, {}, "serial"), 0);
    for (const char* file : {"ONE/START", "TWO/START"}) {
      SCOPED_TRACE(file);
      const std::vector<uint8_t> serial = read_bytes(name + "-serial/" + file);
      ASSERT_FALSE(serial.empty());
      EXPECT_TRUE(read_bytes(name + "-two/" + file) == serial);
    }
    EXPECT_TRUE(read_bytes(name + "-one/ONE/START") ==
                read_bytes(name + "-serial/ONE/START"));
    // Pools that got fewer threads than they asked for, down to none,
    // carry on with those through both files.
    for (int allowed = 0; allowed < started_for_one; ++allowed) {
      SCOPED_TRACE(allowed);
      const std::string target = "refused" + std::to_string(allowed);
      (void)run(4, {}, target, allowed);
      for (const char* file : {"ONE/START", "TWO/START"}) {
        EXPECT_TRUE(read_bytes(name + "-" + target + "/" + file) ==
                    read_bytes(name + "-serial/" + file))
            << file;
      }
    }
  }
}

// A text file in the publishers' EPWING compression (catalog hint 0x11 or
// 0x12) is trimmed as its plain form is, written plain under its own name,
// and the new catalog's hint for it is plain: the one byte that changes.
class BookModeEpwing : public testing::TestWithParam<uint8_t> {};

TEST_P(BookModeEpwing, TrimsTheDecodedTextAndMakesTheHintPlain) {
  ScratchDir scratch;
  make_epwing_book(6, GetParam());
  RunResult run = run_trimbook({"in", "out"});
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  EXPECT_EQ(read_file("out/subb/data/honmon"),
            single_file_trim("second.plain", {}));
  EXPECT_EQ(read_file("out/SUBA/DATA/HONMON"),
            single_file_trim("in/SUBA/DATA/HONMON", {}));
  EXPECT_NE(run.stderr_text.find(sjis(GetParam() == 0x12
                                          ? "EPWING V6 の圧縮形式で圧縮"
                                          : "EPWING の圧縮形式で圧縮")),
            std::string::npos);

  std::vector<uint8_t> before = read_bytes("in/CATALOGS");
  std::vector<uint8_t> after = read_bytes("out/CATALOGS");
  ASSERT_EQ(after.size(), before.size());
  size_t differing = 0;
  for (size_t i = 0; i < before.size(); ++i) differing += before[i] != after[i];
  EXPECT_EQ(differing, 1u);
  book::CatalogResult parsed = book::parse_catalog(book::CatalogFormat::kEpwing,
                                                   after.data(), after.size());
  ASSERT_EQ(parsed.error, book::CatalogError::kNone);
  EXPECT_EQ(parsed.catalog.subbooks[1].storage, book::TextStorage::kPlain);
}

INSTANTIATE_TEST_SUITE_P(Hints, BookModeEpwing, testing::Values(0x11, 0x12));

// A sound field naming the text file itself with its hint: the new catalog
// makes that hint plain too, or readers would decode the plain file. A
// graphic file of its own keeps its name and hint.
TEST(BookModeEpwingMedia, FieldsNamingTheTextFileGetThePlainHint) {
  ScratchDir scratch;
  make_epwing_book(4, 0x11);
  bookbuilder::Catalog catalog{CatalogKind::kEpwing,
                               2,
                               {{"First", "SUBA", "", 0},
                                {"Second", "SUBB", "HONMON", 0x11},
                                {"Third", "SUBC", "HONMON", 0x11}}};
  catalog.subbooks[1].sound_file = "HONMON";
  catalog.subbooks[1].sound_storage = 0x11;
  catalog.subbooks[2].graphic_file = "PICTURES";
  catalog.subbooks[2].graphic_storage = 0x11;
  write_bytes("in/CATALOGS", catalog.bytes());
  fs::create_directories("in/SUBC/DATA");
  write_bytes("in/SUBC/DATA/HONMON",
              bookbuilder::epwing_pack(read_bytes("second.plain"),
                                       PackVersion::kEpwing));
  write_bytes("in/SUBC/DATA/PICTURES", std::vector<uint8_t>(2048, 0x33));
  RunResult run = run_trimbook({"-d", "in", "out"});
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  std::vector<uint8_t> before = read_bytes("in/CATALOGS");
  std::vector<uint8_t> after = read_bytes("out/CATALOGS");
  ASSERT_EQ(after.size(), before.size());
  // Second-table entries from 16 + 3 * 164: the text hints (byte 55) of
  // SUBB and SUBC and SUBB's sound hint (byte 53, the field at 56).
  const size_t second = 16 + 4 * 164;
  const size_t third = 16 + 5 * 164;
  std::vector<size_t> changed;
  for (size_t i = 0; i < before.size(); ++i) {
    if (before[i] != after[i]) changed.push_back(i);
  }
  EXPECT_EQ(changed,
            (std::vector<size_t>{second + 53, second + 55, third + 55}));
  for (size_t at : changed) EXPECT_EQ(after[at], 0) << at;
  book::CatalogResult parsed = book::parse_catalog(book::CatalogFormat::kEpwing,
                                                   after.data(), after.size());
  ASSERT_EQ(parsed.error, book::CatalogError::kNone);
  EXPECT_EQ(parsed.catalog.subbooks[2].graphic_file, "PICTURES");
  EXPECT_EQ(parsed.catalog.subbooks[2].graphic_storage,
            book::TextStorage::kEpwingCompressed);
  EXPECT_EQ(read_bytes("out/SUBC/DATA/PICTURES"),
            read_bytes("in/SUBC/DATA/PICTURES"));
}

// In book mode the catalog tells each text file's form: "-e" is refused.
TEST(BookModeEpwingMedia, EpwingOptionIsRefusedForABook) {
  ScratchDir scratch;
  make_epwing_book(4, 0x11);
  RunResult run = run_trimbook({"-e", "in", "out"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.stderr_text.find(sjis("使用法")), std::string::npos);
  EXPECT_FALSE(fs::exists("out"));
}

TEST(BookModeEb, CatalogAndStartOfAnEbBookIntoAnEmptyTarget) {
  ScratchDir scratch;
  // ebzip drops the S-EBXA entries; left in a compressed file they are
  // ignored, so the file is trimmed.
  make_eb_book(/*two_compressed=*/true);
  write_bytes("two.plain", subbook_book(3, 2, true));
  fs::create_directory("out");
  RunResult run = run_trimbook({"in", "out"});
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  EXPECT_EQ(read_file("out/ONE/START"), single_file_trim("in/ONE/START", {}));
  EXPECT_EQ(read_file("out/TWO/start"), single_file_trim("two.plain", {}));
  EXPECT_EQ(read_file("out/CATALOG"), read_file("in/CATALOG"));
}

// ---------------------------------------------------------------------------
// Failures: nothing new is left, the input is unchanged.

// Runs trimbook with a file size limit, like a disk that fills up.
RunResult run_with_file_limit(const std::vector<std::string>& arguments,
                              uint64_t limit) {
  testing_support::RunSetup setup;
  setup.file_size_limit = limit;
  setup.alarm_seconds = 20;
  return testing_support::run_program(testing_support::trimbook_exe(),
                                      arguments, setup);
}

struct Failure {
  const char* name;
  std::function<void()> prepare;  // after the book was made
  std::vector<std::string> arguments;
  std::string message;  // UTF-8, found in standard error
  uint32_t second_blocks = 4;
  uint8_t second_storage = 0;
  uint64_t file_limit = 0;    // 0: none
  bool target_stays = false;  // the target existed before and stays as it was
  bool eb_book = false;       // the EB book of make_eb_book in place of in/
};

// subb's text compressed at level 0 with slice 1 (a text block) stored as it
// is, as ebzip stores a slice that does not shrink, and one bit of it
// flipped: every slice inflates, only the header's checksum tells.
void flip_a_bit_of_a_stored_slice() {
  std::vector<uint8_t> plain = read_bytes("second.plain");
  std::vector<uint8_t> packed = bookbuilder::ebzip(plain, 0);
  const size_t width = 2;
  auto entry = [&](size_t slice) {
    return static_cast<size_t>(packed[22 + width * slice] << 8 |
                               packed[22 + width * slice + 1]);
  };
  const size_t slices = plain.size() / 2048;
  size_t from = entry(1);
  size_t old_size = entry(2) - from;
  std::vector<uint8_t> stored(plain.begin() + 2048, plain.begin() + 4096);
  stored[300] ^= 0x10;
  packed.erase(packed.begin() + static_cast<std::ptrdiff_t>(from),
               packed.begin() + static_cast<std::ptrdiff_t>(from + old_size));
  packed.insert(packed.begin() + static_cast<std::ptrdiff_t>(from),
                stored.begin(), stored.end());
  for (size_t s = 2; s <= slices; ++s) {
    size_t moved = entry(s) - old_size + 2048;
    packed[22 + width * s] = static_cast<uint8_t>(moved >> 8);
    packed[22 + width * s + 1] = static_cast<uint8_t>(moved);
  }
  write_bytes("in/subb/data/honmon.ebz", packed);
}

void truncate_to(const std::string& path, size_t size) {
  std::vector<uint8_t> bytes = read_bytes(path);
  bytes.resize(size);
  write_bytes(path, bytes);
}

const Failure kFailures[] = {
    {"TargetNotEmpty",
     [] {
       fs::create_directory("out");
       write_bytes("out/keep", {'k'});
     },
     {"in", "out"},
     "出力ブック out はすでにあり、空のディレクトリではありません",
     4,
     0,
     0,
     true},
    {"TargetIsAFile",
     [] { write_bytes("out", {'k'}); },
     {"in", "out"},
     "空のディレクトリではありません",
     4,
     0,
     0,
     true},
    {"TargetIsTheInput",
     [] {},
     {"in", "./in/"},
     "入力ブックと出力ブックが同じディレクトリです"},
    {"TargetInsideTheInput",
     [] {},
     {"in", "in/SUBA/new"},
     "出力ブック in/SUBA/new が入力ブックの中にあります"},
    {"SubbookWithoutTextFile",
     [] { fs::remove("in/SUBA/DATA/HONMON"); },
     {"in", "out"},
     "副本 SUBA の本文ファイル HONMON がありません"},
    {"SubbookDirectoryMissing",
     [] { fs::remove_all("in/subb"); },
     {"in", "out"},
     "副本 SUBB のディレクトリがありません"},
    {"DamagedCatalog",
     [] { truncate_to("in/CATALOGS", 100); },
     {"in", "out"},
     "カタログ CATALOGS が壊れています"},
    {"TruncatedCompressedText",
     [] {
       std::string path = "in/subb/data/honmon.ebz";
       truncate_to(path, read_bytes(path).size() - 40);
     },
     {"in", "out"},
     "が、索引の示す最後のスライスより前で終わっています。"},
    {"DamagedCompressedText",
     [] {
       std::string path = "in/subb/data/honmon.ebz";
       std::vector<uint8_t> bytes = read_bytes(path);
       // The middle of the first slice's deflate stream.
       size_t start = static_cast<size_t>(bytes[22] << 8 | bytes[23]);
       for (size_t i = start + 4; i < start + 40; ++i) bytes[i] ^= 0x3C;
       write_bytes(path, bytes);
     },
     {"in", "out"},
     "in/subb/data/honmon.ebz は ebzip の圧縮形式のファイルとして読めません\n"
     "    書籍管理情報(ブロック 1)が読めません\n"},
    {"BitFlippedInAStoredSlice",
     flip_a_bit_of_a_stored_slice,
     {"in", "out"},
     "ファイルの読み込みに失敗しました"},
    {"TruncatedEpwingText",
     [] {
       std::string path = "in/subb/data/honmon";
       truncate_to(path, read_bytes(path).size() - 40);
     },
     {"in", "out"},
     "ファイルの読み込みに失敗しました",
     4,
     0x12},
    {"EpwingHintOnAnUncompressedText",
     [] { write_bytes("in/subb/data/honmon", read_bytes("second.plain")); },
     {"in", "out"},
     "in/subb/data/honmon は EPWING の圧縮形式のファイルとして読めません\n"
     "    EPWING の圧縮形式のヘッダーか頻度表が壊れているか、別の形式のファイル"
     "です\n"
     "    "
     "圧縮なしの書籍ファイルとしては読めます。目録の圧縮の指定がこのファイル"
     "と合っていません\n",
     4,
     0x11},
    // A subbook directory that is a link to one outside the book: the
    // trimmed file would be written through the copied link. The message
    // names the link in the input, not a path in the staging directory.
    {"SubbookDirectoryIsALink",
     [] {
       fs::rename("in/subb", "elsewhere");
       fs::create_directory_symlink("../elsewhere", "in/subb");
     },
     {"in", "out"},
     "in/subb はシンボリックリンクです"},
    // The second subbook's directory is the first one's, through a link:
    // its text would be trimmed twice into one place.
    {"CatalogNamesOneDirectoryTwice",
     [] {
       fs::remove_all("in/subb");
       fs::create_directory_symlink("SUBA", "in/subb");
     },
     {"in", "out"},
     "カタログの副本 SUBA と副本 SUBB が同じディレクトリ in/subb "
     "を指しています"},
    // The EB book's second START is S-EBXA compressed: its blocks are no
    // text, and trimming them would give a corrupted book.
    {"SebxaCompressedStart",
     [] {},
     {"in", "out"},
     "副本 TWO の本文ファイル START はS-EBXA "
     "の圧縮形式で圧縮されているため読めません",
     4,
     0,
     0,
     false,
     true},
    // The first subbook's text and every copy fit, the second text does not.
    {"DiskFullInTheSecondSubbook",
     [] {},
     {"in", "out"},
     "ファイルの書き込み",
     40,
     0,
     20 * 2048},
};

// Test names show the case, not its bytes.
void PrintTo(const Failure& value, std::ostream* out) { *out << value.name; }

class BookModeFailure : public testing::TestWithParam<Failure> {};

TEST_P(BookModeFailure, LeavesNothingBehind) {
  ScratchDir scratch;
  const Failure& failure = GetParam();
  if (failure.eb_book) {
    make_eb_book();
  } else {
    make_epwing_book(failure.second_blocks, failure.second_storage);
  }
  failure.prepare();
  std::map<std::string, Node> input = tree("in");
  bool target_existed = fs::exists(fs::symlink_status("out"));
  std::map<std::string, Node> target;
  if (target_existed && fs::is_directory("out")) target = tree("out");

  RunResult run = failure.file_limit ? run_with_file_limit(failure.arguments,
                                                           failure.file_limit)
                                     : run_trimbook(failure.arguments);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.stderr_text.find(sjis(failure.message)), std::string::npos)
      << "standard error lacks: " << failure.message;
  EXPECT_NE(run.stderr_text.find(sjis("新しいブックは作成しませんでした")),
            std::string::npos);
  EXPECT_EQ(fs::exists(fs::symlink_status("out")), target_existed);
  if (failure.target_stays && fs::is_directory("out")) {
    EXPECT_EQ(tree("out").size(), target.size());
  }
  EXPECT_FALSE(fs::exists("in/SUBA/new"));
  EXPECT_FALSE(fs::exists("elsewhere/data/honmon"));
  EXPECT_FALSE(staging_left_in("."));
  EXPECT_FALSE(staging_left_in("in/SUBA"));
  std::map<std::string, Node> after = tree("in");
  ASSERT_EQ(after.size(), input.size());
  for (const auto& [path, node] : input) {
    EXPECT_TRUE(same_node(node, after[path])) << path;
  }
  std::string log = read_file("trimbook.log");
  EXPECT_EQ(count_of(log, sjis("処理終了")), 1u);
}

INSTANTIATE_TEST_SUITE_P(Cases, BookModeFailure, testing::ValuesIn(kFailures),
                         [](const testing::TestParamInfo<Failure>& case_info) {
                           return case_info.param.name;
                         });

// ---------------------------------------------------------------------------
// The run log of a run started inside one of its books goes beside the new
// book: the input is only read, and a log in the target would become part
// of the new book (or make the target not empty).

struct LogPlace {
  const char* name;
  const char* directory;  // where the run starts, below the scratch directory
  std::vector<std::string> arguments;
};

const LogPlace kLogPlaces[] = {
    {"InTheInput", "in", {".", "../out"}},
    {"DeepInTheInput", "in/SUBA/DATA", {"../..", "../../../out"}},
    {"InTheEmptyTarget", "out", {"../in", "../out"}},
};

void PrintTo(const LogPlace& value, std::ostream* out) { *out << value.name; }

class BookModeLog : public testing::TestWithParam<LogPlace> {};

TEST_P(BookModeLog, GoesBesideTheNewBook) {
  ScratchDir scratch;
  make_epwing_book();
  fs::create_directory("out");
  std::map<std::string, Node> input = tree("in");
  const LogPlace& place = GetParam();
  fs::current_path(place.directory);
  RunResult run = run_trimbook(place.arguments);
  fs::current_path(scratch.path());
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  EXPECT_EQ(tree("in").size(), input.size());
  EXPECT_FALSE(fs::exists("in/trimbook.log"));
  EXPECT_FALSE(fs::exists(std::string(place.directory) + "/trimbook.log"));
  EXPECT_FALSE(fs::exists("out/trimbook.log"));
  EXPECT_EQ(tree("out").size(), input.size());
  std::string log = read_file("trimbook.log");
  EXPECT_EQ(count_of(log, sjis("処理開始")), 1u);
  EXPECT_EQ(count_of(log, sjis("処理終了")), 1u);
  EXPECT_NE(
      log.find(sjis("新しいブック " + place.arguments[1] + " を作成しました")),
      std::string::npos)
      << log;
}

INSTANTIATE_TEST_SUITE_P(Places, BookModeLog, testing::ValuesIn(kLogPlaces),
                         [](const testing::TestParamInfo<LogPlace>& case_info) {
                           return case_info.param.name;
                         });

// ---------------------------------------------------------------------------
// Interrupted runs: the signal reaches the run at a point its standard error
// shows, in a book of two generated subbooks large enough that the run is
// still going then. Book mode leaves no new book and no staging directory;
// a single-file run leaves what it wrote. Either way the status is 1, the
// message says why and the log has its end line.

// A book generated once for the whole test program: two subbooks of
// tools/bookgen, and a large file of its own besides, so that copying the
// book's other files takes a while too.
class GeneratedBook {
 public:
  GeneratedBook() {
    std::string pattern =
        (fs::temp_directory_path() / "trimbook-generated-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) return;
    root_ = pattern;
    fs::create_directories(root_ + "/ONE");
    fs::create_directories(root_ + "/TWO");
    fs::create_directories(root_ + "/MOVIE");
    bookbuilder::Catalog catalog{
        CatalogKind::kEb, 0, {{"One", "ONE", "", 0}, {"Two", "TWO", "", 0}}};
    write_bytes(root_ + "/CATALOG", catalog.bytes());
    for (const char* subbook : {"ONE", "TWO"}) {
      testing_support::RunSetup setup;
      setup.stdout_to = testing_support::Sink::kNull;
      RunResult made = testing_support::run_program(
          TRIMBOOK_BOOKGEN_EXE, {"16M", root_ + "/" + subbook + "/START"},
          setup);
      if (made.status != 0) return;
    }
    write_bytes(root_ + "/MOVIE/CLIP.MPG",
                std::vector<uint8_t>(32u << 20, 0x3C));
    ok_ = true;
  }
  ~GeneratedBook() {
    std::error_code ignored;
    if (!root_.empty()) fs::remove_all(root_, ignored);
  }
  bool ok() const { return ok_; }
  // A copy of the book at `path`.
  void copy_to(const std::string& path) const {
    fs::copy(root_, path, fs::copy_options::recursive);
  }

 private:
  std::string root_;
  bool ok_ = false;
};

const GeneratedBook& generated_book() {
  static const GeneratedBook book;
  return book;
}

struct Interruption {
  const char* name;
  int signal_number;
  std::string after;  // UTF-8 text of standard error that the signal follows
  // Text of a later point that the run must not reach: it stops in the
  // step it is in, not at the end.
  std::string not_reached;
  bool single_file = false;
};

const Interruption kInterruptions[] = {
    // While the other files are copied into the staging directory.
    {"WhileCopyingTheBook", SIGINT, "副本数 = 2\n", "副本 1/2"},
    {"AtTheFirstSubbook", SIGTERM, "副本 1/2: ONE", "副本 2/2"},
    {"InTheFirstSubbooksIndex", SIGHUP, "ID=91, 種別=インデックス", "副本 2/2"},
    {"AtTheSecondSubbook", SIGINT, "副本 2/2: TWO", "《ブックの軽量化結果》"},
    {"InTheSecondSubbooksText", SIGTERM, "入力ファイル = in/TWO/START",
     "《ブックの軽量化結果》"},
    {"SingleFileInItsText", SIGTERM, "ID=00, 種別=テキスト",
     "ID=91, 種別=インデックス", true},
};

void PrintTo(const Interruption& value, std::ostream* out) {
  *out << value.name;
}

class BookModeInterrupted : public testing::TestWithParam<Interruption> {};

TEST_P(BookModeInterrupted, LeavesNoNewBookAndEndsTheLog) {
  ASSERT_TRUE(generated_book().ok());
  ScratchDir scratch;
  generated_book().copy_to("in");
  std::map<std::string, Node> input = tree("in", false);
  const Interruption& interruption = GetParam();
  testing_support::RunSetup setup;
  setup.stderr_to = testing_support::Sink::kPipe;
  setup.signal_number = interruption.signal_number;
  setup.signal_after = sjis(interruption.after);
  setup.alarm_seconds = 60;
  std::vector<std::string> arguments = {"in", "out"};
  if (interruption.single_file) arguments = {"in/ONE/START", "out"};
  // The signal is sent when the line shows on the pipe; on a loaded machine
  // the run may already have written past the point before this process
  // reads it. Such a run is tried again, a few times at most.
  RunResult run;
  for (int attempt = 0; attempt < 8; ++attempt) {
    run = testing_support::run_program(testing_support::trimbook_exe(),
                                       arguments, setup);
    if (run.stderr_text.find(sjis(interruption.not_reached)) ==
        std::string::npos) {
      break;
    }
    std::error_code ignored;
    fs::remove_all("out", ignored);
    fs::remove("trimbook.log", ignored);
  }

  EXPECT_EQ(run.status, 1) << run.stderr_text;
  EXPECT_NE(run.stderr_text.find(setup.signal_after), std::string::npos);
  EXPECT_EQ(run.stderr_text.find(sjis(interruption.not_reached)),
            std::string::npos);
  EXPECT_NE(run.stderr_text.find(sjis("中断されました\n")), std::string::npos)
      << run.stderr_text;
  // No other failure is reported for the loads the interruption stopped.
  EXPECT_EQ(run.stderr_text.find(sjis("読み込みに失敗")), std::string::npos);
  EXPECT_EQ(run.stderr_text.find(sjis("コピーできません")), std::string::npos);
  if (interruption.single_file) {
    // What was written stays, as after any failure of a single-file run.
    ASSERT_TRUE(fs::exists("out"));
    EXPECT_LT(fs::file_size("out"), fs::file_size("in/ONE/START"));
  } else {
    EXPECT_TRUE(testing_support::ends_with(
        run.stderr_text, sjis("新しいブックは作成しませんでした\n")));
    EXPECT_FALSE(fs::exists(fs::symlink_status("out")));
    EXPECT_FALSE(staging_left_in("."));
  }
  std::map<std::string, Node> after = tree("in", false);
  ASSERT_EQ(after.size(), input.size());
  for (const auto& [path, node] : input) {
    EXPECT_TRUE(same_node(node, after[path])) << path;
  }
  std::string log = read_file("trimbook.log");
  EXPECT_EQ(count_of(log, sjis("処理終了")), 1u);
  size_t message = log.find(sjis("中断されました\n"));
  EXPECT_NE(message, std::string::npos);
  EXPECT_LT(message, log.find(sjis("処理終了")));
}

INSTANTIATE_TEST_SUITE_P(
    Points, BookModeInterrupted, testing::ValuesIn(kInterruptions),
    [](const testing::TestParamInfo<Interruption>& case_info) {
      return case_info.param.name;
    });

// The media book of the book builder (two subbooks sharing HONMONG, the
// second's text as HONMON3.org with a compressed hint and a stale HONMON3
// beside it) in book mode: a media file stays exactly while a kept kind
// lives in it, the catalog names no file that is gone and says plain for
// the text written plain, the stale form is left out and named, and each
// text file is what a trim with the catalog's media files makes of it.
struct MediaCase {
  const char* name;
  std::vector<std::string> options;
  bool graphics;
  bool sound;
};

void PrintTo(const MediaCase& c, std::ostream* os) { *os << c.name; }

class BookModeMedia : public testing::TestWithParam<MediaCase> {};

TEST_P(BookModeMedia, LeavesOutTheFilesOfRemovedKinds) {
  const MediaCase& c = GetParam();
  ScratchDir scratch;
  bookbuilder::write_media_book("in");
  // A link to the graphic file: where the file is left out with its kind
  // the link becomes a copy of it.
  ASSERT_EQ(0, symlink("DATA/HONMONG", "in/MEDIA/PICTURES"));
  std::vector<std::string> arguments = c.options;
  arguments.insert(arguments.end(), {"in", "out"});
  RunResult result = run_trimbook(arguments);
  if (!testing_support::line_removal_build() &&
      std::find(c.options.begin(), c.options.end(), "-r") != c.options.end()) {
    EXPECT_EQ(result.status, 1) << "-r is refused with LINE_REMOVAL off";
    return;
  }
  ASSERT_EQ(result.status, 0) << result.stderr_text;

  std::set<std::string> want = {"HONMON2", "HONMON3"};
  if (c.graphics || c.sound) want.insert("HONMONG");
  if (c.sound) want.insert("HONMONS");
  std::set<std::string> present;
  for (const fs::directory_entry& entry :
       fs::directory_iterator("out/MEDIA/DATA")) {
    present.insert(entry.path().filename().string());
  }
  EXPECT_EQ(present, want);
  EXPECT_EQ(fs::is_symlink("out/MEDIA/PICTURES"), want.count("HONMONG") == 1);
  EXPECT_EQ(read_file("out/MEDIA/PICTURES"),
            read_file("in/MEDIA/DATA/HONMONG"));
  EXPECT_EQ(
      result.stderr_text.find(
          sjis("シンボリックリンク in/MEDIA/PICTURES の")) != std::string::npos,
      want.count("HONMONG") == 0);
  for (const char* name : {"HONMONG", "HONMONS"}) {
    const std::string line =
        sjis(std::string(name[6] == 'G' ? "カラー画像" : "音声") +
             "のファイル in/MEDIA/DATA/" + name + " は");
    EXPECT_EQ(result.stderr_text.find(line) != std::string::npos,
              want.count(name) == 0)
        << name;
  }
  EXPECT_NE(result.stderr_text.find("in/MEDIA/DATA/HONMON3 " +
                                    sjis("は新しい本文ファイルより先に")),
            std::string::npos);

  std::vector<uint8_t> bytes = read_bytes("out/CATALOGS");
  book::CatalogResult catalog = book::parse_catalog(
      book::CatalogFormat::kEpwing, bytes.data(), bytes.size());
  ASSERT_EQ(catalog.error, book::CatalogError::kNone);
  for (const book::SubbookEntry& entry : catalog.catalog.subbooks) {
    EXPECT_EQ(entry.storage, book::TextStorage::kPlain) << entry.text_file;
    EXPECT_EQ(entry.graphic_file.empty(), !c.graphics) << entry.text_file;
    EXPECT_EQ(entry.sound_file.empty(), !c.sound) << entry.text_file;
    for (const std::string* file : {&entry.graphic_file, &entry.sound_file}) {
      if (!file->empty()) {
        EXPECT_EQ(present.count(*file), 1u) << *file;
      }
    }
  }

  // trimbook-info predicts the bytes written: the media files left out
  // and the stale form are not in the new book.
  if (!c.options.empty() && c.options[0].rfind("-d", 0) == 0) {
    EXPECT_EQ(predicted_book(c.options),
              std::to_string(file_bytes_under("out")));
  }

  // Each text file as a trim that knows the media files makes it.
  trimbook::RunOptions options;
  options.line_removal = testing_support::line_removal_build();
  for (const std::string& option : c.options) {
    if (option == "-r") options.reference_line_removal = true;
    if (option.rfind("-d", 0) == 0) {
      options.removal = *trimbook::RemovalSet::from_id_list(option.c_str() + 2);
    }
  }
  options.media.graphics_in_own_file = true;
  options.media.sound_in_own_file = true;
  for (const char* text : {"HONMON2", "HONMON3"}) {
    const std::string input =
        std::string("in/MEDIA/DATA/") + text + (text[6] == '3' ? ".org" : "");
    ASSERT_TRUE(trimbook::trim_book(input.c_str(), "alone", options));
    EXPECT_EQ(read_bytes("alone"),
              read_bytes(std::string("out/MEDIA/DATA/") + text))
        << text;
  }
}

const MediaCase kMediaCases[] = {
    {"DefaultSet", {}, false, false},
    {"KeepAll", {"-d"}, true, true},
    {"NoColourGraphics", {"-dD2"}, false, true},
    {"NoSound", {"-dD8"}, true, false},
    {"ReferenceLines", {"-r"}, false, false},
};

INSTANTIATE_TEST_SUITE_P(
    Cases, BookModeMedia, testing::ValuesIn(kMediaCases),
    [](const testing::TestParamInfo<MediaCase>& case_info) {
      return std::string(case_info.param.name);
    });

// A text file trimmed alone cannot see that its catalog puts the media in
// files of their own, and says how it took their positions.
TEST(BookModeMedia, SingleFileTrimSaysItTookMediaPositionsAsItsOwn) {
  ScratchDir scratch;
  bookbuilder::write_media_book("in");
  const std::string note = sjis(
      "ファイル単独の処理のため、その位置をこのファイルの位置として扱いました");
  RunResult result = run_trimbook({"in/MEDIA/DATA/HONMON2", "alone"});
  ASSERT_EQ(result.status, 0) << result.stderr_text;
  EXPECT_NE(result.stderr_text.find(note), std::string::npos);
  // A copy outside the book has no catalog around it.
  fs::copy_file("in/MEDIA/DATA/HONMON2", "HONMON2");
  result = run_trimbook({"HONMON2", "alone2"});
  ASSERT_EQ(result.status, 0) << result.stderr_text;
  EXPECT_EQ(result.stderr_text.find(note), std::string::npos);
}

// in/: an EPWING book of SUBA and SUBB whose SUBA reaches into SUBB through
// symbolic links: its 16-dot wide font file is a link to SUBB's, MORE a
// link to SUBB's GAIJI directory; ALIAS24 a link to its own 24-dot font
// file; beside them links to a file the book keeps, out of the book by a
// relative path, and by an absolute one into SUBB.
void make_linked_book() {
  fs::create_directories("in/SUBA/DATA");
  fs::create_directories("in/SUBA/GAIJI");
  fs::create_directories("in/SUBB/DATA");
  fs::create_directories("in/SUBB/GAIJI");
  bookbuilder::CatalogSubbook a{"A", "SUBA"};
  a.wide_fonts = {"GA16F", "GA24F"};
  a.narrow_fonts = {"GA16H", "GA24H"};
  bookbuilder::CatalogSubbook b{"B", "SUBB"};
  b.wide_fonts = {"GB16F"};
  b.narrow_fonts = {"GB16H"};
  write_bytes("in/CATALOGS",
              bookbuilder::Catalog{CatalogKind::kEpwing, 1, {a, b}}.bytes());
  write_bytes("in/SUBA/DATA/HONMON", subbook_book(2, 0));
  write_bytes("in/SUBB/DATA/HONMON", subbook_book(2, 3));
  write_bytes("in/SUBB/GAIJI/GB16F",
              bookbuilder::font_file(16, 16, 0xA121, 4, 0x33));
  write_bytes("in/SUBB/GAIJI/GB16H",
              bookbuilder::font_file(8, 16, 0xA121, 4, 0x44));
  write_bytes("in/SUBA/GAIJI/GA16H",
              bookbuilder::font_file(8, 16, 0xA121, 2, 0x55));
  write_bytes("in/SUBA/GAIJI/GA24F",
              bookbuilder::font_file(24, 24, 0xA121, 2, 0x66));
  write_bytes("in/SUBA/GAIJI/GA24H",
              bookbuilder::font_file(16, 24, 0xA121, 2, 0x77));
  write_bytes("in/README.TXT", {'r', '\n'});
  write_bytes("outside.txt", {'o', '\n'});
  ASSERT_EQ(0, symlink("../../SUBB/GAIJI/GB16F", "in/SUBA/GAIJI/GA16F"));
  ASSERT_EQ(0, symlink("GA24F", "in/SUBA/GAIJI/ALIAS24"));
  ASSERT_EQ(0, symlink("../SUBB/GAIJI", "in/SUBA/MORE"));
  ASSERT_EQ(0, symlink("../README.TXT", "in/SUBA/README.LNK"));
  ASSERT_EQ(0, symlink("../../outside.txt", "in/SUBA/OUTSIDE"));
  ASSERT_EQ(0, symlink(fs::absolute("in/SUBB/GAIJI/GB16H").c_str(),
                       "in/SUBA/ABSOLUTE"));
}

// A link whose target the new book leaves out (a subbook's directory, a
// font file of a height left out) would dangle there: it is written as a
// copy of what it names, and the summary says so; every other link stays a
// link as it was, and trimbook-info counts the copies.
TEST(BookModeLinks, IntoWhatTheNewBookLeavesOutBecomeCopies) {
  struct Case {
    std::vector<std::string> options;
    std::vector<std::string> copied;  // links under in/SUBA written as copies
    std::vector<std::string> absent;  // left out of the new book
  } cases[] = {
      {{"-SSUBA"}, {"GAIJI/GA16F", "MORE"}, {}},
      {{"-SSUBA", "-F16"}, {"GAIJI/GA16F", "MORE", "GAIJI/ALIAS24"}, {}},
      {{"-F16"}, {"GAIJI/ALIAS24"}, {}},
      // The font file that is a link goes with its height, as a link.
      {{"-F24"}, {}, {"GAIJI/GA16F"}},
      {{}, {}, {}},
  };
  const std::vector<std::string> links = {"GAIJI/GA16F", "GAIJI/ALIAS24",
                                          "MORE",        "README.LNK",
                                          "OUTSIDE",     "ABSOLUTE"};
  for (const Case& c : cases) {
    const std::string label = c.options.empty() ? "none" : c.options.back();
    ScratchDir scratch;
    make_linked_book();
    std::vector<std::string> arguments = c.options;
    arguments.insert(arguments.end(), {"in", "out"});
    RunResult run = run_trimbook(arguments);
    ASSERT_EQ(run.status, 0) << label << run.stderr_text;
    for (const std::string& link : links) {
      const std::string in = "in/SUBA/" + link;
      const std::string out = "out/SUBA/" + link;
      const bool copied =
          std::find(c.copied.begin(), c.copied.end(), link) != c.copied.end();
      if (std::find(c.absent.begin(), c.absent.end(), link) != c.absent.end()) {
        EXPECT_FALSE(fs::exists(fs::symlink_status(out))) << label << link;
        continue;
      }
      EXPECT_EQ(fs::is_symlink(out), !copied) << label << " " << link;
      EXPECT_EQ(holds_text(run.stderr_text,
                           sjis("シンボリックリンク " + in + " の指す先は")),
                copied)
          << label << " " << link;
      if (!copied) {
        EXPECT_EQ(fs::read_symlink(out), fs::read_symlink(in)) << label;
      } else if (fs::is_directory(in)) {
        ASSERT_TRUE(fs::is_directory(fs::symlink_status(out))) << label;
        for (const char* name : {"GB16F", "GB16H"}) {
          EXPECT_EQ(read_file(out + "/" + name), read_file(in + "/" + name));
        }
      } else {
        EXPECT_EQ(read_file(out), read_file(in)) << label << " " << link;
      }
    }
    // Nothing in the new book leads nowhere.
    for (const auto& entry : fs::recursive_directory_iterator("out")) {
      if (entry.is_symlink()) {
        EXPECT_TRUE(fs::exists(entry.path())) << label << " " << entry.path();
      }
    }
    if (!c.options.empty()) {
      EXPECT_EQ(predicted_book(c.options),
                std::to_string(file_bytes_under("out")))
          << label;
    }
  }
}

// The new book holds one form of each text file's name, the trimmed file,
// whichever form it is written in: a compressed form beside the plain one
// (as ebzip --keep leaves a book), in any case, is left out and named, with
// and without -l.
TEST(BookModeForms, OnlyTheTrimmedFormOfTheTextFileStays) {
  struct Case {
    const char* name;
    std::vector<std::string> forms;  // in in/SUBA/DATA, the first plain
    std::vector<std::string> options;
    std::string written;  // the one text file of out/SUBA/DATA
  } cases[] = {
      {"kept by ebzip", {"HONMON", "HONMON.ebz"}, {"-dD2"}, "HONMON"},
      {"kept by ebzip, -l",
       {"HONMON", "HONMON.ebz"},
       {"-dD2", "-l2"},
       "HONMON.ebz"},
      {"capitals, -l", {"HONMON", "HONMON.EBZ"}, {"-dD2", "-l2"}, "HONMON.ebz"},
      {"capitals", {"HONMON", "HONMON.EBZ;1"}, {"-dD2"}, "HONMON"},
  };
  for (const Case& c : cases) {
    ScratchDir scratch;
    fs::create_directories("in/SUBA/DATA");
    write_bytes(
        "in/CATALOGS",
        bookbuilder::Catalog{CatalogKind::kEpwing, 1, {{"A", "SUBA"}}}.bytes());
    const std::vector<uint8_t> text = subbook_book(3, 1);
    write_bytes("in/SUBA/DATA/" + c.forms[0], text);
    for (size_t i = 1; i < c.forms.size(); ++i) {
      write_bytes("in/SUBA/DATA/" + c.forms[i], bookbuilder::ebzip(text, 1));
    }
    std::vector<std::string> arguments = c.options;
    arguments.insert(arguments.end(), {"in", "out"});
    RunResult run = run_trimbook(arguments);
    ASSERT_EQ(run.status, 0) << c.name << run.stderr_text;
    std::set<std::string> present;
    for (const auto& entry : fs::directory_iterator("out/SUBA/DATA")) {
      present.insert(entry.path().filename().string());
    }
    EXPECT_EQ(present, std::set<std::string>{c.written}) << c.name;
    for (size_t i = 1; i < c.forms.size(); ++i) {
      EXPECT_TRUE(
          holds_text(run.stderr_text,
                     "in/SUBA/DATA/" + c.forms[i] +
                         sjis(" は本文ファイルの別の形(ebzip の圧縮形式)")))
          << c.name << run.stderr_text;
    }
    // What readers open is the trim: read back plain through a run that
    // keeps every component, the compressed one gives the plain trim.
    const std::string plain_trim =
        single_file_trim("in/SUBA/DATA/HONMON", {"-dD2"});
    EXPECT_EQ(single_file_trim("out/SUBA/DATA/" + c.written, {"-d"}),
              plain_trim)
        << c.name;
    if (c.options.size() == 1) {
      EXPECT_EQ(read_file("out/SUBA/DATA/HONMON"), plain_trim) << c.name;
      EXPECT_EQ(predicted_book(c.options),
                std::to_string(file_bytes_under("out")))
          << c.name;
    }
  }
}

}  // namespace
