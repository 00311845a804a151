// Compares an old book file with the trimmed one made from it, each read by
// its own directory, index pages and positions: nothing here knows how the
// trim moved the components, so a position that was translated wrongly
// leads somewhere else and shows as a difference. Every search of the old
// book is walked from its root page through its child blocks, and each
// entry's key and the heading and text its references lead to are compared
// with the new book's; every Text component is then walked from its first
// word to its last, and kept data components are compared byte for byte;
// a kept graphic (drawn in line or as a figure) or sound by the bytes its
// position leads to in each book, wherever the trim laid it out. Nothing
// changes length in a trim, so the two texts are read in step: a structure
// that the new book holds as a filler of its own length counts as removed
// when its target is gone from the new book, and as a difference when it
// is not. Prints nothing.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "format/book_directory.h"

namespace trimbook {

class BlockReader;
class RemovalSet;

namespace compare {

// One book file and the graphic and sound files of its own, when the
// catalog gives them (the positions of 0x1F4D and 0x1F4A are then blocks of
// those files). A reader is null where the file is missing.
struct BookSide {
  BlockReader* text = nullptr;
  const BookDirectory* directory = nullptr;
  bool graphics_in_own_file = false;
  BlockReader* graphic = nullptr;
  bool sound_in_own_file = false;
  BlockReader* sound = nullptr;
};

enum class DifferenceKind : uint8_t {
  kMissingComponent,  // the list keeps it, the new book lacks it
  kComponentSize,     // a kept component with another block count
  kKey,               // an entry's key, or an entry only one book has
  kPosition,          // a reference that leads elsewhere in the new book
  kContent,           // the heading or text at the reference differs
  kText,              // a word of a text component differs
  kFilled,            // a structure filled though its target is kept
  kMedia,             // a kept graphic or sound with other bytes
  kData,              // a kept data component with other bytes
  kUnreadable,        // the new book cannot be read there
};
inline constexpr size_t kDifferenceKinds = 10;
// Differences of each kind kept in full; the rest are counted.
inline constexpr size_t kShownPerKind = 5;

// Where a search's entries come from: a directory entry of the old book, or
// an item of its n-th multi-search table.
struct SearchName {
  uint8_t component_id = 0;
  int table = -1;  // the multi-search table (0 first), -1 for none
  int group = 0;
  int item = 0;
};

struct Difference {
  DifferenceKind kind = DifferenceKind::kText;
  SearchName search;         // the search, or the component of the text
  std::vector<uint8_t> key;  // the entry's key; empty outside a search
  uint32_t old_block = 0;    // where it was met in each book's numbering
  uint16_t old_offset = 0;
  uint32_t new_block = 0;
  uint16_t new_offset = 0;
  std::vector<uint8_t> old_bytes;  // the first differing bytes, at most 8
  std::vector<uint8_t> new_bytes;
};

enum class PartKind : uint8_t { kSearch, kText, kData };

struct PartTally {
  PartKind kind = PartKind::kSearch;
  SearchName name;
  bool in_new = true;     // false: the new book has no such component
  bool missing = false;   // not in the new book though the list keeps it
  uint64_t compared = 0;  // entries, words or bytes
  uint64_t same = 0;
  uint64_t removed = 0;  // entries or structures filled by the trim
  uint64_t differing = 0;
};

struct MediaTally {
  uint64_t compared = 0;
  uint64_t same = 0;
  uint64_t removed = 0;
  uint64_t differing = 0;
};

struct SubbookComparison {
  // The old book cannot be read at block:offset; nothing after it is
  // compared.
  bool old_unreadable = false;
  uint32_t old_block = 0;
  uint16_t old_offset = 0;
  std::vector<PartTally> parts;
  // IDs of the old book that the new one lacks, in directory order.
  std::vector<uint8_t> removed_ids;
  MediaTally graphics;
  MediaTally sound;
  std::vector<Difference> shown;  // the first kShownPerKind of each kind
  std::array<uint64_t, kDifferenceKinds> differences = {};

  uint64_t difference_count() const;
  bool same() const { return !old_unreadable && difference_count() == 0; }
};

// Work done, in blocks of the old book, for a progress display; total is
// given once before the first step.
struct ProgressSink {
  void (*step)(void* context, uint64_t done, uint64_t total) = nullptr;
  void* context = nullptr;
};

// Compares the two books. `list`, when given, is the removal list of the
// trim: a component it keeps must be in the new book. Without it, whatever
// the new book lacks counts as removed.
SubbookComparison compare_subbook(const BookSide& old_book,
                                  const BookSide& new_book,
                                  const RemovalSet* list,
                                  ProgressSink progress = {});

}  // namespace compare
}  // namespace trimbook
