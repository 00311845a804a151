// Data components copied by a pool of threads: the component is cut into
// jobs of consecutive blocks, and each job reads its blocks from the input
// and writes them where they belong in the output, with positional reads
// and writes, in any order. Nothing in a Data component changes, so every
// block's place is known before the copy starts.
//
// The copy is taken only where its result is the one-thread copy's: plain
// input and output, the whole component inside the input file, and nothing
// yet written at or past the component's place in the output. A job that
// fails (a read or write error, a stop request) leaves the output as it
// stood before the copy: the caller then copies the component block by
// block, which meets the failure where a run on one thread meets it.
#pragma once

#include <cstdint>
#include <memory>

#include "bookio/stop_request.h"
#include "fileio/worker_pool.h"

namespace trimbook {

class BlockReader;
class BlockWriter;

class DataCopier {
 public:
  // `threads`: the run's threads; the copy uses at most kMaxDataThreads of
  // them, started with the first copy.
  DataCopier(unsigned threads, uint32_t job_blocks, const StopRequest* stop);
  ~DataCopier();
  DataCopier(const DataCopier&) = delete;
  DataCopier& operator=(const DataCopier&) = delete;

  // Copies the component of `count` blocks that the reader and the writer
  // stand at the first block of (positioned by the rebuild pass, nothing
  // pending in the writer). false when it did not: the output is as it
  // stood, and the component is to be copied block by block.
  [[nodiscard]] bool copy(BlockReader& reader, BlockWriter& writer,
                          uint32_t count);

 private:
  struct Job;
  static void run_job(void* context, size_t job, unsigned worker);

  unsigned threads_;
  uint32_t job_blocks_;
  const StopRequest* stop_;
  WorkerPool pool_;
  bool started_ = false;
  std::unique_ptr<uint8_t[]> buffers_;  // one chunk for each worker
};

}  // namespace trimbook
