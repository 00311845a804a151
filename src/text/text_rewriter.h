// Copies one kept Text component word by word: the block number of every
// book position in a display control structure is translated, a structure
// whose target was removed (or that is always removed) becomes a filler of
// its own length, and words it cannot interpret are counted and reported
// once. The output has exactly as many words as the input.
#pragma once

#include <cstdint>

namespace trimbook {

// The reader stands at byte 0 of block `start`, the writer at byte 0 of the
// component's new first block, and progress_total is set. Returns 0 when the
// component was copied (unknown structures or not), -1 after a reported
// write failure or an input that ends inside the text.
int16_t rewrite_text_component(unsigned id, uint32_t start, uint32_t count);

}  // namespace trimbook
