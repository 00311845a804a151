// The threads of a run that outlive its text files: a book of several
// subbooks reads ahead, writes behind, decodes and compresses each text
// file with the threads the first one started, and gives its components'
// jobs, the search before the trim and the copies beside it the pools the
// first one started. Each is lent to one file at a time and holds nothing of
// it once that file is closed.
#pragma once

#include "fileio/io_thread.h"
#include "fileio/thread_crew.h"
#include "fileio/worker_pool.h"

namespace trimbook {

// A pool started once, with the first job that wants it, and kept for the
// others: a pool that got fewer threads than asked carries on with those.
struct KeptPool {
  WorkerPool pool;
  unsigned asked = 0;  // the threads it was started with; 0 before

  WorkerPool& ready(unsigned threads, ThreadStart start_thread) {
    if (asked != threads) {
      pool.start(threads, start_thread);
      asked = threads;
    }
    return pool;
  }
};

struct RunThreads {
  IoThread read_ahead;
  IoThread write_behind;
  WorkerPool decoders;     // of a compressed input's windows
  ThreadCrew compressors;  // of the slices of an ebzip output
  // The jobs of Data and Index components and of picture reads, and those
  // of Text slices and of the search for graphics.
  KeptPool component_jobs;
  KeptPool text_jobs;
  // The rows copied beside the search, on a pool of their own (they run at
  // the same time as the search's), handed to it by the one copier thread.
  KeptPool copy_jobs;
  ThreadCrew copier;
};

}  // namespace trimbook
