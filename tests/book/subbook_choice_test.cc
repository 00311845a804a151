// Choosing what a whole book keeps: "-S" keeps the named subbooks (the new
// catalog lists only them, the other directories are left out), "-F" keeps
// the fonts of the named heights (font components of the other heights are
// removed, their catalog fields cleared and their font files left out), and
// the warnings for lists that take what readers need.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "book/catalog.h"
#include "bookbuilder/book_builder.h"
#include "bookbuilder/book_files.h"
#include "bookio/block_reader.h"
#include "bookio/directory.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
namespace book = trimbook::book;
using bookbuilder::At;
using bookbuilder::Book;
using bookbuilder::Bytes;
using bookbuilder::CatalogKind;
using bookbuilder::IndexPage;
using testing_support::predicted_book;
using testing_support::read_file;
using testing_support::run_trimbook;
using testing_support::RunResult;
using testing_support::ScratchDir;
using testing_support::sjis;
using testing_support::write_bytes;
using trimbook::BlockReader;
using trimbook::BookDirectory;
using trimbook::ComponentEntry;
using trimbook::read_directory;

// A subbook's text file: a text with a heading, a word index naming it, a
// menu and a copyright text, and the wide and narrow fonts of every height.
std::vector<uint8_t> text_file(uint8_t seed) {
  // The seed changes only the length of the first text, 40 + seed characters, so seeds 1 and 2
  // give 41 and 42 and the subbooks' files are not copies of one another.
  Book book;
  book.text(0x00, Bytes().chars(40 + seed).zero(), 2);
  book.text(0x01, Bytes().chars(4).zero());
  book.text(0x02, Bytes().chars(6).zero());
  // Both references of the single entry "a" name the same place in component 0x00, the text
  // written first.
  IndexPage page = IndexPage::Leaf();
  page.entry(
      Bytes().key("a").reference(At(0x00, 0, 0)).reference(At(0x00, 0, 0)));
  // 0x91 is the only index component in the file. The warning test rests on this: taking out 91
  // alone leaves no word index, while taking out 90 and 92 leaves it whole.
  book.index(0x91, {page});
  // Eight ids make four pairs, one pair for each height: F1/F2 for 16 dots, F3/F4 for 24, F5/F6
  // for 30 and F7/F8 for 48. At one block of 2048 bytes each, a pair takes 4096 bytes, the figure
  // the info test expects for each height.
  for (unsigned id = 0xF1; id <= 0xF8; ++id) {
    book.data(static_cast<uint8_t>(id), 1);
  }
  return book.bytes();
}

// The search compares bytes. The programs print Shift_JIS, so a Japanese part has to go through
// sjis() before it is passed in; plain ASCII parts match either way.
bool holds(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// A catalog that does not parse fails the test through EXPECT, which lets it run on; ASSERT cannot
// be used in a function that returns a value.
book::Catalog catalog_of(const std::string& path, book::CatalogFormat format) {
  const std::string bytes = read_file(path);
  book::CatalogResult result = book::parse_catalog(
      format, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  EXPECT_EQ(result.error, book::CatalogError::kNone) << path;
  return result.catalog;
}

// The names keep the catalog's order and spelling, so comparing the result with a list checks the
// order of the entries as well as which ones are there.
std::vector<std::string> directories_of(const book::Catalog& catalog) {
  std::vector<std::string> names;
  for (const book::SubbookEntry& entry : catalog.subbooks) {
    names.push_back(entry.directory);
  }
  return names;
}

// Lists the ids from the directory in block 1, in directory order and with repeats kept, so that a
// count of exactly 1 also rules out a doubled entry. A directory that cannot be read gives an
// empty list.
std::vector<unsigned> component_ids(const std::string& path) {
  BlockReader reader;
  EXPECT_TRUE(reader.open(path.c_str())) << path;
  std::optional<BookDirectory> directory = read_directory(reader, 1);
  std::vector<unsigned> ids;
  if (!directory) return ids;
  for (const ComponentEntry& entry : directory->entries) {
    ids.push_back(entry.component_id);
  }
  return ids;
}

// in/: an EB book of ONE, TWO and THREE (three in lower case on disk).
void make_eb_book() {
  // The paths are relative, so a ScratchDir must exist before this is called. The directory
  // "three" differs in case from the catalog's THREE, which makes the program find it without
  // regard to case.
  for (const char* directory : {"in/ONE", "in/TWO", "in/three"}) {
    fs::create_directories(directory);
  }
  // The entries name no text file; the files below are called START, the name the catalog reader
  // gives for every EB subbook.
  bookbuilder::Catalog catalog{CatalogKind::kEb,
                               0,
                               {{"One", "ONE", "", 0},
                                {"Two", "TWO", "", 0},
                                {"Three", "THREE", "", 0}}};
  write_bytes("in/CATALOG", catalog.bytes());
  write_bytes("in/ONE/START", text_file(1));
  write_bytes("in/TWO/START", text_file(2));
  write_bytes("in/three/START", text_file(3));
}

// in/: an EPWING book (second table) of SUBA and SUBB, SUBA with font files
// in its fields of 16, 24 and 48 dots; SUBB names SUBA's 16-dot files too.
void make_epwing_book() {
  // Like the EB book, this one is written relative to the current directory and needs a ScratchDir
  // first.
  fs::create_directories("in/SUBA/DATA");
  fs::create_directories("in/SUBA/GAIJI");
  fs::create_directories("in/SUBB/DATA");
  bookbuilder::CatalogSubbook a{"A", "SUBA", "HONMON", 0};
  // The place in the list stands for the height: 16, 24, 30 and 48 dots. The third name is empty
  // because the book has no 30-dot font files, and it must stay in the list to keep GA48F in the
  // fourth field.
  a.wide_fonts = {"GA16F", "GA24F", "", "GA48F"};
  a.narrow_fonts = {"GA16H", "GA24H", "", "GA48H"};
  // No font names are set here, so the fonts of SUBB are only the components inside its HONMON.
  // The info test therefore expects a bare 4096 for each of its heights.
  bookbuilder::CatalogSubbook b{"B", "SUBB", "HONMON", 0};
  bookbuilder::Catalog catalog{CatalogKind::kEpwing, 2, {a, b}};
  write_bytes("in/CATALOGS", catalog.bytes());
  write_bytes("in/SUBA/DATA/HONMON", text_file(1));
  write_bytes("in/SUBB/DATA/HONMON", text_file(2));
  const uint8_t heights[] = {16, 24, 48};
  const char* names[] = {"16", "24", "48"};
  for (size_t i = 0; i < 3; ++i) {
    // The path must come out as the name in the catalog field: "GA" + "24" + "F" is GA24F, the
    // second of the wide fonts above.
    write_bytes(std::string("in/SUBA/GAIJI/GA") + names[i] + "F",
                bookbuilder::font_file(heights[i], heights[i], 0xA121, 3, 1));
    // Narrow fonts are half as wide as they are high, so the 24-dot file has characters of 12 by
    // 24 dots.
    write_bytes(
        std::string("in/SUBA/GAIJI/GA") + names[i] + "H",
        bookbuilder::font_file(heights[i] / 2, heights[i], 0xA121, 3, 2));
  }
}

TEST(SubbookChoice, KeepsTheNamedSubbooksInCatalogOrder) {
  struct Case {
    std::vector<std::string> options;
    std::vector<std::string> kept;  // directories, as the catalog spells them
  } cases[] = {
      {{"-Stwo"}, {"TWO"}},
      // Catalog order, whatever the order of the list; a name given twice
      // counts once.
      {{"-STHREE,one,One"}, {"ONE", "THREE"}},
      // The last -S counts.
      {{"-SONE", "-STWO,THREE"}, {"TWO", "THREE"}},
  };
  for (const Case& c : cases) {
    // Each case gets a directory of its own, so an output left by one case cannot be taken for
    // that of the next.
    ScratchDir scratch;
    make_eb_book();
    std::vector<std::string> arguments = c.options;
    arguments.insert(arguments.end(), {"in", "out"});
    RunResult run = run_trimbook(arguments);
    ASSERT_EQ(run.status, 0) << c.options[0] << run.stderr_text;
    EXPECT_EQ(
        directories_of(catalog_of("out/CATALOG", book::CatalogFormat::kEb)),
        c.kept);
    // The kept entries keep every byte, titles included.
    const std::string in = read_file("in/CATALOG");
    const std::string out = read_file("out/CATALOG");
    for (size_t k = 0; k < c.kept.size(); ++k) {
      // k is the entry's place in the new catalog and from its place in the old one. Entries are
      // 40 bytes after a 16-byte header: with ONE and THREE kept, k = 1 has from = 2, so bytes 56
      // to 95 of the output must equal bytes 96 to 135 of the input.
      const size_t from = c.kept[k] == "ONE" ? 0 : c.kept[k] == "TWO" ? 1 : 2;
      EXPECT_EQ(out.substr(16 + 40 * k, 40), in.substr(16 + 40 * from, 40));
    }
    // These are the names on disk. The catalog spells the last one THREE, hence the separate
    // upper-case form for looking it up in the kept list, while the output directory is expected
    // under its spelling on disk.
    for (const std::string name : {"ONE", "TWO", "three"}) {
      std::string upper = name == "three" ? "THREE" : name;
      const bool kept =
          std::find(c.kept.begin(), c.kept.end(), upper) != c.kept.end();
      EXPECT_EQ(fs::exists("out/" + name), kept) << name;
      if (kept) {
        // Without -F or -d, choosing subbooks must not cost a kept one any of its components; only
        // their number is compared.
        EXPECT_EQ(component_ids("out/" + name + "/START").size(),
                  component_ids("in/" + name + "/START").size());
      }
    }
  }
}

TEST(SubbookChoice, SecondTableOfAnEpwingCatalogFollowsTheKeptSubbook) {
  ScratchDir scratch;
  make_epwing_book();
  // The name is given in lower case although the catalog has SUBB, so this also covers matching
  // without regard to case.
  RunResult run = run_trimbook({"-Ssubb", "in", "out"});
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  const book::Catalog catalog =
      catalog_of("out/CATALOGS", book::CatalogFormat::kEpwing);
  // This has to stop the test on a mismatch, because the next check reads the first entry.
  ASSERT_EQ(directories_of(catalog), std::vector<std::string>{"SUBB"});
  EXPECT_EQ(catalog.subbooks[0].text_file, "HONMON");
  EXPECT_FALSE(fs::exists("out/SUBA"));
  EXPECT_TRUE(fs::exists("out/SUBB/DATA/HONMON"));
  // The directory left out is reported on stderr by its input path, though the run itself
  // succeeds.
  EXPECT_TRUE(holds(run.stderr_text, sjis("副本のディレクトリ in/SUBA は")));
}

TEST(SubbookChoice, RefusalsWriteNothing) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::string message;  // UTF-8; empty: the usage text
  } cases[] = {
      {"unknown name",
       {"-SONE,FOUR", "in", "out"},
       "副本 FOUR はこのブックにありません\nこのブックの副本: ONE TWO THREE\n"},
      {"single book file",
       {"-SONE", "in/ONE/START", "out"},
       "-S は副本を選ぶオプションです"},
      {"empty list", {"-S", "in", "out"}, ""},
      {"empty name", {"-SONE,", "in", "out"}, ""},
      {"name with a slash", {"-SONE/START", "in", "out"}, ""},
      {"name too long", {"-SABCDEFGHI", "in", "out"}, ""},
      {"unknown height", {"-F20", "in", "out"}, ""},
      {"empty heights", {"-F", "in", "out"}, ""},
      {"height with a blank", {"-F16,", "in", "out"}, ""},
  };
  for (const Case& c : cases) {
    ScratchDir scratch;
    make_eb_book();
    RunResult run = run_trimbook(c.arguments);
    EXPECT_EQ(run.status, 1) << c.name;
    // An empty message marks a malformed command line. It is answered with the usage text before a
    // log is started, whereas the other refusals come from looking at the book and do leave a log.
    if (c.message.empty()) {
      EXPECT_TRUE(holds(run.stderr_text, sjis("使用法: trimbook"))) << c.name;
      EXPECT_FALSE(fs::exists("trimbook.log")) << c.name;
    } else {
      EXPECT_TRUE(holds(run.stderr_text, sjis(c.message)))
          << c.name << ": " << run.stderr_text;
    }
    EXPECT_FALSE(fs::exists("out")) << c.name;
    // Counts what lies in the scratch directory: 1 is just "in", 2 is "in" and trimbook.log. A
    // temporary file left behind by a refused run would raise the count.
    EXPECT_EQ(
        std::distance(fs::directory_iterator("."), fs::directory_iterator()),
        c.message.empty() ? 1 : 2)
        << c.name << ": only in (and the log) are left";
  }
}

TEST(FontChoice, LeavesOutTheOtherHeightsWhereverTheBookKeepsThem) {
  ScratchDir scratch;
  make_epwing_book();
  // The bare -d keeps every known component, so a component missing afterwards was taken out by
  // -F.
  RunResult run = run_trimbook({"-F16,48", "-d", "in", "out"});
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  // Components: the 24- and 30-dot fonts go, the others stay (-d keeps
  // every known component).
  for (const char* text : {"out/SUBA/DATA/HONMON", "out/SUBB/DATA/HONMON"}) {
    std::vector<unsigned> ids = component_ids(text);
    for (unsigned id : {0xF3u, 0xF4u, 0xF5u, 0xF6u}) {
      EXPECT_EQ(std::count(ids.begin(), ids.end(), id), 0) << std::hex << id;
    }
    // The menu 01 and the index 91 are checked along with the fonts to show that -F touches
    // nothing but font components.
    for (unsigned id : {0xF1u, 0xF2u, 0xF7u, 0xF8u, 0x91u, 0x01u}) {
      EXPECT_EQ(std::count(ids.begin(), ids.end(), id), 1) << std::hex << id;
    }
  }
  // Files and catalog fields: the 24-dot ones go, the others stay as they
  // were, byte for byte.
  const book::Catalog catalog =
      catalog_of("out/CATALOGS", book::CatalogFormat::kEpwing);
  // Cleared names leave empty places instead of moving the later ones up, so GA48F is still in the
  // 48-dot field.
  EXPECT_EQ(catalog.subbooks[0].wide_fonts,
            (std::vector<std::string>{"GA16F", "", "", "GA48F"}));
  EXPECT_EQ(catalog.subbooks[0].narrow_fonts,
            (std::vector<std::string>{"GA16H", "", "", "GA48H"}));
  for (const char* name : {"GA16F", "GA16H", "GA48F", "GA48H"}) {
    EXPECT_EQ(read_file(std::string("out/SUBA/GAIJI/") + name),
              read_file(std::string("in/SUBA/GAIJI/") + name));
  }
  EXPECT_FALSE(fs::exists("out/SUBA/GAIJI/GA24F"));
  EXPECT_FALSE(fs::exists("out/SUBA/GAIJI/GA24H"));
  const std::string in = read_file("in/CATALOGS");
  const std::string out = read_file("out/CATALOGS");
  // The byte comparison below runs to the input's size and needs both files equally long.
  ASSERT_EQ(in.size(), out.size());
  size_t differing = 0;
  for (size_t i = 0; i < in.size(); ++i) differing += in[i] != out[i];
  // Two name fields of 8 bytes give at most 16 changed bytes. The count may be lower, since a byte
  // that already had the cleared value does not differ.
  EXPECT_LE(differing, 16u) << "only the two 24-dot names change";
}

// Adds up the sizes of regular files at every depth; directories themselves count nothing.
uint64_t tree_bytes(const std::string& root) {
  uint64_t total = 0;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) total += entry.file_size();
  }
  return total;
}

TEST(InfoOfAWholeBook, ShowsSubbooksFontsAndTheSizeOfTheChoice) {
  ScratchDir scratch;
  make_epwing_book();
  testing_support::RunSetup setup;
  // One list of options serves both programs, so the size that the info program foretells and the
  // book that trimbook writes belong to the same choice.
  const std::vector<std::string> choice = {"-SSUBA", "-F16,48", "-dD2"};
  std::vector<std::string> arguments = choice;
  arguments.push_back("in");
  RunResult info = testing_support::run_program(
      testing_support::trimbook_info_exe(), arguments, setup);
  ASSERT_EQ(info.status, 0) << info.stderr_text;
  // Each font height with the bytes of its components (one block each for
  // wide and narrow) and of its files.
  char row_start[64];
  // The name is padded to 12 columns and the size of the text file set right in 20, which with the
  // blank between makes 33 characters, well within the buffer.
  std::snprintf(
      row_start, sizeof row_start, "%-12s %20lu", "SUBA",
      static_cast<unsigned long>(fs::file_size("in/SUBA/DATA/HONMON")));
  // Each height adds its component pair, 4096 bytes, to its wide and narrow files. The 30-dot
  // figure stays at 4096 as no files exist for it.
  const std::string suba =
      std::string(row_start) + " 16:" +
      std::to_string(4096 + fs::file_size("in/SUBA/GAIJI/GA16F") +
                     fs::file_size("in/SUBA/GAIJI/GA16H")) +
      " 24:" +
      std::to_string(4096 + fs::file_size("in/SUBA/GAIJI/GA24F") +
                     fs::file_size("in/SUBA/GAIJI/GA24H")) +
      " 30:4096 48:" +
      std::to_string(4096 + fs::file_size("in/SUBA/GAIJI/GA48F") +
                     fs::file_size("in/SUBA/GAIJI/GA48H")) +
      " 残す 「Ａ」\n";
  EXPECT_TRUE(holds(info.stdout_text, sjis(suba))) << info.stdout_text;
  // Only the end of the SUBB row is checked: it has no font files to add, and it is marked as
  // removed because -S names SUBA alone.
  EXPECT_TRUE(holds(info.stdout_text,
                    sjis(" 16:4096 24:4096 30:4096 48:4096 削除 「Ｂ」\n")));
  arguments.back() = "in";
  arguments.push_back("out");
  RunResult run = run_trimbook(arguments);
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  // The foretold size must equal the bytes of the tree actually written, catalog and font files
  // included. The options are echoed in the fixed order -d, -S, -F, not in the order they were
  // given.
  EXPECT_TRUE(holds(info.stdout_text,
                    sjis("-dD2 -SSUBA -F16,48 で作るブック: " +
                         std::to_string(tree_bytes("out")) + " バイト\n")))
      << info.stdout_text;
  // An unknown subbook is named with those the book has.
  RunResult unknown = testing_support::run_program(
      testing_support::trimbook_info_exe(), {"-SSUBC", "in"}, setup);
  EXPECT_EQ(unknown.status, 1);
  EXPECT_TRUE(
      holds(unknown.stderr_text, sjis("副本 SUBC はこのブックにありません\n"
                                      "このブックの副本: SUBA SUBB\n")));
}

// A reader's files beside the book keyed by subbook number (the external
// characters' substitutes, afonts_<n> from 0) follow the subbooks kept:
// each kept subbook's file takes its new number, those of the others go,
// and a number the catalog has no subbook for stays as it is.
TEST(SubbookChoice, ReadersNumberedFilesFollowTheKeptSubbooks) {
  struct Case {
    std::vector<std::string> options;
    // For afonts_0, afonts_1, ...: the input file it holds, -1 for none.
    std::vector<int> holds;
    std::vector<std::string> lines;  // UTF-8, in the summary
  } cases[] = {
      {{"-STWO,THREE"},
       {1, 2, -1},
       {"in/afonts_0 は残さない副本の番号のファイルのため、新しいブックに入れ"
        "ませんでした",
        "in/afonts_1 は副本の番号が変わったため、新しいブックでは afonts_0 "
        "としました",
        "in/afonts_2 は副本の番号が変わったため、新しいブックでは afonts_1 "
        "としました"}},
      {{"-SONE,THREE"},
       {0, 2, -1},
       {"in/afonts_1 は残さない副本の番号のファイルのため",
        "in/afonts_2 は副本の番号が変わったため、新しいブックでは afonts_1 "
        "としました"}},
      {{"-STHREE"}, {2, -1, -1}, {}},
      // All kept: the numbers stand, every file is copied as it is.
      {{}, {0, 1, 2}, {}},
  };
  for (const Case& c : cases) {
    const std::string label = c.options.empty() ? "all" : c.options[0];
    ScratchDir scratch;
    make_eb_book();
    for (int n = 0; n < 3; ++n) {
      write_bytes(
          "in/afonts_" + std::to_string(n),
          bookbuilder::character_substitutes(
              {{false, static_cast<uint16_t>(0xA121 + n), "x"},
               {true, 0xB021, std::string(static_cast<size_t>(n) + 1, 'w')}}));
    }
    write_bytes("in/afonts_7", {'s', 't', 'a', 'y', '\n'});
    std::vector<std::string> arguments = c.options;
    arguments.insert(arguments.end(), {"in", "out"});
    RunResult run = run_trimbook(arguments);
    ASSERT_EQ(run.status, 0) << label << run.stderr_text;
    for (size_t n = 0; n < c.holds.size(); ++n) {
      const std::string out = "out/afonts_" + std::to_string(n);
      EXPECT_EQ(fs::exists(out), c.holds[n] >= 0) << label << " " << out;
      if (c.holds[n] >= 0 && fs::exists(out)) {
        EXPECT_EQ(read_file(out),
                  read_file("in/afonts_" + std::to_string(c.holds[n])))
            << label << " " << out;
      }
    }
    EXPECT_EQ(read_file("out/afonts_7"), "stay\n") << label;
    for (const std::string& line : c.lines) {
      EXPECT_TRUE(holds(run.stderr_text, sjis(line)))
          << label << ": " << line << "\n"
          << run.stderr_text;
    }
    if (!c.options.empty()) {
      EXPECT_EQ(predicted_book(c.options), std::to_string(tree_bytes("out")))
          << label;
      // The same through a link to the book directory.
      fs::create_directory_symlink("in", "linked");
      EXPECT_EQ(predicted_book(c.options, "linked"),
                std::to_string(tree_bytes("out")))
          << label;
    }
  }
}

TEST(ReaderWarnings, OnTheListsThatTakeWhatReadersNeed) {
  // The texts are kept in UTF-8 here and turned into Shift_JIS at each comparison.
  const std::string word = "警告: 語の索引(ID 90〜92)がすべて取り除かれます";
  const std::string menu = "警告: メニュー(ID 01)が取り除かれます";
  const std::string copyright = "警告: 著作権表示(ID 02)が取り除かれます";
  struct Case {
    std::vector<std::string> options;
    bool word, menu, copyright;
  } cases[] = {
      {{}, false, false, false},
      {{"-d"}, false, false, false},
      {{"-d90-92"}, true, false, false},
      // The book's only word index is 0x91.
      {{"-d91"}, true, false, false},
      {{"-d90,92"}, false, false, false},
      {{"-d01"}, false, true, false},
      {{"-d00-02"}, false, true, true},
      {{"-d91,02"}, true, false, true},
  };
  ScratchDir scratch;
  // Here "in" is a single book file, not a directory, and all cases share it; trimbook only reads
  // it.
  write_bytes("in", text_file(0));
  for (const Case& c : cases) {
    std::vector<std::string> arguments = c.options;
    arguments.insert(arguments.end(), {"in", "out"});
    const std::string label = c.options.empty() ? "default" : c.options[0];
    RunResult run = run_trimbook(arguments);
    // Clears the way for the next case. Removing a file that does not exist is no error, which
    // matters when a run was refused and wrote nothing.
    fs::remove("out");
    // -d00-02 takes the text too: the warnings come before the output is
    // refused or written all the same.
    EXPECT_EQ(holds(run.stderr_text, sjis(word)), c.word) << label;
    EXPECT_EQ(holds(run.stderr_text, sjis(menu)), c.menu) << label;
    EXPECT_EQ(holds(run.stderr_text, sjis(copyright)), c.copyright) << label;
    // The info run below passes the case's first option, which the default case does not have.
    if (c.options.empty()) continue;
    testing_support::RunSetup setup;
    RunResult info = testing_support::run_program(
        testing_support::trimbook_info_exe(), {c.options[0], "in"}, setup);
    // The info program must give the same warnings for the same list, but on stdout as part of its
    // report, where trimbook puts them on stderr.
    EXPECT_EQ(holds(info.stdout_text, sjis(word)), c.word) << "info " << label;
    EXPECT_EQ(holds(info.stdout_text, sjis(menu)), c.menu) << "info " << label;
    EXPECT_EQ(holds(info.stdout_text, sjis(copyright)), c.copyright)
        << "info " << label;
  }
}

// A text file with the fonts of the given heights only (bit h for 16, 24,
// 30, 48 dots).
std::vector<uint8_t> text_file_with_fonts(unsigned heights) {
  Book book;
  book.text(0x00, Bytes().chars(200).zero(), 2);
  book.text(0x01, Bytes().chars(4).zero());
  IndexPage page = IndexPage::Leaf();
  page.entry(
      Bytes().key("a").reference(At(0x00, 0, 0)).reference(At(0x00, 0, 0)));
  book.index(0x91, {page});
  for (unsigned h = 0; h < 4; ++h) {
    if ((heights & (1u << h)) == 0) continue;
    book.data(static_cast<uint8_t>(0xF1 + 2 * h), 1);
    book.data(static_cast<uint8_t>(0xF2 + 2 * h), 1);
  }
  return book.bytes();
}

// The losses nobody asks for by name: the body text, fonts by "-F" (a
// height the book lacks, or none of those it has), and a compressed text
// file written out plain and larger. trimbook warns before it writes and
// trimbook-info gives the same lines when it is given a list or "-F"; the
// status stays what the trim makes it.
TEST(ReaderWarnings, OnLossesNobodyAskedForByName) {
  const std::string body = "警告: 本文(ID 00)が取り除かれます。";
  const std::string no24 = "警告: -F の高さ 24 の外字は ";
  const std::string no_fonts = "(この書籍には外字がありません)";
  const std::string none_left = "の外字がすべて取り除かれ、";
  const std::string grows = "は圧縮されていますが、-l がないため";
  struct Case {
    std::vector<std::string> options;
    const char* file;
    std::vector<std::string> warnings;  // every other one must not appear
  } cases[] = {
      {{"-d00"}, "all", {body}},
      {{"-d00-02"}, "all", {body}},
      {{"-d01,D2"}, "all", {}},
      {{}, "all", {}},
      {{"-F24"}, "f16", {no24, none_left}},
      {{"-F16,24"}, "f16", {no24}},
      {{"-F16"}, "f16", {}},
      {{"-F24"}, "all", {}},
      {{"-F16"}, "none", {no_fonts}},
      {{"-F16", "-d00"}, "none", {body, no_fonts}},
      {{}, "all.ebz", {grows}},
      {{"-dD2"}, "all.ebz", {grows}},
      {{"-l2"}, "all.ebz", {}},
      {{"-dD2", "-l2"}, "all.ebz", {}},
      {{"-d"}, "all", {}},
  };
  const std::string every[] = {body, no24, no_fonts, none_left, grows};
  ScratchDir scratch;
  write_bytes("all", text_file_with_fonts(0xF));
  write_bytes("f16", text_file_with_fonts(0x1));
  write_bytes("none", text_file_with_fonts(0));
  write_bytes("all.ebz", bookbuilder::ebzip(text_file_with_fonts(0xF), 2));
  for (const Case& c : cases) {
    std::string label = c.file;
    for (const std::string& option : c.options) label += " " + option;
    std::vector<std::string> arguments = c.options;
    arguments.insert(arguments.end(), {c.file, "out"});
    RunResult run = run_trimbook(arguments);
    fs::remove("out");
    // The warnings change nothing of what the run does.
    EXPECT_EQ(run.status, 0) << label << run.stderr_text;
    std::vector<std::string> info_options;
    for (const std::string& option : c.options) info_options.push_back(option);
    info_options.push_back(c.file);
    testing_support::RunSetup setup;
    RunResult info = testing_support::run_program(
        testing_support::trimbook_info_exe(), info_options, setup);
    const bool info_warns =
        std::any_of(c.options.begin(), c.options.end(),
                    [](const std::string& o) { return o[1] != 'l'; });
    for (const std::string& warning : every) {
      const bool expected = std::find(c.warnings.begin(), c.warnings.end(),
                                      warning) != c.warnings.end();
      EXPECT_EQ(holds(run.stderr_text, sjis(warning)), expected)
          << label << ": " << warning;
      EXPECT_EQ(holds(info.stdout_text, sjis(warning)), expected && info_warns)
          << "info " << label << ": " << warning;
    }
  }
  // The lines in full: what went, and what to give instead.
  RunResult run = run_trimbook({"-F24", "f16", "out"});
  EXPECT_TRUE(holds(run.stderr_text,
                    sjis("警告: -F の高さ 24 の外字は f16 にありません(この書"
                         "籍の外字の高さ: 16)\n警告: -F で f16 の外字がすべて"
                         "取り除かれ、外字が表示されなくなります。残すには -F "
                         "にこの書籍の外字の高さ(16)を含めてください\n")))
      << run.stderr_text;
  fs::remove("out");
  run = run_trimbook({"all.ebz", "out"});
  const std::string grown =
      "警告: all.ebz は圧縮されていますが、-l がないため"
      "新しい本文ファイルは圧縮せずに書かれ、" +
      std::to_string(fs::file_size("all.ebz")) + " バイトから " +
      std::to_string(fs::file_size("out")) +
      " バイトに大きくなります。圧縮して書くには "
      "-l<0-5> を付けてください\n";
  EXPECT_TRUE(holds(run.stderr_text, sjis(grown))) << run.stderr_text;
}

// In a whole book the font files the catalog names count as the subbook's
// fonts, each subbook is warned of on its own, and a compressed text file
// is the one named.
TEST(ReaderWarnings, FontsAndCompressionSubbookBySubbook) {
  ScratchDir scratch;
  fs::create_directories("in/SUBA/DATA");
  fs::create_directories("in/SUBA/GAIJI");
  fs::create_directories("in/SUBB/DATA");
  bookbuilder::CatalogSubbook a{"A", "SUBA", "HONMON", 0};
  a.wide_fonts = {"GA16F", "", "", ""};
  a.narrow_fonts = {"", "", "", ""};
  bookbuilder::CatalogSubbook b{"B", "SUBB", "HONMON", 0};
  bookbuilder::Catalog catalog{CatalogKind::kEpwing, 2, {a, b}};
  write_bytes("in/CATALOGS", catalog.bytes());
  // SUBA's only fonts are its 16-dot file; SUBB has none.
  write_bytes("in/SUBA/DATA/HONMON", text_file_with_fonts(0));
  write_bytes("in/SUBA/GAIJI/GA16F",
              bookbuilder::font_file(16, 16, 0xA121, 3, 1));
  write_bytes("in/SUBB/DATA/HONMON.ebz",
              bookbuilder::ebzip(text_file_with_fonts(0), 1));
  const std::string suba24 =
      "警告: -F の高さ 24 の外字は in/SUBA/DATA/HONMON にありません(この書籍"
      "の外字の高さ: 16)\n";
  const std::string suba_none_left =
      "警告: -F で in/SUBA/DATA/HONMON の外字がすべて取り除かれ、";
  const std::string subb16 =
      "警告: -F の高さ 16 の外字は in/SUBB/DATA/HONMON.ebz にありません(この"
      "書籍には外字がありません)\n";
  const std::string subb_grows =
      "警告: in/SUBB/DATA/HONMON.ebz は圧縮されていますが、";
  struct Case {
    std::vector<std::string> options;
    bool suba24, suba_none_left, subb16, subb_grows;
  } cases[] = {
      {{"-F16"}, false, false, true, true},
      {{"-F24"}, true, true, false, true},
      {{"-F16", "-l1"}, false, false, true, false},
      {{}, false, false, false, true},
      // A subbook left out is not trimmed: nothing to warn of.
      {{"-SSUBA", "-F16"}, false, false, false, false},
      {{"-SSUBB", "-F24"}, false, false, false, true},
  };
  for (const Case& c : cases) {
    std::string label = "book";
    for (const std::string& option : c.options) label += " " + option;
    std::vector<std::string> arguments = c.options;
    arguments.insert(arguments.end(), {"in", "out"});
    RunResult run = run_trimbook(arguments);
    EXPECT_EQ(run.status, 0) << label << run.stderr_text;
    fs::remove_all("out");
    arguments.pop_back();
    testing_support::RunSetup setup;
    RunResult info = testing_support::run_program(
        testing_support::trimbook_info_exe(), arguments, setup);
    const bool info_warns = !c.options.empty();
    const std::pair<const std::string*, bool> expected[] = {
        {&suba24, c.suba24},
        {&suba_none_left, c.suba_none_left},
        {&subb16, c.subb16},
        {&subb_grows, c.subb_grows}};
    for (const auto& [warning, shown] : expected) {
      EXPECT_EQ(holds(run.stderr_text, sjis(*warning)), shown)
          << label << ": " << *warning << run.stderr_text;
      EXPECT_EQ(holds(info.stdout_text, sjis(*warning)), shown && info_warns)
          << "info " << label << ": " << *warning;
    }
  }
}

}  // namespace
