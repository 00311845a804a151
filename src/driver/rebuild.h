// The rebuild pass: walks the relocation plan, positions the reader at each
// component's old first block and the writer at its new first block, and
// hands the component to the handler for its kind.
#pragma once

#include <cstdint>

namespace trimbook {

// 0 when every row was handled, -1 after the first failure (reported).
int16_t rebuild();

// Copies a Data component block for block. The reader stands at byte 0 of
// its first block, the writer at byte 0 of its new first block. 0, or -1
// after a reported read or write failure.
int16_t copy_data_component(unsigned id, uint32_t start, uint32_t count);

}  // namespace trimbook
