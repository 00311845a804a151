// Copies one Index component page by page. Every block of the component is
// one 2048-byte page; upper pages hold keys and child blocks, leaf pages keys
// and references (block and offset). Child blocks and reference blocks are
// translated; a reference whose block was removed becomes the empty position
// 0:0 and its entry is counted. Each output page is exactly one block, with
// zeros after its last entry.
#pragma once

#include <cstddef>
#include <cstdint>

namespace trimbook {

class BlockReader;
class BlockWriter;
class Progress;
class RelocationPlan;

// Page layouts: IndexType 1 has one reference per leaf entry, 2 to 4 have
// two; the group-marked layouts differ per type.
inline constexpr uint8_t kFirstIndexType = 1;
inline constexpr uint8_t kLastIndexType = 4;

struct IndexResult {
  enum class Status : uint8_t {
    kCopied,        // every page was copied, dead entries or not
    kInconsistent,  // a page does not fit the page layout
    kWriteFailed,   // a block write failed
    kReadFailed,    // the input ends before the component's last page
  };
  Status status = Status::kCopied;
  uint32_t inconsistent_block = 0;  // the input block of that page
  // Entries that lost a target, and the input position just after the last
  // of them.
  uint32_t dead_entries = 0;
  uint32_t dead_block = 0;
  uint16_t dead_offset = 0;
};

// The reader stands at byte 0 of the component's first block, the writer at
// byte 0 of its new first block. After every page copied the writer stands
// at byte 0 of the block after the component.
[[nodiscard]] IndexResult rewrite_index_component(
    BlockReader& reader, BlockWriter& writer, const RelocationPlan& plan,
    Progress& progress, uint32_t count, uint8_t index_type);

// The same rewrite of `pages` whole pages held in memory, from `in` into
// `out` (zeros after each page's last entry), for input blocks from
// `first_block` on; dead entries are added to *result as the component's
// scan adds them. false at the first page that does not fit its layout,
// which *result then names.
[[nodiscard]] bool rewrite_index_pages(const uint8_t* in, uint8_t* out,
                                       size_t pages, uint32_t first_block,
                                       const RelocationPlan& plan,
                                       uint8_t index_type, IndexResult* result);

}  // namespace trimbook
