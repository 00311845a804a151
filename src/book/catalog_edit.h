// Changes that a trim makes to a catalog, made on its bytes: every byte that
// no change is about stays as it was, so a catalog keeps whatever fields
// trimbook does not read. The reader of these fields is parse_catalog
// (catalog.h), whose layout notes hold for this file too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "book/catalog.h"

namespace trimbook::book {

// A file that the catalog names for a subbook.
enum class CatalogFile : uint8_t {
  kGraphic,     // the second table's graphic file field
  kSound,       // the second table's sound file field
  kWideFont,    // a wide font field of the first table (EPWING)
  kNarrowFont,  // a narrow font field of the first table (EPWING)
};

struct ClearedFile {
  size_t subbook;  // index in the catalog as read
  CatalogFile file;
  size_t font = 0;  // 0 to 3, for the font fields
};

struct CatalogEdit {
  // Files the new book no longer has. A cleared graphic or sound field has
  // its name and hint zeroed and its data_types bits cleared, so a reader
  // takes the text file for that data (whose structures for it are fillers
  // by then); a cleared font field is zeroed, and as readers stop at the
  // first empty font field, the fields after it are no longer read either.
  std::vector<ClearedFile> cleared;
  // Subbooks whose trimmed text file is written plain: their text hint
  // (second table, byte 55) becomes plain.
  std::vector<size_t> plain_text;
  // Subbooks left out of the new book: their entries go from both tables
  // and the count goes down; the others keep their order.
  std::vector<size_t> dropped;
};

enum class CatalogEditError : uint8_t {
  kNone,
  kNotACatalog,  // parse_catalog refuses the bytes
  kNoSuchField,  // a subbook out of range, or a field the catalog lacks
  kNothingLeft,  // every subbook would be dropped
};

struct CatalogEditResult {
  std::vector<uint8_t> bytes;
  CatalogEditError error = CatalogEditError::kNone;
};

// The catalog bytes with the edit applied. The edits are made in the order
// cleared, plain_text, dropped; indexes are those of the catalog given.
CatalogEditResult edit_catalog(CatalogFormat format,
                               const std::vector<uint8_t>& bytes,
                               const CatalogEdit& edit);

}  // namespace trimbook::book
