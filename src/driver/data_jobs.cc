#include "driver/data_jobs.h"

#include <algorithm>
#include <atomic>

#include "bookio/block_reader.h"
#include "bookio/block_writer.h"
#include "bookio/book_format.h"
#include "fileio/file_access.h"

namespace trimbook {

namespace {

// Past four threads the writes to one file only wait for each other.
constexpr unsigned kMaxDataThreads = 4;
// Blocks of one read and one write call inside a job (1 MiB).
constexpr size_t kChunkBlocks = 512;

}  // namespace

struct DataCopier::Job {
  DataCopier* copier;
  int input;
  int output;
  uint32_t first_block;  // the component's first input block
  uint32_t new_first;    // and output block
  uint32_t count;
  std::atomic<bool> failed{false};
};

DataCopier::DataCopier(unsigned threads, uint32_t job_blocks,
                       const StopRequest* stop)
    : threads_(std::min(threads, kMaxDataThreads)),
      job_blocks_(std::max<uint32_t>(job_blocks, 1)),
      stop_(stop) {}

DataCopier::~DataCopier() = default;

void DataCopier::run_job(void* context, size_t job_number, unsigned worker) {
  Job& job = *static_cast<Job*>(context);
  DataCopier& copier = *job.copier;
  uint8_t* buffer =
      copier.buffers_.get() + size_t{worker} * kChunkBlocks * kBlockSize;
  const uint32_t from = static_cast<uint32_t>(job_number) * copier.job_blocks_;
  const uint32_t to = std::min(job.count, from + copier.job_blocks_);
  for (uint32_t at = from; at < to;) {
    if (job.failed.load(std::memory_order_relaxed) ||
        stop_requested(copier.stop_)) {
      job.failed = true;
      return;
    }
    const size_t blocks = std::min<size_t>(kChunkBlocks, to - at);
    if (read_blocks_at(job.input, block_offset(job.first_block + at), buffer,
                       blocks) != blocks ||
        write_blocks_at(job.output, block_offset(job.new_first + at), buffer,
                        blocks) != blocks) {
      job.failed = true;
      return;
    }
    at += static_cast<uint32_t>(blocks);
  }
}

bool DataCopier::copy(BlockReader& reader, BlockWriter& writer,
                      uint32_t count) {
  if (threads_ < 2 || count < 2 * job_blocks_) return false;
  const InputSource& source = reader.source();
  const int output = writer.plain_handle();
  if (source.kind != InputKind::kPlain || output == kNoFile) {
    return false;
  }
  const uint32_t first = reader.block();
  const uint32_t new_first = writer.block();
  const uint32_t last = first + count - 1;
  const uint32_t new_last = new_first + count - 1;
  // A component cut short by the end of the file, or one whose blocks go
  // past the last block a book can have, fails part way: block by block.
  if (!is_reachable_block(last) || !is_reachable_block(new_last) ||
      source_size(source) < block_offset(last) + int64_t{kBlockSize}) {
    return false;
  }
  // What the output holds at or past the component's place (blocks an
  // earlier text wrote past its end) would be overwritten out of order.
  // Setting the size it has tells that the output can be cut back to it.
  const int64_t size_before = file_size(output);
  if (size_before > block_offset(new_first) ||
      !truncate_book(output, size_before)) {
    return false;
  }
  if (!started_) {
    pool_.start(threads_);
    buffers_.reset(
        new uint8_t[size_t{pool_.workers()} * kChunkBlocks * kBlockSize]);
    started_ = true;
  }
  Job job{this, source.handle, output, first, new_first, count};
  const size_t jobs = (size_t{count} + job_blocks_ - 1) / job_blocks_;
  pool_.run(jobs, run_job, &job);
  if (!job.failed) return true;
  // Whatever the jobs wrote goes: the copy block by block starts from the
  // output as it stood.
  (void)truncate_book(output, size_before);
  return false;
}

}  // namespace trimbook
