#include "check/book_check.h"

#include <algorithm>
#include <map>
#include <optional>

#include "bookio/block_reader.h"
#include "format/book_format.h"
#include "index/page_layout.h"
#include "plan/kind_table.h"
#include "plan/run_options.h"
#include "source/input_source.h"
#include "text/control_codes.h"

namespace trimbook {

namespace {

struct Extent {
  uint32_t first;
  uint32_t last;  // first + count - 1; count > 0
  uint8_t id;
  bool table = false;  // the block of a multi-search table
};

void add_finding(CheckResult* result, const Finding& finding) {
  ++result->problem_count;
  if (result->findings.size() < kMaxFindings) {
    result->findings.push_back(finding);
  }
}

struct Checker {
  BlockReader& reader;
  CheckResult result;
  std::vector<Extent> extents;  // every component with blocks
  uint32_t file_blocks = 0;
  MediaFiles media;

  // The blocks of the file of its own that a row or position of this kind
  // addresses; none when it addresses the text file.
  std::optional<uint32_t> own_file_blocks(uint8_t id) const {
    if (id == kColourGraphicId && media.graphics_in_own_file)
      return media.graphic_blocks;
    if (id == kSoundId && media.sound_in_own_file) return media.sound_blocks;
    return std::nullopt;
  }

  void add(Problem problem, uint8_t id, uint32_t block, uint32_t offset,
           uint32_t value) {
    add_finding(&result, Finding{problem, id, block,
                                 static_cast<uint16_t>(offset), value});
  }

  // A block that a trim keeps: one of a component. The block of a
  // multi-search table is not: a trim writes the table afresh and no
  // position leads to it any more.
  bool in_some_component(uint32_t block) const {
    for (const Extent& extent : extents) {
      if (!extent.table && extent.first <= block && block <= extent.last) {
        return true;
      }
    }
    return false;
  }
};

// The position the reader stands at, with the end of a block taken as the
// start of the next, as a reader of the book would see it.
void here(const BlockReader& reader, uint32_t* block, uint32_t* offset) {
  *block = reader.block();
  *offset = reader.offset();
  if (*offset == kBlockSize) {
    ++*block;
    *offset = 0;
  }
}

// Blocks [start, start + count - 1] lie in the file and the reachable range.
// Block 0 is no block and block 1 the directory: an entry that starts there
// is no component, whatever its count. An empty one at block 0 is how a
// book may say it has no such component (the format's readers take start
// block 0 so), but a trim gives it the start block of what follows it, where
// a reader would then find it; an empty one at block 1 has the directory for
// its first block. A trimmed book may list an empty component past its end,
// never at either.
bool blocks_in_file(uint32_t start, uint32_t count, uint32_t file_blocks) {
  if (start < 2) return false;
  if (count == 0) return true;
  if (!is_reachable_block(start)) return false;
  uint64_t last = uint64_t{start} + count - 1;
  return last <= file_blocks && last <= kLastReachableBlock;
}

// --- Directory ---------------------------------------------------------

// Components whose blocks a trim copies the same way.
bool read_alike(uint8_t a, uint8_t b) {
  return copied_as(a) == copied_as(b) &&
         component_index_type(a) == component_index_type(b);
}

// The first component with blocks at each start block, in directory order.
std::map<uint32_t, Extent> first_at_start(const std::vector<Extent>& extents) {
  std::map<uint32_t, Extent> first;
  for (const Extent& extent : extents) {
    if (!extent.table) first.emplace(extent.first, extent);
  }
  return first;
}

void check_directory(Checker& c, const BookDirectory& directory) {
  for (size_t i = 0; i < directory.entries.size(); ++i) {
    const ComponentEntry& entry = directory.entries[i];
    const uint32_t at =
        static_cast<uint32_t>(kDirectoryHeaderBytes + kEntryBytes * i);
    // Of a multi-search component only the block of its table counts: a trim
    // writes that one block and keeps the entry's block count, so in a
    // trimmed book the count reaches over the components that follow.
    const uint32_t count =
        entry.component_id == kMultiSearchId ? 1 : entry.block_count;
    if (const auto own = c.own_file_blocks(entry.component_id)) {
      // A row that names blocks of the graphic or sound file: checked
      // against that file, and no component of this one.
      const uint64_t last = uint64_t{entry.start_block} + count - 1;
      if (entry.start_block == 0 || (count > 0 && last > *own)) {
        c.add(Problem::kComponentOutside, entry.component_id, 1, at,
              entry.block_count);
      }
      continue;
    }
    if (!blocks_in_file(entry.start_block, count, c.file_blocks)) {
      c.add(Problem::kComponentOutside, entry.component_id, 1, at,
            entry.block_count);
    } else if (count > 0) {
      c.extents.push_back(
          Extent{entry.start_block, entry.start_block + count - 1,
                 entry.component_id, entry.component_id == kMultiSearchId});
    }
    if (!entry.multi_search) continue;
    const MultiSearchTable* table = &*entry.multi_search;
    size_t bytes = multi_search_table_bytes(*table);
    if (bytes > kBlockSize) {
      c.add(Problem::kTableTooLong, entry.component_id, entry.start_block, 0,
            static_cast<uint32_t>(bytes));
    }
    size_t item_at = kTableHeaderBytes;
    for (const MultiSearchGroup& group : table->groups) {
      item_at += kGroupHeaderBytes;
      for (const MultiSearchItem& item : group.items) {
        if (!blocks_in_file(item.start_block, item.block_count,
                            c.file_blocks)) {
          // The table's block plus whole blocks for an offset past it.
          c.add(Problem::kItemOutside, entry.component_id,
                entry.start_block + static_cast<uint32_t>(item_at / kBlockSize),
                static_cast<uint32_t>(item_at % kBlockSize), item.component_id);
        } else if (item.block_count > 0) {
          c.extents.push_back(Extent{item.start_block,
                                     item.start_block + item.block_count - 1,
                                     item.component_id});
        }
        item_at += kItemBytes;
      }
    }
  }
  // Components that share a start block and are read alike are one
  // component under several IDs, the longest giving its blocks, whichever
  // comes first: a trim copies them as one. One read otherwise overlaps the
  // first, as a trim sees it too: it gets a row of its own, and the blocks
  // they share are copied twice, once each way. Within the first's blocks an
  // entry of no known kind is no such copy (a trim never keeps one).
  const std::map<uint32_t, Extent> first = first_at_start(c.extents);
  for (const Extent& extent : c.extents) {
    if (extent.table) continue;
    const Extent& at_start = first.at(extent.first);
    const bool both_known = component_kind(extent.id) != ComponentKind::kNone &&
                            component_kind(at_start.id) != ComponentKind::kNone;
    if (!read_alike(extent.id, at_start.id) &&
        (both_known || extent.last > at_start.last)) {
      c.add(Problem::kComponentsOverlap, extent.id, extent.first, 0,
            at_start.id);
    }
  }
  // Any other overlap makes a block belong to two components.
  std::vector<Extent> sorted(c.extents.begin(), c.extents.end());
  std::sort(sorted.begin(), sorted.end(), [](const Extent& a, const Extent& b) {
    return a.first != b.first ? a.first < b.first : a.last < b.last;
  });
  for (size_t i = 1; i < sorted.size(); ++i) {
    const Extent& before = sorted[i - 1];
    const Extent& after = sorted[i];
    if (after.first != before.first && after.first <= before.last) {
      c.add(Problem::kComponentsOverlap, after.id, after.first, 0, before.id);
    }
  }
}

// --- Text --------------------------------------------------------------

struct TextScan {
  Checker& c;
  uint8_t id;
  uint32_t last_block;
  bool stopped = false;

  bool past_end() const {
    return c.reader.block() > last_block ||
           (c.reader.block() == last_block && c.reader.offset() == kBlockSize);
  }

  // The component's last block is the file's: the rewriter, reading on
  // past it, meets the end of the file and stops as at the end of the
  // component, having written every word.
  bool file_ends_with_text() const { return last_block >= c.file_blocks; }

  // At the end of the component, where the rewriter reads on (a run of
  // characters, a word that a code takes without looking at the end of
  // the component): a problem unless nothing follows in the file. The scan
  // stops either way.
  void read_on_at_end(uint16_t value) {
    if (file_ends_with_text()) {
      stopped = true;
      return;
    }
    ran_past(value);
  }

  // A run of characters, or a word that a code takes without looking at
  // the end of the component, goes on past its last block: the rewriter
  // follows it there into whatever comes next.
  void ran_past(uint16_t value) {
    uint32_t block;
    uint32_t offset;
    here(c.reader, &block, &offset);
    c.add(Problem::kTextRunsPastEnd, id, block, offset, value);
    stopped = true;
  }

  // A word of the text; stops the scan at the end of the file, and where a
  // structure takes it from beyond the component's last block.
  uint16_t word() {
    uint16_t value = c.reader.read_u16();
    if (c.reader.read_failed() && !stopped) {
      uint32_t block;
      uint32_t offset;
      here(c.reader, &block, &offset);
      c.add(Problem::kTextEndsWithFile, id, block, offset, 0);
      stopped = true;
    } else if (c.reader.block() > last_block && !stopped) {
      ran_past(value);
    }
    return value;
  }

  // Reads a book position (4-byte BCD block, 2-byte BCD offset) and checks
  // that it is the empty position or lies in a component. `any_offset`: the
  // end codes 0x1F62 and 0x1F63, whose position a trim empties by block 0
  // alone, keeping the offset.
  void position(bool any_offset = false,
                std::optional<uint32_t> own_file_blocks = std::nullopt) {
    uint32_t block;
    uint32_t offset;
    here(c.reader, &block, &offset);
    uint32_t target = c.reader.read_bcd(4);
    uint32_t target_offset = c.reader.read_bcd(2);
    if (c.reader.read_failed()) {
      word();  // reports the end of the file
      return;
    }
    if (c.reader.block() > last_block) {
      ran_past(0);
      return;
    }
    ++c.result.text_positions;
    if (target == kInvalidBcd || target_offset == kInvalidBcd ||
        target_offset >= kBlockSize) {
      c.add(Problem::kTextPositionMalformed, id, block, offset, target);
    } else if (own_file_blocks) {
      // A block of the graphic or sound file, from 1 to its last.
      if (target == 0 || target > *own_file_blocks) {
        c.add(Problem::kMediaPositionOutside, id, block, offset, target);
      }
    } else if (!(target == 0 && (target_offset == 0 || any_offset)) &&
               !c.in_some_component(target)) {
      c.add(Problem::kTextPositionOutside, id, block, offset, target);
    }
  }

  // Words up to and including `end`, none of them interpreted. A structure
  // whose end lies past the component's last block is reported where it
  // starts.
  // Returns the number of words before `end`.
  uint32_t skip_through(uint16_t end, uint16_t code, uint32_t block,
                        uint32_t offset) {
    uint32_t words = 0;
    while (!stopped) {
      if (past_end()) {
        c.add(Problem::kTextStructureUnended, id, block, offset, code);
        stopped = true;
        return words;
      }
      if (word() == end) return words;
      ++words;
    }
    return words;
  }

  // The word that the rewriter reads next for `code` without looking at the
  // end of the component. false when the scan stops instead: it had
  // stopped, the text ends first (reported as running past) or the file
  // does.
  bool read_on(uint16_t code, uint16_t* next) {
    if (stopped) return false;
    if (past_end()) {
      read_on_at_end(code);
      return false;
    }
    *next = word();
    return !stopped;
  }

  // After a graphic or sound structure that a trim removes, the rewriter
  // reads the next word without looking at the end of the component, and
  // with LINE_REMOVAL on the word after a newline too: a structure or its
  // newline that ends the component's text makes it read past. Returns the
  // word read ahead that must be handled next (*pending), if any.
  uint16_t after_media(uint16_t code, bool* pending) {
    uint16_t next = 0;
    if (!read_on(code, &next)) return 0;
    if (next == kNewline) {
      if (past_end()) read_on_at_end(code);
      return 0;  // the newline itself needs nothing more
    }
    *pending = true;
    return next;
  }

  void skip_words(unsigned n) {
    for (unsigned i = 0; i < n && !stopped; ++i) word();
  }

  // One display control code and what belongs to it. Returns a word read
  // ahead that must be handled next (0 for none).
  uint16_t control(uint16_t code, bool* pending) {
    *pending = false;
    uint32_t block;
    uint32_t offset;
    here(c.reader, &block, &offset);
    // The code itself has been read: it started two bytes back.
    if (offset >= 2) {
      offset -= 2;
    } else {
      --block;
      offset = kBlockSize - 2 + offset;
    }
    const uint16_t end = static_cast<uint16_t>(code + kEndCodeDistance);
    switch (kCodeTable[code & 0xFF]) {
      case CodeAction::kCopy:
        return 0;
      case CodeAction::kOperand:
        skip_words(1);
        return 0;
      case CodeAction::kParagraphSwap: {
        // "0x1F09 0x1F10 X": X is taken with the operand, read on without
        // looking at the end of the component; where the file ends after
        // the pair, the pair stays.
        uint16_t taken = 0;
        if (word() == 0x1F10) read_on(code, &taken);
        return 0;
      }
      case CodeAction::kHighByte1ERun:
      case CodeAction::kOptionalOperand: {
        bool run = kCodeTable[code & 0xFF] == CodeAction::kHighByte1ERun;
        for (;;) {
          uint16_t next = 0;
          if (!read_on(code, &next)) return 0;
          if (run && (next & 0xFF00) == 0x1E00) continue;
          if (run || is_control_code(next)) {
            *pending = true;
            return next;
          }
          return 0;
        }
      }
      case CodeAction::kPositional:
      case CodeAction::kReference: {
        // The rewriter keeps the words of a positional structure in one
        // block-sized buffer: the start code and at most 1023 more.
        uint32_t inner = skip_through(end, code, block, offset);
        if (!stopped && inner > kBlockSize / 2 - 1) {
          c.add(Problem::kTextStructureTooLong, id, block, offset, code);
        }
        if (!stopped) position();
        if (code == kMonochromeGraphicCode) return after_media(code, pending);
        return 0;
      }
      case CodeAction::kAlwaysRemoved33:
        // Its two 3-byte fields are no book positions.
        skip_through(0x1F53, code, block, offset);
        skip_words(4);
        return 0;
      case CodeAction::kAlwaysRemoved3C:
        skip_through(0x1F5C, code, block, offset);
        return 0;
      case CodeAction::kAlwaysRemoved48:
        skip_through(0x1F68, code, block, offset);
        return 0;
      case CodeAction::kSound:
        skip_words(2);
        if (!stopped) position(false, c.own_file_blocks(kSoundId));
        if (!stopped) position(false, c.own_file_blocks(kSoundId));
        if (!stopped) skip_through(end, code, block, offset);
        return after_media(code, pending);
      case CodeAction::kColourGraphic:
        skip_words(6);
        if (!stopped) position(false, c.own_file_blocks(kColourGraphicId));
        if (!stopped) skip_through(end, code, block, offset);
        return after_media(code, pending);
      case CodeAction::kPositionEnd:
        position(/*any_offset=*/true);
        return 0;
    }
    return 0;
  }

  void run() {
    bool pending = false;
    bool in_run = false;
    uint16_t next = 0;
    while (!stopped) {
      uint16_t current;
      if (pending) {
        current = next;
      } else {
        if (past_end()) {
          if (in_run) read_on_at_end(0);
          return;
        }
        current = word();
        if (stopped) return;
      }
      pending = false;
      in_run = is_character(current);
      if (is_control_code(current)) next = control(current, &pending);
    }
  }
};

void check_text(Checker& c, uint8_t id, uint32_t start, uint32_t count) {
  if (count == 0 || !c.reader.seek_block(start)) return;
  TextScan scan{c, id, start + count - 1};
  scan.run();
}

// --- Index pages -------------------------------------------------------

struct PageScan {
  Checker& c;
  uint8_t id;
  uint32_t block;
  uint32_t first;  // the index component's blocks
  uint32_t last;
  const uint8_t* page;

  void reference(uint32_t at) {
    ++c.result.index_references;
    uint32_t target = get_u32(page + at);
    uint16_t offset = get_u16(page + at + 4);
    if (offset >= kBlockSize) {
      c.add(Problem::kIndexOffsetTooLarge, id, block, at, offset);
    } else if (target == 0) {
      if (offset != 0) {
        c.add(Problem::kIndexEmptyWithOffset, id, block, at, offset);
      }
    } else if (!c.in_some_component(target)) {
      c.add(Problem::kIndexReferenceOutside, id, block, at, target);
    }
  }

  // Entries of a leaf page; false, after the finding, when the rest of the
  // page cannot be read.
  bool leaf_entry(const LeafLayout& layout, uint32_t* at, unsigned number) {
    uint32_t key_length = 0;
    if (layout.key_length) {
      if (*at + 1 > kBlockSize) return past_page(*at, number);
      key_length = page[*at];
    }
    const uint32_t size = (layout.key_length ? 1 : 0) +
                          uint32_t{layout.group_fields} * kGroupFieldBytes +
                          key_length +
                          uint32_t{layout.references} * kReferenceBytes;
    if (*at + size > kBlockSize) return past_page(*at, number);
    uint32_t refs = *at + size - uint32_t{layout.references} * kReferenceBytes;
    for (unsigned r = 0; r < layout.references; ++r) {
      reference(refs + r * kReferenceBytes);
    }
    *at += size;
    return true;
  }

  // Reported where the entry starts; an entry that would start at the very
  // end of the block is reported at the entry count, which promised it.
  bool past_page(uint32_t at, unsigned number) {
    c.add(Problem::kIndexEntryPastPage, id, block, at < kBlockSize ? at : 2,
          number);
    return false;
  }

  void run(int16_t index_type) {
    const uint8_t flags = page[0];
    const uint8_t key_length = page[1];
    const uint16_t entries = get_u16(page + 2);
    uint32_t at = kPageHeaderBytes;
    for (unsigned i = 0; i < entries; ++i) {
      if ((flags & kLeafPage) == 0) {
        if (at + key_length + kChildBlockBytes > kBlockSize) {
          past_page(at, i);
          return;
        }
        ++c.result.index_references;
        uint32_t child = get_u32(page + at + key_length);
        if (child < first || child > last) {
          c.add(Problem::kIndexChildOutside, id, block, at + key_length, child);
        }
        at += key_length + kChildBlockBytes;
        continue;
      }
      LeafLayout layout = plain_leaf_layout(index_type);
      if ((flags & kGroupMarkedPage) != 0) {
        if (at + 1 > kBlockSize) {
          past_page(at, i);
          return;
        }
        uint8_t marker = page[at];
        if (!group_layout(marker, index_type, &layout)) {
          c.add(Problem::kIndexBadMarker, id, block, at, marker);
          return;
        }
        ++at;
      }
      if (!leaf_entry(layout, &at, i)) return;
    }
  }
};

void check_index(Checker& c, uint8_t id, uint32_t start, uint32_t count,
                 int16_t index_type) {
  uint8_t page[kBlockSize];
  for (uint32_t p = 0; p < count; ++p) {
    const uint32_t block = start + p;
    if (!c.reader.seek_block(block)) {
      c.add(Problem::kIndexPageUnreadable, id, block, 0, 0);
      return;
    }
    c.reader.read_bytes(page, kBlockSize);
    ++c.result.index_pages;
    PageScan scan{c, id, block, start, start + count - 1, page};
    scan.run(index_type);
  }
}

// Checks each component once for every structure it is read as, in
// directory order: entries that share a start block name the same blocks,
// and whichever of them a trim keeps decides how they are read. Those read
// alike are read as far as the longest of them reaches, as a trim copies
// them as one.
void check_components(Checker& c, const BookDirectory& directory) {
  struct Done {
    uint32_t start;
    ComponentKind kind;
    uint8_t index_type;
  };
  std::vector<Done> done;
  // At each start block, the first component and the last block of the
  // longest read like it.
  std::map<uint32_t, Extent> longest_alike = first_at_start(c.extents);
  for (const Extent& extent : c.extents) {
    auto at = longest_alike.find(extent.first);
    if (!extent.table && at != longest_alike.end() &&
        read_alike(extent.id, at->second.id)) {
      at->second.last = std::max(at->second.last, extent.last);
    }
  }
  auto check_one = [&](uint8_t id, uint32_t start, uint32_t count) {
    if (count == 0 || !blocks_in_file(start, count, c.file_blocks)) return;
    const ComponentKind kind = component_kind(id);
    const uint8_t type = component_index_type(id);
    if (kind != ComponentKind::kText && kind != ComponentKind::kIndex) return;
    auto longest = longest_alike.find(start);
    if (longest != longest_alike.end() && read_alike(id, longest->second.id)) {
      count = std::max(count, longest->second.last - start + 1);
    }
    for (const Done& d : done) {
      if (d.start == start && d.kind == kind && d.index_type == type) return;
    }
    done.push_back(Done{start, kind, type});
    switch (kind) {
      case ComponentKind::kText:
        check_text(c, id, start, count);
        break;
      case ComponentKind::kIndex:
        if (type != 0) check_index(c, id, start, count, type);
        break;
      default:
        break;
    }
  };
  for (const ComponentEntry& entry : directory.entries) {
    check_one(entry.component_id, entry.start_block, entry.block_count);
    if (!entry.multi_search) continue;
    for (const MultiSearchGroup& group : entry.multi_search->groups) {
      for (const MultiSearchItem& item : group.items) {
        check_one(item.component_id, item.start_block, item.block_count);
      }
    }
  }
}

}  // namespace

CheckResult check_book(BlockReader& reader, const BookDirectory* directory,
                       const MediaFiles& media) {
  Checker c{reader, {}, {}, 0, media};
  int64_t bytes = reader.bytes_remaining();
  if (reader.seek_block(1)) {
    bytes = reader.bytes_remaining();
    // The count read raw: read_directory follows a count past block 1 into
    // the blocks after it.
    uint16_t count = reader.read_u16();
    if (count > kMaxWrittenEntries) {
      c.add(Problem::kDirectoryTooLong, 0, 1, 0, count);
      return c.result;
    }
  }
  c.file_blocks = static_cast<uint32_t>(std::min<int64_t>(
      bytes / static_cast<int64_t>(kBlockSize), kLastReachableBlock));
  if (directory == nullptr) {
    c.add(Problem::kDirectoryUnreadable, 0, 1, 0, 0);
    return c.result;
  }
  check_directory(c, *directory);
  check_components(c, *directory);
  return c.result;
}

void check_copied_blocks(BlockReader& reader,
                         const std::vector<CopiedBlocks>& runs,
                         CheckResult* result) {
  const uint64_t file_blocks =
      static_cast<uint64_t>(source_size(reader.source())) / kBlockSize;
  for (const CopiedBlocks& run : runs) {
    const uint64_t end =
        std::min<uint64_t>(uint64_t{run.first} + run.count, file_blocks + 1);
    // A seek loads the block whole: a page is decoded there.
    for (uint64_t block = run.first; block < end; ++block) {
      if (!reader.seek_block(static_cast<uint32_t>(block))) {
        add_finding(result, Finding{Problem::kBlockUnreadable, run.component_id,
                                    static_cast<uint32_t>(block), 0, 0});
        break;
      }
    }
  }
}

}  // namespace trimbook
