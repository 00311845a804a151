// Jobs done on any thread, their steps taken in job order: every step sees
// its own job's slot and those it looks ahead to still holding their jobs
// (a slot handed to a later job too early shows), no step is taken twice or
// out of order, and a job or step that fails stops the run with no step
// after it. The jobs take uneven times, so that they finish out of order.
#include "fileio/ordered_jobs.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace trimbook {
namespace {

struct Ledger {
  size_t lookahead = 0;
  size_t count = 0;
  size_t fail_work_at = SIZE_MAX;
  size_t fail_step_at = SIZE_MAX;
  // What each slot holds: the number of the job done into it.
  std::vector<size_t> slots;
  // Written by the steps alone, one at a time.
  std::vector<size_t> steps;
  bool slot_reused = false;
};

bool do_job(void* context, size_t job, size_t slot) {
  Ledger& ledger = *static_cast<Ledger*>(context);
  // Later jobs of each group of three finish sooner.
  for (size_t i = 0; i < (job % 3) * 200; ++i) std::this_thread::yield();
  ledger.slots[slot] = job;
  return job != ledger.fail_work_at;
}

bool take_step(void* context, size_t job, size_t slot) {
  Ledger& ledger = *static_cast<Ledger*>(context);
  for (size_t ahead = 0; ahead <= ledger.lookahead; ++ahead) {
    if (job + ahead >= ledger.count) break;
    const size_t at = (slot + ahead) % ledger.slots.size();
    if (ledger.slots[at] != job + ahead) ledger.slot_reused = true;
  }
  ledger.steps.push_back(job);
  return job != ledger.fail_step_at;
}

std::vector<size_t> first_jobs(size_t n) {
  std::vector<size_t> jobs(n);
  for (size_t i = 0; i < n; ++i) jobs[i] = i;
  return jobs;
}

TEST(OrderedJobs, StepsInJobOrderWithTheirSlotsHeld) {
  struct Case {
    size_t count;
    size_t slots;
    size_t lookahead;
  };
  for (unsigned threads : {1u, 2u, 4u, 8u}) {
    WorkerPool pool;
    pool.start(threads);
    for (const Case c : {Case{40, 2, 1}, Case{40, 3, 1}, Case{41, 6, 1},
                         Case{40, 1, 0}, Case{37, 5, 0}, Case{1, 2, 1}}) {
      SCOPED_TRACE(std::to_string(threads) + " threads, " +
                   std::to_string(c.count) + " jobs, " +
                   std::to_string(c.slots) + " slots, lookahead " +
                   std::to_string(c.lookahead));
      Ledger ledger;
      ledger.lookahead = c.lookahead;
      ledger.count = c.count;
      ledger.slots.assign(c.slots, SIZE_MAX);
      OrderedJobs jobs{c.count, c.slots,   c.lookahead,
                       do_job,  take_step, &ledger};
      EXPECT_TRUE(run_ordered(pool, jobs));
      EXPECT_EQ(ledger.steps, first_jobs(c.count));
      EXPECT_FALSE(ledger.slot_reused);
    }
    // Too few slots for the step to see the job after its own: refused,
    // rather than waiting for ever.
    Ledger ledger;
    ledger.slots.assign(1, SIZE_MAX);
    OrderedJobs jobs{4, 1, 1, do_job, take_step, &ledger};
    EXPECT_FALSE(run_ordered(pool, jobs));
    EXPECT_TRUE(ledger.steps.empty());
  }
}

TEST(OrderedJobs, AFailureStopsTheSteps) {
  struct Case {
    const char* name;
    size_t fail_work_at;
    size_t fail_step_at;
    size_t most_steps;  // taken before the run stops
  };
  for (unsigned threads : {1u, 4u}) {
    WorkerPool pool;
    pool.start(threads);
    for (const Case c : {
             // A step that fails is the last taken.
             Case{"a step", SIZE_MAX, 11, 12},
             // A job that fails: no step from the one that looks at it on.
             Case{"a job", 11, SIZE_MAX, 10},
         }) {
      SCOPED_TRACE(std::string(c.name) + " fails, " + std::to_string(threads) +
                   " threads");
      Ledger ledger;
      ledger.lookahead = 1;
      ledger.count = 30;
      ledger.fail_work_at = c.fail_work_at;
      ledger.fail_step_at = c.fail_step_at;
      ledger.slots.assign(4, SIZE_MAX);
      OrderedJobs jobs{30, 4, 1, do_job, take_step, &ledger};
      EXPECT_FALSE(run_ordered(pool, jobs));
      EXPECT_LE(ledger.steps.size(), c.most_steps);
      if (c.fail_step_at != SIZE_MAX) {
        EXPECT_EQ(ledger.steps.size(), c.most_steps);
      }
      EXPECT_EQ(ledger.steps, first_jobs(ledger.steps.size()));
      EXPECT_FALSE(ledger.slot_reused);
    }
  }
}

}  // namespace
}  // namespace trimbook
