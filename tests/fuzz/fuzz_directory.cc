// The directory reader, the relocation plan and the directory writer on an
// arbitrary book file. Checked: a directory that was read never holds more
// entries, groups or items than the file has bytes for; the plan's rows
// follow each other from the first free block without gaps, a later row at a
// start block holds more blocks than the earlier ones and none more than the
// longest component there, translate_block maps each row's blocks into the
// longest row of a start block that several components share or else into
// the first row with blocks that holds them, and a shared start reads on (its
// blocks follow each other in the output as far as its longest component
// reaches); a directory or table that does not fit its block is refused by the
// writer, and one that was written reads back with the same fields.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <vector>

#include "bookio/block_reader.h"
#include "bookio/block_writer.h"
#include "bookio/directory.h"
#include "format/book_format.h"
#include "fuzz_support.h"
#include "plan/kind_table.h"
#include "plan/relocation_plan.h"

namespace {

using trimbook::BookDirectory;
using trimbook::kBlockSize;
using trimbook::MultiSearchTable;

bool same_table(const std::optional<MultiSearchTable>& a,
                const std::optional<MultiSearchTable>& b) {
  if (!a || !b) return a.has_value() == b.has_value();
  if (a->groups.size() != b->groups.size() || a->carried_2 != b->carried_2) {
    return false;
  }
  for (size_t g = 0; g < a->groups.size(); ++g) {
    const trimbook::MultiSearchGroup& x = a->groups[g];
    const trimbook::MultiSearchGroup& y = b->groups[g];
    if (x.items.size() != y.items.size() || x.carried_1 != y.carried_1 ||
        x.carried_2 != y.carried_2) {
      return false;
    }
    for (size_t i = 0; i < x.items.size(); ++i) {
      const trimbook::MultiSearchItem& p = x.items[i];
      const trimbook::MultiSearchItem& q = y.items[i];
      if (p.component_id != q.component_id || p.carried_1 != q.carried_1 ||
          p.start_block != q.start_block || p.block_count != q.block_count ||
          p.carried_10 != q.carried_10) {
        return false;
      }
    }
  }
  return true;
}

bool same_directory(const BookDirectory& a, const BookDirectory& b) {
  if (a.entries.size() != b.entries.size() || a.carried_2 != b.carried_2 ||
      a.carried_4 != b.carried_4 || a.carried_5 != b.carried_5 ||
      a.trailing != b.trailing) {
    return false;
  }
  for (size_t i = 0; i < a.entries.size(); ++i) {
    const trimbook::ComponentEntry& x = a.entries[i];
    const trimbook::ComponentEntry& y = b.entries[i];
    if (x.component_id != y.component_id || x.carried_1 != y.carried_1 ||
        x.start_block != y.start_block || x.block_count != y.block_count ||
        x.carried_10 != y.carried_10 || x.value24 != y.value24 ||
        x.carried_14 != y.carried_14 ||
        !same_table(x.multi_search, y.multi_search)) {
      return false;
    }
  }
  return true;
}

void check_counts_fit(const BookDirectory& directory, size_t file_bytes) {
  fuzz::check(directory.entries.size() * trimbook::kEntryBytes <= file_bytes,
              "no more entries than the file has bytes for");
  for (const trimbook::ComponentEntry& entry : directory.entries) {
    if (!entry.multi_search) continue;
    const MultiSearchTable& table = *entry.multi_search;
    fuzz::check(table.groups.size() * trimbook::kGroupHeaderBytes <= file_bytes,
                "no more groups than the file has bytes for");
    for (const trimbook::MultiSearchGroup& group : table.groups) {
      fuzz::check(group.items.size() * trimbook::kItemBytes <= file_bytes,
                  "no more items than the file has bytes for");
    }
  }
}

// The components with blocks that the plan places, by their input start
// block: how many start there and the most blocks one of them has.
struct Start {
  uint32_t components = 0;
  uint32_t longest = 0;
};
std::map<uint32_t, Start> starts_of(const BookDirectory& input) {
  std::map<uint32_t, Start> starts;
  auto add = [&](uint32_t start, uint32_t count) {
    if (count == 0) return;
    Start& at = starts[start];
    ++at.components;
    at.longest = std::max(at.longest, count);
  };
  const trimbook::RemovalSet removal;
  for (const trimbook::ComponentEntry& entry : input.entries) {
    if (!removal.keeps(entry.component_id)) continue;
    if (entry.component_id != trimbook::kMultiSearchId) {
      add(entry.start_block, entry.block_count);
      continue;
    }
    if (!entry.multi_search) continue;
    for (const trimbook::MultiSearchGroup& group : entry.multi_search->groups) {
      for (const trimbook::MultiSearchItem& item : group.items) {
        add(item.start_block, item.block_count);
      }
    }
  }
  return starts;
}

bool holds(const trimbook::RelocationEntry& row, uint32_t block) {
  return row.block_count != 0 && row.old_first_block <= block &&
         block <= row.old_last_block;
}

void check_plan_layout(const BookDirectory& input,
                       const trimbook::PlannedBook& planned) {
  const std::vector<trimbook::RelocationEntry>& rows = planned.plan.rows();
  const BookDirectory& output = planned.output;
  fuzz::check(!rows.empty(), "a plan has rows");
  uint32_t tables = 0;
  for (const trimbook::ComponentEntry& entry : output.entries) {
    if (entry.component_id == trimbook::kMultiSearchId) {
      fuzz::check(entry.start_block == 2 + tables,
                  "tables take the blocks from 2 on");
      ++tables;
    }
  }
  const std::map<uint32_t, Start> starts = starts_of(input);
  // The rows that come first for their blocks: the longest at a start that
  // several components share.
  std::vector<bool> first_for_blocks(rows.size(), false);
  for (size_t r = 0; r < rows.size(); ++r) {
    auto at = starts.find(rows[r].old_first_block);
    first_for_blocks[r] = at != starts.end() && at->second.components > 1 &&
                          rows[r].block_count == at->second.longest;
  }
  uint32_t next = 2 + tables;
  for (size_t r = 0; r < rows.size(); ++r) {
    const trimbook::RelocationEntry& row = rows[r];
    fuzz::check(row.new_first_block == next, "rows follow without gaps");
    fuzz::check(row.old_last_block == row.old_first_block + row.block_count - 1,
                "a row's last block follows from its count");
    // A later row at the same start is read otherwise than every earlier
    // one there: components read alike share one row.
    for (size_t s = 0; s < r && row.block_count > 0; ++s) {
      fuzz::check(rows[s].block_count == 0 ||
                      rows[s].old_first_block != row.old_first_block ||
                      trimbook::copied_as(rows[s].component_id) !=
                          trimbook::copied_as(row.component_id) ||
                      trimbook::component_index_type(rows[s].component_id) !=
                          trimbook::component_index_type(row.component_id),
                  "a shared start block has a second row only for another "
                  "reading");
    }
    if (row.block_count > 0) {
      fuzz::check(row.block_count <= starts.at(row.old_first_block).longest,
                  "a row is no longer than the longest component at its start");
    }
    next += row.block_count;
    if (row.block_count == 0) continue;
    // The longest row at a shared start decides where its blocks go, then
    // the first row that holds a block.
    for (uint32_t b : {row.old_first_block, row.old_last_block,
                       row.old_first_block - 1, row.old_last_block + 1}) {
      uint32_t expected = 0;
      bool found = false;
      for (bool first_pass : {true, false}) {
        for (size_t h = 0; h < rows.size() && !found; ++h) {
          if ((!first_pass || first_for_blocks[h]) && holds(rows[h], b)) {
            expected = b - rows[h].old_first_block + rows[h].new_first_block;
            found = true;
          }
        }
      }
      fuzz::check(planned.plan.translate_block(b) == expected,
                  "translate_block uses the row that comes first for a block");
    }
  }
  // A shared start reads on: from every block of a component there, the
  // blocks that follow it in the input follow it in the output, as far as
  // the longest component at that start reaches. Two shared starts whose
  // blocks meet cannot both have that. Not for a plan whose blocks run past
  // the reachable ones (its block arithmetic wraps), which a run refuses.
  for (const trimbook::PlanProblem& problem :
       trimbook::check_plan(planned.plan)) {
    if (problem.kind == trimbook::PlanProblem::Kind::kBadBlockRange) return;
  }
  for (auto at = starts.begin(); at != starts.end(); ++at) {
    const uint32_t start = at->first;
    const uint64_t last = uint64_t{start} + at->second.longest - 1;
    if (at->second.components < 2 || last > 0xFFFFFFFF) continue;
    bool meets_another = false;
    for (const auto& [other, other_start] : starts) {
      if (other == start || other_start.components < 2) continue;
      const uint64_t other_last = uint64_t{other} + other_start.longest - 1;
      meets_another = meets_another || (other <= last && start <= other_last);
    }
    if (meets_another) continue;
    const uint32_t first_new = planned.plan.translate_block(start);
    fuzz::check(first_new != 0, "a shared start is placed");
    const uint32_t span = at->second.longest;
    for (uint32_t i : {0u, 1u, span / 2, span - 2, span - 1}) {
      if (i >= span) continue;
      fuzz::check(planned.plan.translate_block(start + i) == first_new + i,
                  "a shared start reads on");
    }
  }
}

bool fits_its_blocks(const BookDirectory& directory) {
  if (directory.entries.size() > trimbook::kMaxWrittenEntries) return false;
  for (const trimbook::ComponentEntry& entry : directory.entries) {
    if (entry.multi_search &&
        trimbook::multi_search_table_bytes(*entry.multi_search) > kBlockSize) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::enter_scratch_directory();
  fuzz::write_file("directory.book", data, size);
  trimbook::BlockReader reader;
  if (!reader.open("directory.book")) {
    fuzz::check(size < kBlockSize, "a file of a whole block opens");
    return 0;
  }
  std::optional<BookDirectory> input = trimbook::read_directory(reader, 1);
  if (!input) return 0;
  check_counts_fit(*input, size);
  std::optional<trimbook::PlannedBook> planned =
      trimbook::build_plan(*input, trimbook::RemovalSet());
  if (!planned) return 0;
  check_plan_layout(*input, *planned);

  fuzz::remove_file("directory.out");
  bool written = false;
  {
    trimbook::BlockWriter writer;
    fuzz::check(writer.open("directory.out", reader.source()) ==
                    trimbook::OutputOpen::kOpened,
                "output opens");
    written = trimbook::write_directory(writer, planned->output, 1);
    fuzz::check(writer.close(), "output closes");
  }
  fuzz::check(written == fits_its_blocks(planned->output),
              "the writer refuses exactly what does not fit its block");
  if (written) {
    trimbook::BlockReader again_reader;
    fuzz::check(again_reader.open("directory.out"), "written opens");
    std::optional<BookDirectory> again =
        trimbook::read_directory(again_reader, 1);
    fuzz::check(again.has_value(), "a written directory reads back");
    fuzz::check(same_directory(planned->output, *again),
                "a written directory reads back with the same fields");
  }
  return 0;
}
