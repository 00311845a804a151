#include "book/catalog_edit.h"

#include <algorithm>
#include <string>

#include "format/book_format.h"

namespace trimbook::book {

namespace {

// Where the entries of the first and the second table start, and which
// subbooks have a second-table entry (a table cut short has the first ones
// only).
struct Layout {
  size_t count = 0;
  size_t entry_size = 0;
  size_t second_entries = 0;

  size_t first(size_t i) const { return kCatalogHeaderSize + i * entry_size; }
  size_t second(size_t i) const { return first(count) + i * entry_size; }
};

Layout layout_of(CatalogFormat format, const std::vector<uint8_t>& bytes,
                 uint16_t version) {
  Layout layout;
  layout.count = get_u16(bytes.data());
  bool epwing = format == CatalogFormat::kEpwing;
  layout.entry_size = epwing ? kEpwingEntrySize : kEbEntrySize;
  if (epwing && version != 1) {
    size_t left = bytes.size() - layout.first(layout.count);
    layout.second_entries = std::min(layout.count, left / layout.entry_size);
  }
  return layout;
}

void zero(std::vector<uint8_t>& bytes, size_t at, size_t n) {
  std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), n, uint8_t{0});
}

bool clear_file(std::vector<uint8_t>& bytes, const Layout& layout,
                CatalogFormat format, const ClearedFile& cleared) {
  if (cleared.subbook >= layout.count) return false;
  if (cleared.file == CatalogFile::kWideFont ||
      cleared.file == CatalogFile::kNarrowFont) {
    if (format != CatalogFormat::kEpwing || cleared.font >= 4) return false;
    size_t field = cleared.file == CatalogFile::kWideFont
                       ? kEpwingWideFontField
                       : kEpwingNarrowFontField;
    zero(bytes,
         layout.first(cleared.subbook) + field + cleared.font * kNameSize,
         kNameSize);
    return true;
  }
  if (cleared.subbook >= layout.second_entries) return false;
  const size_t entry = layout.second(cleared.subbook);
  const MediaKind wanted = cleared.file == CatalogFile::kGraphic
                               ? MediaKind::kGraphic
                               : MediaKind::kSound;
  uint16_t data_types = get_u16(bytes.data() + entry + kDataTypesField);
  bool found = false;
  for (const MediaField& field : media_fields(data_types)) {
    if (field.kind != wanted) continue;
    found = true;
    zero(bytes, entry + field.name_at, kNameSize);
    bytes[entry + field.hint_at] = 0;
    // The two bits of this field: the low byte for the field at 44.
    const unsigned shift = field.name_at == kFirstMediaField ? 0u : 8u;
    data_types = static_cast<uint16_t>(data_types & ~(0x03u << shift));
  }
  put_u16(bytes.data() + entry + kDataTypesField, data_types);
  return found;
}

}  // namespace

CatalogEditResult edit_catalog(CatalogFormat format,
                               const std::vector<uint8_t>& bytes,
                               const CatalogEdit& edit) {
  CatalogEditResult result;
  CatalogResult parsed = parse_catalog(format, bytes.data(), bytes.size());
  if (parsed.error != CatalogError::kNone) {
    result.error = CatalogEditError::kNotACatalog;
    return result;
  }
  const Layout layout = layout_of(format, bytes, parsed.catalog.version);
  std::vector<uint8_t> out = bytes;
  for (const ClearedFile& cleared : edit.cleared) {
    if (!clear_file(out, layout, format, cleared)) {
      result.error = CatalogEditError::kNoSuchField;
      return result;
    }
  }
  for (size_t subbook : edit.plain_text) {
    if (subbook >= layout.second_entries) {
      result.error = CatalogEditError::kNoSuchField;
      return result;
    }
    const size_t entry = layout.second(subbook);
    out[entry + kTextHintField] = 0;
    // A graphic or sound field that names the text file itself, with the
    // text's compressed hint, would have readers decode the plain file: its
    // hint goes plain too. (The catalog reader passes such fields over, as
    // the data is in the text file.)
    const std::string& text = parsed.catalog.subbooks[subbook].text_file;
    for (const MediaField& field :
         media_fields(get_u16(out.data() + entry + kDataTypesField))) {
      if (field.kind == MediaKind::kNone) continue;
      std::string name;
      for (size_t k = 0; k < kNameSize; ++k) {
        const char c = static_cast<char>(out[entry + field.name_at + k]);
        if (c == ' ' || c == '\0') break;
        name.push_back(c);
      }
      if (same_book_name(name, text)) out[entry + field.hint_at] = 0;
    }
  }
  if (!edit.dropped.empty()) {
    std::vector<bool> drop(layout.count, false);
    for (size_t subbook : edit.dropped) {
      if (subbook >= layout.count) {
        result.error = CatalogEditError::kNoSuchField;
        return result;
      }
      drop[subbook] = true;
    }
    size_t kept =
        static_cast<size_t>(std::count(drop.begin(), drop.end(), false));
    if (kept == 0) {
      result.error = CatalogEditError::kNothingLeft;
      return result;
    }
    std::vector<uint8_t> rebuilt(out.begin(), out.begin() + kCatalogHeaderSize);
    put_u16(rebuilt.data(), static_cast<uint16_t>(kept));
    auto append = [&out, &rebuilt, &layout](size_t at) {
      rebuilt.insert(
          rebuilt.end(), out.begin() + static_cast<std::ptrdiff_t>(at),
          out.begin() + static_cast<std::ptrdiff_t>(at + layout.entry_size));
    };
    for (size_t i = 0; i < layout.count; ++i) {
      if (!drop[i]) append(layout.first(i));
    }
    for (size_t i = 0; i < layout.second_entries; ++i) {
      if (!drop[i]) append(layout.second(i));
    }
    // Whatever follows the tables stays behind them.
    rebuilt.insert(rebuilt.end(),
                   out.begin() + static_cast<std::ptrdiff_t>(
                                     layout.second(layout.second_entries)),
                   out.end());
    out = std::move(rebuilt);
  }
  result.bytes = std::move(out);
  return result;
}

}  // namespace trimbook::book
