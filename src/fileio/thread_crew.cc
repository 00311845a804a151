#include "fileio/thread_crew.h"

namespace trimbook {

void ThreadCrew::grow(unsigned threads, ThreadStart start_thread) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = false;
  }
  while (threads_.size() < threads) {
    members_.push_back(std::make_unique<Member>(Member{this, size(), task_}));
    std::thread thread;
    if (!start_thread(thread, run_member, members_.back().get())) {
      members_.pop_back();
      return;
    }
    threads_.push_back(std::move(thread));
  }
}

void ThreadCrew::run_member(void* member) {
  const Member* given = static_cast<const Member*>(member);
  given->crew->serve(given->index, given->seen);
}

void ThreadCrew::launch(unsigned count, Body body, void* context) {
  if (count > size()) count = size();
  if (count == 0) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    body_ = body;
    context_ = context;
    launched_ = count;
    running_ = count;
    ++task_;
  }
  changed_.notify_all();
}

void ThreadCrew::join() {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return running_ == 0; });
}

void ThreadCrew::stop() {
  if (threads_.empty()) return;
  join();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  for (std::thread& thread : threads_) thread.join();
  threads_.clear();
  members_.clear();
}

void ThreadCrew::serve(unsigned index, unsigned long seen) {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] {
      return stopping_ || (task_ != seen && index < launched_);
    });
    if (stopping_) return;
    seen = task_;
    Body body = body_;
    void* context = context_;
    lock.unlock();
    body(context);
    lock.lock();
    if (--running_ == 0) changed_.notify_all();
  }
}

}  // namespace trimbook
