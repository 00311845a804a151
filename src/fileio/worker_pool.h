// Threads that take independent pieces of one job (the slices of a window
// of a compressed book, say) while the thread that hands the job over works
// on pieces too, and waits until every piece is done. Which thread runs a
// piece changes from run to run; callers keep anything a piece writes to
// its own place, so that the result does not depend on it.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>
#include <vector>

#include "fileio/thread_start.h"

namespace trimbook {

// The most threads a pool of decoding or compressing workers runs: more
// only take memory.
inline constexpr unsigned kMaxPoolThreads = 128;

class WorkerPool {
 public:
  // Runs piece number `piece` of a job; `worker` (0 to workers() - 1) tells
  // which thread runs it, for per-thread state: 0 is the caller's thread.
  using Piece = void (*)(void* context, size_t piece, unsigned worker);

  WorkerPool() = default;
  ~WorkerPool() { stop(); }
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Starts threads - 1 threads beside the caller's (none for 1), at most
  // kMaxPoolThreads in all; a running pool is stopped first. Where a thread
  // cannot be started the pool keeps those it has, down to none: workers()
  // tells how many run pieces.
  void start(unsigned threads, ThreadStart start_thread = start_system_thread);
  void stop();
  // The threads that run pieces, the caller's included.
  unsigned workers() const {
    return static_cast<unsigned>(threads_.size()) + 1;
  }

  // Runs pieces 0 to count - 1 and returns when all have returned. One job
  // at a time, from one thread.
  void run(size_t count, Piece piece, void* context);

 private:
  // What a started thread is given: its pool and its worker number.
  struct WorkerStart {
    WorkerPool* pool;
    unsigned worker;
  };
  static void run_worker(void* start);
  void work(unsigned worker);
  // Takes and runs pieces of the current job until none is left.
  void take_pieces(std::unique_lock<std::mutex>& lock, unsigned worker);

  std::vector<std::thread> threads_;
  std::vector<WorkerStart> starts_;  // one each, never moved while running
  std::mutex mutex_;
  std::condition_variable job_ready_;
  std::condition_variable job_done_;
  Piece piece_ = nullptr;
  void* context_ = nullptr;
  size_t count_ = 0;
  size_t next_ = 0;     // the next piece to be taken
  size_t running_ = 0;  // pieces taken and not yet returned
  unsigned long job_ = 0;
  bool stopping_ = false;
};

}  // namespace trimbook
