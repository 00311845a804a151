// The catalog reader and the book name matching on arbitrary bytes; the
// first byte picks the format (even: EPWING, odd: EB). Checked: a catalog
// that was read lists 1 to 50 subbooks and never more than its bytes hold;
// every directory and text file name is a plain name of 1 to 8 letters,
// digits, "_" or "-", which the name lookup matches; the Shift_JIS title has no
// NUL and at most one byte per title byte; an error names a subbook that
// exists.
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
