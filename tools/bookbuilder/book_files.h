// The files of a book directory around its text files: the catalog of an EB
// (CATALOG) or EPWING (CATALOGS) book, and the ebzip form of a file, written
// from a short description so that tests and fuzz seeds keep no binaries.
//
//   Catalog catalog{CatalogKind::kEpwing, 1, {{"Title A", "SUBA"}}};
//   write_bytes(dir + "/CATALOGS", catalog.bytes());
//   write_bytes(dir + "/SUBA/DATA/HONMON.ebz", ebzip(book.bytes(), 2));
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace bookbuilder {

enum class CatalogKind { kEb, kEpwing };

struct CatalogSubbook {
  CatalogSubbook(std::string title_text, std::string directory_name,
                 std::string text_file_name = "", uint8_t text_storage = 0)
      : title(std::move(title_text)),
        directory(std::move(directory_name)),
        text_file(std::move(text_file_name)),
        storage(text_storage) {}

  // ASCII, written as full-width JIS X 0208; a Shift_JIS double-byte
  // character is written as its JIS X 0208 code.
  std::string title;
  std::string directory;  // up to 8 characters, padded with blanks
  std::string text_file;  // EPWING version 2 and later: the text file name
  uint8_t storage = 0;    // EPWING version 2 and later: byte 55
  // EPWING version 2 and later: files of their own for the colour graphics
  // and the sound, with their hints. The graphic file goes into the name
  // field at byte 44 and the sound file into the one at 56, or the other
  // way round with swap_media_fields; data_types says which is which.
  std::string graphic_file;
  uint8_t graphic_storage = 0;
  std::string sound_file;
  uint8_t sound_storage = 0;
  bool swap_media_fields = false;
  // EPWING: font file names of the first table.
  std::vector<std::string> wide_fonts;
  std::vector<std::string> narrow_fonts;
};

struct Catalog {
  CatalogKind kind = CatalogKind::kEpwing;
  uint16_t version = 1;  // EPWING only; 2 and above add the second table
  std::vector<CatalogSubbook> subbooks;

  std::vector<uint8_t> bytes() const;
};

// A graphic or sound file of its own: `blocks` blocks of a pattern that
// shows a misplaced read, with pieces of data put at block numbers (from 1)
// and offsets of the file.
struct MediaPiece {
  uint32_t block;
  uint16_t offset;
  std::vector<uint8_t> bytes;
};
std::vector<uint8_t> media_file(uint32_t blocks,
                                const std::vector<MediaPiece>& pieces);

// An EPWING font file (GAIJI/...): a header block (byte 8 the width, byte 9
// the height in dots, bytes 10-11 the first character code and 12-13 the
// number of characters, big-endian), then the glyphs, each `width` / 8 x
// `height` bytes of the pattern `fill`, in whole blocks. EB Library takes
// the height from the catalog field that names the file, not from byte 9.
std::vector<uint8_t> font_file(uint8_t width, uint8_t height, uint16_t start,
                               uint16_t count, uint8_t fill);

// The substitutes a reader keeps beside a book for the external characters
// of one subbook, as GoldenDict reads them from "afonts_<n>" in the book
// directory (n the subbook's number, from 0, in catalog order): a line
// each, "n" (narrow) or "w" (wide) and the character's code in lower-case
// hexadecimal, a blank, and the substitute in UTF-8.
struct CharacterSubstitute {
  bool wide = false;
  uint16_t code = 0;
  std::string text;
};
std::vector<uint8_t> character_substitutes(
    const std::vector<CharacterSubstitute>& substitutes);

// The file in the ebzip format at a level of 0 to 5: header, slice index,
// then every slice of 2048 << level bytes (the last one padded with zeros)
// compressed with zlib, or stored when compressing does not shrink it.
std::vector<uint8_t> ebzip(const std::vector<uint8_t>& file, int level);

void write_bytes(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace bookbuilder
