#include "compare/index_walk.h"

#include <algorithm>
#include <cstring>

#include "bookio/block_reader.h"
#include "format/book_format.h"
#include "index/page_layout.h"

namespace trimbook::compare {

namespace {

// Upper pages above upper pages: no index of a book is this deep.
constexpr int kMaxDepth = 16;

struct Walker {
  PageSource pages;
  uint32_t start;
  uint32_t count;
  int16_t index_type;
  IndexWalk walk;
  std::vector<bool> visited;

  void bad(uint32_t block, size_t offset) {
    if (!walk.whole) return;
    walk.whole = false;
    walk.bad_block = block;
    walk.bad_offset = static_cast<uint16_t>(offset);
  }

  bool leaf(uint32_t block, const uint8_t* page) {
    const bool grouped = (page[0] & kGroupMarkedPage) != 0;
    const unsigned n = get_u16(page + 2);
    size_t at = kPageHeaderBytes;
    const uint8_t* head_key = nullptr;
    uint8_t head_length = 0;
    for (unsigned i = 0; i < n; ++i) {
      IndexEntry entry;
      entry.page = block;
      entry.at = static_cast<uint16_t>(at);
      LeafLayout layout = plain_leaf_layout(index_type);
      if (grouped) {
        if (at >= kBlockSize) break;
        entry.marker = page[at++];
        if (!group_layout(entry.marker, index_type, &layout)) {
          bad(block, at - 1);
          return false;
        }
      }
      size_t key_length = 0;
      if (layout.key_length) {
        if (at >= kBlockSize) break;
        key_length = page[at++];
      }
      if (at + size_t{layout.group_fields} * kGroupFieldBytes + key_length +
              size_t{layout.references} * kReferenceBytes >
          kBlockSize) {
        bad(block, entry.at);
        return false;
      }
      for (uint8_t g = 0; g < layout.group_fields; ++g) {
        entry.group_fields[g] = get_u16(page + at);
        at += kGroupFieldBytes;
      }
      if (layout.key_length) {
        entry.key = page + at;
        entry.key_length = static_cast<uint8_t>(key_length);
        at += key_length;
        if (entry.marker == kGroupHead) {
          head_key = entry.key;
          head_length = entry.key_length;
        }
      } else {
        entry.own_key = false;
        entry.key = head_key;
        entry.key_length = head_length;
      }
      entry.references = layout.references;
      for (uint8_t r = 0; r < layout.references; ++r) {
        entry.blocks[r] = get_u32(page + at);
        entry.offsets[r] = get_u16(page + at + 4);
        if (entry.offsets[r] >= kBlockSize) {
          bad(block, at + 4);
          return false;
        }
        at += kReferenceBytes;
      }
      walk.entries.push_back(std::move(entry));
    }
    if (walk.entries.size() < n) {
      // The page ended before its last entry.
      bad(block, at);
      return false;
    }
    return true;
  }

  bool page(uint32_t block, int depth) {
    if (block < start || block - start >= count || depth > kMaxDepth) {
      return false;
    }
    if (visited[block - start]) return true;
    visited[block - start] = true;
    ++walk.pages;
    const uint8_t* copy = pages.page(pages.context, block);
    if (copy == nullptr) {
      bad(block, 0);
      return false;
    }
    if ((copy[0] & kLeafPage) != 0) return leaf(block, copy);
    const size_t key_length = copy[1];
    const unsigned n = get_u16(copy + 2);
    for (unsigned i = 0; i < n; ++i) {
      const size_t at = kPageHeaderBytes + i * (key_length + kChildBlockBytes);
      if (at + key_length + kChildBlockBytes > kBlockSize) {
        bad(block, at);
        return false;
      }
      const uint32_t child = get_u32(copy + at + key_length);
      if (child < start || child - start >= count) {
        bad(block, at + key_length);
        return false;
      }
      if (!page(child, depth + 1)) {
        bad(block, at + key_length);
        return false;
      }
    }
    return true;
  }
};

}  // namespace

const uint8_t* ReaderPages::page(uint32_t block) {
  if (!reader_.seek_block(block)) return nullptr;
  pages_.emplace_back();
  reader_.read_bytes(pages_.back().data(), kBlockSize);
  if (reader_.read_failed()) {
    pages_.pop_back();
    return nullptr;
  }
  return pages_.back().data();
}

IndexWalk walk_index(PageSource pages, uint32_t start, uint32_t count,
                     uint8_t index_type) {
  Walker walker{pages, start,
                count, static_cast<int16_t>(index_type),
                {},    std::vector<bool>(count, false)};
  if (count > 0) walker.page(start, 0);
  return std::move(walker.walk);
}

bool same_entry_fields(const IndexEntry& a, const IndexEntry& b) {
  return a.key_length == b.key_length &&
         std::memcmp(a.key, b.key, a.key_length) == 0 &&
         a.own_key == b.own_key && a.marker == b.marker &&
         a.group_fields == b.group_fields && a.references == b.references;
}

std::vector<uint8_t> key_of(const IndexEntry& entry, size_t n) {
  const size_t length = std::min<size_t>(entry.key_length, n);
  return std::vector<uint8_t>(entry.key, entry.key + length);
}

}  // namespace trimbook::compare
