// One thread that runs block reads or writes for the thread that owns it,
// one call at a time and in the order they are posted: the owner posts a
// call, goes on with its own work, and takes the call's result when it
// needs it. The owner never has more than one call outstanding, so results
// come back in file order and a failure surfaces where it would have
// without the thread.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>

#include "fileio/thread_start.h"

namespace trimbook {

class IoThread {
 public:
  // A call and what it works on; it returns a count (blocks read or
  // written) that wait() hands back.
  using Call = size_t (*)(void* context);

  IoThread() = default;
  ~IoThread() { stop(); }
  IoThread(const IoThread&) = delete;
  IoThread& operator=(const IoThread&) = delete;

  bool running() const { return thread_.joinable(); }
  // Starts the thread if it is not running; false when no thread can be
  // had, and the owner then does its reads or writes itself.
  bool start(ThreadStart start_thread = start_system_thread);
  // Waits for an outstanding call, then ends and joins the thread.
  void stop();

  // Hands a call to the thread; nothing may be outstanding.
  void post(Call call, void* context);
  bool outstanding() const { return outstanding_; }
  // Waits for the outstanding call and gives its result.
  size_t wait();

 private:
  static void run_serve(void* thread);
  void serve();

  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  Call call_ = nullptr;  // posted and not yet taken by the thread
  void* context_ = nullptr;
  bool finished_ = false;  // the last call taken has returned
  bool stopping_ = false;
  size_t result_ = 0;
  bool outstanding_ = false;  // owner's side only
};

}  // namespace trimbook
