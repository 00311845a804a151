// Jobs that any thread of a pool may do in any order, each followed by a
// step that has to be taken in job order (joining a job's result to what
// the jobs before it gave, say). Job n is held in slot n % slots until its
// step is taken; a slot is given to the next job only after that, so at
// most `slots` jobs are held at a time. Whichever thread is free takes the
// next step as soon as it can be taken, and the next job otherwise: no
// thread waits for a whole round of jobs.
#pragma once

#include <cstddef>

#include "fileio/worker_pool.h"

namespace trimbook {

struct OrderedJobs {
  // Does job `job` into slot `slot`; false stops the run.
  using Work = bool (*)(void* context, size_t job, size_t slot);
  // Takes the step of job `job`, held in `slot`, after every job before it
  // took its own and once jobs `job` to `job + lookahead` (those there are)
  // are done. false stops the run: no step is taken after it.
  using Step = bool (*)(void* context, size_t job, size_t slot);

  size_t count = 0;
  // More than lookahead, for the step to have every job it looks at.
  size_t slots = 2;
  size_t lookahead = 0;
  Work work = nullptr;
  Step step = nullptr;
  void* context = nullptr;
};

// Runs the jobs on `pool`'s threads, the caller's among them, and returns
// when none is running: true when every step was taken and returned true.
// Jobs past a failure may still have been done. false at once, with nothing
// done, where there are no more slots than the lookahead.
bool run_ordered(WorkerPool& pool, const OrderedJobs& jobs);

}  // namespace trimbook
