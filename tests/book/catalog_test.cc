// The catalog reader on catalogs written by the book builder, whole and
// damaged, the name lookup of book files, and the S-EBXA marks of an EB
// text file's directory.
#include "book/catalog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "book/book_tree.h"
#include "bookbuilder/book_builder.h"
#include "bookbuilder/book_files.h"
#include "test_support.h"

namespace {

using bookbuilder::CatalogKind;
using testing_support::sjis;
namespace book = trimbook::book;

book::CatalogResult parse(book::CatalogFormat format,
                          const std::vector<uint8_t>& bytes) {
  return book::parse_catalog(format, bytes.data(), bytes.size());
}

TEST(Catalog, EpwingListsEverySubbookWithItsDirectoryTitleAndTextFile) {
  bookbuilder::Catalog catalog{
      CatalogKind::kEpwing,
      1,
      {{"Main Dict", "MAIN", "", 0}, {"Second", "SECOND", "", 0}}};
  book::CatalogResult result =
      parse(book::CatalogFormat::kEpwing, catalog.bytes());
  ASSERT_EQ(result.error, book::CatalogError::kNone);
  ASSERT_EQ(result.catalog.subbooks.size(), 2u);
  EXPECT_EQ(result.catalog.subbooks[0].directory, "MAIN");
  EXPECT_EQ(result.catalog.subbooks[1].directory, "SECOND");
  EXPECT_EQ(result.catalog.subbooks[1].text_file, "HONMON");
  // Full-width "Main" then a full-width blank that is cut off with the
  // padding: Shift_JIS 0x82 0x6C 0x82 0x81 ...
  std::string title = book::title_as_sjis(result.catalog.subbooks[0].title);
  EXPECT_EQ(title.substr(0, 4), "\x82\x6C\x82\x81");
  EXPECT_EQ(title.size(), 2u * 9u);
}

// A title of kana, kanji (表: Shift_JIS trail byte 0x5C) and letters, as the
// catalog holds it, padded with full-width blanks; then a code of an
// unassigned row (row 9) and a byte pair outside the JIS rows.
TEST(CatalogTitle, ShiftJisAndUtf8FormsOfTheSameText) {
  bookbuilder::Catalog catalog{
      CatalogKind::kEb, 1, {{sjis("トリム表辞典") + "Ex   ", "MAIN", "", 0}}};
  book::CatalogResult result = parse(book::CatalogFormat::kEb, catalog.bytes());
  ASSERT_EQ(result.error, book::CatalogError::kNone);
  std::vector<uint8_t> title = result.catalog.subbooks[0].title;
  ASSERT_EQ(title.size(), 22u);
  EXPECT_EQ(book::title_as_sjis(title), sjis("トリム表辞典Ｅｘ"));
  EXPECT_EQ(book::title_as_utf8(title), "トリム表辞典Ｅｘ");
  title.resize(16);
  title.insert(title.end(), {0x29, 0x21, 0x10, 0x41, 0x21, 0x21});
  EXPECT_EQ(book::title_as_sjis(title), sjis("トリム表辞典Ｅｘ") + "\x85\x40?");
  EXPECT_EQ(book::title_as_utf8(title), "トリム表辞典Ｅｘ〓?");
}

// Every JIS X 0208 code: the UTF-8 form is the character that the Shift_JIS
// form stands for. JIS X 0208 has 6879 characters (rows 1-8, 16-84), each
// one code of its own; the NEC rows 13 and 89-92 of code page 932 repeat a
// few of them; every other row is empty.
TEST(CatalogTitle, EveryCodeReadsAsCodePage932ReadsItsShiftJisBytes) {
  int characters = 0;
  for (unsigned j1 = 0x21; j1 <= 0x7E; ++j1) {
    const unsigned row = j1 - 0x20;
    const bool jis_row = row <= 8 || (row >= 16 && row <= 84);
    const bool nec_row = row == 13 || (row >= 89 && row <= 92);
    for (unsigned j2 = 0x21; j2 <= 0x7E; ++j2) {
      const std::vector<uint8_t> code = {static_cast<uint8_t>(j1),
                                         static_cast<uint8_t>(j2)};
      const std::string bytes = book::title_as_sjis(code);
      const std::string utf8 = book::title_as_utf8(code);
      const bool geta = utf8 == "〓" && !(j1 == 0x22 && j2 == 0x2E);
      SCOPED_TRACE(testing::Message() << "JIS " << std::hex << j1 << j2);
      if (!jis_row && !nec_row) {
        EXPECT_TRUE(geta) << utf8;
      } else if (geta) {
        EXPECT_FALSE(row >= 16 && row <= 46) << "rows 16-46 are full";
      } else if (jis_row) {
        EXPECT_EQ(sjis(utf8), bytes);
        ++characters;
      } else {
        // A character of code page 932, its code this one or, for a
        // repeated one, that of JIS X 0208 (lead 0x81-0x84) or of the IBM
        // extension (lead 0xFA-0xFC).
        const std::string own = sjis(utf8);
        ASSERT_EQ(own.size(), 2u);
        const unsigned lead = static_cast<unsigned char>(own[0]);
        EXPECT_TRUE(own == bytes || lead <= 0x84 || lead >= 0xFA)
            << std::hex << lead;
      }
    }
  }
  EXPECT_EQ(characters, 6879);
}

TEST(Catalog, EpwingSecondTableNamesTheTextFileAndItsCompression) {
  bookbuilder::Catalog catalog{CatalogKind::kEpwing,
                               2,
                               {{"A", "SUBA", "HONMON2", 0x00},
                                {"B", "SUBB", "", 0},
                                {"C", "SUBC", "HONMON", 0x12}}};
  book::CatalogResult result =
      parse(book::CatalogFormat::kEpwing, catalog.bytes());
  ASSERT_EQ(result.error, book::CatalogError::kNone);
  EXPECT_EQ(result.catalog.version, 2);
  EXPECT_EQ(result.catalog.subbooks[0].text_file, "HONMON2");
  EXPECT_EQ(result.catalog.subbooks[1].text_file, "HONMON");
  EXPECT_EQ(result.catalog.subbooks[2].storage,
            book::TextStorage::kEpwing6Compressed);
  // Without the second table the defaults stand.
  std::vector<uint8_t> cut = catalog.bytes();
  cut.resize(16 + 3 * 164);
  result = parse(book::CatalogFormat::kEpwing, cut);
  ASSERT_EQ(result.error, book::CatalogError::kNone);
  EXPECT_EQ(result.catalog.subbooks[0].text_file, "HONMON");
}

// Where a subbook's graphics and sound live, by data_types: either name
// field may hold either kind, a field naming the text file keeps the data
// there, and without a second table (EB, EPWING version 1) everything is in
// the text file.
TEST(Catalog, GraphicAndSoundFilesByDataTypes) {
  bookbuilder::CatalogSubbook own{"A", "SUBA", "HONMON2", 0};
  own.graphic_file = "HONMONG";
  own.sound_file = "HONMONS";
  own.sound_storage = 0x11;
  bookbuilder::CatalogSubbook swapped = own;
  swapped.swap_media_fields = true;
  bookbuilder::CatalogSubbook in_text = own;
  in_text.graphic_file = "honmon2";
  in_text.sound_file = "";
  struct Case {
    const char* name;
    CatalogKind kind;
    uint16_t version;
    bookbuilder::CatalogSubbook subbook;
    const char* graphic;
    const char* sound;
  };
  const Case cases[] = {
      {"OwnFiles", CatalogKind::kEpwing, 2, own, "HONMONG", "HONMONS"},
      {"FieldsSwapped", CatalogKind::kEpwing, 3, swapped, "HONMONG", "HONMONS"},
      {"NamesTheTextFile", CatalogKind::kEpwing, 2, in_text, "", ""},
      {"VersionOne", CatalogKind::kEpwing, 1, own, "", ""},
      {"Eb", CatalogKind::kEb, 0, own, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bookbuilder::Catalog catalog{c.kind, c.version, {c.subbook}};
    book::CatalogFormat format = c.kind == CatalogKind::kEb
                                     ? book::CatalogFormat::kEb
                                     : book::CatalogFormat::kEpwing;
    book::CatalogResult result = parse(format, catalog.bytes());
    ASSERT_EQ(result.error, book::CatalogError::kNone);
    const book::SubbookEntry& entry = result.catalog.subbooks[0];
    EXPECT_EQ(entry.graphic_file, c.graphic);
    EXPECT_EQ(entry.sound_file, c.sound);
    if (*c.sound != 0) {
      EXPECT_EQ(entry.sound_storage, book::TextStorage::kEpwingCompressed);
      EXPECT_EQ(entry.graphic_storage, book::TextStorage::kPlain);
    }
  }
}

// Font names of the first table, up to the first empty field.
TEST(Catalog, FontFilesUpToTheFirstEmptyField) {
  bookbuilder::CatalogSubbook subbook{"A", "SUBA", "", 0};
  subbook.wide_fonts = {"GA16FULL", "GA24FULL", "", "GA48FULL"};
  subbook.narrow_fonts = {"GA16HALF"};
  bookbuilder::Catalog catalog{CatalogKind::kEpwing, 1, {subbook}};
  std::vector<uint8_t> bytes = catalog.bytes();
  // An empty field is zero bytes, as publishers write it.
  std::fill_n(bytes.begin() + 16 + 100 + 16, 8, uint8_t{0});
  book::CatalogResult result = parse(book::CatalogFormat::kEpwing, bytes);
  ASSERT_EQ(result.error, book::CatalogError::kNone);
  EXPECT_EQ(result.catalog.subbooks[0].wide_fonts,
            (std::vector<std::string>{"GA16FULL", "GA24FULL"}));
  EXPECT_EQ(result.catalog.subbooks[0].narrow_fonts,
            (std::vector<std::string>{"GA16HALF"}));
}

TEST(Catalog, EbEntriesAreFortyBytesWithStartAsTheTextFile) {
  bookbuilder::Catalog catalog{
      CatalogKind::kEb, 0, {{"One", "ONE", "", 0}, {"Two", "TWO", "", 0}}};
  std::vector<uint8_t> bytes = catalog.bytes();
  EXPECT_EQ(bytes.size(), 16u + 2 * 40);
  book::CatalogResult result = parse(book::CatalogFormat::kEb, bytes);
  ASSERT_EQ(result.error, book::CatalogError::kNone);
  EXPECT_EQ(result.catalog.subbooks[1].directory, "TWO");
  EXPECT_EQ(result.catalog.subbooks[1].text_file, "START");
  // Read as EPWING the same bytes are too short for two entries.
  EXPECT_EQ(parse(book::CatalogFormat::kEpwing, bytes).error,
            book::CatalogError::kTooShort);
}

struct Damage {
  const char* name;
  std::function<void(bookbuilder::Catalog&, std::vector<uint8_t>&)> apply;
  book::CatalogError error;
};

bookbuilder::Catalog two_subbooks() {
  return {CatalogKind::kEpwing,
          2,
          {{"A", "SUBA", "HONMON", 0}, {"B", "SUBB", "HONMON", 0}}};
}

const Damage kDamages[] = {
    {"HeaderCutShort",
     [](bookbuilder::Catalog&, std::vector<uint8_t>& b) { b.resize(10); },
     book::CatalogError::kTooShort},
    {"EntryCutShort",
     [](bookbuilder::Catalog&, std::vector<uint8_t>& b) { b.resize(200); },
     book::CatalogError::kTooShort},
    {"NoSubbooks",
     [](bookbuilder::Catalog&, std::vector<uint8_t>& b) { b[1] = 0; },
     book::CatalogError::kNoSubbooks},
    {"CountAboveFifty",
     [](bookbuilder::Catalog&, std::vector<uint8_t>& b) {
       b[1] = 51;
       b.resize(16 + 51 * 164);
     },
     book::CatalogError::kTooManySubbooks},
    {"DirectoryUpwards",
     [](bookbuilder::Catalog& c, std::vector<uint8_t>& b) {
       c.subbooks[1].directory = "..";
       b = c.bytes();
     },
     book::CatalogError::kBadName},
    {"DirectoryWithASeparator",
     [](bookbuilder::Catalog& c, std::vector<uint8_t>& b) {
       c.subbooks[0].directory = "A/B";
       b = c.bytes();
     },
     book::CatalogError::kBadName},
    {"EmptyDirectory",
     [](bookbuilder::Catalog& c, std::vector<uint8_t>& b) {
       c.subbooks[0].directory = "";
       b = c.bytes();
     },
     book::CatalogError::kBadName},
    {"TextFileWithASuffix",
     [](bookbuilder::Catalog& c, std::vector<uint8_t>& b) {
       c.subbooks[1].text_file = "HONMON.;1";
       b = c.bytes();
     },
     book::CatalogError::kBadName},
    {"UnknownCompressionByte",
     [](bookbuilder::Catalog& c, std::vector<uint8_t>& b) {
       c.subbooks[1].storage = 0x55;
       b = c.bytes();
     },
     book::CatalogError::kUnknownStorage},
    {"GraphicFileWithASuffix",
     [](bookbuilder::Catalog& c, std::vector<uint8_t>& b) {
       c.subbooks[0].graphic_file = "G.ebz";
       b = c.bytes();
     },
     book::CatalogError::kBadName},
    {"UnknownSoundCompressionByte",
     [](bookbuilder::Catalog& c, std::vector<uint8_t>& b) {
       c.subbooks[1].sound_file = "HONMONS";
       c.subbooks[1].sound_storage = 0x13;
       b = c.bytes();
     },
     book::CatalogError::kUnknownStorage},
};

// Test names show the case, not its bytes.
void PrintTo(const Damage& value, std::ostream* out) { *out << value.name; }

class CatalogDamage : public testing::TestWithParam<Damage> {};

TEST_P(CatalogDamage, IsRefused) {
  bookbuilder::Catalog catalog = two_subbooks();
  std::vector<uint8_t> bytes = catalog.bytes();
  GetParam().apply(catalog, bytes);
  book::CatalogResult result = parse(book::CatalogFormat::kEpwing, bytes);
  EXPECT_EQ(result.error, GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(Cases, CatalogDamage, testing::ValuesIn(kDamages),
                         [](const testing::TestParamInfo<Damage>& case_info) {
                           return case_info.param.name;
                         });

TEST(BookNames, MatchWithoutCaseWithVersionAndCompressedSuffix) {
  struct Case {
    const char* entry;
    bool matches;
    bool compressed;
  };
  const Case cases[] = {
      {"HONMON", true, false},      {"honmon", true, false},
      {"Honmon.", true, false},     {"HONMON;1", true, false},
      {"HONMON.;1", true, false},   {"honmon.ebz", true, true},
      {"HONMON.EBZ;1", true, true}, {"HONMON2", false, false},
      {"HONMO", false, false},      {"HONMON.org", false, false},
  };
  for (const Case& c : cases) {
    book::NameMatch match = book::match_book_name(c.entry, "HONMON");
    EXPECT_EQ(match.matches, c.matches) << c.entry;
    if (c.matches) {
      EXPECT_EQ(match.compressed, c.compressed) << c.entry;
    }
  }
}

// Only all three entries with a start block mark the compression; a
// directory cut off before them marks nothing.
TEST(SebxaMarks, NeedTextCompressedTextAndIndexEachWithAStartBlock) {
  struct Case {
    const char* name;
    std::function<void(bookbuilder::Book&)> add;
    size_t size;  // bytes of block 1 looked at
    bool marked;
  };
  const Case cases[] = {
      {"plain", [](bookbuilder::Book&) {}, 2048, false},
      {"both", [](bookbuilder::Book& b) { b.data(0x21, 2).data(0x22, 1); },
       2048, true},
      {"index first",
       [](bookbuilder::Book& b) { b.data(0x22, 1).data(0x21, 2); }, 2048, true},
      {"text only", [](bookbuilder::Book& b) { b.data(0x21, 2); }, 2048, false},
      {"index only", [](bookbuilder::Book& b) { b.data(0x22, 1); }, 2048,
       false},
      {"index at block 0",
       [](bookbuilder::Book& b) {
         b.data(0x21, 2).data(0x22, 1).fields(bookbuilder::StartingAt(0));
       },
       2048, false},
      // Entries 0x00, 0xD2, 0x21, 0x22 from byte 16: the last is cut off.
      {"cut off", [](bookbuilder::Book& b) { b.data(0x21, 2).data(0x22, 1); },
       16 + 3 * 16 + 15, false},
  };
  for (const Case& c : cases) {
    bookbuilder::Book book;
    bookbuilder::Bytes text;
    text.chars(40);
    book.text(0x00, text).data(0xD2, 1);
    c.add(book);
    std::vector<uint8_t> bytes = book.bytes();
    EXPECT_EQ(book::has_sebxa_marks(bytes.data(), c.size), c.marked) << c.name;
  }
}

}  // namespace
