// Threads kept for a whole run and lent to one task at a time: each task
// runs its own loop on as many of them as it wants and, once it has told
// the loops to end, waits until all have returned. The threads then wait
// for the next task, so a run of several text files starts them once.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "fileio/thread_start.h"

namespace trimbook {

class ThreadCrew {
 public:
  // What each thread of a task runs once.
  using Body = void (*)(void* context);

  ThreadCrew() = default;
  ~ThreadCrew() { stop(); }
  ThreadCrew(const ThreadCrew&) = delete;
  ThreadCrew& operator=(const ThreadCrew&) = delete;

  // Starts threads until it has `threads`, keeping those it has; where one
  // cannot be started it goes on with fewer. Between tasks only.
  void grow(unsigned threads, ThreadStart start_thread = start_system_thread);
  unsigned size() const { return static_cast<unsigned>(threads_.size()); }
  // The first `count` threads (at most size()) each run body(context) once.
  // One task at a time: the one before has been joined.
  void launch(unsigned count, Body body, void* context);
  // Waits until every body of the task has returned.
  void join();
  // Ends and joins the threads; between tasks only.
  void stop();

 private:
  // What a started thread is given: its crew, its place in it, and the
  // last task launched before it, which it never runs.
  struct Member {
    ThreadCrew* crew;
    unsigned index;
    unsigned long seen;
  };
  static void run_member(void* member);
  void serve(unsigned index, unsigned long seen);

  std::vector<std::thread> threads_;
  std::vector<std::unique_ptr<Member>> members_;  // never moved while running
  std::mutex mutex_;
  std::condition_variable changed_;
  Body body_ = nullptr;
  void* context_ = nullptr;
  unsigned launched_ = 0;  // threads of the current task
  unsigned running_ = 0;   // of them, those whose body has not returned
  unsigned long task_ = 0;
  bool stopping_ = false;
};

}  // namespace trimbook
