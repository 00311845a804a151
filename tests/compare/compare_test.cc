// trimbook-info --compare on a book and its trim by trimbook: the trim
// compares clean outside what it removed, each kind of damage to the new
// book is named with its search, key and positions, and damage to the old
// book is reported as unreadable.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "bookbuilder/book_files.h"
#include "bookbuilder/graphics_book.h"
#include "test_support.h"

namespace {

using bookbuilder::At;
using bookbuilder::Book;
using bookbuilder::BookView;
using bookbuilder::Bytes;
using bookbuilder::CatalogKind;
using bookbuilder::IndexPage;
using testing_support::read_bytes;
using testing_support::run_program;
using testing_support::run_trimbook;
using testing_support::RunResult;
using testing_support::RunSetup;
using testing_support::ScratchDir;
using testing_support::sjis;
using testing_support::write_bytes;

RunResult run_compare(const std::vector<std::string>& arguments) {
  std::vector<std::string> all = {"--compare"};
  all.insert(all.end(), arguments.begin(), arguments.end());
  return run_program(testing_support::trimbook_info_exe(), all, RunSetup());
}

// Byte offsets of the three entries in the text and in the headings, as
// the book below lays them out.
constexpr uint16_t kEntryAt[3] = {0, 68, 102};
constexpr uint16_t kHeadingAt[3] = {0, 6, 12};
// The colour graphic's position in the text, and the sound's.
constexpr uint16_t kPictureAt = 34;

// Three entries: the first with a colour graphic and a sound, the second
// with a reference to the first, the third plain; their headings; a word
// index leading to both; graphics, sound and a font. `key` is the first
// key's character, the others follow it.
Book book_of(uint16_t key = 0x2422) {
  Book book;
  const auto entry_start = [](Bytes& text) {
    text.words({0x1F09, 0x0001, 0x1F41, 0x0100});
  };
  Bytes text;
  entry_start(text);
  text.chars(4, key).word(0x1F61).word(0x1F0A);
  text.words({0x1F4D, 0, 0, 0, 0, 0, 0})
      .position(At(0xD2, 1, 0))
      .word(0x1F6D)
      .word(0x1F0A);
  text.words({0x1F4A, 0x0001, 0x0000})
      .position(At(0xD8, 0, 0))
      .position(At(0xD8, 0, 0x100))
      .chars(1)
      .word(0x1F6A)
      .word(0x1F0A);
  entry_start(text);
  text.chars(6, static_cast<uint16_t>(key + 0x0E))
      .structure(0x1F42, {0x2422}, At(0x00, 0, kEntryAt[0]))
      .word(0x1F0A);
  entry_start(text);
  text.chars(3, static_cast<uint16_t>(key + 0x1E)).word(0x1F0A).zero();
  book.text(0x00, text);
  Bytes headings;
  for (uint16_t i = 0; i < 3; ++i) {
    headings.chars(2, static_cast<uint16_t>(key + 0x0E * i)).word(0x1F0A);
  }
  book.text(0x05, headings.zero());
  IndexPage page = IndexPage::Leaf();
  for (uint16_t i = 0; i < 3; ++i) {
    // Each key is its heading's first character.
    const uint16_t first = static_cast<uint16_t>(key + 0x0E * i);
    std::string key_bytes = {static_cast<char>(first >> 8),
                             static_cast<char>(first & 0xFF)};
    page.entry(Bytes()
                   .key(key_bytes)
                   .reference(At(0x00, 0, kEntryAt[i]))
                   .reference(At(0x05, 0, kHeadingAt[i])));
  }
  book.index(0x91, {page});
  book.data(0xD2, 3).data(0xD8, 2).data(0xF1, 1);
  return book;
}

// Where a component starts in a book file, in bytes.
size_t component_byte(const std::vector<uint8_t>& bytes, uint8_t id) {
  return (BookView(bytes).entry(id)->start_block - 1) * size_t{2048};
}
uint32_t start_block(const std::string& path, uint8_t id) {
  return BookView::Read(path).entry(id)->start_block;
}

// The leaf page's entries: length, 2 key bytes, text and heading
// references of 6 bytes each, from byte 4 on.
constexpr size_t kIndexEntryBytes = 15;
size_t text_reference(size_t entry) { return 4 + entry * kIndexEntryBytes + 3; }
size_t heading_reference(size_t entry) { return text_reference(entry) + 6; }

TEST(CompareBooks, TrimComparesCleanOutsideWhatWasRemoved) {
  ScratchDir scratch;
  book_of().write("old");
  ASSERT_EQ(run_trimbook({"-dD8", "old", "new"}).status, 0);
  const RunResult self = run_compare({"old", "old"});
  EXPECT_EQ(self.status, 0) << self.stdout_text << self.stderr_text;
  EXPECT_NE(self.stdout_text.find(sjis("取り除かれた構成要素: なし\n")),
            std::string::npos);
  const RunResult trim = run_compare({"old", "new"});
  EXPECT_EQ(trim.status, 0) << trim.stdout_text << trim.stderr_text;
  const std::string want = sjis(
      "前方一致索引(ID=91): 比較 3 件、同じ 3 件、削除 0 件、相違 0 件\n"
      "本文(ID=00)の全文: 比較 1024 語、同じ 1013 語、削除された構造 1 個、"
      "相違 0 件\n"
      "見出し(ID=05)の全文: 比較 1024 語、同じ 1024 語、削除された構造 0 "
      "個、相違 0 件\n"
      "外字(全角16ドット)(ID=F1): 比較 1 ブロック、同じ 1 ブロック、相違 0 "
      "ブロック\n"
      "図版: 比較 1 個、同じ 1 個、削除 0 個、相違 0 個\n"
      "音声: 比較 1 個、同じ 0 個、削除 1 個、相違 0 個\n"
      "取り除かれた構成要素: D8(音声)\n"
      "\n結果: 取り除かれたもののほかは、旧書籍のすべてが新書籍に同じに"
      "残っています\n");
  EXPECT_TRUE(testing_support::ends_with(trim.stdout_text, want))
      << trim.stdout_text;
  // The percent compared goes to a terminal only, and ends at 100.
  EXPECT_EQ(trim.stderr_text, "");
  RunSetup on_terminal;
  on_terminal.stderr_to = testing_support::Sink::kTerminal;
  const RunResult shown = run_program(testing_support::trimbook_info_exe(),
                                      {"--compare", "old", "new"}, on_terminal);
  EXPECT_EQ(shown.stdout_text, trim.stdout_text);
  EXPECT_TRUE(
      testing_support::ends_with(shown.stderr_text, sjis("比較中です(100%)\n")))
      << shown.stderr_text;
}

TEST(CompareBooks, EachDamageOfTheNewBookIsADifferenceWhereItLies) {
  ScratchDir scratch;
  book_of().write("old");
  ASSERT_EQ(run_trimbook({"-dD8", "old", "trimmed"}).status, 0);
  const std::vector<uint8_t> trimmed = read_bytes("trimmed");
  const size_t index = component_byte(trimmed, 0x91);
  const size_t text = component_byte(trimmed, 0x00);
  const uint32_t old_text = start_block("old", 0x00);
  const uint32_t new_text = start_block("trimmed", 0x00);
  const uint32_t old_heading = start_block("old", 0x05);
  const uint32_t new_heading = start_block("trimmed", 0x05);
  auto at = [](uint32_t block, unsigned offset) {
    return std::to_string(block) + ":" + std::to_string(offset);
  };
  struct Case {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> damage;
    std::string line;  // the difference the report must hold
  };
  const std::vector<Case> cases = {
      {"an index reference moved by one entry",
       [&](std::vector<uint8_t>& b) {
         std::copy_n(b.begin() + static_cast<long>(index + text_reference(1)),
                     6,
                     b.begin() + static_cast<long>(index + text_reference(0)));
       },
       "相違(参照先の位置が違う): 前方一致索引(ID=91)、見出し語「あ」、旧 " +
           at(old_text, kEntryAt[0]) + "、新 " + at(new_text, kEntryAt[1])},
      {"a heading's position one word off",
       [&](std::vector<uint8_t>& b) {
         b[index + heading_reference(2) + 5] += 2;
       },
       "相違(参照先の位置が違う): 前方一致索引(ID=91)、見出し語「ぞ」、旧 " +
           at(old_heading, kHeadingAt[2]) + "、新 " +
           at(new_heading, kHeadingAt[2] + 2u)},
      {"a text byte changed",
       [&](std::vector<uint8_t>& b) { b[text + kEntryAt[2] + 9] ^= 0x01; },
       "相違(本文が違う): 本文(ID=00)、旧 " + at(old_text, kEntryAt[2] + 8u) +
           "、新 " + at(new_text, kEntryAt[2] + 8u) + "、旧 [24 40"},
      {"a kept picture's position moved",
       [&](std::vector<uint8_t>& b) {
         // The last BCD digit of the position's block.
         b[text + kPictureAt + 3] += 1;
       },
       "相違(図版か音声が違う): 本文(ID=00)、旧 " +
           at(old_text, kPictureAt - 14u)},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> damaged = trimmed;
    c.damage(damaged);
    write_bytes("new", damaged);
    const RunResult result = run_compare({"old", "new"});
    EXPECT_EQ(result.status, 1) << c.name;
    EXPECT_NE(result.stdout_text.find(sjis(c.line)), std::string::npos)
        << c.name << "\n"
        << testing_support::read_file("new").size() << "\n"
        << result.stdout_text;
    EXPECT_NE(result.stdout_text.find(sjis("\n結果: 新書籍には旧書籍と違う"
                                           "ところが")),
              std::string::npos)
        << c.name;
  }
}

// The byte offsets in a text file of the colour graphic structures of its
// body text (0x1F3C drawn in line, 0x1F4D figures), in text order.
std::vector<size_t> graphic_structures(const std::vector<uint8_t>& bytes) {
  const size_t from = component_byte(bytes, 0x00);
  const size_t to = from + BookView(bytes).entry(0x00)->block_count * 2048u;
  std::vector<size_t> found;
  for (size_t at = from; at + 2 <= to && at + 2 <= bytes.size(); at += 2) {
    const unsigned word = unsigned{bytes[at]} << 8 | bytes[at + 1];
    if (word == 0x1F3C || word == 0x1F4D) found.push_back(at);
  }
  return found;
}

// A trim that keeps chosen pictures lays them out anew: each kept structure
// is the same when its position leads, in the new book, to the same
// picture, in the text file's graphics component or in a graphic file.
TEST(CompareBooks, KeptPicturesAreComparedByThePictureTheyLeadTo) {
  // The structures of the graphics book's body, as its text names them.
  enum : size_t { kAccentA, kAccentB, kPhoto, kKanji, kThumb, kAccentAgain };
  // A structure's position: 12 bytes after its start code.
  auto position_byte = [](size_t structure) { return structure + 14; };
  struct Case {
    const char* name;
    bool text_file_only;
    // Damages the trimmed text file, whose structures are given.
    std::function<void(std::vector<uint8_t>&, const std::vector<size_t>&)>
        damage;
    size_t differing;  // the structure the difference names
  };
  const std::vector<Case> cases = {
      {"a graphic drawn in line led to another kept picture", false,
       [&](std::vector<uint8_t>& b, const std::vector<size_t>& at) {
         std::copy_n(
             b.begin() + static_cast<long>(position_byte(at[kAccentB])), 6,
             b.begin() + static_cast<long>(position_byte(at[kAccentA])));
       },
       kAccentA},
      {"a figure led to another kept picture", false,
       [&](std::vector<uint8_t>& b, const std::vector<size_t>& at) {
         std::copy_n(b.begin() + static_cast<long>(position_byte(at[kPhoto])),
                     6,
                     b.begin() + static_cast<long>(position_byte(at[kThumb])));
       },
       kThumb},
      // The pictures stand where they stood, but the directory no longer
      // holds them in the graphics component: the first of them to cross
      // its first block end is named.
      {"the graphics component cut to its first block", true,
       [&](std::vector<uint8_t>& b, const std::vector<size_t>&) {
         const auto rows = BookView(b).directory();
         for (size_t i = 0; i < rows.size(); ++i) {
           if (rows[i].id != 0xD2) continue;
           const size_t count = 16 + 16 * i + 6;
           b[count] = b[count + 1] = b[count + 2] = 0;
           b[count + 3] = 1;
         }
       },
       kAccentB},
  };
  for (bool graphic_file : {false, true}) {
    ScratchDir scratch;
    const std::string text = "/GRAPHICS/DATA/HONMON";
    bookbuilder::write_graphics_book("old", graphic_file);
    // Every picture named is kept; the one nobody names goes, so the
    // pictures after it move.
    ASSERT_EQ(run_trimbook({"-G99999999", "old", "trimmed"}).status, 0);
    const RunResult clean = run_compare({"old", "trimmed"});
    EXPECT_EQ(clean.status, 0) << graphic_file << "\n" << clean.stdout_text;
    EXPECT_NE(clean.stdout_text.find(sjis("図版: 比較 8 個、同じ 8 個")),
              std::string::npos)
        << clean.stdout_text;
    const std::vector<uint8_t> trimmed = read_bytes("trimmed" + text);
    const std::vector<size_t> structures = graphic_structures(trimmed);
    ASSERT_EQ(structures.size(), 6u);
    const uint32_t old_text = start_block("old" + text, 0x00);
    const uint32_t new_text = start_block("trimmed" + text, 0x00);
    for (const Case& c : cases) {
      if (c.text_file_only && graphic_file) continue;
      std::filesystem::remove_all("new");
      std::filesystem::copy("trimmed", "new",
                            std::filesystem::copy_options::recursive);
      std::vector<uint8_t> damaged = trimmed;
      c.damage(damaged, structures);
      write_bytes("new" + text, damaged);
      const size_t byte =
          structures[c.differing] - component_byte(trimmed, 0x00);
      auto at = [byte](uint32_t start) {
        return std::to_string(start + byte / 2048) + ":" +
               std::to_string(byte % 2048);
      };
      const std::string line = "相違(図版か音声が違う): 本文(ID=00)、旧 " +
                               at(old_text) + "、新 " + at(new_text) + "、";
      const RunResult result = run_compare({"old", "new"});
      EXPECT_EQ(result.status, 1) << c.name << ", " << graphic_file;
      EXPECT_NE(result.stdout_text.find(sjis(line)), std::string::npos)
          << c.name << ", " << graphic_file << "\n"
          << result.stdout_text;
    }
  }
}

TEST(CompareBooks, AnotherBooksTextOrAMissingSearchIsADifference) {
  ScratchDir scratch;
  book_of().write("old");
  book_of(0x3021).write("other");
  ASSERT_EQ(run_trimbook({"-dD8", "other", "exchanged"}).status, 0);
  const RunResult exchanged = run_compare({"old", "exchanged"});
  EXPECT_EQ(exchanged.status, 1);
  EXPECT_NE(exchanged.stdout_text.find(sjis(
                "相違(見出し語が違う): 前方一致索引(ID=91)、見出し語「あ」")),
            std::string::npos)
      << exchanged.stdout_text;

  ASSERT_EQ(run_trimbook({"-d91,D8", "old", "no_index"}).status, 0);
  // Without the list, what the new book lacks went with the list.
  const RunResult unlisted = run_compare({"old", "no_index"});
  EXPECT_EQ(unlisted.status, 0) << unlisted.stdout_text;
  EXPECT_NE(unlisted.stdout_text.find(sjis(
                "前方一致索引(ID=91): 新書籍にありません(取り除かれました)\n")),
            std::string::npos);
  // A list that keeps the index says it should be there.
  const RunResult listed = run_compare({"-dD8", "old", "no_index"});
  EXPECT_EQ(listed.status, 1);
  EXPECT_NE(listed.stdout_text.find(sjis(
                "前方一致索引(ID=91): 新書籍にありません。-d のリストはこれを"
                "残します\n")),
            std::string::npos)
      << listed.stdout_text;
}

TEST(CompareBooks, EveryItemOfAMultiSearchTableIsASearch) {
  ScratchDir scratch;
  Book book = book_of();
  bookbuilder::MultiSearchGroup group;
  group.items = {bookbuilder::Item(0x91)};
  book.multi_search({group});
  book.write("old");
  ASSERT_EQ(run_trimbook({"-d", "old", "new"}).status, 0);
  const RunResult clean = run_compare({"-d", "old", "new"});
  EXPECT_EQ(clean.status, 0) << clean.stdout_text;
  EXPECT_NE(
      clean.stdout_text.find(sjis("複合検索 1 の項目 1-1(ID=91): 比較 3 "
                                  "件、同じ 3 件、削除 0 件、相違 0 件\n")),
      std::string::npos)
      << clean.stdout_text;
  // The item's start block one block on: its pages are not the index's.
  std::vector<uint8_t> bytes = read_bytes("new");
  const size_t item = component_byte(bytes, 0xFF) + 16 + 32;
  bytes[item + 5] = static_cast<uint8_t>(bytes[item + 5] + 1);
  write_bytes("new", bytes);
  const RunResult moved = run_compare({"-d", "old", "new"});
  EXPECT_EQ(moved.status, 1);
  EXPECT_NE(moved.stdout_text.find(sjis("複合検索 1 の項目 1-1(ID=91)")),
            std::string::npos);
  EXPECT_NE(moved.stdout_text.find(sjis("相違(")), std::string::npos)
      << moved.stdout_text;
}

TEST(CompareBooks, BookDirectoriesMatchSubbooksByDirectory) {
  ScratchDir scratch;
  namespace fs = std::filesystem;
  fs::create_directories("in/SUBA/DATA");
  fs::create_directories("in/SUBB/DATA");
  bookbuilder::Catalog catalog{
      CatalogKind::kEpwing,
      1,
      {{"First", "SUBA", "", 0}, {"Second", "SUBB", "", 0}}};
  bookbuilder::write_bytes("in/CATALOGS", catalog.bytes());
  book_of().write("in/SUBA/DATA/HONMON");
  // The second subbook's text file ebzip-compressed: read as it is.
  bookbuilder::write_bytes("in/SUBB/DATA/HONMON.ebz",
                           bookbuilder::ebzip(book_of(0x3021).bytes(), 1));
  ASSERT_EQ(run_trimbook({"-dD8", "in", "out"}).status, 0);
  const RunResult trim = run_compare({"-dD8", "in", "out"});
  EXPECT_EQ(trim.status, 0) << trim.stdout_text << trim.stderr_text;
  EXPECT_NE(trim.stdout_text.find(sjis("\n副本 SUBA\n")), std::string::npos);
  EXPECT_NE(trim.stdout_text.find(sjis("\n副本 SUBB\n")), std::string::npos);

  ASSERT_EQ(run_trimbook({"-dD8", "-SSUBB", "in", "only"}).status, 0);
  const RunResult chosen = run_compare({"in", "only"});
  EXPECT_EQ(chosen.status, 0) << chosen.stdout_text;
  EXPECT_NE(chosen.stdout_text.find(sjis(
                "\n副本 SUBA: 新しいブックにありません(取り除かれました)\n")),
            std::string::npos)
      << chosen.stdout_text;

  // The new book's two text files exchanged.
  fs::rename("out/SUBA/DATA/HONMON", "swap");
  fs::rename(fs::path("out/SUBB/DATA") /
                 fs::directory_iterator("out/SUBB/DATA")->path().filename(),
             "out/SUBA/DATA/HONMON");
  fs::rename("swap", "out/SUBB/DATA/HONMON");
  const RunResult exchanged = run_compare({"in", "out"});
  EXPECT_EQ(exchanged.status, 1);
  const size_t first = exchanged.stdout_text.find(sjis("\n副本 SUBA\n"));
  const size_t difference = exchanged.stdout_text.find(
      sjis("相違(見出し語が違う): 前方一致索引(ID=91)、見出し語「あ」"));
  EXPECT_NE(first, std::string::npos);
  EXPECT_NE(difference, std::string::npos) << exchanged.stdout_text;
  EXPECT_LT(first, difference);
}

TEST(CompareBooks, DamageOfTheOldBookIsUnreadableNotADifference) {
  ScratchDir scratch;
  const Book book = book_of();
  book.write("sound");
  ASSERT_EQ(run_trimbook({"-dD8", "sound", "new"}).status, 0);
  std::vector<uint8_t> bytes = book.bytes();
  const size_t index = component_byte(bytes, 0x91);
  std::vector<uint8_t> bad_offset = bytes;
  bad_offset[index + text_reference(1) + 4] = 0x08;  // offset 2048 on
  std::vector<uint8_t> cut = bytes;
  cut.resize(component_byte(bytes, 0x00) + 100);
  for (const auto& [name, old_bytes] :
       {std::pair{"an index offset past its page", bad_offset},
        std::pair{"a file cut inside its text", cut}}) {
    write_bytes("old", old_bytes);
    const RunResult result = run_compare({"old", "new"});
    EXPECT_EQ(result.status, 1) << name;
    EXPECT_NE(result.stdout_text.find(sjis("旧書籍の old が読めません")),
              std::string::npos)
        << name << "\n"
        << result.stdout_text;
    EXPECT_EQ(result.stdout_text.find(sjis("相違")), std::string::npos) << name;
    EXPECT_NE(result.stdout_text.find(sjis("\n結果: 読めないところがあるため")),
              std::string::npos)
        << name;
  }
}

TEST(CompareBooks, RefusedCommandLinesEndWithStatusTwo) {
  ScratchDir scratch;
  book_of().write("old");
  std::filesystem::create_directories("book/SUBA/DATA");
  bookbuilder::write_bytes(
      "book/CATALOGS",
      bookbuilder::Catalog{CatalogKind::kEpwing, 1, {{"First", "SUBA", "", 0}}}
          .bytes());
  book_of().write("book/SUBA/DATA/HONMON");
  const std::vector<std::vector<std::string>> bad = {
      {},
      {"old"},
      {"old", "old", "old"},
      {"-x", "old", "old"},
      {"-d0a;", "old", "old"},
      {"old", "."},
      {"-e", "book", "book"},
  };
  for (const auto& arguments : bad) {
    const RunResult result = run_compare(arguments);
    EXPECT_EQ(result.status, 2) << arguments.size();
    EXPECT_EQ(result.stdout_text, "");
    // What was wrong first, then the usage.
    EXPECT_EQ(result.stderr_text.rfind("trimbook-info: ", 0), 0u)
        << result.stderr_text;
    EXPECT_NE(result.stderr_text.find(sjis("使用法: trimbook-info")),
              std::string::npos);
  }
}

}  // namespace
