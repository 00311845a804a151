// Copies one kept Text component word by word: the block number of every
// book position in a display control structure is translated, a structure
// whose target was removed (or that is always removed) becomes a filler of
// its own length, and words it cannot interpret are counted. The output has
// exactly as many words as the input.
#pragma once

#include <cstdint>
#include <vector>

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

// A point where a scan made its end test, at byte `at` of the file, and
// what it had counted by then.
struct TextScanPoint {
  uint64_t at;
  uint32_t unknown_count;
  uint32_t unknown_block;
  uint16_t unknown_offset;
};

// A slice of a Text component scanned from a copy of its blocks: the output
// goes to memory, block for block beside the input. A scan that starts
// anywhere but where the component starts takes that place for a word at
// the top level of the text; its points tell where it met a scan that
// started earlier.
struct TextSlice {
  // `blocks` blocks from input block `first_block`, and room for as many
  // from output block `new_first_block`, the place of first_block.
  const uint8_t* input = nullptr;
  uint32_t first_block = 0;
  uint32_t blocks = 0;
  uint8_t* output = nullptr;
  uint32_t new_first_block = 0;
  // The component the slice belongs to.
  uint32_t component_start = 0;
  uint32_t component_count = 0;
  // Byte positions in the input file. The scan starts at `from`, notes its
  // points before head_end and from tail_begin on (both block starts), and
  // stops at its first point at or past stop_at.
  uint64_t from = 0;
  uint64_t head_end = 0;
  uint64_t tail_begin = 0;
  uint64_t stop_at = 0;
  // What the scan gives.
  std::vector<TextScanPoint> points;
  TextResult result;
  bool stopped = false;  // at stop_at, not at the component's end
  // It read past the blocks held, or met anything but a plain copy (the end
  // of the file): only its points are to be trusted.
  bool failed = false;
};

void rewrite_text_slice(const RelocationPlan& plan, const RunOptions& options,
                        TextSlice& slice);

}  // namespace trimbook
