// Where every retained component goes in the output, and the translation of
// input block numbers into output block numbers. The output holds block 1
// (the directory), then one block for each retained multi-search table, then
// the components one after the other in the order met, without gaps.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "format/book_directory.h"
#include "plan/kind_table.h"
#include "plan/picture_map.h"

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

  // The picture map of the compacted graphics component, or none: the
  // block map holds no segment for that component's input blocks.
  const PictureMap* pictures() const {
    return pictures_ ? &*pictures_ : nullptr;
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
  std::optional<PictureMap> pictures_;
};

// translate_block that remembers its last four runs: the positions of a
// text and the references of an index point into a few components, mostly
// the text itself and its headings in turn, and into removed ones.
class BlockTranslator {
 public:
  explicit BlockTranslator(const RelocationPlan& plan)
      : plan_(plan), pictures_(plan.pictures()) {}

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

  // Where the plan's picture map takes the picture that starts at
  // block:offset of the input: none where the map does not cover the block
  // (the block is translated as any other), else its new place, block 0
  // when the picture was not kept.
  std::optional<PicturePosition> moved_picture(uint32_t block,
                                               uint32_t offset) const {
    if (pictures_ == nullptr || !pictures_->covers(block)) return std::nullopt;
    return pictures_->find(block, offset).value_or(PicturePosition{0, 0});
  }
  bool has_pictures() const { return pictures_ != nullptr; }

 private:
  static constexpr size_t kRecent = 4;
  const RelocationPlan& plan_;
  const PictureMap* pictures_;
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
// nothing is retained. With `pictures`, the retained component that the map
// names (its ID at the map's first block) gets the blocks of the kept
// pictures only, and its positions are translated by the map.
std::optional<PlannedBook> build_plan(const BookDirectory& input,
                                      const RemovalSet& removal,
                                      const PictureMap* pictures = nullptr);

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
