// Where every retained component goes in the output, and the translation of
// input block numbers into output block numbers. The output holds block 1
// (the directory), then one block for each retained multi-search table, then
// the components one after the other in the order met, without gaps.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "bookio/directory.h"
#include "plan/kind_table.h"

namespace trimbook {

struct RelocationEntry {
  uint8_t component_id;
  uint32_t old_first_block;
  uint32_t old_last_block;  // old first + count - 1, in 32 bits
  uint32_t block_count;
  uint32_t new_first_block;
};

class RelocationPlan {
 public:
  // A run of input blocks that one row moves: the blocks of the rows, cut
  // into disjoint runs in block order. A block of the longest row at a start
  // block that several components share takes its shift from the first such
  // row in plan order that holds it; any other block from the first row in
  // plan order that holds it.
  struct Segment {
    uint32_t first;
    uint32_t last;
    uint32_t shift;  // new - old, modulo 2^32
  };

  // The rows in the order the components were met; the new first blocks
  // never decrease from one row to the next.
  const std::vector<RelocationEntry>& rows() const { return rows_; }

  // The segment that holds input block b, or none.
  const Segment* find_segment(uint32_t block) const {
    const size_t low = segments_starting_by(block);
    if (low == 0 || block > segments_[low - 1].last) return nullptr;
    return &segments_[low - 1];
  }

  // The output block that holds input block b, by its segment; 0 when no
  // row holds it.
  uint32_t translate_block(uint32_t block) const {
    const Segment* segment = find_segment(block);
    return segment == nullptr ? 0 : block + segment->shift;
  }

  // The blocks around b that translate alike: b's segment, or the gap
  // around b between two segments (or before the first, or after the last),
  // whose blocks no row holds. Every block x of the run translates to
  // (x + shift) & keep.
  struct Run {
    uint32_t first;
    uint32_t last;
    uint32_t shift;
    uint32_t keep;  // all ones for a segment, 0 for a gap
  };
  Run find_run(uint32_t block) const {
    const size_t low = segments_starting_by(block);
    if (low > 0 && block <= segments_[low - 1].last) {
      const Segment& segment = segments_[low - 1];
      return {segment.first, segment.last, segment.shift, 0xFFFFFFFF};
    }
    const uint32_t first = low > 0 ? segments_[low - 1].last + 1 : 0;
    const uint32_t last =
        low < segments_.size() ? segments_[low].first - 1 : 0xFFFFFFFF;
    return {first, last, 0, 0};
  }

 private:
  // How many segments start at or before `block`: the segments are sorted,
  // so the one that may hold it is the last of them.
  size_t segments_starting_by(uint32_t block) const {
    size_t low = 0;
    size_t high = segments_.size();
    while (low < high) {
      size_t middle = (low + high) / 2;
      if (segments_[middle].first <= block) {
        low = middle + 1;
      } else {
        high = middle;
      }
    }
    return low;
  }

  friend struct PlanBuilder;
  std::vector<RelocationEntry> rows_;
  std::vector<Segment> segments_;
};

// translate_block that remembers its last four runs: the positions of a
// text and the references of an index point into a few components, mostly
// the text itself and its headings in turn, and into removed ones.
class BlockTranslator {
 public:
  explicit BlockTranslator(const RelocationPlan& plan) : plan_(plan) {}

  uint32_t operator()(uint32_t block) {
    for (const RelocationPlan::Run& run : recent_) {
      if (block >= run.first && block <= run.last) {
        return (block + run.shift) & run.keep;
      }
    }
    // The oldest run gives way.
    for (size_t i = kRecent - 1; i > 0; --i) recent_[i] = recent_[i - 1];
    recent_[0] = plan_.find_run(block);
    return (block + recent_[0].shift) & recent_[0].keep;
  }

 private:
  static constexpr size_t kRecent = 4;
  const RelocationPlan& plan_;
  // Each starts out holding no block.
  RelocationPlan::Run recent_[kRecent] = {
      {1, 0, 0, 0}, {1, 0, 0, 0}, {1, 0, 0, 0}, {1, 0, 0, 0}};
};

struct PlannedBook {
  RelocationPlan plan;
  // The retained entries of the input directory, in input order, with their
  // new start blocks (and those of their multi-search items).
  BookDirectory output;
};

// Builds the plan for the input directory under the removal set. None when
// nothing is retained.
std::optional<PlannedBook> build_plan(const BookDirectory& input,
                                      const RemovalSet& removal);

// A row the rebuild pass cannot handle, found by check_plan.
struct PlanProblem {
  enum class Kind : uint8_t {
    kUnknownComponent,  // no row of the kind table names the ID
    kUnknownIndex,      // an Index component of no known IndexType
    kBadBlockRange,     // blocks past 1,048,576 in the input or the output
  };
  Kind kind;
  uint8_t component_id;
};

// What keeps the rebuild pass from handling the row, if anything.
std::optional<PlanProblem::Kind> row_problem(const RelocationEntry& row);

// One problem for each row of unknown structure or whose blocks, in the
// input or the output, run past block 1,048,576; none when every row can be
// handled.
std::vector<PlanProblem> check_plan(const RelocationPlan& plan);

}  // namespace trimbook
