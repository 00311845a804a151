// The directory reader, the relocation plan and the directory writer on an
// arbitrary book file. Checked: a directory that was read never holds more
// entries, groups or items than the file has bytes for; the plan's rows
// follow each other from the first free block without gaps, every row with
// blocks has an old first block of its own, and translate_block maps each
// row's blocks into the first row with blocks that holds them; a directory or
// table that does not fit its block is refused by the writer, and one that was
// written reads back with the same fields.
#include <cstdint>
#include <cstring>
#include <vector>

#include "bookio/block_reader.h"
#include "bookio/block_writer.h"
#include "bookio/book_format.h"
#include "bookio/directory.h"
#include "driver/process_state.h"
#include "fuzz_support.h"
#include "plan/relocation_plan.h"

namespace {

using trimbook::BookDirectory;
using trimbook::kBlockSize;
using trimbook::MultiSearchTable;

bool same_table(const MultiSearchTable* a, const MultiSearchTable* b) {
  if (a == nullptr || b == nullptr) return a == b;
  if (a->group_count != b->group_count || a->carried_2 != b->carried_2) {
    return false;
  }
  for (unsigned g = 0; g < a->group_count; ++g) {
    const trimbook::MultiSearchGroup& x = a->groups[g];
    const trimbook::MultiSearchGroup& y = b->groups[g];
    if (x.item_count != y.item_count || x.carried_1 != y.carried_1 ||
        x.carried_2 != y.carried_2) {
      return false;
    }
    for (unsigned i = 0; i < x.item_count; ++i) {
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
  if (a.component_count != b.component_count || a.carried_2 != b.carried_2 ||
      a.carried_4 != b.carried_4 || a.carried_5 != b.carried_5 ||
      a.trailing != b.trailing) {
    return false;
  }
  for (unsigned i = 0; i < a.component_count; ++i) {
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
  fuzz::check(
      size_t{directory.component_count} * trimbook::kEntryBytes <= file_bytes,
      "no more entries than the file has bytes for");
  for (unsigned i = 0; i < directory.component_count; ++i) {
    const MultiSearchTable* table = directory.entries[i].multi_search;
    if (table == nullptr) continue;
    fuzz::check(
        size_t{table->group_count} * trimbook::kGroupHeaderBytes <= file_bytes,
        "no more groups than the file has bytes for");
    for (unsigned g = 0; g < table->group_count; ++g) {
      fuzz::check(size_t{table->groups[g].item_count} * trimbook::kItemBytes <=
                      file_bytes,
                  "no more items than the file has bytes for");
    }
  }
}

void check_plan_layout(const BookDirectory& output) {
  const trimbook::RelocationPlan& plan = trimbook::relocation_plan();
  fuzz::check(plan.row_count > 0 && plan.row_count <= plan.capacity,
              "plan rows within their capacity");
  uint32_t tables = 0;
  for (unsigned i = 0; i < output.component_count; ++i) {
    if (output.entries[i].component_id == trimbook::kMultiSearchId) {
      fuzz::check(output.entries[i].start_block == 2 + tables,
                  "tables take the blocks from 2 on");
      ++tables;
    }
  }
  uint32_t next = 2 + tables;
  for (uint32_t r = 0; r < plan.row_count; ++r) {
    const trimbook::RelocationEntry& row = plan.rows[r];
    fuzz::check(row.new_first_block == next, "rows follow without gaps");
    fuzz::check(row.old_last_block == row.old_first_block + row.block_count - 1,
                "a row's last block follows from its count");
    for (uint32_t s = 0; s < r && row.block_count > 0; ++s) {
      fuzz::check(plan.rows[s].block_count == 0 ||
                      plan.rows[s].old_first_block != row.old_first_block,
                  "a shared start block has one row");
    }
    next += row.block_count;
    if (row.block_count == 0) continue;
    // The first row that holds a block decides where it goes.
    for (uint32_t b : {row.old_first_block, row.old_last_block}) {
      uint32_t expected = 0;
      for (uint32_t s = 0; s < plan.row_count; ++s) {
        const trimbook::RelocationEntry& holder = plan.rows[s];
        if (holder.block_count != 0 && holder.old_first_block <= b &&
            b <= holder.old_last_block) {
          expected = b - holder.old_first_block + holder.new_first_block;
          break;
        }
      }
      fuzz::check(trimbook::translate_block(b) == expected,
                  "translate_block uses the first row that holds the block");
    }
  }
}

bool fits_its_blocks(const BookDirectory& directory) {
  if (directory.component_count > trimbook::kMaxWrittenEntries) return false;
  for (unsigned i = 0; i < directory.component_count; ++i) {
    const MultiSearchTable* table = directory.entries[i].multi_search;
    if (table != nullptr &&
        trimbook::multi_search_table_bytes(*table) > kBlockSize) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::enter_scratch_directory();
  trimbook::reset_process_state();
  fuzz::write_file("directory.book", data, size);
  if (trimbook::open_input("directory.book") != 0) {
    fuzz::check(size < kBlockSize, "a file of a whole block opens");
    trimbook::reset_process_state();
    return 0;
  }
  BookDirectory* input = trimbook::read_directory(1);
  if (input == nullptr) {
    trimbook::reset_process_state();
    return 0;
  }
  trimbook::set_input_directory(input);
  check_counts_fit(*input, size);
  BookDirectory* output = trimbook::build_plan(*input);
  if (output == nullptr) {
    trimbook::reset_process_state();
    return 0;
  }
  trimbook::set_output_directory(output);
  check_plan_layout(*output);

  fuzz::remove_file("directory.out");
  fuzz::check(trimbook::open_output("directory.out") == 0, "output opens");
  int16_t written = trimbook::write_directory(*output, 1);
  fuzz::check(trimbook::close_output() == 0, "output closes");
  fuzz::check((written == 0) == fits_its_blocks(*output),
              "the writer refuses exactly what does not fit its block");
  if (written == 0) {
    fuzz::check(trimbook::open_input("directory.out") == 0, "written opens");
    BookDirectory* again = trimbook::read_directory(1);
    fuzz::check(again != nullptr, "a written directory reads back");
    bool same = same_directory(*output, *again);
    trimbook::free_directory(again);
    fuzz::check(same, "a written directory reads back with the same fields");
  }
  trimbook::reset_process_state();
  return 0;
}
