#include "driver/component_jobs.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "bookio/block_reader.h"
#include "bookio/block_writer.h"
#include "fileio/file_access.h"
#include "fileio/ordered_jobs.h"
#include "format/book_format.h"
#include "index/index_rewriter.h"
#include "plan/kind_table.h"
#include "plan/relocation_plan.h"
#include "plan/run_options.h"
#include "text/picture_survey.h"
#include "text/text_rewriter.h"

namespace trimbook {

namespace {

// Measured on a 256 MiB book with -d: two, three and four threads copy in
// about the same time (1.44, 1.40 and 1.43 times a plain copy's, against
// 1.93 on one), more CPU going to each one added; writes to one file wait
// for each other on its lock.
constexpr unsigned kMaxDataThreads = 3;
// Measured on books of 256 MiB and 1 GiB (default set): one to eight
// threads scanning the text slices trim in 1.63, 1.00, 0.71, 0.56, 0.59,
// 0.59, 0.60 and 0.60 times a plain copy's time at 256 MiB, 0.54 to 0.56
// from four threads on at 1 GiB, more CPU going to each thread past four.
// The slices are written by one thread at a time, in file order.
constexpr unsigned kMaxTextThreads = 4;
// The rows copied beside the search for graphics, measured with -d (256 MiB
// and 1 GiB books): on two threads as fast as on three (1.18 and 1.21 times
// a plain copy's, 1.13 and 1.12), with 5 to 7 % less CPU; on two the
// copies still end before the search.
constexpr unsigned kCopyAheadThreads = 2;
// Blocks of one read and one write call inside a job (1 MiB).
constexpr size_t kChunkBlocks = 512;
// Index components are small beside Data ones: jobs of 1 MiB.
constexpr uint32_t kIndexJobBlocks = 512;

// The slices of `jobs` (TextJobs or SearchJobs) run in order on a pool: each
// scanned into a slot of jobs.ring, then joined in slice order.
template <class Slices>
OrderedJobs ordered_jobs(Slices& jobs, uint32_t slices, size_t lookahead) {
  OrderedJobs ordered;
  ordered.count = slices;
  ordered.slots = jobs.ring.size();
  ordered.lookahead = lookahead;
  ordered.context = &jobs;
  ordered.work = [](void* context, size_t n, size_t slot) {
    Slices& of = *static_cast<Slices*>(context);
    return of.work(static_cast<uint32_t>(n), of.ring[slot]);
  };
  ordered.step = [](void* context, size_t n, size_t slot) {
    Slices& of = *static_cast<Slices*>(context);
    return of.join(static_cast<uint32_t>(n), slot);
  };
  return ordered;
}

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

  // The dead entries in page order: the count of all, the position of the
  // last.
  IndexResult index_result() const {
    IndexResult result;
    for (const IndexResult& part : results) {
      if (part.dead_entries == 0) continue;
      result.dead_entries += part.dead_entries;
      result.dead_block = part.dead_block;
      result.dead_offset = part.dead_offset;
    }
    return result;
  }
};

ComponentJobs::ComponentJobs(unsigned threads, uint32_t job_blocks,
                             const StopRequest* stop, ThreadStart start_thread,
                             RunThreads* kept)
    : threads_(std::min(threads, kMaxDataThreads)),
      start_thread_(start_thread),
      job_blocks_(std::max<uint32_t>(job_blocks, 1)),
      stop_(stop),
      pool_(kept != nullptr ? &kept->component_jobs : &own_pool_),
      text_threads_(std::min(threads, kMaxTextThreads)),
      text_pool_(kept != nullptr ? &kept->text_jobs : &own_text_pool_) {}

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

namespace {

// Whether jobs can copy or rewrite the component of `count` blocks from
// input block `first` to output block `new_first` whole. One cut short by
// the end of the file, or one whose blocks go past the last block a book
// can have, fails part way: block by block.
bool jobs_can_take(const InputSource& source, uint32_t first,
                   uint32_t new_first, uint32_t count, uint32_t job_blocks) {
  if (count < 2 * job_blocks || source.kind != InputKind::kPlain) return false;
  const uint32_t last = first + count - 1;
  const uint32_t new_last = new_first + count - 1;
  return is_reachable_block(last) && is_reachable_block(new_last) &&
         source_size(source) >= block_offset(last) + int64_t{kBlockSize};
}

// The whole blocks of the input file, as far as a block number goes.
uint32_t readable_blocks(const InputSource& source) {
  return static_cast<uint32_t>(std::min<int64_t>(
      source_size(source) / int64_t{kBlockSize}, int64_t{UINT32_MAX - 1}));
}

}  // namespace

bool ComponentJobs::prepare(BlockReader& reader, BlockWriter& writer,
                            uint32_t count, uint32_t job_blocks,
                            int64_t* size_before) {
  if (threads_ < 2) return false;
  const int output = writer.plain_handle();
  const uint32_t new_first = writer.block();
  if (output == kNoFile || !jobs_can_take(reader.source(), reader.block(),
                                          new_first, count, job_blocks)) {
    return false;
  }
  if (ahead_ != nullptr && ahead_->holds_unreached()) {
    // The rows copied ahead lie past this component: the output's size
    // before it is where the rebuild's own writes end. The file is a plain
    // one, which can be cut back.
    *size_before = ahead_->written_before(writer);
    if (*size_before > block_offset(new_first)) return false;
  } else {
    // What the output holds at or past the component's place (blocks an
    // earlier text wrote past its end) is what a failure part way leaves
    // of it. Setting the size it has tells that the output can be cut back
    // to it.
    *size_before = file_size(output);
    if (*size_before > block_offset(new_first) ||
        !truncate_book(output, *size_before)) {
      return false;
    }
  }
  return true;
}

void ComponentJobs::start_pool() { pool_->ready(threads_, start_thread_); }

uint8_t* ComponentJobs::slice_buffers(size_t bytes) {
  if (slice_buffer_bytes_ < bytes) {
    slice_buffers_.reset(new uint8_t[bytes]);
    slice_buffer_bytes_ = bytes;
  }
  return slice_buffers_.get();
}

void ComponentJobs::start_text_pool() {
  text_pool_->ready(text_threads_, start_thread_);
}

void ComponentJobs::release_workers() { buffers_.reset(); }

void ComponentJobs::ready_workers() {
  start_pool();
  if (!buffers_) {
    buffers_.reset(new uint8_t[size_t{pool_->pool.workers()} * 2 *
                               kChunkBlocks * kBlockSize]);
  }
}

void ComponentJobs::note_written(int64_t end) {
  if (ahead_ != nullptr) ahead_->jobs_end_ = std::max(ahead_->jobs_end_, end);
}

void ComponentJobs::note_cut_back() {
  if (ahead_ != nullptr) ahead_->rows_.resize(ahead_->reached_);
}

bool ComponentJobs::run(BlockReader& reader, BlockWriter& writer,
                        uint32_t count, uint32_t job_blocks, Job& job) {
  int64_t size_before = 0;
  if (!prepare(reader, writer, count, job_blocks, &size_before)) return false;
  const int output = writer.plain_handle();
  job.input = reader.source().handle;
  job.output = output;
  job.first_block = reader.block();
  job.new_first = writer.block();
  job.count = count;
  if (run_jobs(job, job_blocks)) {
    note_written(block_offset(job.new_first + count - 1) + int64_t{kBlockSize});
    return true;
  }
  // Whatever the jobs wrote goes: the rewrite block by block starts from
  // the output as it stood.
  (void)truncate_book(output, size_before);
  note_cut_back();
  return false;
}

bool ComponentJobs::run_jobs(Job& job, uint32_t job_blocks) {
  ready_workers();
  job.owner = this;
  job.job_blocks = job_blocks;
  const size_t jobs = (size_t{job.count} + job_blocks - 1) / job_blocks;
  if (job.plan != nullptr) job.results.assign(jobs, IndexResult{});
  pool_->pool.run(jobs, run_job, &job);
  return !job.failed;
}

// The slices of one Text component in a ring of slots: each slice's blocks
// and window in memory, its output beside them, and what its scan gave;
// and where the join in plan order stands. Only the join writes, a slice at
// a time in file order: writes to one file wait for each other on its lock,
// where the threads that wait would spin rather than scan.
struct ComponentJobs::TextJobs {
  struct Slice {
    uint8_t* input = nullptr;
    uint8_t* output = nullptr;
    TextSlice scan;
    uint32_t number = 0;  // the slice's place in the component
    bool read_failed = false;
  };

  ComponentJobs* owner = nullptr;
  const RelocationPlan* plan = nullptr;
  const RunOptions* options = nullptr;
  int input = kNoFile;
  int output = kNoFile;
  uint32_t first_block = 0;  // the component's first input block
  uint32_t new_first = 0;    // and output block
  uint32_t count = 0;
  uint32_t slice_blocks = 0;
  uint32_t window_blocks = 0;
  uint32_t readable_blocks = 0;  // whole blocks of the input file
  uint32_t slices = 0;
  std::vector<Slice> ring;
  std::atomic<bool> failed{false};

  // Where the join in plan order stands: at `at`, a point of the scan of
  // the slice joined next (or where it started), with that scan's counts
  // there.
  uint64_t at = 0;
  TextScanPoint counted{0, 0, 0, 0};
  TextResult merged;
  bool ended = false;  // the join reached the component's end

  uint64_t position(uint32_t block) const {
    return uint64_t{block - 1} * kBlockSize;
  }
  // The input byte at `at` lands at this byte of the output file.
  int64_t output_offset(uint64_t at_byte) const {
    return block_offset(new_first) +
           static_cast<int64_t>(at_byte - position(first_block));
  }
  uint64_t component_end() const { return position(first_block + count); }

  // Sets up slice number n in `slice` and scans it.
  void scan(Slice& slice, uint32_t n) {
    slice.number = n;
    const uint32_t start = first_block + n * slice_blocks;
    const uint32_t end = std::min(first_block + count, start + slice_blocks);
    const uint32_t held =
        std::min(end + window_blocks, readable_blocks + 1) - start;
    slice.read_failed =
        read_blocks_at(input, block_offset(start), slice.input, held) != held;
    if (slice.read_failed) return;
    TextSlice& scan = slice.scan;
    scan.input = slice.input;
    scan.first_block = start;
    scan.blocks = held;
    scan.output = slice.output;
    scan.new_first_block = new_first + (start - first_block);
    scan.component_start = first_block;
    scan.component_count = count;
    scan.from = position(start);
    const bool last = end == first_block + count;
    scan.head_end = n == 0 ? position(start)
                           : position(std::min(start + window_blocks, end));
    scan.tail_begin = last ? UINT64_MAX : position(end);
    scan.stop_at = last ? UINT64_MAX : position(end + window_blocks);
    rewrite_text_slice(*plan, *options, scan);
  }

  // Writes what the slice's scan put for the input bytes from `from` to
  // `to` (cut at the component's end).
  bool write(const Slice& slice, uint64_t from, uint64_t to) const {
    to = std::min(to, component_end());
    const uint64_t base = position(slice.scan.first_block);
    return from >= to ||
           write_exactly_at(output, static_cast<uint64_t>(output_offset(from)),
                            slice.output + (from - base), to - from);
  }

  // Scans slice n in `slot`, on any thread.
  bool work(uint32_t n, Slice& slice) {
    if (failed.load(std::memory_order_relaxed) ||
        stop_requested(owner->stop_)) {
      failed = true;
      return false;
    }
    scan(slice, n);
    if (slice.read_failed) {
      failed = true;
      return false;
    }
    return true;
  }

  // Adds what the joined slice's scan counted from `counted` to `point`.
  void count_to(const TextScanPoint& point) {
    const uint32_t added = point.unknown_count - counted.unknown_count;
    if (added == 0) return;
    merged.unknown_count += added;
    merged.unknown_block = point.unknown_block;
    merged.unknown_offset = point.unknown_offset;
  }

  // Joins slice n, in `slot`, to the slices before it, in plan order, with
  // the slice after it (scanned too, if there is one): false when the join is
  // over, at the component's end (`ended`) or where the slices cannot be
  // joined.
  bool join(uint32_t n, size_t slot) {
    Slice& slice = ring[slot];
    Slice* after = nullptr;
    if (n + 1 < slices) after = &ring[(slot + 1) % ring.size()];
    const TextSlice& scan = slice.scan;
    if (after == nullptr || (!scan.stopped && !scan.failed)) {
      // The scan went on to the component's end: the rest is its own. A
      // slice before the last ends there where the window reaches past
      // the component's end.
      if (scan.failed || scan.stopped) return false;
      const TextScanPoint end{component_end(), scan.result.unknown_count,
                              scan.result.unknown_block,
                              scan.result.unknown_offset};
      if (!write(slice, at, end.at)) return false;
      count_to(end);
      ended = true;
      return false;
    }
    const std::vector<TextScanPoint>& mine = scan.points;
    const std::vector<TextScanPoint>& theirs = after->scan.points;
    const auto tail = std::lower_bound(
        mine.begin(), mine.end(), scan.tail_begin,
        [](const TextScanPoint& p, uint64_t v) { return p.at < v; });
    // No end test within the window: no place to hand over.
    if (tail == mine.end()) return false;
    // The first place where both made an end test.
    auto met = mine.end();
    auto their = theirs.begin();
    for (auto it = tail; it != mine.end(); ++it) {
      while (their != theirs.end() && their->at < it->at) ++their;
      if (their == theirs.end() || their->at >= after->scan.head_end) break;
      if (their->at == it->at) {
        met = it;
        break;
      }
    }
    const TextScanPoint hand_over = met != mine.end() ? *met : *tail;
    if (!write(slice, at, hand_over.at)) return false;
    count_to(hand_over);
    at = hand_over.at;
    if (met != mine.end()) {
      counted = *their;
    } else {
      // The next slice again, from where this scan went past its start.
      TextSlice& again = after->scan;
      again.from = at;
      again.head_end = position(again.first_block);
      rewrite_text_slice(*plan, *options, again);
      counted = TextScanPoint{at, 0, 0, 0};
    }
    return true;
  }
};

bool ComponentJobs::rewrite_text(BlockReader& reader, BlockWriter& writer,
                                 const RelocationPlan& plan,
                                 const RunOptions& options, uint32_t count,
                                 TextResult* result) {
  const uint32_t slice_blocks = std::max<uint32_t>(options.text_job_blocks, 1);
  if (count < options.text_jobs_from_blocks) return false;
  int64_t size_before = 0;
  if (!prepare(reader, writer, count, slice_blocks, &size_before)) {
    return false;
  }
  start_text_pool();
  TextJobs jobs;
  jobs.owner = this;
  jobs.plan = &plan;
  jobs.options = &options;
  jobs.input = reader.source().handle;
  jobs.output = writer.plain_handle();
  jobs.first_block = reader.block();
  jobs.new_first = writer.block();
  jobs.count = count;
  jobs.slice_blocks = slice_blocks;
  // A meeting is looked for before the next slice's window ends, so the
  // window is no longer than a slice.
  jobs.window_blocks = std::min(options.text_window_blocks, slice_blocks);
  jobs.readable_blocks = readable_blocks(reader.source());
  jobs.slices = (count + slice_blocks - 1) / slice_blocks;
  jobs.at = jobs.position(jobs.first_block);
  jobs.counted = TextScanPoint{jobs.at, 0, 0, 0};
  // A slot for each thread's scan and two for the pair being joined, which
  // bounds the memory whatever the length of the component.
  jobs.ring.resize(std::clamp<size_t>(size_t{text_pool_->pool.workers()} + 2, 2,
                                      jobs.slices));
  const size_t slot_bytes =
      size_t{slice_blocks + jobs.window_blocks} * kBlockSize;
  uint8_t* buffer = slice_buffers(jobs.ring.size() * 2 * slot_bytes);
  for (TextJobs::Slice& slot : jobs.ring) {
    slot.input = buffer;
    slot.output = buffer + slot_bytes;
    buffer += 2 * slot_bytes;
  }
  // A slice is joined with the one after it.
  const OrderedJobs ordered = ordered_jobs(jobs, jobs.slices, 1);
  (void)run_ordered(text_pool_->pool, ordered);
  if (jobs.ended && !jobs.failed && !stop_requested(stop_)) {
    *result = jobs.merged;
    note_written(block_offset(jobs.new_first + count - 1) +
                 int64_t{kBlockSize});
    return true;
  }
  (void)truncate_book(jobs.output, size_before);
  note_cut_back();
  return false;
}

// The slices of one Text component searched for graphic codes, in a ring
// of slots: each slice's blocks and the block after them, what its search
// found from its start; and where the search in block order stands.
struct ComponentJobs::SearchJobs {
  struct Slice {
    uint8_t* input = nullptr;
    size_t held = 0;
    std::vector<PictureReference> references;
    std::vector<size_t> codes;
    size_t stands = 0;  // where the search stands after the slice
    bool failed = false;
  };

  const StopRequest* stop = nullptr;
  int input = kNoFile;
  uint32_t first_block = 0;
  uint32_t count = 0;
  uint32_t slice_blocks = 0;
  uint32_t readable_blocks = 0;
  std::vector<Slice> ring;
  std::vector<PictureReference> found;
  // Where the search in block order stands, from the start of the slice
  // joined next, and where the last head it read ends.
  size_t stands = 0;
  size_t head_end = 0;

  size_t slice_bytes(uint32_t n) const {
    const uint32_t start = n * slice_blocks;
    return size_t{std::min(count - start, slice_blocks)} * kBlockSize;
  }

  // Searches slice n from its start, on any thread.
  bool work(uint32_t n, Slice& slice) const {
    slice.references.clear();
    slice.codes.clear();
    slice.failed = stop_requested(stop);
    if (slice.failed) return false;
    const uint32_t start = first_block + n * slice_blocks;
    const size_t bytes = slice_bytes(n);
    // The block after the slice holds the rest of a head that crosses its
    // end.
    const uint32_t blocks = static_cast<uint32_t>(bytes / kBlockSize);
    const uint32_t held = std::min(blocks + 1, readable_blocks + 1 - start);
    slice.failed =
        read_blocks_at(input, block_offset(start), slice.input, held) != held;
    if (slice.failed) return false;
    slice.held = size_t{held} * kBlockSize;
    slice.stands =
        search_picture_codes(slice.input, 0, bytes, slice.held, SIZE_MAX,
                             &slice.references, &slice.codes);
    slice.failed = slice.stands == SIZE_MAX;
    return !slice.failed;
  }

  // Joins slice n's search, in `slot`, to the search in block order.
  bool join(uint32_t n, size_t slot) {
    const Slice& slice = ring[slot];
    const size_t bytes = slice_bytes(n);
    head_end = 0;
    // The search before went past the slice's start: on from there until
    // it finds a code that this slice's search found too, from which on
    // both are one search.
    bool met = stands == 0;
    size_t taken = 0;
    while (!met && stands < bytes) {
      const size_t before = found.size();
      std::vector<size_t> code;
      const size_t next = search_picture_codes(slice.input, stands, bytes,
                                               slice.held, 1, &found, &code);
      if (next == SIZE_MAX) return false;
      stands = next;
      if (code.empty()) break;
      head_end = next;
      const auto same = std::lower_bound(slice.codes.begin(), slice.codes.end(),
                                         code.front());
      if (same != slice.codes.end() && *same == code.front()) {
        found.resize(before);
        taken = static_cast<size_t>(same - slice.codes.begin());
        met = true;
      }
    }
    if (met) {
      found.insert(
          found.end(),
          slice.references.begin() + static_cast<std::ptrdiff_t>(taken),
          slice.references.end());
      stands = slice.stands;
      if (!slice.codes.empty()) {
        head_end = slice.codes.back() + kPictureCodeAndHeadBytes;
      }
    }
    stands -= bytes;
    return true;
  }
};

bool ComponentJobs::collect_picture_references(
    BlockReader& reader, uint32_t start, uint32_t count,
    const RunOptions& options, std::vector<PictureReference>* references) {
  const uint32_t slice_blocks = std::max<uint32_t>(options.text_job_blocks, 1);
  // The search writes nothing: the component's place in the output is its
  // own.
  if (threads_ < 2 || count < options.text_jobs_from_blocks ||
      !jobs_can_take(reader.source(), start, start, count, slice_blocks)) {
    return false;
  }
  start_text_pool();
  SearchJobs jobs;
  jobs.stop = stop_;
  jobs.input = reader.source().handle;
  jobs.first_block = start;
  jobs.count = count;
  jobs.slice_blocks = slice_blocks;
  jobs.readable_blocks = readable_blocks(reader.source());
  const uint32_t slices = (count + slice_blocks - 1) / slice_blocks;
  // A slot for each thread's search and one for the slice being joined.
  jobs.ring.resize(
      std::min<size_t>(size_t{text_pool_->pool.workers()} + 1, slices));
  const size_t slot_bytes = (size_t{slice_blocks} + 1) * kBlockSize;
  uint8_t* buffer = slice_buffers(jobs.ring.size() * slot_bytes);
  for (SearchJobs::Slice& slot : jobs.ring) {
    slot.input = buffer;
    buffer += slot_bytes;
  }
  if (!run_ordered(text_pool_->pool, ordered_jobs(jobs, slices, 0)))
    return false;
  // A head that reaches the component's end: the search block by block
  // goes on into the block after it.
  if (jobs.head_end >= jobs.slice_bytes(slices - 1)) return false;
  references->insert(references->end(), jobs.found.begin(), jobs.found.end());
  return true;
}

namespace {

// Positions of pictures one job reads.
constexpr size_t kPicturesAJob = 64;

}  // namespace

// The pictures of the survey, kPicturesAJob positions a job, each read with
// a buffer of its worker's.
struct ComponentJobs::PictureJobs {
  int input = kNoFile;
  const ComponentEntry* graphics = nullptr;
  const std::vector<PictureReference>* positions = nullptr;
  std::vector<std::optional<SurveyedPicture>>* pictures = nullptr;
  std::vector<std::vector<uint8_t>> buffers;
  std::atomic<bool> failed{false};
};

void ComponentJobs::run_picture_job(void* context, size_t job_number,
                                    unsigned worker) {
  PictureJobs& jobs = *static_cast<PictureJobs*>(context);
  uint8_t* buffer = jobs.buffers[worker].data();
  const ComponentEntry& graphics = *jobs.graphics;
  const uint64_t component_bytes = uint64_t{graphics.block_count} * kBlockSize;
  const size_t from = job_number * kPicturesAJob;
  const size_t to = std::min(jobs.positions->size(), from + kPicturesAJob);
  for (size_t i = from; i < to && !jobs.failed; ++i) {
    const PictureReference& position = (*jobs.positions)[i];
    const uint64_t at =
        uint64_t{position.block - graphics.start_block} * kBlockSize +
        position.offset;
    // The component lies whole in the file: what it holds can be read.
    const uint64_t file_at =
        static_cast<uint64_t>(block_offset(position.block)) + position.offset;
    if (at + 8 > component_bytes) continue;
    if (!read_exactly_at(jobs.input, file_at, buffer, 8)) {
      jobs.failed = true;
      return;
    }
    const std::optional<uint32_t> data_bytes =
        picture_data_bytes(buffer, at, component_bytes);
    if (!data_bytes) continue;
    SurveyedPicture picture{
        position.block, static_cast<uint16_t>(position.offset), *data_bytes};
    const uint32_t head = std::min(*data_bytes, kPictureHeadBytes);
    if (!read_exactly_at(jobs.input, file_at + 8, buffer, head)) {
      jobs.failed = true;
      return;
    }
    read_picture_dimensions(buffer, head, &picture);
    (*jobs.pictures)[i] = picture;
  }
}

bool ComponentJobs::read_pictures(
    BlockReader& reader, const ComponentEntry& graphics,
    const std::vector<PictureReference>& positions,
    std::vector<std::optional<SurveyedPicture>>* pictures) {
  // Below two jobs' worth the threads cost more than they take.
  if (threads_ < 2 || positions.size() < 2 * kPicturesAJob ||
      graphics.block_count == 0 ||
      !jobs_can_take(reader.source(), graphics.start_block,
                     graphics.start_block, graphics.block_count, 1)) {
    return false;
  }
  start_pool();
  PictureJobs jobs;
  jobs.input = reader.source().handle;
  jobs.graphics = &graphics;
  jobs.positions = &positions;
  jobs.pictures = pictures;
  jobs.buffers.assign(pool_->pool.workers(),
                      std::vector<uint8_t>(kPictureHeadBytes));
  pictures->assign(positions.size(), std::nullopt);
  pool_->pool.run((positions.size() + kPicturesAJob - 1) / kPicturesAJob,
                  run_picture_job, &jobs);
  return !jobs.failed;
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
  *result = job.index_result();
  return true;
}

}  // namespace trimbook

namespace trimbook {

CopyAhead::CopyAhead(unsigned threads, uint32_t job_blocks,
                     const StopRequest* stop, ThreadStart start_thread,
                     RunThreads* kept)
    : jobs_(std::min(threads, kCopyAheadThreads), job_blocks, stop,
            start_thread),
      start_thread_(start_thread),
      copier_(kept != nullptr ? &kept->copier : &own_copier_) {
  // The copies run beside the search's jobs, so on a pool of their own.
  if (kept != nullptr) jobs_.pool_ = &kept->copy_jobs;
}

CopyAhead::~CopyAhead() { finish(); }

bool CopyAhead::start(const InputSource& source, int output,
                      const RelocationPlan& plan,
                      const std::vector<RelocationEntry>& rows,
                      uint32_t first_free, uint64_t output_bytes) {
  rows_.clear();
  reached_ = 0;
  jobs_end_ = 0;
  failed_ = false;
  // A write error noted before would be lost with those of failed copies.
  if (jobs_.threads_ < 2 || output == kNoFile || last_write_error() != 0 ||
      !reserve_room(output, output_bytes)) {
    return false;
  }
  const std::vector<RelocationEntry>& all = plan.rows();
  // Where the rows from each one on start, at the earliest.
  std::vector<uint64_t> starts_from(all.size() + 1, UINT64_MAX);
  for (size_t i = all.size(); i-- > 0;) {
    starts_from[i] = starts_from[i + 1];
    if (all[i].block_count > 0) {
      starts_from[i] =
          std::min<uint64_t>(starts_from[i], all[i].new_first_block);
    }
  }
  uint64_t end_before = first_free;
  for (size_t i = 0; i < all.size(); ++i) {
    const RelocationEntry& row = all[i];
    const uint64_t end = uint64_t{row.new_first_block} + row.block_count;
    const bool listed =
        std::any_of(rows.begin(), rows.end(), [&](const RelocationEntry& r) {
          return r.component_id == row.component_id &&
                 r.old_first_block == row.old_first_block &&
                 r.new_first_block == row.new_first_block &&
                 r.block_count == row.block_count;
        });
    const bool index =
        component_kind(row.component_id) == ComponentKind::kIndex;
    const uint32_t job_blocks =
        index ? std::min(jobs_.job_blocks_, kIndexJobBlocks)
              : jobs_.job_blocks_;
    if (listed && row.new_first_block >= end_before &&
        starts_from[i + 1] >= end &&
        jobs_can_take(source, row.old_first_block, row.new_first_block,
                      row.block_count, job_blocks)) {
      rows_.push_back(
          Row{row.old_first_block, row.new_first_block, row.block_count, index,
              component_index_type(row.component_id), IndexResult{}});
    }
    if (row.block_count > 0) end_before = std::max(end_before, end);
  }
  plan_ = &plan;
  input_ = source.handle;
  output_ = output;
  if (!rows_.empty()) copier_->grow(1, start_thread_);
  if (rows_.empty() || copier_->size() == 0) {
    rows_.clear();
    return false;
  }
  copier_->launch(1, copy_rows, this);
  copying_ = true;
  return true;
}

void CopyAhead::copy_rows(void* context) {
  CopyAhead& self = *static_cast<CopyAhead*>(context);
  for (Row& row : self.rows_) {
    ComponentJobs::Job job;
    job.input = self.input_;
    job.output = self.output_;
    job.first_block = row.first_block;
    job.new_first = row.new_first;
    job.count = row.count;
    uint32_t job_blocks = self.jobs_.job_blocks_;
    if (row.is_index) {
      job.plan = self.plan_;
      job.index_type = row.index_type;
      job_blocks = std::min(job_blocks, kIndexJobBlocks);
    }
    if (!self.jobs_.run_jobs(job, job_blocks)) {
      self.failed_ = true;
      return;
    }
    if (row.is_index) row.index = job.index_result();
  }
}

void CopyAhead::finish() {
  if (!copying_) return;
  copier_->join();
  copying_ = false;
  // Its buffers are not kept through the rebuild; its threads wait for the
  // next text file.
  jobs_.release_workers();
  if (!failed_) return;
  // The copies' blocks go, and with them the reason a write of theirs
  // failed: the output is as it was opened.
  (void)truncate_book(output_, 0);
  clear_write_error();
  rows_.clear();
}

bool CopyAhead::take(const RelocationEntry& row, IndexResult* index) {
  if (!holds_unreached()) return false;
  const Row& next = rows_[reached_];
  if (next.first_block != row.old_first_block ||
      next.new_first != row.new_first_block || next.count != row.block_count) {
    return false;
  }
  ++reached_;
  if (index != nullptr) *index = next.index;
  jobs_end_ =
      std::max(jobs_end_, block_offset(next.new_first + next.count - 1) +
                              int64_t{kBlockSize});
  return true;
}

int64_t CopyAhead::written_before(const BlockWriter& writer) const {
  return std::max(writer.written_end(), jobs_end_);
}

void CopyAhead::cut_back(BlockWriter& writer) {
  if (!holds_unreached()) return;
  writer.drain();
  (void)truncate_book(output_, written_before(writer));
  rows_.resize(reached_);
}

}  // namespace trimbook
