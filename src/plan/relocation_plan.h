// Where every retained component goes in the output, and the translation of
// input block numbers into output block numbers. The output holds block 1
// (the directory), then one block for each retained multi-search table, then
// the components one after the other in the order met, without gaps.
#pragma once

#include <cstdint>

#include "bookio/directory.h"

namespace trimbook {

struct RelocationEntry {
  uint8_t component_id;
  uint32_t old_first_block;
  uint32_t old_last_block;  // old first + count - 1, in 32 bits
  uint32_t block_count;
  uint32_t new_first_block;
};

struct RelocationPlan {
  RelocationEntry* rows;
  uint32_t row_count;
  uint32_t capacity;
};

// Fills the plan from the input directory and returns the output directory,
// a separate deep copy of the retained entries with their new start blocks.
// None when memory runs out or nothing is retained.
BookDirectory* build_plan(const BookDirectory& input);

// Prints the plan through report.
void print_plan();

// What keeps the rebuild pass from handling a row, if anything.
enum class RowProblem : uint8_t {
  kNone,
  kBadBlockRange,     // its blocks run past block 1,048,576
  kUnknownComponent,  // its ID has no kind
  kUnknownIndex,      // an Index component of no known page layout
};
RowProblem row_problem(const RelocationEntry& row);

// 0 when the rebuild pass can handle every row; -1 after one message for
// each row of unknown structure or whose blocks, in the input or the output,
// run past block 1,048,576.
int16_t check_plan();

// The output block that holds input block b, or 0 when no row holds it.
uint32_t translate_block(uint32_t block);

const RelocationPlan& relocation_plan();

// Releases the plan; the next build_plan starts from nothing.
void reset_plan();

}  // namespace trimbook
