// Threads the system refuses: a pool goes on with the threads it got, down
// to none of its own, and runs every piece of every job once; an I/O thread
// that cannot start says so, and its owner works without it.
#include "fileio/thread_start.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "fileio/io_thread.h"
#include "fileio/thread_crew.h"
#include "fileio/worker_pool.h"
#include "test_support.h"

namespace trimbook {
namespace {

using testing_support::start_thread_while_allowed;
using testing_support::threads_allowed;

struct Record {
  std::vector<std::atomic<int>> runs;
  std::vector<unsigned> worker_of;
  explicit Record(size_t pieces) : runs(pieces), worker_of(pieces) {}
};

void record_piece(void* context, size_t piece, unsigned worker) {
  Record* record = static_cast<Record*>(context);
  record->runs[piece].fetch_add(1);
  record->worker_of[piece] = worker;
}

TEST(ThreadStart, PoolRunsEveryPieceWithTheThreadsItGot) {
  struct Case {
    unsigned threads;  // asked for, the caller's among them
    int allowed;       // threads the system gives
    unsigned workers;  // that the pool then has
  };
  for (const Case c : {Case{4, 0, 1}, Case{4, 1, 2}, Case{4, 2, 3},
                       Case{4, 3, 4}, Case{200, 1000, kMaxPoolThreads}}) {
    SCOPED_TRACE(testing::Message()
                 << c.threads << " asked, " << c.allowed << " allowed");
    threads_allowed = c.allowed;
    WorkerPool pool;
    pool.start(c.threads, start_thread_while_allowed);
    EXPECT_EQ(pool.workers(), c.workers);
    for (int job = 0; job < 3; ++job) {
      Record record(97);
      pool.run(record.runs.size(), record_piece, &record);
      for (size_t piece = 0; piece < record.runs.size(); ++piece) {
        ASSERT_EQ(record.runs[piece].load(), 1) << "piece " << piece;
        ASSERT_LT(record.worker_of[piece], pool.workers());
      }
    }
    // Started again with threads to spare, it has them all.
    threads_allowed = 1000;
    pool.start(c.threads, start_thread_while_allowed);
    EXPECT_EQ(pool.workers(), std::min(c.threads, kMaxPoolThreads));
  }
}

size_t count_call(void* context) { return ++*static_cast<size_t*>(context); }

TEST(ThreadStart, IoThreadThatCannotStartSaysSo) {
  threads_allowed = 0;
  IoThread refused;
  EXPECT_FALSE(refused.start(start_thread_while_allowed));
  EXPECT_FALSE(refused.running());
  refused.stop();  // nothing to stop

  threads_allowed = 1;
  IoThread started;
  ASSERT_TRUE(started.start(start_thread_while_allowed));
  EXPECT_TRUE(started.running());
  size_t calls = 0;
  started.post(count_call, &calls);
  EXPECT_EQ(started.wait(), 1u);
  started.stop();
}

struct CrewTask {
  std::atomic<int> runs{0};
};

void count_run(void* context) {
  static_cast<CrewTask*>(context)->runs.fetch_add(1);
}

// A crew lent to one task after another runs each task's body once on each
// thread launched, never again for a task joined, and grows between tasks
// as far as the system lets it.
TEST(ThreadStart, CrewRunsEachTaskOnceOnTheThreadsItGot) {
  threads_allowed = 2;
  ThreadCrew crew;
  crew.grow(4, start_thread_while_allowed);
  EXPECT_EQ(crew.size(), 2u);
  struct Step {
    unsigned grow_to;
    int allowed;
    unsigned launched;
    int runs;
  };
  for (const Step step : {Step{0, 0, 3, 2}, Step{0, 0, 1, 1}, Step{4, 1, 4, 3},
                          Step{4, 5, 4, 4}, Step{0, 0, 0, 0}}) {
    SCOPED_TRACE(testing::Message() << "launched " << step.launched);
    threads_allowed = step.allowed;
    crew.grow(step.grow_to, start_thread_while_allowed);
    CrewTask task;
    crew.launch(step.launched, count_run, &task);
    crew.join();
    EXPECT_EQ(task.runs.load(), step.runs);
  }
  crew.stop();
  EXPECT_EQ(crew.size(), 0u);
}

}  // namespace
}  // namespace trimbook
