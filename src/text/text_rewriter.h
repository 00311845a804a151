// Copies one kept Text component word by word: the block number of every
// book position in a display control structure is translated, a structure
// whose target was removed (or that is always removed) becomes a filler of
// its own length, and words it cannot interpret are counted. The output has
// exactly as many words as the input.
#pragma once

#include <cstdint>

namespace trimbook {

class BlockReader;
class BlockWriter;
class Progress;
class RelocationPlan;
struct RunOptions;

struct TextResult {
  enum class Status : uint8_t {
    kCopied,       // the component was copied, unknown structures or not
    kWriteFailed,  // a block write failed
    kReadFailed,   // the input ends before the component's last block
  };
  Status status = Status::kCopied;
  // Unknown words and malformed positions, and the input position just
  // after the last of them.
  uint32_t unknown_count = 0;
  uint32_t unknown_block = 0;
  uint16_t unknown_offset = 0;
  // The end of the file cut off a structure at the end of the text (its
  // operands, its position or its end code lie past it): the words from
  // the input position cut_block:cut_offset on were not written, and the
  // component's blocks hold zeros there. Nothing is lost where the text
  // merely ends with the file (a run of characters, the newline after a
  // removed graphic, 0x1F09 0x1F10 with nothing after them).
  bool cut_by_file_end = false;
  uint32_t cut_block = 0;
  uint16_t cut_offset = 0;
};

// The reader stands at byte 0 of block `start`, the writer at byte 0 of the
// component's new first block. Both are left where the scan stopped. A scan
// that reads past the component's last block into the end of the file stops
// there and the component counts as copied (cut_by_file_end says whether a
// structure was cut off there).
[[nodiscard]] TextResult rewrite_text_component(BlockReader& reader,
                                                BlockWriter& writer,
                                                const RelocationPlan& plan,
                                                const RunOptions& options,
                                                Progress& progress,
                                                uint32_t start, uint32_t count);

}  // namespace trimbook
