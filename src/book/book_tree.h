// A book directory on disk: finding its catalog and each subbook's text
// file, checking where the new book may go, and building the new book in a
// staging directory beside the target that is renamed into place only when
// it is complete. Prints nothing; every call returns what happened and the
// path it is about.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "book/catalog.h"
#include "format/stop_request.h"

namespace trimbook::book {

// Names in a book are compared without regard to case; a file may also
// carry the ISO 9660 version ";1" and a trailing ".", an ebzip-compressed
// file the suffix ".ebz", and a file that ebunzip decompressed the suffix
// ".org". Readers open the ".org" form first, then the plain one, then the
// ".ebz" one (EB Library's eb_find_file_name), and a ".org" file plain
// whatever the catalog's hint says.
struct NameMatch {
  bool matches = false;
  bool compressed = false;  // the ".ebz" form
  bool original = false;    // the ".org" form
};
NameMatch match_book_name(const std::string& entry, const std::string& wanted);

enum class BookError : uint8_t {
  kNone,
  kNoCatalog,          // the directory holds no CATALOG or CATALOGS
  kCatalogUnreadable,  // the catalog cannot be read
  kCatalogDamaged,     // parse_catalog refused it (see catalog_error)
  kNoSubbookDirectory,
  kNoTextFile,
  kSebxaCompressed,     // an EB text file in the S-EBXA compression
  kDuplicateDirectory,  // an earlier subbook has the same directory
};

// A graphic or sound file of a subbook's own, as the catalog names it.
struct MediaFileFound {
  std::string name;         // as the catalog gives it
  std::string input_path;   // the form a reader opens; empty when missing
  bool compressed = false;  // the ".ebz" form
  // Every form of the name in the directory (".org", plain, ".ebz"): all
  // of them go when the file is left out.
  std::vector<std::string> forms;
};

struct SubbookText {
  std::string input_path;   // the text file in the input book
  std::string output_path;  // relative to the book: where the trimmed file goes
  bool compressed = false;  // ebzip-compressed (the trimmed file is not)
  // The ".org" form: read plain whatever the catalog's hint says. The
  // trimmed file takes the plain name, and when the hint says compressed
  // the new catalog's hint says plain (hint_made_plain).
  bool original = false;
  bool hint_made_plain = false;
  // Other forms of the text file's name that a reader would open before
  // the trimmed file, or that it would replace: left out of the new book.
  std::vector<std::string> shadowing;
  // The ".ebz" forms of the name beside another form: left out too.
  std::vector<std::string> other_forms;
  MediaFileFound graphic;  // when the catalog names a graphic file
  MediaFileFound sound;    // when the catalog names a sound file
  // The EPWING font files the catalog names, one a height (16, 24, 30, 48).
  std::array<MediaFileFound, 4> wide_fonts;
  std::array<MediaFileFound, 4> narrow_fonts;
  // The catalog's hint for a file that is not ebzip-compressed: plain, or
  // one of the publishers' EPWING compressions (the trimmed file is plain).
  TextStorage storage = TextStorage::kPlain;
  BookError error = BookError::kNone;  // why the text file cannot be read
  // With kDuplicateDirectory: the earlier subbook, and the directory both
  // name.
  size_t same_directory_as = 0;
  std::string directory_path;
};

// Bit h for each height h (16, 24, 30, 48) of which the subbook has a wide
// or a narrow font file.
inline uint8_t font_file_heights(const SubbookText& text) {
  unsigned heights = 0;
  for (size_t h = 0; h < text.wide_fonts.size(); ++h) {
    if (!text.wide_fonts[h].input_path.empty() ||
        !text.narrow_fonts[h].input_path.empty()) {
      heights |= 1u << h;
    }
  }
  return static_cast<uint8_t>(heights);
}

struct OpenedBook {
  BookError error = BookError::kNone;  // the first error
  CatalogError catalog_error = CatalogError::kNone;
  size_t subbook = 0;        // the subbook the first error is about
  std::string catalog_name;  // as spelled in the directory
  Catalog catalog;
  std::vector<uint8_t> catalog_bytes;  // the catalog file as read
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

// Reads the catalog and finds every subbook's text file (and its graphic
// and sound files, when it has them), going on past a subbook that cannot
// be read so that every one can be told. An ".ebz" file is
// ebzip-compressed and an ".org" one plain whatever the catalog's hint
// says, as readers take them; otherwise the hint tells the form. A plain EB
// text file is refused when its directory marks the S-EBXA compression; an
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

// The subbook of the book directory around the file (two or three levels
// up) whose text file it is, as open_book finds it; false when the file is
// no subbook's text file there.
bool find_subbook_around(const std::string& text_path, SubbookText* text,
                         SubbookEntry* entry);

// True when the file is the text file of a subbook of the book directory
// around it whose catalog gives it a graphic or a sound file of its own: a
// trim of the file alone cannot tell those positions from positions of the
// file.
bool is_text_with_media_files(const std::string& text_path);

// Writes a whole file that must not exist yet.
bool write_new_file(const std::string& path, const std::vector<uint8_t>& bytes);

// Checks the target against the input by file identity (device and inode,
// or volume serial number and file index), before anything is written.
TargetError check_target(const std::string& input, const std::string& target);

// The directory that holds the target, where its staging directory goes.
std::string holding_directory(const std::string& target);

// The path of a name inside a directory, spelled as the system takes it.
std::string path_in(const std::string& directory, const std::string& name);

// Creates an empty staging directory beside the target; empty on failure.
std::string make_staging_directory(const std::string& target);

struct CopyResult {
  bool ok = true;
  std::string failed_path;  // the input path that could not be copied
  int error_number = 0;
  // What was copied: files, symbolic links, directories below the book's.
  int64_t files = 0;
  int64_t links = 0;
  int64_t directories = 0;
  // Symbolic links written as copies of what they name, and the bytes of
  // the files those copies hold.
  std::vector<std::string> links_as_copies;
  uint64_t link_copy_bytes = 0;
};

// An entry of the input book copied under another name in its directory.
struct RenamedEntry {
  std::string from;  // the input path
  std::string name;  // the new name
};

// How copy_book_tree copies the book: `skip` holds the entries not copied
// (the text files, written by the trim, and whatever the new book leaves
// out); `gone` the paths that the new book does not hold under the same
// name, so that a symbolic link to one of them, or into one, would dangle
// there and is written as a copy of what it names instead; `renamed` the
// entries copied under a new name.
struct TreeCopy {
  std::vector<std::string> skip;
  std::vector<std::string> gone;
  std::vector<RenamedEntry> renamed;
};

// Copies every file, symbolic link and directory of the input book into the
// staging directory byte for byte, with modes and modification times, except
// the entries whose paths are in `skip`: the text files as open_book gives
// their input_path, written by the trim, and the directories of subbooks
// left out, with all they hold. Each entry is copied as what it is:
// a symbolic link as the link, a hard link as a file. Nothing else is left
// out: an entry that cannot be copied fails the copy. Directories are made
// writable for the owner until finish_directories: a book copied from a
// CD-ROM has read-only ones, and the trimmed files still have to go in. The
// copy fails at the next entry or chunk once `stop` is set.
CopyResult copy_book_tree(const std::string& input, const std::string& staging,
                          const std::vector<std::string>& skip,
                          const StopRequest* stop = nullptr);
// The same as `how` says: besides skipping, a symbolic link that leads to
// an entry under a `gone` path (by file identity, links followed) is written
// as a copy of the file or directory it names, unless its text leaves the
// book (an absolute path, or ".." past the book directory); such links are
// listed in links_as_copies and not counted as links. The `renamed` entries
// are copied under their new names.
CopyResult copy_book_tree(const std::string& input, const std::string& staging,
                          const TreeCopy& how, const StopRequest* stop);

// What copy_book_tree would copy, counted without writing anything.
CopyResult measure_book_tree(const std::string& input, const TreeCopy& how);

// The directory of a subbook as the book spells it on disk: the first path
// component of its text file below the book directory; empty when the
// subbook has no text file.
std::string subbook_directory(const std::string& book_directory,
                              const SubbookText& text);

// The first directory on the way from the book directory to the relative
// path (a text file's output_path) that is a symbolic link, as a path from
// the book directory; empty when there is none. A copied link would lead the
// trimmed file out of the new book, into the input or elsewhere.
std::string linked_directory(const std::string& book_directory,
                             const std::string& relative);

// True when the directory `inner` is the directory `outer` or lies inside
// it, by file identity (links followed).
bool lies_within(const std::string& inner, const std::string& outer);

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
