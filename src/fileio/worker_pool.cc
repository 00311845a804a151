#include "fileio/worker_pool.h"

namespace trimbook {

void WorkerPool::start(unsigned threads, ThreadStart start_thread) {
  stop();
  stopping_ = false;
  if (threads > kMaxPoolThreads) threads = kMaxPoolThreads;
  if (threads < 2) return;
  starts_.reserve(threads - 1);
  threads_.reserve(threads - 1);
  for (unsigned worker = 1; worker < threads; ++worker) {
    starts_.push_back(WorkerStart{this, worker});
    std::thread thread;
    if (!start_thread(thread, run_worker, &starts_.back())) {
      starts_.pop_back();
      break;
    }
    threads_.push_back(std::move(thread));
  }
}

void WorkerPool::run_worker(void* start) {
  const WorkerStart* given = static_cast<const WorkerStart*>(start);
  given->pool->work(given->worker);
}

void WorkerPool::stop() {
  if (threads_.empty()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  job_ready_.notify_all();
  for (std::thread& thread : threads_) thread.join();
  threads_.clear();
  starts_.clear();
}

void WorkerPool::take_pieces(std::unique_lock<std::mutex>& lock,
                             unsigned worker) {
  while (next_ < count_) {
    const size_t piece = next_++;
    // Counted before the lock is dropped, so run() cannot see 0 while this piece is under way.
    ++running_;
    Piece call = piece_;
    void* context = context_;
    lock.unlock();
    call(context, piece, worker);
    lock.lock();
    --running_;
  }
}

void WorkerPool::run(size_t count, Piece piece, void* context) {
  if (threads_.empty() || count < 2) {
    for (size_t i = 0; i < count; ++i) piece(context, i, 0);
    return;
  }
  std::unique_lock<std::mutex> lock(mutex_);
  piece_ = piece;
  context_ = context;
  count_ = count;
  next_ = 0;
  ++job_;
  job_ready_.notify_all();
  take_pieces(lock, 0);
  // By now next_ has reached count_, so 0 running means that every piece has returned.
  job_done_.wait(lock, [this] { return running_ == 0; });
  count_ = 0;
}

void WorkerPool::work(unsigned worker) {
  std::unique_lock<std::mutex> lock(mutex_);
  unsigned long seen = 0;
  for (;;) {
    job_ready_.wait(
        lock, [&] { return stopping_ || (job_ != seen && next_ < count_); });
    if (stopping_) return;
    seen = job_;
    take_pieces(lock, worker);
    if (running_ == 0) job_done_.notify_all();
  }
}

}  // namespace trimbook
