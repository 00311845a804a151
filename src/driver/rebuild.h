// The rebuild pass: walks the relocation plan, positions the reader at each
// component's old first block and the writer at its new first block, hands
// the component to the handler for its kind, and reports what the handler
// gives back.
#pragma once

#include <cstdint>

namespace trimbook {

class BlockReader;
class BlockWriter;
class CopyAhead;
class RelocationPlan;
struct RelocationEntry;
struct RunOptions;
struct RunThreads;

// The plan must have passed check_plan. true when every row was handled;
// false after the first failure, which is reported. The reads ahead and
// writes behind go on the run's threads. The rows that `ahead` copied
// before are found done; after a failure the output holds only what the
// rebuild wrote.
[[nodiscard]] bool rebuild(BlockReader& reader, BlockWriter& writer,
                           const RelocationPlan& plan,
                           const RunOptions& options, RunThreads& threads,
                           CopyAhead* ahead = nullptr);

// The threads the rebuild takes for the plan: none beside its own for a
// small book, read from `reader`.
unsigned rebuild_threads(const RelocationPlan& plan, const RunOptions& options,
                         const BlockReader& reader);

// Whether the rebuild copies the row's blocks as they stand: a row of a
// Data component (or of the multi-search table's ID) that is no graphics
// component compacted to its kept pictures.
bool copied_as_it_stands(const RelocationPlan& plan,
                         const RelocationEntry& row);

}  // namespace trimbook
