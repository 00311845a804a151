// The catalog reader and the book name matching on arbitrary bytes; the
// first byte picks the format (even: EPWING, odd: EB). Checked: a catalog
// that was read lists 1 to 50 subbooks and never more than its bytes hold;
// every directory and text file name is a plain name of 1 to 8 letters,
// digits, "_" or "-", which the name lookup matches; so is every graphic,
// sound and font file name, of which there are at most four of each font
// width; a graphic or sound file is never the text file, and an EB or
// version-1 catalog names none; the Shift_JIS title has no
// NUL and at most one byte per title byte, and its UTF-8 form has the same
// characters, each a whole UTF-8 sequence; an error names a subbook that
// exists.
#include <cstddef>
#include <cstdint>
#include <string>

#include "book/book_tree.h"
#include "book/catalog.h"
#include "fuzz_support.h"

namespace {

namespace book = trimbook::book;

bool plain_name(const std::string& name) {
  if (name.empty() || name.size() > book::kNameSize) return false;
  for (char c : name) {
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                 (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!plain) return false;
  }
  return true;
}

// Characters of a title's Shift_JIS form: "?" alone, every other one a
// lead byte and a trail byte.
size_t sjis_characters(const std::string& text) {
  size_t count = 0;
  for (size_t i = 0; i < text.size(); i += text[i] == '?' ? 1u : 2u) ++count;
  return count;
}

// Characters of well-formed UTF-8 of one to three bytes a character; SIZE_MAX
// for anything else.
size_t utf8_characters(const std::string& text) {
  size_t count = 0;
  for (size_t i = 0; i < text.size(); ++count) {
    const unsigned lead = static_cast<unsigned char>(text[i]);
    const size_t length = lead < 0x80             ? 1
                          : (lead & 0xE0) == 0xC0 ? 2
                          : (lead & 0xF0) == 0xE0 ? 3
                                                  : 0;
    if (length == 0 || i + length > text.size()) return SIZE_MAX;
    for (size_t k = 1; k < length; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) {
        return SIZE_MAX;
      }
    }
    i += length;
  }
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  book::CatalogFormat format =
      (data[0] & 1) ? book::CatalogFormat::kEb : book::CatalogFormat::kEpwing;
  book::CatalogResult result = book::parse_catalog(format, data + 1, size - 1);
  const book::Catalog& catalog = result.catalog;
  if (result.error == book::CatalogError::kNone) {
    size_t count = catalog.subbooks.size();
    size_t entry = format == book::CatalogFormat::kEb ? book::kEbEntrySize
                                                      : book::kEpwingEntrySize;
    fuzz::check(count >= 1 && count <= book::kMaxSubbooks, "1 to 50 subbooks");
    fuzz::check(book::kCatalogHeaderSize + count * entry <= size - 1,
                "the entries fit the catalog");
    for (const book::SubbookEntry& subbook : catalog.subbooks) {
      fuzz::check(plain_name(subbook.directory), "a plain directory name");
      fuzz::check(plain_name(subbook.text_file), "a plain text file name");
      std::string title = book::title_as_sjis(subbook.title);
      fuzz::check(title.find('\0') == std::string::npos &&
                      title.size() <= subbook.title.size(),
                  "the title converts without NUL or growth");
      fuzz::check(utf8_characters(book::title_as_utf8(subbook.title)) ==
                      sjis_characters(title),
                  "the UTF-8 title has the characters of the Shift_JIS one");
      for (const std::string* media :
           {&subbook.graphic_file, &subbook.sound_file}) {
        fuzz::check(media->empty() ||
                        (plain_name(*media) &&
                         !book::same_book_name(*media, subbook.text_file)),
                    "a media file of its own has a plain name of its own");
        fuzz::check(media->empty() || (format == book::CatalogFormat::kEpwing &&
                                       catalog.version != 1),
                    "only a second table names media files");
      }
      fuzz::check(
          subbook.wide_fonts.size() <= 4 && subbook.narrow_fonts.size() <= 4,
          "at most four fonts of each width");
      for (const auto* fonts : {&subbook.wide_fonts, &subbook.narrow_fonts}) {
        for (const std::string& font : *fonts) {
          fuzz::check(plain_name(font), "a plain font file name");
        }
      }
      book::NameMatch self =
          book::match_book_name(subbook.text_file, subbook.text_file);
      fuzz::check(self.matches, "a name matches itself");
      book::NameMatch packed =
          book::match_book_name(subbook.text_file + ".EBZ", subbook.text_file);
      fuzz::check(packed.matches && packed.compressed,
                  "the .ebz form of a name matches as compressed");
    }
  } else if (result.error == book::CatalogError::kBadName ||
             result.error == book::CatalogError::kUnknownStorage) {
    fuzz::check(result.subbook < catalog.subbooks.size(),
                "an error names a subbook of the catalog");
  }
  return 0;
}
