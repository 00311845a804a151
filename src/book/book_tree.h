// A book directory on disk: finding its catalog and each subbook's text
// file, checking where the new book may go, and building the new book in a
// staging directory beside the target that is renamed into place only when
// it is complete. Prints nothing; every call returns what happened and the
// path it is about.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "book/catalog.h"

namespace trimbook::book {

// Names in a book are compared without regard to case; a file may also
// carry the ISO 9660 version ";1" and a trailing ".", and an ebzip-compressed
// file the suffix ".ebz".
struct NameMatch {
  bool matches = false;
  bool compressed = false;  // the ".ebz" form
};
NameMatch match_book_name(const std::string& entry, const std::string& wanted);

enum class BookError : uint8_t {
  kNone,
  kNoCatalog,          // the directory holds no CATALOG or CATALOGS
  kCatalogUnreadable,  // the catalog cannot be read
  kCatalogDamaged,     // parse_catalog refused it (see catalog_error)
  kNoSubbookDirectory,
  kNoTextFile,
  kSebxaCompressed,  // an EB text file in the S-EBXA compression
};

struct SubbookText {
  std::string input_path;   // the text file in the input book
  std::string output_path;  // relative to the book: where the trimmed file goes
  bool compressed = false;  // ebzip-compressed (the trimmed file is not)
  // The catalog's hint for a file that is not ebzip-compressed: plain, or
  // one of the publishers' EPWING compressions (the trimmed file is plain).
  TextStorage storage = TextStorage::kPlain;
  BookError error = BookError::kNone;  // why the text file cannot be read
};

struct OpenedBook {
  BookError error = BookError::kNone;  // the first error
  CatalogError catalog_error = CatalogError::kNone;
  size_t subbook = 0;        // the subbook the first error is about
  std::string catalog_name;  // as spelled in the directory
  Catalog catalog;
  // One a subbook, in catalog order, once the catalog was read: a subbook
  // that cannot be read has its error and no paths.
  std::vector<SubbookText> texts;
};

// True when the path is a directory that holds a catalog file.
bool is_book_directory(const char* path);

// True when the directory block of an EB text file marks it as S-EBXA
// compressed: besides the text (0x00) it has entries 0x21 (where the
// compressed text starts) and 0x22 (the index of its compressed blocks),
// each with a start block. Such a file holds the text only in compressed
// form, so trimming it as plain blocks would corrupt it. `size` may be less
// than a block; entries cut off are not looked at.
bool has_sebxa_marks(const uint8_t* block, size_t size);

// Reads the catalog and finds every subbook's text file, going on past a
// subbook that cannot be read so that every one can be told. An ".ebz" file
// is ebzip-compressed whatever the catalog's hint says, as readers take it;
// otherwise the hint tells the form. A plain EB text
// file is refused when its directory marks the S-EBXA compression; an
// ebzip-compressed one is not, as ebzip drops those entries and readers
// ignore them in a compressed file.
OpenedBook open_book(const std::string& book_directory);

enum class TargetError : uint8_t {
  kNone,
  kSameDirectory,  // the target is the input book itself
  kInsideInput,    // the target lies inside the input book
  kInputInside,    // the input book lies inside the target
  kNotEmpty,       // the target exists and is no empty directory
  kNoParent,       // the directory that would hold the target is missing
};

// Checks the target against the input by file identity (device and inode,
// or volume serial number and file index), before anything is written.
TargetError check_target(const std::string& input, const std::string& target);

// Creates an empty staging directory beside the target; empty on failure.
std::string make_staging_directory(const std::string& target);

struct CopyResult {
  bool ok = true;
  std::string failed_path;  // the input path that could not be copied
  int error_number = 0;
};

// Copies every file and symbolic link of the input book into the staging
// directory byte for byte, with modes and modification times, except the
// files in `skip` (the text files, written by the trim). Directories are
// made writable for the owner until finish_directories: a book copied from
// a CD-ROM has read-only ones, and the trimmed files still have to go in.
CopyResult copy_book_tree(const std::string& input, const std::string& staging,
                          const std::vector<std::string>& skip);

// True when the trimmed file can be written at the relative path inside the
// staging directory without leaving it: every directory on the way is a
// real directory there (not a copied link) and the file does not exist yet.
bool is_safe_output(const std::string& staging, const std::string& relative);

// Gives the trimmed text file the input file's permission bits.
bool copy_mode(const std::string& from, const std::string& to);

// Gives every staging directory the mode and modification time of its input
// directory, once the trimmed files are in.
bool finish_directories(const std::string& input, const std::string& staging);

// Renames the staging directory to the target (an empty target directory is
// replaced). false when the rename fails; the staging directory is then
// still there for the caller to remove.
bool commit_staging(const std::string& staging, const std::string& target);

// The catalog of the staging directory (copied from the input book) with
// the text hint of every subbook whose text file the catalog marks as
// compressed made plain, as the trimmed text files are written plain; so is
// the hint of a graphic or sound field that names that same file.
// true, and nothing done, when no hint needs it.
bool make_text_hints_plain(const std::string& input, const std::string& staging,
                           const OpenedBook& book);

// Removes a directory tree; used on the staging directory of a failed run.
void remove_tree(const std::string& path);

// Size of a file in bytes, -1 when it cannot be told.
int64_t file_bytes(const std::string& path);

}  // namespace trimbook::book
