// Checks one book file without changing it: the directory in block 1 and the
// multi-search tables are sane, every book position in the text of every
// Text component and every reference and child block of every index page
// lands inside a component (or is the empty position 0:0), and every index
// page holds its entries within its block. Prints nothing: the problems come
// back as findings, each with the component, block and offset where it was
// met, for the caller to report.
#pragma once

#include <cstdint>
#include <vector>

#include "bookio/directory.h"

namespace trimbook {

class BlockReader;

enum class Problem : uint8_t {
  // Directory and multi-search tables.
  kDirectoryTooLong,     // value: the component count; entries past block 1
  kDirectoryUnreadable,  // the directory or a table cannot be read whole
  kComponentOutside,     // value: the block count; blocks outside the file
  kComponentsOverlap,    // value: the ID of the other component
  kTableTooLong,         // value: the table's bytes; past its one block
  kItemOutside,          // value: the item's ID; its blocks outside the file
  // Text.
  kTextPositionMalformed,  // a BCD digit above 9, or an offset of 2048 on
  kTextPositionOutside,    // value: the block, in no component
  kTextStructureUnended,   // value: the start code; runs past the component
  kTextEndsWithFile,       // the file ends inside the component's text
  kTextRunsPastEnd,        // value: the word; a run read on past the end
  kTextStructureTooLong,   // value: the start code; over 1023 inner words
  kMediaPositionOutside,   // value: the block, past the graphic or sound
                           // file of its own (or that file is missing)
  // Index pages.
  kIndexEntryPastPage,     // value: the entry's number; runs past the block
  kIndexBadMarker,         // value: the group marker
  kIndexOffsetTooLarge,    // value: the offset
  kIndexReferenceOutside,  // value: the block, in no component
  kIndexChildOutside,      // value: the block, not a page of this index
  kIndexEmptyWithOffset,   // value: the offset of a block-0 reference
  kIndexPageUnreadable,    // the file ends before the page
  // Blocks a trim copies as they stand.
  kBlockUnreadable,  // a page of a compressed file that does not decode
};

struct Finding {
  Problem problem;
  uint8_t component_id;
  uint32_t block;   // where it was met, in the book's own numbering
  uint16_t offset;  // byte offset within that block
  uint32_t value;   // what the problem names (see Problem)
};

struct CheckResult {
  // The first kMaxFindings problems, in the order met.
  std::vector<Finding> findings;
  // All problems, also those beyond kMaxFindings.
  uint64_t problem_count = 0;
  uint64_t text_positions = 0;    // book positions checked in texts
  uint64_t index_references = 0;  // references and child blocks checked
  uint64_t index_pages = 0;
  bool sound() const { return problem_count == 0; }
};

inline constexpr size_t kMaxFindings = 1000;

// The graphic and sound files of their own that the catalog gives the text
// file, by their size in blocks (0 when the file is missing). Their
// positions (0x1F4D, 0x1F4A) and the directory rows that name their blocks
// (0xD2, 0xD8) are checked against those files, not against the text
// file's components.
struct MediaFiles {
  bool graphics_in_own_file = false;
  uint32_t graphic_blocks = 0;
  bool sound_in_own_file = false;
  uint32_t sound_blocks = 0;
};

// The reader must hold the book open; it is used and left wherever the last
// check put it. `directory` is what read_directory gave
// for block 1, or null when it gave none (then only block 1 is looked at).
// Components are checked by the kind their ID has in the component kind
// table; Index components of a page layout that has no IndexType are not
// read.
CheckResult check_book(BlockReader& reader, const BookDirectory* directory,
                       const MediaFiles& media = {});

// Blocks of a component that a trim copies as they stand (its Data rows).
struct CopiedBlocks {
  uint8_t component_id;
  uint32_t first;
  uint32_t count;
};

// For a form whose pages decode only when read: reads every block of each
// run as the trim's copy does, and adds the first block of a run that
// cannot be read to `result` (kBlockUnreadable). Blocks past the end of the
// file are left to check_book, which finds the component outside.
void check_copied_blocks(BlockReader& reader,
                         const std::vector<CopiedBlocks>& runs,
                         CheckResult* result);

}  // namespace trimbook
