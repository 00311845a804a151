#include "plan/relocation_plan.h"

#include <new>

#include "bookio/book_format.h"
#include "driver/run_log.h"
#include "messages.h"
#include "plan/kind_table.h"

namespace trimbook {

namespace {

RelocationPlan g_plan = {nullptr, 0, 0};

// Rows are found by their old first block through an open-addressing table,
// so that placing many multi-search items stays linear. Old first blocks are
// unique among rows with blocks: a component whose start is already placed
// shares that row.
uint32_t* g_slots = nullptr;
uint32_t g_slot_mask = 0;
constexpr uint32_t kEmptySlot = 0xFFFFFFFF;

uint32_t slot_of(uint32_t block) { return (block * 2654435761u) & g_slot_mask; }

bool make_slots(uint32_t capacity) {
  uint32_t size = 2;
  while (size < capacity * 2) size *= 2;
  g_slots = new (std::nothrow) uint32_t[size];
  if (g_slots == nullptr) return false;
  for (uint32_t i = 0; i < size; ++i) g_slots[i] = kEmptySlot;
  g_slot_mask = size - 1;
  return true;
}

// Places a component: the first row with the same old first block gives its
// new first block; otherwise a new row goes at the next free block.
uint32_t place(uint32_t start, uint32_t count, uint8_t id,
               uint32_t* next_free) {
  uint32_t slot = slot_of(start);
  while (g_slots[slot] != kEmptySlot) {
    const RelocationEntry& row = g_plan.rows[g_slots[slot]];
    if (row.old_first_block == start) return row.new_first_block;
    slot = (slot + 1) & g_slot_mask;
  }
  // An empty component holds no block that a later one could share: its
  // row is not found by start block, or a later component of the same start
  // (as an empty component and the one placed after it have in a trimmed
  // book) would get no row and never be copied.
  if (count > 0) g_slots[slot] = g_plan.row_count;
  g_plan.rows[g_plan.row_count++] =
      RelocationEntry{id, start, start + count - 1, count, *next_free};
  uint32_t placed = *next_free;
  *next_free += count;
  return placed;
}

bool copy_table(const MultiSearchTable& from, MultiSearchTable** to) {
  *to = new (std::nothrow) MultiSearchTable{};
  if (*to == nullptr) return false;
  MultiSearchTable& table = **to;
  table.carried_2 = from.carried_2;
  if (from.group_count == 0) return true;
  table.groups = new (std::nothrow) MultiSearchGroup[from.group_count]{};
  if (table.groups == nullptr) return false;
  table.group_count = from.group_count;
  for (unsigned g = 0; g < from.group_count; ++g) {
    const MultiSearchGroup& source = from.groups[g];
    MultiSearchGroup& group = table.groups[g];
    group.carried_1 = source.carried_1;
    group.carried_2 = source.carried_2;
    if (source.item_count == 0) continue;
    group.items = new (std::nothrow) MultiSearchItem[source.item_count];
    if (group.items == nullptr) return false;
    group.item_count = source.item_count;
    for (unsigned i = 0; i < source.item_count; ++i) {
      group.items[i] = source.items[i];
    }
  }
  return true;
}

// Steps 1 to 3: the output directory with the retained entries, the
// multi-search tables copied and given their blocks from 2 on.
BookDirectory* copy_retained(const BookDirectory& input, uint32_t* capacity,
                             uint32_t* next_free) {
  uint16_t retained = 0;
  *capacity = 0;
  for (unsigned i = 0; i < input.component_count; ++i) {
    const ComponentEntry& entry = input.entries[i];
    if (component_keep(entry.component_id) == 0) continue;
    ++retained;
    if (entry.component_id == kMultiSearchId && entry.multi_search) {
      const MultiSearchTable& table = *entry.multi_search;
      for (unsigned g = 0; g < table.group_count; ++g) {
        *capacity += table.groups[g].item_count;
      }
    } else {
      *capacity += 1;
    }
  }
  if (retained == 0) return nullptr;
  BookDirectory* output = new (std::nothrow) BookDirectory{};
  if (output == nullptr) return nullptr;
  output->carried_2 = input.carried_2;
  output->carried_4 = input.carried_4;
  output->carried_5 = input.carried_5;
  output->trailing = input.trailing;
  output->entries = new (std::nothrow) ComponentEntry[retained]{};
  if (output->entries == nullptr) {
    free_directory(output);
    return nullptr;
  }
  *next_free = 2;
  for (unsigned i = 0; i < input.component_count; ++i) {
    const ComponentEntry& entry = input.entries[i];
    if (component_keep(entry.component_id) == 0) continue;
    ComponentEntry& copy = output->entries[output->component_count++];
    copy = entry;
    copy.multi_search = nullptr;
    if (entry.component_id != kMultiSearchId) continue;
    copy.start_block = (*next_free)++;
    if (entry.multi_search != nullptr &&
        !copy_table(*entry.multi_search, &copy.multi_search)) {
      free_directory(output);
      return nullptr;
    }
  }
  return output;
}

}  // namespace

BookDirectory* build_plan(const BookDirectory& input) {
  reset_plan();
  uint32_t capacity = 0;
  uint32_t next_free = 2;
  BookDirectory* output = copy_retained(input, &capacity, &next_free);
  if (output == nullptr) return nullptr;
  if (capacity == 0) {
    free_directory(output);
    return nullptr;
  }
  g_plan.rows = new (std::nothrow) RelocationEntry[capacity];
  if (g_plan.rows == nullptr || !make_slots(capacity)) {
    free_directory(output);
    reset_plan();
    return nullptr;
  }
  g_plan.capacity = capacity;
  for (unsigned i = 0; i < output->component_count; ++i) {
    ComponentEntry& entry = output->entries[i];
    if (entry.component_id != kMultiSearchId) {
      entry.start_block = place(entry.start_block, entry.block_count,
                                entry.component_id, &next_free);
      continue;
    }
    if (entry.multi_search == nullptr) continue;
    MultiSearchTable& table = *entry.multi_search;
    for (unsigned g = 0; g < table.group_count; ++g) {
      for (unsigned k = 0; k < table.groups[g].item_count; ++k) {
        MultiSearchItem& item = table.groups[g].items[k];
        item.start_block = place(item.start_block, item.block_count,
                                 item.component_id, &next_free);
      }
    }
  }
  return output;
}

void print_plan() {
  report(MSG_PLAN_TITLE);
  report(MSG_PLAN_HEADER);
  for (uint32_t i = 0; i < g_plan.row_count; ++i) {
    const RelocationEntry& row = g_plan.rows[i];
    report(MSG_PLAN_ROW, static_cast<unsigned>(row.component_id),
           static_cast<unsigned long>(row.old_first_block),
           static_cast<unsigned long>(row.old_last_block),
           static_cast<unsigned long>(row.block_count),
           static_cast<unsigned long>(row.new_first_block));
  }
  report(MSG_PLAN_END);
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

RowProblem row_problem(const RelocationEntry& row) {
  int16_t kind = component_kind(row.component_id);
  if (!within_reachable_blocks(row)) return RowProblem::kBadBlockRange;
  if (kind == kNoKind) return RowProblem::kUnknownComponent;
  if (kind == kIndex && component_index_type(row.component_id) == 0) {
    return RowProblem::kUnknownIndex;
  }
  return RowProblem::kNone;
}

int16_t check_plan() {
  int problems = 0;
  for (uint32_t i = 0; i < g_plan.row_count; ++i) {
    unsigned id = g_plan.rows[i].component_id;
    switch (row_problem(g_plan.rows[i])) {
      case RowProblem::kNone:
        continue;
      case RowProblem::kBadBlockRange:
        report(MSG_BAD_BLOCK_RANGE, id);
        break;
      case RowProblem::kUnknownComponent:
        report(MSG_UNKNOWN_COMPONENT, id);
        break;
      case RowProblem::kUnknownIndex:
        report(MSG_UNKNOWN_INDEX, id);
        break;
    }
    ++problems;
  }
  return problems > 0 ? -1 : 0;
}

uint32_t translate_block(uint32_t block) {
  for (uint32_t i = 0; i < g_plan.row_count; ++i) {
    const RelocationEntry& row = g_plan.rows[i];
    // A row without blocks holds none, also the one at block 0 whose last
    // block (0 - 1 in 32 bits) would otherwise take in every block.
    if (row.block_count != 0 && row.old_first_block <= block &&
        block <= row.old_last_block) {
      return block - row.old_first_block + row.new_first_block;
    }
  }
  return 0;
}

const RelocationPlan& relocation_plan() { return g_plan; }

void reset_plan() {
  delete[] g_plan.rows;
  delete[] g_slots;
  g_plan = RelocationPlan{nullptr, 0, 0};
  g_slots = nullptr;
  g_slot_mask = 0;
}

}  // namespace trimbook
