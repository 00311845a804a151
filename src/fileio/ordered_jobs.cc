#include "fileio/ordered_jobs.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace trimbook {

namespace {

// What the threads of one run share, under `mutex`.
struct OrderedRun {
  const OrderedJobs* jobs = nullptr;
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<bool> done;  // a slot's job is done
  size_t next_job = 0;     // the next job to be taken
  size_t next_step = 0;    // the job whose step comes next
  bool stepping = false;   // a thread is taking a step
  bool stopped = false;

  bool step_ready() const {
    if (stepping || next_step >= jobs->count) return false;
    const size_t last = std::min(next_step + jobs->lookahead, jobs->count - 1);
    for (size_t job = next_step; job <= last; ++job) {
      if (job >= next_job || !done[job % jobs->slots]) return false;
    }
    return true;
  }
  bool job_ready() const {
    return next_job < jobs->count && next_job < next_step + jobs->slots;
  }

  // A thread that waits has neither a step nor a job to take. A thread
  // that has done a job looks for the step it may make ready itself, and
  // one that has taken a step takes the next step or the job its slot
  // freed: another is woken only where both are to be had.
  void take_part() {
    std::unique_lock<std::mutex> lock(mutex);
    while (!stopped && next_step < jobs->count) {
      // A step first: it frees a slot for the next job.
      if (step_ready()) {
        const size_t job = next_step;
        stepping = true;
        lock.unlock();
        const bool went_on = jobs->step(jobs->context, job, job % jobs->slots);
        lock.lock();
        stepping = false;
        done[job % jobs->slots] = false;
        ++next_step;
        if (!went_on) stopped = true;
        if (step_ready() && job_ready()) changed.notify_one();
      } else if (job_ready()) {
        const size_t job = next_job++;
        lock.unlock();
        const bool went_on = jobs->work(jobs->context, job, job % jobs->slots);
        lock.lock();
        done[job % jobs->slots] = true;
        if (!went_on) stopped = true;
      } else {
        changed.wait(lock);
      }
    }
    // The run is over: every thread that waits leaves.
    changed.notify_all();
  }
};

void take_part(void* context, size_t /*piece*/, unsigned /*worker*/) {
  static_cast<OrderedRun*>(context)->take_part();
}

}  // namespace

bool run_ordered(WorkerPool& pool, const OrderedJobs& jobs) {
  if (jobs.count == 0) return true;
  // With no more slots than the step looks at, no step could ever be
  // taken.
  if (jobs.slots <= jobs.lookahead) return false;
  OrderedRun run;
  run.jobs = &jobs;
  run.done.assign(jobs.slots, false);
  // One piece a thread, each taking jobs and steps until the run ends: a
  // piece that starts late finds less to do, never waits on one not begun.
  pool.run(pool.workers(), take_part, &run);
  return !run.stopped && run.next_step == jobs.count;
}

}  // namespace trimbook
