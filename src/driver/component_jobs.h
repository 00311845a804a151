// Data and Index components rewritten by a pool of threads: the component
// is cut into jobs of consecutive blocks, and each job reads its blocks from
// the input, rewrites them (an Index page by itself; a Data block not at
// all) and writes them where they belong in the output, with positional
// reads and writes, in any order. Nothing in a trim changes length, so
// every block's place is known before the jobs start.
//
// The jobs are taken only where their result is the one-thread rewrite's:
// plain input and output, the whole component inside the input file, and
// nothing yet written at or past the component's place in the output. A job
// that fails (a read or write error, a stop request, an Index page that does
// not fit its layout) leaves the output as it stood before the jobs: the
// caller then rewrites the component block by block, which meets the
// failure where a run on one thread meets it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "fileio/file_access.h"
#include "fileio/run_threads.h"
#include "fileio/worker_pool.h"
#include "format/stop_request.h"
#include "index/index_rewriter.h"

namespace trimbook {

class BlockReader;
class BlockWriter;
class CopyAhead;
class RelocationPlan;
struct InputSource;
struct RelocationEntry;
struct RunOptions;
struct ComponentEntry;
struct PictureReference;
struct SurveyedPicture;
struct TextResult;

class ComponentJobs {
 public:
  // `threads`: the run's threads; the Data and Index jobs use at most three
  // of them, the Text slices and the graphic search at most four, each pool
  // started with the first component it takes. Data jobs are of `job_blocks`
  // blocks, Index jobs of at most 512. Threads that `start_thread` cannot
  // start are done without: the jobs then run on fewer, down to the caller.
  // With `kept`, the pools are the run's, started by the first text file
  // that wants them and kept for the others; else they are its own.
  ComponentJobs(unsigned threads, uint32_t job_blocks, const StopRequest* stop,
                ThreadStart start_thread = start_system_thread,
                RunThreads* kept = nullptr);
  ~ComponentJobs();
  ComponentJobs(const ComponentJobs&) = delete;
  ComponentJobs& operator=(const ComponentJobs&) = delete;

  // Copies the Data component of `count` blocks that the reader and the
  // writer stand at the first block of (positioned by the rebuild pass,
  // nothing pending in the writer). false when it did not: the output is
  // as it stood, and the component is to be copied block by block.
  [[nodiscard]] bool copy(BlockReader& reader, BlockWriter& writer,
                          uint32_t count);
  // The same for an Index component of `count` pages: true with *result as
  // the rewrite page by page gives it.
  [[nodiscard]] bool rewrite_index(BlockReader& reader, BlockWriter& writer,
                                   const RelocationPlan& plan, uint32_t count,
                                   uint8_t index_type, IndexResult* result);
  // The same for a Text component of `count` blocks, cut into slices of
  // options.text_job_blocks from options.text_jobs_from_blocks on: true
  // with *result as the scan in plan order gives it. Each slice after the
  // first is scanned as if a word at the top level of the text stood at
  // its start, on to options.text_window_blocks past its end; the slice
  // before it scans on into that window, and where both made their end
  // test at one place, the later one's output from there on is the scan in
  // plan order's. Where they meet nowhere in the window, the later slice is
  // scanned again from where the earlier one went past its end.
  [[nodiscard]] bool rewrite_text(BlockReader& reader, BlockWriter& writer,
                                  const RelocationPlan& plan,
                                  const RunOptions& options, uint32_t count,
                                  TextResult* result);

  // The colour graphic references of the Text component of `count` blocks
  // from `start`, searched in slices of options.text_job_blocks from
  // options.text_jobs_from_blocks on: true with them appended as the search
  // block by block gives them. A slice after the first is searched from its
  // start; where the search before it went past that start (a structure
  // across it), the slice is searched again from there until both found
  // one code. false, with nothing appended, where the component is to be
  // searched block by block (a read failure, a head past the last block).
  [[nodiscard]] bool collect_picture_references(
      BlockReader& reader, uint32_t start, uint32_t count,
      const RunOptions& options, std::vector<PictureReference>* references);

  // The pictures at `positions` of the graphics component, read by jobs
  // with positional reads as the survey reads them block by block
  // (PictureReads): true with one for each. false where the survey is left
  // to read them: few positions, input that is not plain, a component cut
  // short by the end of the file, a read error.
  [[nodiscard]] bool read_pictures(
      BlockReader& reader, const ComponentEntry& graphics,
      const std::vector<PictureReference>& positions,
      std::vector<std::optional<SurveyedPicture>>* pictures);

  // Data rows that `ahead` copied before the pass: a component taken by
  // jobs finds the output's size before it there, and a failed one, cut
  // back below them, lets them go.
  void hold_copies(CopyAhead* ahead) { ahead_ = ahead; }

 private:
  friend class CopyAhead;
  struct Job;
  struct SearchJobs;
  void start_pool();
  void start_text_pool();
  // At least `bytes` bytes for the slots of Text slices.
  uint8_t* slice_buffers(size_t bytes);
  struct PictureJobs;
  static void run_picture_job(void* context, size_t job, unsigned worker);
  // The pool started and a read and a rewrite chunk for each worker.
  void ready_workers();
  // The chunks let go (the pool is kept): ready_workers makes them again.
  void release_workers();
  struct TextJobs;
  static void run_job(void* context, size_t job, unsigned worker);
  // Whether jobs can take the component, with the output's size before it.
  bool prepare(BlockReader& reader, BlockWriter& writer, uint32_t count,
               uint32_t job_blocks, int64_t* size_before);
  bool run(BlockReader& reader, BlockWriter& writer, uint32_t count,
           uint32_t job_blocks, Job& job);
  // Runs the jobs of `job`, set up; false when any failed.
  bool run_jobs(Job& job, uint32_t job_blocks);
  // After jobs that wrote a component whole up to `end`, and after those
  // that failed and cut the output back.
  void note_written(int64_t end);
  void note_cut_back();

  unsigned threads_;
  ThreadStart start_thread_;
  uint32_t job_blocks_;
  const StopRequest* stop_;
  KeptPool own_pool_;
  KeptPool* pool_;
  // Text slices are scanned on a pool of their own: the scan wants more
  // threads than the copies, which wait for each other on the output's lock.
  unsigned text_threads_;
  KeptPool own_text_pool_;
  KeptPool* text_pool_;
  // The slots of the Text slices, kept from one component to the next: a
  // buffer the system hands over afresh costs a fault a page. Allocated on
  // the calling thread: by the workers, each would keep its own heap.
  std::unique_ptr<uint8_t[]> slice_buffers_;
  size_t slice_buffer_bytes_ = 0;
  // Two chunks for each worker: one read, one rewritten.
  std::unique_ptr<uint8_t[]> buffers_;
  CopyAhead* ahead_ = nullptr;
};

// Data rows copied by jobs on threads of their own before the rebuild
// reaches them, while the caller goes on with something else (the search
// of the text for graphics before a trim). Every block's place in the
// output is known from the plan, so the copies go there before anything
// else is written; the rebuild then finds them done. What the output holds
// stays what a run on one thread leaves:
// - a copy that fails (a read or write error, a file-size limit, a stop
//   request) lets every copy go: the output is cut back to empty, as it
//   was opened, and the rebuild copies those rows at their turn;
// - the rows are taken only where the room of the whole book could be set
//   aside first (reserve_room), so that their blocks never take the room,
//   free space or quota, of a row before them;
// - a rebuild that fails before a held row cuts the output back to what it
//   wrote itself (cut_back), which ends before every held row.
class CopyAhead {
 public:
  // As ComponentJobs' `threads` (here at most two), `job_blocks`, `stop`,
  // `start_thread` and `kept`, whose copy pool and copier it uses.
  CopyAhead(unsigned threads, uint32_t job_blocks, const StopRequest* stop,
            ThreadStart start_thread = start_system_thread,
            RunThreads* kept = nullptr);
  ~CopyAhead();
  CopyAhead(const CopyAhead&) = delete;
  CopyAhead& operator=(const CopyAhead&) = delete;

  // Starts copying those of `rows` (Data rows of `plan` copied as they
  // stand) that jobs can take whole and that lie past `first_free` (the
  // first block past the directory's own blocks) and past every row before
  // them, into `output`, opened empty, of a book of `output_bytes`. false
  // when none is taken.
  bool start(const InputSource& source, int output, const RelocationPlan& plan,
             const std::vector<RelocationEntry>& rows, uint32_t first_free,
             uint64_t output_bytes);
  // Waits for the copies; where one failed, lets all go as said above.
  void finish();

  // For the rebuild: whether `row` was copied (an Index row rewritten)
  // ahead, with *index as the rewrite page by page gives it; it is then
  // passed.
  bool take(const RelocationEntry& row, IndexResult* index = nullptr);
  // After a failed rebuild: the rows it did not reach are cut off.
  void cut_back(BlockWriter& writer);

 private:
  friend class ComponentJobs;
  static void copy_rows(void* self);
  bool holds_unreached() const { return reached_ < rows_.size(); }
  int64_t written_before(const BlockWriter& writer) const;

  ComponentJobs jobs_;
  ThreadStart start_thread_;
  const RelocationPlan* plan_ = nullptr;
  int input_ = kNoFile;
  int output_ = kNoFile;
  // The thread that hands the rows to the jobs, one task a text file.
  ThreadCrew own_copier_;
  ThreadCrew* copier_;
  bool copying_ = false;
  struct Row {
    uint32_t first_block;
    uint32_t new_first;
    uint32_t count;
    bool is_index;       // else a Data row
    uint8_t index_type;  // of an Index row
    IndexResult index;   // what an Index row's jobs found
  };
  std::vector<Row> rows_;  // in plan order
  size_t reached_ = 0;     // rows_ before it were passed by the rebuild
  // Where the rebuild's own writes outside its writer end.
  int64_t jobs_end_ = 0;
  bool failed_ = false;
};

}  // namespace trimbook
