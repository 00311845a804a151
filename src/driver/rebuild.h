// The rebuild pass: walks the relocation plan, positions the reader at each
// component's old first block and the writer at its new first block, hands
// the component to the handler for its kind, and reports what the handler
// gives back.
#pragma once

#include <cstdint>

namespace trimbook {

class BlockReader;
class BlockWriter;
class RelocationPlan;
struct RunOptions;
struct RunThreads;

// The plan must have passed check_plan. true when every row was handled;
// false after the first failure, which is reported. The reads ahead and
// writes behind go on the run's threads.
[[nodiscard]] bool rebuild(BlockReader& reader, BlockWriter& writer,
                           const RelocationPlan& plan,
                           const RunOptions& options, RunThreads& threads);

}  // namespace trimbook
