#include "book/catalog.h"

#include "format/book_format.h"
#include "jis_unicode.h"

namespace trimbook::book {

namespace {

constexpr size_t kEbTitleSize = 30;
constexpr size_t kEpwingTitleSize = 80;
constexpr size_t kFontNames = 4;
// The compression hints of a second-table entry (bytes 53, 54, 55).
constexpr uint8_t kStoragePlain = 0x00;
constexpr uint8_t kStorageEpwing = 0x11;
constexpr uint8_t kStorageEpwing6 = 0x12;

bool read_storage(uint8_t hint, TextStorage* storage) {
  switch (hint) {
    case kStoragePlain:
      *storage = TextStorage::kPlain;
      return true;
    case kStorageEpwing:
      *storage = TextStorage::kEpwingCompressed;
      return true;
    case kStorageEpwing6:
      *storage = TextStorage::kEpwing6Compressed;
      return true;
    default:
      return false;
  }
}

// An 8-byte name field: up to the first blank or NUL.
bool read_name(const uint8_t* field, std::string* name) {
  name->clear();
  for (size_t i = 0; i < kNameSize; ++i) {
    uint8_t c = field[i];
    if (c == ' ' || c == 0) break;
    // Letters, digits, "_" and "-" only: no separator, no "." that could
    // make "..", a suffix such as ".ebz" or a version such as ";1".
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                 (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!plain) return false;
    name->push_back(static_cast<char>(c));
  }
  return !name->empty();
}

// The four font fields, one a height: EB Library gives the font in field i
// the height of field i (16, 24, 30, 48 dots), whatever the file's own
// header says, and reads each field on its own, so an empty field hides no
// later one. A field that is no plain name counts as empty; fonts are only
// listed, never refused.
std::vector<std::string> read_font_names(const uint8_t* fields) {
  std::vector<std::string> names(kFontNames);
  for (size_t i = 0; i < kFontNames; ++i) {
    if (!read_name(fields + i * kNameSize, &names[i])) names[i].clear();
  }
  return names;
}

std::vector<uint8_t> read_title(const uint8_t* field, size_t size) {
  std::vector<uint8_t> title;
  for (size_t i = 0; i < size && field[i] != 0; ++i) title.push_back(field[i]);
  return title;
}

constexpr uint32_t kGetaMark = 0x3013;

// Calls put(j1, j2) for each JIS X 0208 code of the title, without the
// full-width blanks that pad it; put(0, 0) for a byte pair outside the JIS
// rows.
template <typename Put>
void for_each_title_code(const std::vector<uint8_t>& title, Put put) {
  size_t end = title.size() & ~size_t{1};
  while (end >= 2 && title[end - 2] == 0x21 && title[end - 1] == 0x21) end -= 2;
  for (size_t i = 0; i + 1 < end; i += 2) {
    unsigned j1 = title[i];
    unsigned j2 = title[i + 1];
    if (j1 < 0x21 || j1 > 0x7E || j2 < 0x21 || j2 > 0x7E) {
      put(0u, 0u);
    } else {
      put(j1, j2);
    }
  }
}

}  // namespace

std::array<MediaField, 2> media_fields(uint16_t data_types) {
  auto kind = [](unsigned bits) {
    switch (bits & 0x03) {
      case 0x01:
        return MediaKind::kSound;
      case 0x02:
        return MediaKind::kGraphic;
      default:
        return MediaKind::kNone;
    }
  };
  return {
      MediaField{kind(data_types), kFirstMediaField, kFirstMediaHint},
      MediaField{kind(data_types >> 8u), kSecondMediaField, kSecondMediaHint}};
}

bool same_book_name(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    char y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

CatalogResult parse_catalog(CatalogFormat format, const uint8_t* bytes,
                            size_t size) {
  CatalogResult result;
  result.catalog.format = format;
  if (size < kCatalogHeaderSize) {
    result.error = CatalogError::kTooShort;
    return result;
  }
  size_t count = get_u16(bytes);
  if (count == 0) {
    result.error = CatalogError::kNoSubbooks;
    return result;
  }
  if (count > kMaxSubbooks) {
    result.error = CatalogError::kTooManySubbooks;
    return result;
  }
  bool epwing = format == CatalogFormat::kEpwing;
  size_t entry_size = epwing ? kEpwingEntrySize : kEbEntrySize;
  size_t title_size = epwing ? kEpwingTitleSize : kEbTitleSize;
  if (size - kCatalogHeaderSize < count * entry_size) {
    result.error = CatalogError::kTooShort;
    return result;
  }
  if (epwing) result.catalog.version = get_u16(bytes + 2);
  std::vector<SubbookEntry>& subbooks = result.catalog.subbooks;
  subbooks.resize(count);
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* entry = bytes + kCatalogHeaderSize + i * entry_size;
    SubbookEntry& subbook = subbooks[i];
    subbook.title = read_title(entry + 2, title_size);
    subbook.text_file = epwing ? "HONMON" : "START";
    if (!read_name(entry + 2 + title_size, &subbook.directory)) {
      result.error = CatalogError::kBadName;
      result.subbook = i;
      return result;
    }
    if (epwing) {
      subbook.wide_fonts = read_font_names(entry + kEpwingWideFontField);
      subbook.narrow_fonts = read_font_names(entry + kEpwingNarrowFontField);
    }
  }
  if (!epwing || result.catalog.version == 1) return result;

  // The second table may be missing or end early: the readers of these
  // books take the defaults then.
  const uint8_t* second = bytes + kCatalogHeaderSize + count * entry_size;
  size_t left = size - kCatalogHeaderSize - count * entry_size;
  for (size_t i = 0; i < count && left >= entry_size; ++i) {
    const uint8_t* entry = second + i * entry_size;
    left -= entry_size;
    if (entry[4] == 0) continue;
    SubbookEntry& subbook = subbooks[i];
    auto fail = [&result, i](CatalogError error) {
      result.error = error;
      result.subbook = i;
      return result;
    };
    if (!read_name(entry + kTextFileField, &subbook.text_file)) {
      return fail(CatalogError::kBadName);
    }
    if (!read_storage(entry[kTextHintField], &subbook.storage)) {
      return fail(CatalogError::kUnknownStorage);
    }
    const uint16_t data_types = get_u16(entry + kDataTypesField);
    // The first field that data_types gives a kind decides where that kind
    // lives, as readers look: an empty name or the text file's own keeps
    // the data in the text file, whatever a later field holds.
    bool graphic_decided = false;
    bool sound_decided = false;
    for (const MediaField& field : media_fields(data_types)) {
      if (field.kind == MediaKind::kNone) continue;
      const bool graphic = field.kind == MediaKind::kGraphic;
      bool& decided = graphic ? graphic_decided : sound_decided;
      if (decided) continue;
      decided = true;
      if (entry[field.name_at] == 0 || entry[field.name_at] == ' ') continue;
      std::string name;
      TextStorage storage = TextStorage::kPlain;
      if (!read_name(entry + field.name_at, &name)) {
        return fail(CatalogError::kBadName);
      }
      if (!read_storage(entry[field.hint_at], &storage)) {
        return fail(CatalogError::kUnknownStorage);
      }
      if (same_book_name(name, subbook.text_file)) continue;
      (graphic ? subbook.graphic_file : subbook.sound_file) = name;
      (graphic ? subbook.graphic_storage : subbook.sound_storage) = storage;
    }
  }
  return result;
}

std::string title_as_sjis(const std::vector<uint8_t>& title) {
  std::string out;
  for_each_title_code(title, [&out](unsigned j1, unsigned j2) {
    if (j1 == 0) {
      out.push_back('?');
      return;
    }
    // JIS row pair to Shift_JIS lead byte; odd rows take the low half of
    // the trail range.
    unsigned lead = ((j1 + 1) >> 1) + (j1 <= 0x5E ? 0x70 : 0xB0);
    unsigned trail = (j1 & 1) ? j2 + (j2 >= 0x60 ? 0x20 : 0x1F) : j2 + 0x7E;
    out.push_back(static_cast<char>(lead));
    out.push_back(static_cast<char>(trail));
  });
  return out;
}

std::string title_as_utf8(const std::vector<uint8_t>& title) {
  std::string out;
  for_each_title_code(title, [&out](unsigned j1, unsigned j2) {
    if (j1 == 0) {
      out.push_back('?');
      return;
    }
    uint32_t code_point = kJisUnicode[(j1 - 0x21) * 94 + (j2 - 0x21)];
    if (code_point == 0) code_point = kGetaMark;
    // Every character of the table lies in the BMP: one to three bytes.
    if (code_point < 0x80) {
      out.push_back(static_cast<char>(code_point));
    } else if (code_point < 0x800) {
      out.push_back(static_cast<char>(0xC0 | code_point >> 6));
      out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xE0 | code_point >> 12));
      out.push_back(static_cast<char>(0x80 | (code_point >> 6 & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    }
  });
  return out;
}

}  // namespace trimbook::book
