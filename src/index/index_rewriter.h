// Copies one Index component page by page. Every block of the component is
// one 2048-byte page; upper pages hold keys and child blocks, leaf pages keys
// and references (block and offset). Child blocks and reference blocks are
// translated; a reference whose block was removed becomes the empty position
// 0:0 and its entry is counted. Each output page is exactly one block, with
// zeros after its last entry.
#pragma once

#include <cstdint>

namespace trimbook {

// Page layouts: IndexType 1 has one reference per leaf entry, 2 to 4 have
// two; the group-marked layouts differ per type.
inline constexpr int16_t kFirstIndexType = 1;
inline constexpr int16_t kLastIndexType = 4;

// The reader stands at byte 0 of the component's first block, the writer at
// byte 0 of its new first block. 0 when every page was copied (dead entries
// or not); -1 after a reported inconsistent page, write failure, or an input
// that ends before the last page. On 0 the writer stands at byte 0 of the
// block after the component.
int16_t rewrite_index_component(unsigned id, uint32_t start, uint32_t count,
                                int16_t index_type);

}  // namespace trimbook
