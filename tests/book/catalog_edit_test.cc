// The catalog edits of a trim, on catalogs written by the book builder:
// each edit changes its own fields and nothing else, and the edited catalog
// reads back as the new book's catalog should.
#include "book/catalog_edit.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "book/catalog.h"
#include "bookbuilder/book_files.h"

namespace {

using bookbuilder::CatalogKind;
namespace book = trimbook::book;

constexpr size_t kEntry = 164;

bookbuilder::Catalog media_catalog() {
  bookbuilder::CatalogSubbook a{"A", "SUBA", "HONMON2", 0x11};
  a.graphic_file = "HONMONG";
  a.sound_file = "HONMONS";
  a.graphic_storage = 0x11;
  a.wide_fonts = {"GA16FULL", "GA24FULL"};
  bookbuilder::CatalogSubbook b{"B", "SUBB", "HONMON2", 0};
  b.graphic_file = "HONMONG";
  b.sound_file = "HONMONS";
  b.swap_media_fields = true;
  bookbuilder::CatalogSubbook c{"C", "SUBC", "HONMON", 0};
  return {CatalogKind::kEpwing, 2, {a, b, c}};
}

book::Catalog read(const std::vector<uint8_t>& bytes) {
  book::CatalogResult result = book::parse_catalog(book::CatalogFormat::kEpwing,
                                                   bytes.data(), bytes.size());
  EXPECT_EQ(result.error, book::CatalogError::kNone);
  return result.catalog;
}

// The offsets at which two catalogs of one size differ.
std::vector<size_t> differences(const std::vector<uint8_t>& a,
                                const std::vector<uint8_t>& b) {
  std::vector<size_t> at;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (a[i] != b[i]) at.push_back(i);
  }
  return at;
}

// Clearing a media file takes out that file and nothing else, in whichever
// name field the catalog has it; the text hint made plain is its one byte.
TEST(CatalogEdit, ClearsMediaFilesAndMakesTextHintsPlain) {
  const std::vector<uint8_t> bytes = media_catalog().bytes();
  book::CatalogEdit edit;
  edit.cleared = {{0, book::CatalogFile::kGraphic},
                  {1, book::CatalogFile::kGraphic},
                  {1, book::CatalogFile::kSound}};
  edit.plain_text = {0};
  book::CatalogEditResult result =
      book::edit_catalog(book::CatalogFormat::kEpwing, bytes, edit);
  ASSERT_EQ(result.error, book::CatalogEditError::kNone);
  ASSERT_EQ(result.bytes.size(), bytes.size());
  book::Catalog catalog = read(result.bytes);
  EXPECT_EQ(catalog.subbooks[0].graphic_file, "");
  EXPECT_EQ(catalog.subbooks[0].sound_file, "HONMONS");
  EXPECT_EQ(catalog.subbooks[0].storage, book::TextStorage::kPlain);
  EXPECT_EQ(catalog.subbooks[1].graphic_file, "");
  EXPECT_EQ(catalog.subbooks[1].sound_file, "");
  EXPECT_EQ(catalog.subbooks[2].text_file, "HONMON");
  // Every changed byte lies in a second-table entry of subbook 0 or 1, in
  // data_types, a media name field or a hint.
  const size_t second = 16 + 3 * kEntry;
  for (size_t at : differences(bytes, result.bytes)) {
    ASSERT_GE(at, second) << at;
    const size_t field = (at - second) % kEntry;
    EXPECT_LT(at, second + 2 * kEntry) << at;
    EXPECT_TRUE((field >= 41 && field <= 42) || (field >= 44 && field < 52) ||
                (field >= 53 && field <= 55) || (field >= 56 && field < 64))
        << "byte " << field << " of an entry";
  }
}

TEST(CatalogEdit, DropsSubbooksFromBothTables) {
  const std::vector<uint8_t> bytes = media_catalog().bytes();
  book::CatalogEdit edit;
  edit.dropped = {1};
  book::CatalogEditResult result =
      book::edit_catalog(book::CatalogFormat::kEpwing, bytes, edit);
  ASSERT_EQ(result.error, book::CatalogEditError::kNone);
  EXPECT_EQ(result.bytes.size(), 16 + 4 * kEntry);
  book::Catalog catalog = read(result.bytes);
  ASSERT_EQ(catalog.subbooks.size(), 2u);
  EXPECT_EQ(catalog.subbooks[0].directory, "SUBA");
  EXPECT_EQ(catalog.subbooks[0].graphic_file, "HONMONG");
  EXPECT_EQ(catalog.subbooks[1].directory, "SUBC");
  EXPECT_EQ(catalog.subbooks[1].text_file, "HONMON");
  EXPECT_EQ(catalog.subbooks[1].graphic_file, "");

  edit.dropped = {0, 1, 2};
  EXPECT_EQ(book::edit_catalog(book::CatalogFormat::kEpwing, bytes, edit).error,
            book::CatalogEditError::kNothingLeft);
}

TEST(CatalogEdit, ClearedFontFieldEndsTheFontList) {
  const std::vector<uint8_t> bytes = media_catalog().bytes();
  book::CatalogEdit edit;
  edit.cleared = {{0, book::CatalogFile::kWideFont, 1}};
  book::CatalogEditResult result =
      book::edit_catalog(book::CatalogFormat::kEpwing, bytes, edit);
  ASSERT_EQ(result.error, book::CatalogEditError::kNone);
  EXPECT_EQ(read(result.bytes).subbooks[0].wide_fonts,
            (std::vector<std::string>{"GA16FULL"}));
  EXPECT_EQ(differences(bytes, result.bytes).size(), 8u);
}

TEST(CatalogEdit, RefusesFieldsTheCatalogDoesNotHave) {
  const std::vector<uint8_t> bytes = media_catalog().bytes();
  struct Case {
    const char* name;
    book::CatalogEdit edit;
  };
  const Case cases[] = {
      {"SubbookOutOfRange", {{{3, book::CatalogFile::kSound}}, {}, {}}},
      {"NoGraphicFile", {{{2, book::CatalogFile::kGraphic}}, {}, {}}},
      {"FontPastTheFourth", {{{0, book::CatalogFile::kNarrowFont, 4}}, {}, {}}},
      {"PlainTextOutOfRange", {{}, {5}, {}}},
      {"DropOutOfRange", {{}, {}, {3}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(
        book::edit_catalog(book::CatalogFormat::kEpwing, bytes, c.edit).error,
        book::CatalogEditError::kNoSuchField);
  }
  // An EB catalog has no second table to clear a media file in.
  bookbuilder::Catalog eb{CatalogKind::kEb, 0, {{"A", "SUBA"}}};
  EXPECT_EQ(book::edit_catalog(book::CatalogFormat::kEb, eb.bytes(),
                               {{{0, book::CatalogFile::kGraphic}}, {}, {}})
                .error,
            book::CatalogEditError::kNoSuchField);
  EXPECT_EQ(
      book::edit_catalog(book::CatalogFormat::kEpwing, {1, 2, 3}, {}).error,
      book::CatalogEditError::kNotACatalog);
}

}  // namespace
