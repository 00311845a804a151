#include "plan/relocation_plan.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <tuple>

#include "format/book_format.h"

namespace trimbook {

// Places components in the order met and fills the plan's rows.
struct PlanBuilder {
  RelocationPlan plan;
  uint32_t next_free = 2;
  // The components with blocks at each start block, known before any is
  // placed. Components that share a start block and are read alike (the
  // same kind and IndexType) are one component under several IDs: the first
  // met makes the row, with its ID, as long as the longest of them, so that
  // none of those loses blocks past a shorter row and every position into
  // them reads on through the blocks that follow it in the input. One read
  // otherwise is never copied as the row's kind: it gets a row of its own,
  // shared in turn by the others read like it, as an overlapping component
  // does. An empty component shares the first row at its start; one with
  // blocks never shares the row of an empty one (an empty row holds
  // nothing: an empty component and the one placed after it start at one
  // block in a trimmed book).
  using Reading = std::tuple<uint32_t, ComponentKind, uint8_t>;
  static Reading reading(uint32_t start, uint8_t id) {
    return {start, copied_as(id), component_index_type(id)};
  }
  // Per start block: how many components with blocks start there; per
  // start and reading: the longest of them, and the row they share.
  std::map<uint32_t, uint32_t> components_at;
  std::map<Reading, uint32_t> longest_alike;
  std::map<Reading, size_t> row_alike;
  std::map<uint32_t, size_t> first_row;
  // The longest row at each start, the first made of rows as long.
  std::map<uint32_t, size_t> longest_row_with_blocks;

  void set_pictures(const PictureMap& pictures) { plan.pictures_ = pictures; }
  void place_pictures(uint32_t new_first_block) {
    plan.pictures_->place(new_first_block);
  }

  // Tells the builder of a component it will place, in the order of
  // placing.
  void expect(uint32_t start, uint32_t count, uint8_t id) {
    if (count == 0) return;
    ++components_at[start];
    uint32_t& longest = longest_alike[reading(start, id)];
    longest = std::max(longest, count);
  }

  // The new first block of a component: that of the row it shares, or of a
  // new row at the next free block.
  uint32_t place(uint32_t start, uint32_t count, uint8_t id) {
    if (count == 0) {
      auto found = first_row.find(start);
      if (found != first_row.end()) {
        return plan.rows_[found->second].new_first_block;
      }
    } else {
      auto found = row_alike.find(reading(start, id));
      if (found != row_alike.end()) {
        return plan.rows_[found->second].new_first_block;
      }
      count = std::max(count, longest_alike[reading(start, id)]);
      row_alike.emplace(reading(start, id), plan.rows_.size());
      auto longest = longest_row_with_blocks.find(start);
      if (longest == longest_row_with_blocks.end()) {
        longest_row_with_blocks.emplace(start, plan.rows_.size());
      } else if (count > plan.rows_[longest->second].block_count) {
        longest->second = plan.rows_.size();
      }
    }
    first_row.emplace(start, plan.rows_.size());
    plan.rows_.push_back(
        RelocationEntry{id, start, start + count - 1, count, next_free});
    uint32_t placed = next_free;
    next_free += count;
    return placed;
  }

  // Gives the blocks of `row` that no segment holds yet to segments of its
  // own shift.
  static void take_free_blocks(
      const RelocationEntry& row,
      std::map<uint64_t, RelocationPlan::Segment>& taken) {
    // A row without blocks holds none, also the one at block 0 whose last
    // block (0 - 1 in 32 bits) would otherwise take in every block; so does
    // a row whose last block wrapped.
    if (row.block_count == 0 || row.old_last_block < row.old_first_block) {
      return;
    }
    const uint32_t shift = row.new_first_block - row.old_first_block;
    uint64_t cursor = row.old_first_block;
    const uint64_t last = row.old_last_block;
    auto next = taken.upper_bound(cursor);
    if (next != taken.begin()) {
      const auto& before = std::prev(next)->second;
      if (before.last >= cursor) cursor = uint64_t{before.last} + 1;
    }
    while (cursor <= last) {
      next = taken.lower_bound(cursor);
      uint64_t free_last = last;
      if (next != taken.end() && next->first <= last) {
        free_last = next->first - 1;
      }
      if (free_last >= cursor) {
        taken.emplace(cursor, RelocationPlan::Segment{
                                  static_cast<uint32_t>(cursor),
                                  static_cast<uint32_t>(free_last), shift});
      }
      if (next == taken.end() || next->first > last) break;
      cursor = uint64_t{next->second.last} + 1;
    }
  }

  // Cuts the rows' blocks into disjoint segments. The longest row of each
  // start block shared by components with blocks comes first, in plan
  // order: a position into any block of a component at that start then
  // lands in a copy that goes on as the input does, as far as the longest
  // of them reaches, also where a component met earlier overlaps them, so
  // that a text read on from there (a heading that crosses a block end)
  // continues with the blocks that follow it in the input. Every other
  // block is taken by the first row in plan order that holds it.
  void make_segments() {
    std::map<uint64_t, RelocationPlan::Segment> taken;
    // The blocks of a compacted component are taken by its picture map.
    if (const PictureMap* pictures = plan.pictures()) {
      const uint32_t first = pictures->old_first_block();
      if (pictures->old_block_count() > 0) {
        taken.emplace(first,
                      RelocationPlan::Segment{
                          first, first + pictures->old_block_count() - 1, 0});
      }
    }
    for (size_t r = 0; r < plan.rows_.size(); ++r) {
      const RelocationEntry& row = plan.rows_[r];
      auto shared = longest_row_with_blocks.find(row.old_first_block);
      if (shared != longest_row_with_blocks.end() && shared->second == r &&
          components_at[row.old_first_block] > 1) {
        take_free_blocks(row, taken);
      }
    }
    for (const RelocationEntry& row : plan.rows_) take_free_blocks(row, taken);
    for (const auto& [first, segment] : taken) {
      if (plan.pictures() != nullptr &&
          first == plan.pictures()->old_first_block()) {
        continue;
      }
      plan.segments_.push_back(segment);
    }
  }
};

namespace {

bool is_compacted(const ComponentEntry& entry, const PictureMap* pictures) {
  return pictures != nullptr &&
         entry.component_id == pictures->component_id() &&
         entry.start_block == pictures->old_first_block();
}

}  // namespace

std::optional<PlannedBook> build_plan(const BookDirectory& input,
                                      const RemovalSet& removal,
                                      const PictureMap* pictures) {
  PlannedBook book;
  book.output.carried_2 = input.carried_2;
  book.output.carried_4 = input.carried_4;
  book.output.carried_5 = input.carried_5;
  book.output.trailing = input.trailing;
  PlanBuilder builder;
  if (pictures != nullptr) builder.set_pictures(*pictures);
  // The retained entries; each multi-search table is given its block from
  // 2 on. A plan that could hold no row (only tables without items) counts
  // as nothing retained.
  size_t places = 0;
  for (const ComponentEntry& entry : input.entries) {
    if (!removal.keeps(entry.component_id)) continue;
    ComponentEntry& copy = book.output.entries.emplace_back(entry);
    if (is_compacted(entry, pictures))
      copy.block_count = pictures->block_count();
    if (entry.component_id != kMultiSearchId) {
      ++places;
      continue;
    }
    copy.start_block = builder.next_free++;
    if (!entry.multi_search) {
      ++places;
      continue;
    }
    for (const MultiSearchGroup& group : entry.multi_search->groups) {
      places += group.items.size();
    }
  }
  if (places == 0) return std::nullopt;
  for (const ComponentEntry& entry : book.output.entries) {
    if (entry.component_id != kMultiSearchId) {
      builder.expect(entry.start_block, entry.block_count, entry.component_id);
      continue;
    }
    if (!entry.multi_search) continue;
    for (const MultiSearchGroup& group : entry.multi_search->groups) {
      for (const MultiSearchItem& item : group.items) {
        builder.expect(item.start_block, item.block_count, item.component_id);
      }
    }
  }
  for (ComponentEntry& entry : book.output.entries) {
    if (entry.component_id != kMultiSearchId) {
      const bool compacted = is_compacted(entry, pictures);
      entry.start_block = builder.place(entry.start_block, entry.block_count,
                                        entry.component_id);
      if (compacted) builder.place_pictures(entry.start_block);
      continue;
    }
    if (!entry.multi_search) continue;
    // Every item of a retained table is placed, whatever its ID.
    for (MultiSearchGroup& group : entry.multi_search->groups) {
      for (MultiSearchItem& item : group.items) {
        item.start_block = builder.place(item.start_block, item.block_count,
                                         item.component_id);
      }
    }
  }
  builder.make_segments();
  book.plan = std::move(builder.plan);
  return book;
}

namespace {

// A row's blocks, in the input and in the output, must lie within the blocks
// a book can reach. A damaged count past them would wrap the 32-bit block
// arithmetic: a text that ends before it starts, or rows placed over the
// directory.
bool within_reachable_blocks(const RelocationEntry& row) {
  if (row.block_count == 0) return true;
  uint64_t old_last = uint64_t{row.old_first_block} + row.block_count - 1;
  uint64_t new_last = uint64_t{row.new_first_block} + row.block_count - 1;
  return old_last <= kLastReachableBlock && new_last <= kLastReachableBlock;
}

}  // namespace

std::optional<PlanProblem::Kind> row_problem(const RelocationEntry& row) {
  const uint8_t id = row.component_id;
  const ComponentKind kind = component_kind(id);
  if (!within_reachable_blocks(row)) return PlanProblem::Kind::kBadBlockRange;
  if (kind == ComponentKind::kNone) return PlanProblem::Kind::kUnknownComponent;
  if (kind == ComponentKind::kIndex && component_index_type(id) == 0) {
    return PlanProblem::Kind::kUnknownIndex;
  }
  return std::nullopt;
}

std::vector<PlanProblem> check_plan(const RelocationPlan& plan) {
  std::vector<PlanProblem> problems;
  for (const RelocationEntry& row : plan.rows()) {
    if (const auto problem = row_problem(row)) {
      problems.push_back({*problem, row.component_id});
    }
  }
  return problems;
}

}  // namespace trimbook
