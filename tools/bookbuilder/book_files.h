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
#include <vector>

namespace bookbuilder {

enum class CatalogKind { kEb, kEpwing };

struct CatalogSubbook {
  // ASCII, written as full-width JIS X 0208; a Shift_JIS double-byte
  // character is written as its JIS X 0208 code.
  std::string title;
  std::string directory;  // up to 8 characters, padded with blanks
  std::string text_file;  // EPWING version 2 and later: the text file name
  uint8_t storage = 0;    // EPWING version 2 and later: byte 55
};

struct Catalog {
  CatalogKind kind = CatalogKind::kEpwing;
  uint16_t version = 1;  // EPWING only; 2 and above add the second table
  std::vector<CatalogSubbook> subbooks;

  std::vector<uint8_t> bytes() const;
};

// The file in the ebzip format at a level of 0 to 5: header, slice index,
// then every slice of 2048 << level bytes (the last one padded with zeros)
// compressed with zlib, or stored when compressing does not shrink it.
std::vector<uint8_t> ebzip(const std::vector<uint8_t>& file, int level);

void write_bytes(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace bookbuilder
