#include "fileio/io_thread.h"

namespace trimbook {

bool IoThread::start(ThreadStart start_thread) {
  if (thread_.joinable()) return true;
  stopping_ = false;
  return start_thread(thread_, run_serve, this);
}

void IoThread::run_serve(void* thread) {
  static_cast<IoThread*>(thread)->serve();
}

void IoThread::stop() {
  if (!thread_.joinable()) return;
  if (outstanding_) wait();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void IoThread::post(Call call, void* context) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    call_ = call;
    context_ = context;
    // Cleared under the same lock that posts the call, or wait() could return the previous call's
    // result.
    finished_ = false;
  }
  outstanding_ = true;
  changed_.notify_all();
}

size_t IoThread::wait() {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return finished_; });
  outstanding_ = false;
  return result_;
}

void IoThread::serve() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return call_ != nullptr || stopping_; });
    // A posted call goes before stopping_, so the loop ends only with nothing left to run.
    if (call_ == nullptr) return;
    Call call = call_;
    void* context = context_;
    call_ = nullptr;
    lock.unlock();
    const size_t result = call(context);
    lock.lock();
    result_ = result;
    finished_ = true;
    changed_.notify_all();
  }
}

}  // namespace trimbook
