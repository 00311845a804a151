// The entries of one search as a reader finds them: from the index's first
// page (its root) through the child blocks of its upper pages, depth first,
// to the entries of its leaf pages in order. The page layout is the one the
// index rewriter and the checker read (index/page_layout.h).
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace trimbook {

class BlockReader;

namespace compare {

// Where the walk takes its pages from: the page of a block, 2048 bytes that
// stay valid as long as the source lives, or null when it cannot be read.
struct PageSource {
  const uint8_t* (*page)(void* context, uint32_t block) = nullptr;
  void* context = nullptr;
};

// Pages read through a block reader, each kept once read.
class ReaderPages {
 public:
  explicit ReaderPages(BlockReader& reader) : reader_(reader) {}
  const uint8_t* page(uint32_t block);
  PageSource source() { return {fetch, this}; }

 private:
  static const uint8_t* fetch(void* context, uint32_t block) {
    return static_cast<ReaderPages*>(context)->page(block);
  }
  BlockReader& reader_;
  std::deque<std::array<uint8_t, 2048>> pages_;
};

struct IndexEntry {
  // The key's bytes in its page; a group member without a key of its own
  // carries its group head's, for the report.
  const uint8_t* key = nullptr;
  uint8_t key_length = 0;
  bool own_key = true;
  uint8_t marker = 0;  // the group marker on a group-marked page, else 0
  std::array<uint16_t, 2> group_fields = {};
  int references = 0;
  std::array<uint32_t, 2> blocks = {};
  std::array<uint16_t, 2> offsets = {};
  uint32_t page = 0;  // where the entry starts
  uint16_t at = 0;
};

struct IndexWalk {
  // A deque: entries are added one by one and never moved.
  std::deque<IndexEntry> entries;
  // false when a page cannot be read, an entry runs past its page, a
  // reference offset is 2048 or more, a marker has no layout, or a child
  // block lies outside the index; bad_block:bad_offset is where.
  bool whole = true;
  uint32_t bad_block = 0;
  uint16_t bad_offset = 0;
  uint64_t pages = 0;
};

// The index of `count` blocks from `start`, read with the page layout of
// `index_type` (1 to 4). A page reached twice is read once.
IndexWalk walk_index(PageSource pages, uint32_t start, uint32_t count,
                     uint8_t index_type);

// The key as bytes, at most n of them.
std::vector<uint8_t> key_of(const IndexEntry& entry, size_t n = 255);

// Key, group marker and group fields: what the trim leaves unchanged.
bool same_entry_fields(const IndexEntry& a, const IndexEntry& b);

}  // namespace compare
}  // namespace trimbook
