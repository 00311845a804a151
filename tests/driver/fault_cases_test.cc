// Hostile and damaged books, full disks and odd paths, end to end: every
// case runs the built trimbook and must end with its clear message as the
// last text on standard error, the exit status of the table, the input file
// exactly as it was, and a run log that holds the start line, every message
// of the run and the end line. Cases that need a child with other limits (a
// file-size limit, another user, a full file system) set them in the child
// between fork and exec.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

using bookbuilder::At;
using bookbuilder::Book;
using bookbuilder::BookView;
using bookbuilder::Bytes;
using bookbuilder::EntryFields;
using bookbuilder::IndexPage;
using bookbuilder::kBlockSize;
using bookbuilder::MultiSearchGroup;
using bookbuilder::MultiSearchItem;
using testing_support::ends_with;
using testing_support::file_exists;
using testing_support::log_without_dates;
using testing_support::read_bytes;
using testing_support::read_file;
using testing_support::RunResult;
using testing_support::ScratchDir;
using testing_support::sjis;
using testing_support::write_bytes;

// How a case's child starts: standard error captured, standard output
// discarded, killed by an alarm after 20 seconds (status -1) if it hangs.
testing_support::RunSetup child_setup() {
  testing_support::RunSetup setup;
  setup.stdout_to = testing_support::Sink::kNull;
  setup.alarm_seconds = 20;
  return setup;
}

RunResult run_child(const std::vector<std::string>& arguments,
                    const testing_support::RunSetup& setup = child_setup()) {
  return testing_support::run_program(testing_support::trimbook_exe(),
                                      arguments, setup);
}

// ---------------------------------------------------------------------------
// Books.

// A multi-search table naming the index, Text 0x00 (3 blocks), Index 0x91
// (2 pages) and Data 0xF1 (3 blocks), in that order: input blocks 1
// directory, 2 table, 3-5 text, 6-7 index, 8-10 data. The table's item
// places the index first, so trimmed with "-d" the output is 1 directory,
// 2 table, 3-4 index, 5-7 text, 8-10 data.
Book full_book() {
  Book book;
  MultiSearchGroup group;
  group.items = {bookbuilder::Item(0x91)};
  book.multi_search({group});
  Bytes text;
  text.chars(600).structure(0x1F42, {}, At(0x91, 1, 0)).chars(600);
  text.structure(0x1F44, {0x0001}, At(0xF1, 2, 0x10)).chars(800).zero(4);
  book.text(0x00, text, 3);
  IndexPage first = IndexPage::Leaf();
  first.entry(
      Bytes().key("A").reference(At(0x00, 0, 4)).reference(At(0x00, 2, 8)));
  IndexPage second = IndexPage::Leaf();
  second.entry(
      Bytes().key("B").reference(At(0x00, 1, 0)).reference(At(0xF1, 0, 0)));
  book.index(0x91, {first, second});
  book.data(0xF1, 3);
  return book;
}

constexpr uint32_t kFullBookBlocks = 10;
constexpr uint32_t kFullBookTableBlock = 2;

Book data_book() {
  Book book;
  book.data(0xF1, 2).data(0xF2, 1);
  return book;
}

Book with_fields(Book book, const EntryFields& fields) {
  book.fields(fields);
  return book;
}

EntryFields start_and_count(std::optional<uint32_t> start,
                            std::optional<uint32_t> count) {
  EntryFields fields;
  fields.start_block = start;
  fields.block_count = count;
  return fields;
}

Book text_book(const Bytes& text, uint32_t blocks = 0) {
  Book book;
  book.data(0xF1, 1);
  book.text(0x00, text, blocks);
  return book;
}

// Text 0x00 of about 1200 blocks and Data 0xF1 of 1500 after it: failures
// past the first megabyte of a component, several read and write windows
// in.
Book long_book() {
  Book book;
  Bytes text;
  text.chars(600 * 1024).structure(0x1F44, {0x0001}, At(0xF1, 1000, 0x10));
  text.chars(600 * 1024).zero(4);
  book.text(0x00, text);
  book.data(0xF1, 1500);
  return book;
}

Book index_book(const IndexPage& page) {
  Book book;
  book.text(0x00, Bytes().chars(10).zero(1));
  book.index(0x91, {page});
  return book;
}

// A page whose header says more than its block holds.
IndexPage page_with(uint8_t flags, uint8_t key_length, uint16_t count,
                    const Bytes& entries) {
  IndexPage page;
  page.flags = flags;
  page.key_length = key_length;
  page.entries = entries;
  page.entry_count = count;
  return page;
}

// ---------------------------------------------------------------------------
// Expected endings.

const std::string kAbandoned = "書籍ファイルの再構成を中止しました\n";
const std::string kReadFailed =
    "ファイルの読み込みに失敗しました\n" + kAbandoned;
// A failed write says the system's reason on a line of its own: a disk that
// is full, or a file past its size limit.
const std::string kDiskFull = "    システムのエラー: No space left on device\n";
const std::string kTooLarge = "    システムのエラー: File too large\n";
const std::string kNoSuchFile =
    "    システムのエラー: No such file or directory\n";
const std::string kNoPermission = "    システムのエラー: Permission denied\n";
std::string write_error(const std::string& reason) {
  return "ファイルの書き込み中にエラーが発生しました\n" + reason + kAbandoned;
}
std::string directory_not_written(const std::string& reason) {
  return "書籍管理情報が書き込めません\n" + reason;
}
std::string cannot_close(const std::string& reason) {
  return "書籍ファイルがクローズできません\n" + reason;
}
// A file whose block 1 does not read as a book directory in any form.
const std::string kNotABook =
    "    ほかの形式(圧縮なし、ebzip、EPWING、EPWING V6)としても読めません。"
    "ファイルが壊れているか、書籍ファイルではありません\n";
const std::string kNoDirectory =
    "    書籍管理情報(ブロック 1)が読めません\n" + kNotABook;
const std::string kSameFile = "入力ファイルと出力ファイルが同じです\n";
const std::string kFinished = "終了しました\n";

std::string cannot_open(const std::string& name) {
  return name + " がオープンできません\n";
}
std::string bad_range(const char* id) {
  return std::string("書籍構成要素のブロック範囲が不正です(ID=") + id + ")\n" +
         kAbandoned;
}
std::string index_broken(int block) {
  return "インデックス構造に不整合があります(ブロック=" +
         std::to_string(block) + ")\n" + kAbandoned;
}

// ---------------------------------------------------------------------------
// The table.

struct Prepared {
  std::vector<std::string> arguments;
  testing_support::RunSetup child = child_setup();
  std::string skip;  // why the case cannot run here, when it cannot
  // A full file system: a memory file system mounted at "fs" with room for
  // this many 4096-byte pages (two blocks each) of the output "fs/out".
  std::optional<uint32_t> pages_left;
};

// Mounts the small file system of a case at "fs"; false when this machine
// does not allow it (not root, or no mount permission in a container).
bool mount_full_file_system(uint32_t pages_left) {
  if (mkdir("fs", 0755) != 0) return false;
  std::string options = "size=" + std::to_string((pages_left + 1) * 4096);
  if (mount("tmpfs", "fs", "tmpfs", 0, options.c_str()) != 0) return false;
  // One page is taken at once, so that even no room at all can be asked for.
  write_bytes("fs/taken", std::vector<uint8_t>(4096, 0xEE));
  return true;
}

struct FaultCase {
  std::string name;
  // Makes the files in the scratch directory (the input is "in" unless the
  // arguments name another) and gives the command line.
  std::function<Prepared(const ScratchDir&)> prepare;
  int status;
  std::string ending;  // UTF-8; the last text on standard error
};

Prepared plain(std::vector<std::string> arguments) {
  return Prepared{std::move(arguments), {}, "", std::nullopt};
}

// A book trimmed onto a file system that has room for `pages` pages.
std::function<Prepared(const ScratchDir&)> full_file_system(
    std::function<Book()> make, std::vector<std::string> options,
    uint32_t pages) {
  return [make, options, pages](const ScratchDir&) {
    make().write("in");
    std::vector<std::string> arguments = options;
    arguments.push_back("in");
    arguments.push_back("fs/out");
    Prepared prepared = plain(arguments);
    prepared.pages_left = pages;
    return prepared;
  };
}

std::function<Prepared(const ScratchDir&)> book_run(
    std::function<Book()> make, std::vector<std::string> arguments) {
  return [make, arguments](const ScratchDir&) {
    make().write("in");
    return plain(arguments);
  };
}

std::function<Prepared(const ScratchDir&)> bytes_run(
    std::function<std::vector<uint8_t>()> make,
    std::vector<std::string> arguments) {
  return [make, arguments](const ScratchDir&) {
    write_bytes("in", make());
    return plain(arguments);
  };
}

// A book trimmed with "-d" under a file-size limit of `blocks` blocks.
std::function<Prepared(const ScratchDir&)> limited_to(
    uint32_t blocks, std::function<Book()> make = full_book) {
  return [blocks, make](const ScratchDir&) {
    make().write("in");
    Prepared prepared = plain({"-d", "in", "out"});
    prepared.child.file_size_limit = uint64_t{blocks} * kBlockSize;
    return prepared;
  };
}

// Cases that need another user: as root the child drops to nobody, who
// needs to enter the scratch directory and write the run log there.
Prepared as_nobody(const ScratchDir& scratch,
                   std::vector<std::string> arguments) {
  Prepared prepared = plain(std::move(arguments));
  if (geteuid() == 0) {
    if (chmod(scratch.path().c_str(), 0777) != 0) {
      prepared.skip = "cannot open the scratch directory to nobody";
    }
    chmod("in", 0644);
    prepared.child.as_nobody = true;
  }
  return prepared;
}

std::vector<uint8_t> cut(const std::vector<uint8_t>& bytes, size_t size) {
  return std::vector<uint8_t>(
      bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size));
}

std::vector<FaultCase> fault_cases() {
  std::vector<FaultCase> cases = {
      // Output on a device or file that cannot take the book, at each stage
      // of the writing: the file-size limit stands for a disk that fills up
      // in the middle of a component (SIGXFSZ is ignored, so the write fails
      // and the run ends through its message).
      {"output on /dev/full", book_run(full_book, {"-d", "in", "/dev/full"}), 1,
       directory_not_written(kDiskFull)},
      // The same stages on a file system that runs out of room (its pages
      // hold two blocks each), and the seek to the next component.
      {"file system full at the directory",
       full_file_system(full_book, {"-d"}, 0), 1,
       directory_not_written(kDiskFull)},
      {"file system full inside the index",
       full_file_system(full_book, {"-d"}, 1), 1, write_error(kDiskFull)},
      {"file system full inside the text",
       full_file_system(full_book, {"-d"}, 2), 1, write_error(kDiskFull)},
      {"file system full before the data",
       full_file_system(full_book, {"-d"}, 3), 1,
       "ファイルの書き込みに失敗しました\n" + kDiskFull + kAbandoned},
      {"file system full inside the data",
       full_file_system(full_book, {"-d"}, 4), 1, write_error(kDiskFull)},
      {"file system full at the close",
       full_file_system(
           [] {
             Book book;
             book.data(0xF1, 2).data(0xF2, 2);  // the last block at close
             return book;
           },
           {}, 2),
       1, cannot_close(kDiskFull)},
      {"file full at the multi-search table", limited_to(1), 1,
       directory_not_written(kTooLarge)},
      {"file full inside the index", limited_to(3), 1, write_error(kTooLarge)},
      {"file full inside the text", limited_to(5), 1, write_error(kTooLarge)},
      {"file full inside the data", limited_to(8), 1, write_error(kTooLarge)},
      {"file full at the close", limited_to(9), 1, cannot_close(kTooLarge)},
      {"file full deep inside a long text", limited_to(700, long_book), 1,
       write_error(kTooLarge)},
      {"file full deep inside a long data component",
       limited_to(2000, long_book), 1, write_error(kTooLarge)},
      {"file system full deep inside a long text",
       full_file_system(long_book, {"-d"}, 350), 1, write_error(kDiskFull)},
      {"file system full deep inside a long data component",
       full_file_system(long_book, {"-d"}, 1000), 1, write_error(kDiskFull)},
      {"long book cut deep inside its data",
       bytes_run(
           [] {
             return cut(long_book().bytes(), size_t{2300} * kBlockSize + 100);
           },
           {"-d", "in", "out"}),
       1, kReadFailed},

      // Inputs that are no book file.
      {"missing input",
       [](const ScratchDir&) {
         return plain({"in", "out"});
       },
       1, cannot_open("in") + kNoSuchFile},
      {"empty input",
       bytes_run([] { return std::vector<uint8_t>(); }, {"in", "out"}), 1,
       "in は圧縮なしの書籍ファイルとして読めません\n"
       "    ファイルは空です(0 バイト)\n"},
      {"input one byte short of a block",
       bytes_run([] { return cut(data_book().bytes(), kBlockSize - 1); },
                 {"in", "out"}),
       1,
       "    ファイルは 2047 バイトで、1ブロック(2048 バイト)に足りません\n" +
           kNotABook},
      {"directory as input",
       [](const ScratchDir&) {
         mkdir("in", 0755);
         return plain({"in", "out"});
       },
       1,
       "in はブックのディレクトリではありません(CATALOG も CATALOGS "
       "もありません)\n"},
      {"FIFO as input",
       [](const ScratchDir&) {
         mkfifo("in", 0644);
         return plain({"in", "out"});
       },
       1, cannot_open("in")},
      {"/dev/zero as input",
       [](const ScratchDir&) {
         return plain({"/dev/zero", "out"});
       },
       1, cannot_open("/dev/zero")},
      {"unreadable input",
       [](const ScratchDir& scratch) {
         data_book().write("in");
         Prepared prepared = as_nobody(scratch, {"in", "out"});
         chmod("in", 0000);
         return prepared;
       },
       1, cannot_open("in") + kNoPermission},
      // A sparse file larger than the reachable blocks: a component at the
      // last reachable block that runs past it, one beyond it.
      {"sparse input, component across block 1,048,576",
       [](const ScratchDir&) {
         Book book = data_book();
         book.fields(start_and_count(1048576, 2));
         write_bytes("in", book.bytes());
         if (truncate("in", off_t{1048580} * kBlockSize) != 0) {
           return Prepared{{}, {}, "cannot make a sparse file", {}};
         }
         return plain({"in", "out"});
       },
       1, bad_range("F2")},
      {"sparse input, component beyond block 1,048,576",
       [](const ScratchDir&) {
         Book book = data_book();
         book.fields(start_and_count(1048578, 1));
         write_bytes("in", book.bytes());
         if (truncate("in", off_t{1048580} * kBlockSize) != 0) {
           return Prepared{{}, {}, "cannot make a sparse file", {}};
         }
         return plain({"in", "out"});
       },
       1, bad_range("F2")},

      // Outputs that must not be written.
      {"output in a missing folder", book_run(data_book, {"in", "no/such/out"}),
       1, cannot_open("no/such/out") + kNoSuchFile},
      {"output is a read-only file",
       [](const ScratchDir& scratch) {
         data_book().write("in");
         write_bytes("out", {1, 2, 3});
         chmod("out", 0444);
         return as_nobody(scratch, {"in", "out"});
       },
       1, cannot_open("out") + kNoPermission},
      {"output is the input by another spelling",
       book_run(data_book, {"in", "./in"}), 1, kSameFile},
      {"output is the input by its absolute path",
       [](const ScratchDir& scratch) {
         data_book().write("in");
         return plain({"in", scratch.file("in")});
       },
       1, kSameFile},
      {"output is a hard link of the input",
       [](const ScratchDir&) {
         data_book().write("in");
         link("in", "linked");
         return plain({"in", "linked"});
       },
       1, kSameFile},
      {"output is a symbolic link to the input",
       [](const ScratchDir&) {
         data_book().write("in");
         symlink("in", "symbolic");
         return plain({"in", "symbolic"});
       },
       1, kSameFile},
      {"output is the input's /proc/self/fd",
       book_run(data_book, {"in", "/proc/self/fd/3"}), 1, kSameFile},

      // Damaged directories.
      {"directory of 127 entries runs past block 1",
       [](const ScratchDir&) {
         Book book;
         for (int i = 0; i < 127; ++i) book.data(0xF1, 1);
         book.write("in");
         return plain({"-d", "in", "out"});
       },
       1, directory_not_written("")},
      {"entry count far beyond the file",
       [](const ScratchDir&) {
         Book book = data_book();
         book.component_count = 0xFFFF;
         book.write("in");
         return plain({"in", "out"});
       },
       1, kNoDirectory},
      {"start block 0",
       book_run([] { return with_fields(data_book(), start_and_count(0, 1)); },
                {"in", "out"}),
       1, kReadFailed},
      {"start block beyond the end of the file",
       book_run([] { return with_fields(data_book(), start_and_count(40, 1)); },
                {"in", "out"}),
       1, kReadFailed},
      {"start block 0xFFFFFFFF",
       book_run(
           [] {
             return with_fields(data_book(), start_and_count(0xFFFFFFFF, 1));
           },
           {"in", "out"}),
       1, bad_range("F2")},
      {"data count runs past block 1,048,576",
       book_run(
           [] {
             return with_fields(data_book(), start_and_count({}, 1048576));
           },
           {"in", "out"}),
       1, bad_range("F2")},
      {"text count 0xFFFFFFFF",
       book_run(
           [] {
             return with_fields(text_book(Bytes().chars(5).zero(1)),
                                start_and_count({}, 0xFFFFFFFF));
           },
           {"in", "out"}),
       1, bad_range("00")},
      {"text count runs past block 1,048,576",
       book_run(
           [] {
             return with_fields(text_book(Bytes().chars(5).zero(1)),
                                start_and_count({}, 1048576));
           },
           {"in", "out"}),
       1, bad_range("00")},
      {"index count 0xFFFFFFFF",
       book_run(
           [] {
             Book book = index_book(IndexPage::Leaf());
             book.fields(start_and_count({}, 0xFFFFFFFF));
             return book;
           },
           {"in", "out"}),
       1, bad_range("91")},
      {"multi-search item count runs past block 1,048,576",
       book_run(
           [] {
             Book book = data_book();
             MultiSearchGroup group;
             MultiSearchItem item = bookbuilder::Item(0xF1);
             item.start_block = 3;  // inside 0xF1: a row of its own
             item.block_count = 0xFFFFFFF0;
             group.items = {item};
             book.multi_search({group});
             return book;
           },
           {"-d", "in", "out"}),
       1, bad_range("F1")},
      {"multi-search table with 65,535 groups",
       bytes_run(
           [] {
             Book book = data_book();
             book.multi_search({MultiSearchGroup{}});
             std::vector<uint8_t> bytes = book.bytes();
             size_t table = (book.start_of(0xFF) - 1) * kBlockSize;
             bytes[table] = 0xFF;
             bytes[table + 1] = 0xFF;
             return bytes;
           },
           {"-d", "in", "out"}),
       1, kNoDirectory},
      {"multi-search group with 255 items",
       book_run(
           [] {
             Book book = data_book();
             MultiSearchGroup group;
             group.item_count = 255;
             group.items = {bookbuilder::Item(0xF1)};
             book.multi_search({group}, 3);
             return book;
           },
           {"-d", "in", "out"}),
       1, directory_not_written("")},

      // Damaged text: searches for an end code that run to the end of the
      // file, past the text's last block, stop there and the book is still
      // written, with a word of where the text was cut; overlong structures
      // and invalid BCD are counted.
      {"end code of a removed structure missing up to the end of the file",
       book_run(
           [] {
             return text_book(Bytes().chars(5).words({0x1F48, 0x2422}));
           },
           {"in", "out"}),
       0,
       "本文の表示制御構造がファイルの終わりで途切れています(位置=3:10)\n" +
           kFinished},
      {"sound structure without its end code up to the end of the file",
       book_run(
           [] {
             return text_book(Bytes()
                                  .words({0x1F4A, 1, 2})
                                  .position(At(0xF1, 0))
                                  .position(At(0xF1, 0))
                                  .chars(3));
           },
           {"in", "out"}),
       0,
       "本文の表示制御構造がファイルの終わりで途切れています(位置=3:2048)\n" +
           kFinished},
      {"structure longer than its buffer",
       book_run(
           [] {
             Bytes text;
             text.word(0x1F42).chars(1100).word(0x1F62).position(At(0xF1, 0));
             return text_book(text.zero(1));
           },
           {"in", "out"}),
       0, "未知の表示制御構造がありました(個数=1, 最終位置=4:2)\n" + kFinished},
      {"invalid BCD in a position",
       book_run(
           [] {
             Bytes text;
             text.words({0x1F42, 0x2422, 0x1F62})
                 .raw(std::vector<uint8_t>{0, 0, 0, 0x3A, 0, 0})
                 .zero(1);
             return text_book(text);
           },
           {"in", "out"}),
       0,
       "未知の表示制御構造がありました(個数=1, 最終位置=3:12)\n" + kFinished},

      // Damaged index pages.
      {"index page with 65,535 entries",
       book_run(
           [] {
             return index_book(page_with(0x80, 0, 0xFFFF,
                                         Bytes()
                                             .key("A")
                                             .reference(At(0x00, 0))
                                             .reference(At(0x00, 0))));
           },
           {"in", "out"}),
       1, index_broken(3)},
      {"upper index page whose keys run past its block",
       book_run([] { return index_book(page_with(0x00, 255, 8, Bytes())); },
                {"in", "out"}),
       1, index_broken(3)},
      {"leaf entry whose key runs past its block",
       book_run(
           [] {
             // Seven entries of 268 bytes, then one whose key length (255)
             // needs more than the 167 bytes left.
             Bytes entries;
             for (int i = 0; i < 7; ++i) {
               entries.u8(255).raw(std::string(255, 'K'));
               entries.reference(At(0x00, 0)).reference(At(0x00, 0));
             }
             entries.u8(255).raw(std::string(167, 'K'));
             return index_book(page_with(0x80, 0, 8, entries));
           },
           {"in", "out"}),
       1, index_broken(3)},
  };

  // A book cut at every block boundary and in the middle of a block of each
  // component kind. With "-d" every component is kept, so whatever is cut
  // off is missing from a component that is needed.
  const std::vector<uint8_t> whole = full_book().bytes();
  for (uint32_t blocks = 1; blocks < kFullBookBlocks; ++blocks) {
    std::string ending =
        blocks + 1 == kFullBookTableBlock ? kNoDirectory : kReadFailed;
    cases.push_back(
        {"cut after block " + std::to_string(blocks),
         bytes_run([whole,
                    blocks] { return cut(whole, size_t{blocks} * kBlockSize); },
                   {"-d", "in", "out"}),
         1, ending});
  }
  struct MidBlock {
    const char* kind;
    uint32_t block;
    std::string ending;
  };
  for (const MidBlock& mid :
       {MidBlock{"directory", 1,
                 "    ファイルは 1000 バイトで、1ブロック(2048 バイト)に"
                 "足りません\n" +
                     kNotABook},
        MidBlock{"multi-search table", 2, kNoDirectory},
        MidBlock{"text", 4, kReadFailed}, MidBlock{"index", 7, kReadFailed},
        MidBlock{"data", 9, kReadFailed}}) {
    cases.push_back(
        {std::string("cut in the middle of a block of the ") + mid.kind,
         bytes_run(
             [whole, mid] {
               return cut(whole, (mid.block - 1) * kBlockSize + 1000);
             },
             {"-d", "in", "out"}),
         1, mid.ending});
  }
  return cases;
}

struct FileState {
  bool exists = false;
  off_t size = 0;
  struct timespec modified = {};
  std::vector<uint8_t> bytes;  // regular files of a modest size only
};

FileState state_of(const std::string& path) {
  FileState state;
  struct stat status;
  if (lstat(path.c_str(), &status) != 0) return state;
  state.exists = true;
  state.size = status.st_size;
  state.modified = status.st_mtim;
  if (S_ISREG(status.st_mode) && status.st_size < (64 << 20)) {
    chmod(path.c_str(), status.st_mode | S_IRUSR);
    state.bytes = read_bytes(path);
    chmod(path.c_str(), status.st_mode);
  }
  return state;
}

bool same_state(const FileState& a, const FileState& b) {
  return a.exists == b.exists && a.size == b.size &&
         a.modified.tv_sec == b.modified.tv_sec &&
         a.modified.tv_nsec == b.modified.tv_nsec && a.bytes == b.bytes;
}

TEST(FaultCases, EveryFaultEndsCleanlyAndLeavesTheInputAsItWas) {
  for (const FaultCase& c : fault_cases()) {
    SCOPED_TRACE(c.name);
    ScratchDir scratch;
    Prepared prepared = c.prepare(scratch);
    if (prepared.pages_left && !mount_full_file_system(*prepared.pages_left)) {
      prepared.skip = "no memory file system can be mounted here";
    }
    if (!prepared.skip.empty()) {
      std::printf("[  SKIP    ] %s: %s\n", c.name.c_str(),
                  prepared.skip.c_str());
      continue;
    }
    const std::string input = prepared.arguments[prepared.arguments.size() - 2];
    const FileState before = state_of(input);
    const FileState output_before =
        state_of(prepared.arguments[prepared.arguments.size() - 1]);
    RunResult result = run_child(prepared.arguments, prepared.child);
    EXPECT_EQ(result.status, c.status);
    EXPECT_TRUE(ends_with(result.stderr_text, sjis(c.ending)))
        << "standard error ends with: "
        << result.stderr_text.substr(result.stderr_text.size() > 200
                                         ? result.stderr_text.size() - 200
                                         : 0);
    EXPECT_TRUE(same_state(state_of(input), before)) << "input changed";
    if (output_before.exists &&
        (c.ending == kSameFile ||
         c.ending.find("がオープンできません\n") != std::string::npos)) {
      // A refused output (read-only, the input itself) keeps its bytes.
      EXPECT_TRUE(same_state(
          state_of(prepared.arguments[prepared.arguments.size() - 1]),
          output_before))
          << "refused output changed";
    }
    if (prepared.pages_left) umount2("fs", MNT_DETACH);
    // Every message of the run went to the log between its two lines.
    EXPECT_EQ(log_without_dates(read_file("trimbook.log")),
              sjis("処理開始: ") + "<date>\n\n" + result.stderr_text + "\n" +
                  sjis("処理終了: ") + "<date>\n\n");
  }
}

// What one run of a case leaves: status, standard error, the output file
// and the run log with its dates masked.
struct CaseOutcome {
  bool skipped = false;
  int status = -1;
  std::string stderr_text;
  FileState output;
  std::string log;
};

CaseOutcome run_case(const FaultCase& c, const std::string& executable,
                     testing_support::Sink stderr_to) {
  CaseOutcome outcome;
  ScratchDir scratch;
  Prepared prepared = c.prepare(scratch);
  prepared.child.stderr_to = stderr_to;
  if (prepared.pages_left && !mount_full_file_system(*prepared.pages_left)) {
    prepared.skip = "no memory file system";
  }
  if (!prepared.skip.empty()) {
    outcome.skipped = true;
    return outcome;
  }
  RunResult result = testing_support::run_program(
      executable, prepared.arguments, prepared.child);
  // The scratch directory's name differs from run to run.
  auto masked = [&scratch](std::string text) {
    for (size_t at = text.find(scratch.path()); at != std::string::npos;
         at = text.find(scratch.path(), at)) {
      text.replace(at, scratch.path().size(), "<scratch>");
    }
    return text;
  };
  outcome.status = result.status;
  outcome.stderr_text = masked(result.stderr_text);
  outcome.output = state_of(prepared.arguments.back());
  outcome.output.modified = {};
  if (prepared.pages_left) umount2("fs", MNT_DETACH);
  outcome.log = masked(log_without_dates(read_file("trimbook.log")));
  return outcome;
}

// The whole table run by this build and by another one (a directory of
// line_removal/trimbook and no_line_removal/trimbook, named by
// TRIMBOOK_COMPARE_BUILD): a change to how blocks are read and written must
// leave every failure exactly as it was, partial output included, with and
// without the progress display of a terminal.
TEST(FaultCases, EveryCaseEndsAsInAnotherBuild) {
  const char* other = std::getenv("TRIMBOOK_COMPARE_BUILD");
  if (other == nullptr) GTEST_SKIP() << "TRIMBOOK_COMPARE_BUILD is not set";
  const std::string other_exe =
      std::string(other) + (testing_support::line_removal_build()
                                ? "/line_removal/trimbook"
                                : "/no_line_removal/trimbook");
  using testing_support::Sink;
  for (const FaultCase& c : fault_cases()) {
    for (Sink stderr_to : {Sink::kFile, Sink::kTerminal}) {
      SCOPED_TRACE(c.name +
                   (stderr_to == Sink::kTerminal ? " (terminal)" : ""));
      CaseOutcome ours =
          run_case(c, testing_support::trimbook_exe(), stderr_to);
      CaseOutcome theirs = run_case(c, other_exe, stderr_to);
      if (ours.skipped) continue;
      EXPECT_EQ(ours.status, theirs.status);
      EXPECT_EQ(ours.stderr_text, theirs.stderr_text);
      EXPECT_EQ(ours.log, theirs.log);
      EXPECT_EQ(ours.output.exists, theirs.output.exists);
      EXPECT_EQ(ours.output.size, theirs.output.size);
      EXPECT_TRUE(ours.output.bytes == theirs.output.bytes) << "output differs";
    }
  }
}

// Books that trimbook wrote must trim again to the same bytes.
TEST(FaultCases, TrimmedBooksTrimAgainToTheSameBytes) {
  struct Case {
    const char* name;
    std::function<Book()> make;
  };
  const Case cases[] = {
      // Found by fuzzing: an empty component at the end of the input starts
      // past the end of the trimmed book.
      {"empty component last",
       [] {
         Book book;
         book.text(0x00, Bytes().chars(10).zero(1));
         book.data(0xD2, 2);
         book.data(0xF1, 0);
         book.data(0xD3, 1);  // block 5: there in the input, not the output
         return book;
       }},
      // Found by fuzzing: an empty component at block 0, whose last block
      // wraps to 0xFFFFFFFF, took in every position of the text.
      {"empty component at block 0",
       [] {
         Book book;
         book.text(0x00, Bytes()
                             .chars(10)
                             .structure(0x1F42, {}, At(0xD2, 0))
                             .structure(0x1F42, {}, bookbuilder::Absolute(1))
                             .zero(1));
         book.data(0xD2, 1);
         book.data(0xF1, 0).fields(start_and_count(0, 0));
         return book;
       }},
      // Found by fuzzing: an empty component gets the new start block of
      // the one placed after it; trimmed again, that one shared the empty
      // row and was not copied at all.
      {"empty component before one of the same new start",
       [] {
         Book book;
         book.data(0xF2, 0).fields(start_and_count(0, 0));
         book.text(0x00, Bytes().chars(10).zero(1));
         book.data(0xF1, 1);
         return book;
       }},
      {"every kind", full_book},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir scratch;
    c.make().write("in");
    RunResult first = run_child({"-dD2", "in", "out"});
    ASSERT_EQ(first.status, 0) << first.stderr_text;
    RunResult second = run_child({"-dD2", "out", "again"});
    EXPECT_EQ(second.status, 0) << second.stderr_text;
    EXPECT_EQ(read_bytes("again"), read_bytes("out"));
  }
}

}  // namespace
