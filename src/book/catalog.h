// The catalog of a book directory: which subbooks the book holds, in which
// directories, and the files that hold each subbook's data.
//
// EB books keep it in CATALOG: a 16-byte header whose first two bytes count
// the subbooks, then one 40-byte entry a subbook (a 30-byte title in JIS X
// 0208 from byte 2, an 8-byte directory name from byte 32); the text file is
// START in the subbook directory.
//
// EPWING books keep it in CATALOGS: the same header with the EPWING version
// in bytes 2 and 3, then one 164-byte entry a subbook (an 80-byte title from
// byte 2, the directory name from byte 82); the text file is DATA/HONMON.
// The font files are named in the first table: up to four wide ones (8 bytes
// each from byte 100) and four narrow ones (from byte 132). From version 2 on
// a second table of 164-byte entries may follow, one a subbook, naming the
// text file (8 bytes from byte 4) and how it is compressed (byte 55). The two
// bytes at 41 (data_types) say what the two further name fields hold: the
// low byte for the field at byte 44 (hint at 54), the high byte for the one
// at byte 56 (hint at 53); in each, 1 in the low two bits names the sound
// file, 2 the graphic file. A graphic or sound file that no field names is
// the text file itself, as EB Library's eb_load_catalog_epwing reads it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace trimbook::book {

enum class CatalogFormat : uint8_t { kEb, kEpwing };

inline constexpr size_t kCatalogHeaderSize = 16;
inline constexpr size_t kEbEntrySize = 40;
inline constexpr size_t kEpwingEntrySize = 164;
inline constexpr size_t kMaxSubbooks = 50;
inline constexpr size_t kNameSize = 8;

// Fields of an EPWING first-table entry and of a second-table entry, as byte
// offsets into the entry.
inline constexpr size_t kEpwingWideFontField = 100;
inline constexpr size_t kEpwingNarrowFontField = 132;
inline constexpr size_t kTextFileField = 4;
inline constexpr size_t kDataTypesField = 41;
inline constexpr size_t kFirstMediaField = 44;
inline constexpr size_t kSecondMediaField = 56;
inline constexpr size_t kSecondMediaHint = 53;
inline constexpr size_t kFirstMediaHint = 54;
inline constexpr size_t kTextHintField = 55;

// What a media name field of the second table holds, by its data_types bits.
enum class MediaKind : uint8_t { kNone, kSound, kGraphic };
struct MediaField {
  MediaKind kind;
  size_t name_at;  // offset of the 8-byte name in the entry
  size_t hint_at;  // offset of its compression hint
};
// The two name fields in the order a reader looks at them: the one at byte
// 44 first.
std::array<MediaField, 2> media_fields(uint16_t data_types);

// Book names compare without regard to case.
bool same_book_name(const std::string& a, const std::string& b);

// How the catalog says a text, graphic or sound file is stored. The
// publishers' own compressed forms are read by no part of trimbook.
enum class TextStorage : uint8_t {
  kPlain,
  kEpwingCompressed,
  kEpwing6Compressed
};

struct SubbookEntry {
  std::string directory;       // as the catalog spells it, blanks cut off
  std::vector<uint8_t> title;  // JIS X 0208 bytes, up to the first NUL
  std::string text_file;       // START, HONMON or the name the catalog gives
  TextStorage storage = TextStorage::kPlain;
  // A file of its own for the colour graphics (0x1F4D structures, the
  // component 0xD2) and for the sound (0x1F4A, 0xD8); empty when they are
  // in the text file, as in every EB book and every version-1 catalog.
  std::string graphic_file;
  TextStorage graphic_storage = TextStorage::kPlain;
  std::string sound_file;
  TextStorage sound_storage = TextStorage::kPlain;
  // The font files of an EPWING subbook, in the order the catalog names
  // them (up to the first empty field, where a reader stops too).
  std::vector<std::string> wide_fonts;
  std::vector<std::string> narrow_fonts;
};

struct Catalog {
  CatalogFormat format = CatalogFormat::kEpwing;
  uint16_t version = 0;  // EPWING only
  std::vector<SubbookEntry> subbooks;
};

enum class CatalogError : uint8_t {
  kNone,
  kTooShort,         // the header or an entry is cut off
  kNoSubbooks,       // a count of 0
  kTooManySubbooks,  // more than 50
  kBadName,          // a directory or file name that is no plain name
  kUnknownStorage,   // a compression byte of no known meaning
};

struct CatalogResult {
  Catalog catalog;
  CatalogError error = CatalogError::kNone;
  size_t subbook = 0;  // the entry a kBadName or kUnknownStorage is about
};

// Reads a catalog from its bytes. Every count and name is checked against
// the bytes given; a directory or file name must be a plain name of one to
// eight letters, digits, "_" or "-", so that no catalog can point outside
// its book or name a file by one of the suffixes the lookup strips.
CatalogResult parse_catalog(CatalogFormat format, const uint8_t* bytes,
                            size_t size);

// The JIS X 0208 title as Shift_JIS bytes, for messages. Byte pairs outside
// the JIS rows become "?".
std::string title_as_sjis(const std::vector<uint8_t>& title);

// The same title as UTF-8, for a UTF-8 terminal: each character as code
// page 932 reads the Shift_JIS bytes above, so both forms show the same
// text. A code of no character (an unassigned row or cell) becomes the
// geta mark 〓, the sign for a character that cannot be shown; byte pairs
// outside the JIS rows become "?" as above.
std::string title_as_utf8(const std::vector<uint8_t>& title);

}  // namespace trimbook::book
