#include "driver/component_jobs.h"

#include <algorithm>
#include <atomic>
#include <vector>

#include "bookio/block_reader.h"
#include "bookio/block_writer.h"
#include "fileio/file_access.h"
#include "format/book_format.h"
#include "index/index_rewriter.h"

namespace trimbook {

namespace {

// Measured on a 256 MiB book with -d: two, three and four threads copy in
// about the same time (1.44, 1.40 and 1.43 times a plain copy's, against
// 1.93 on one), more CPU going to each one added; writes to one file wait
// for each other on its lock.
constexpr unsigned kMaxDataThreads = 3;
// Blocks of one read and one write call inside a job (1 MiB).
constexpr size_t kChunkBlocks = 512;
// Index components are small beside Data ones: jobs of 1 MiB.
constexpr uint32_t kIndexJobBlocks = 512;

}  // namespace

struct ComponentJobs::Job {
  // Set by run().
  ComponentJobs* owner = nullptr;
  int input = kNoFile;
  int output = kNoFile;
  uint32_t first_block = 0;  // the component's first input block
  uint32_t new_first = 0;    // and output block
  uint32_t count = 0;
  uint32_t job_blocks = 0;
  // For an Index component: what each job found.
  const RelocationPlan* plan = nullptr;
  uint8_t index_type = 0;
  std::vector<IndexResult> results;
  std::atomic<bool> failed{false};
};

ComponentJobs::ComponentJobs(unsigned threads, uint32_t job_blocks,
                             const StopRequest* stop, ThreadStart start_thread)
    : threads_(std::min(threads, kMaxDataThreads)),
      start_thread_(start_thread),
      job_blocks_(std::max<uint32_t>(job_blocks, 1)),
      stop_(stop) {}

ComponentJobs::~ComponentJobs() = default;

void ComponentJobs::run_job(void* context, size_t job_number, unsigned worker) {
  Job& job = *static_cast<Job*>(context);
  ComponentJobs& owner = *job.owner;
  uint8_t* buffer =
      owner.buffers_.get() + size_t{worker} * 2 * kChunkBlocks * kBlockSize;
  uint8_t* rewritten = buffer + kChunkBlocks * kBlockSize;
  const uint32_t from = static_cast<uint32_t>(job_number) * job.job_blocks;
  const uint32_t to = std::min(job.count, from + job.job_blocks);
  for (uint32_t at = from; at < to;) {
    if (job.failed.load(std::memory_order_relaxed) ||
        stop_requested(owner.stop_)) {
      job.failed = true;
      return;
    }
    const size_t blocks = std::min<size_t>(kChunkBlocks, to - at);
    if (read_blocks_at(job.input, block_offset(job.first_block + at), buffer,
                       blocks) != blocks) {
      job.failed = true;
      return;
    }
    const uint8_t* out = buffer;
    if (job.plan != nullptr) {
      if (!rewrite_index_pages(buffer, rewritten, blocks, job.first_block + at,
                               *job.plan, job.index_type,
                               &job.results[job_number])) {
        job.failed = true;
        return;
      }
      out = rewritten;
    }
    if (write_blocks_at(job.output, block_offset(job.new_first + at), out,
                        blocks) != blocks) {
      job.failed = true;
      return;
    }
    at += static_cast<uint32_t>(blocks);
  }
}

bool ComponentJobs::run(BlockReader& reader, BlockWriter& writer,
                        uint32_t count, uint32_t job_blocks, Job& job) {
  if (threads_ < 2 || count < 2 * job_blocks) return false;
  const InputSource& source = reader.source();
  const int output = writer.plain_handle();
  if (source.kind != InputKind::kPlain || output == kNoFile) return false;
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
  // earlier text wrote past its end) is what a failure part way leaves of
  // it. Setting the size it has tells that the output can be cut back to it.
  const int64_t size_before = file_size(output);
  if (size_before > block_offset(new_first) ||
      !truncate_book(output, size_before)) {
    return false;
  }
  if (!started_) {
    pool_.start(threads_, start_thread_);
    buffers_.reset(
        new uint8_t[size_t{pool_.workers()} * 2 * kChunkBlocks * kBlockSize]);
    started_ = true;
  }
  job.owner = this;
  job.input = source.handle;
  job.output = output;
  job.first_block = first;
  job.new_first = new_first;
  job.count = count;
  job.job_blocks = job_blocks;
  const size_t jobs = (size_t{count} + job_blocks - 1) / job_blocks;
  if (job.plan != nullptr) job.results.assign(jobs, IndexResult{});
  pool_.run(jobs, run_job, &job);
  if (!job.failed) return true;
  // Whatever the jobs wrote goes: the rewrite block by block starts from
  // the output as it stood.
  (void)truncate_book(output, size_before);
  return false;
}

bool ComponentJobs::copy(BlockReader& reader, BlockWriter& writer,
                         uint32_t count) {
  Job job;
  return run(reader, writer, count, job_blocks_, job);
}

bool ComponentJobs::rewrite_index(BlockReader& reader, BlockWriter& writer,
                                  const RelocationPlan& plan, uint32_t count,
                                  uint8_t index_type, IndexResult* result) {
  Job job;
  job.plan = &plan;
  job.index_type = index_type;
  if (!run(reader, writer, count, std::min(job_blocks_, kIndexJobBlocks),
           job)) {
    return false;
  }
  // The dead entries in page order: the count of all, the position of the
  // last.
  *result = IndexResult{};
  for (const IndexResult& part : job.results) {
    if (part.dead_entries == 0) continue;
    result->dead_entries += part.dead_entries;
    result->dead_block = part.dead_block;
    result->dead_offset = part.dead_offset;
  }
  return true;
}

}  // namespace trimbook
