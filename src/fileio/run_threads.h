// The threads of a run that outlive its text files: a book of several
// subbooks reads ahead, writes behind, decodes and compresses each text
// file with the threads the first one started. Each is lent to one file at
// a time and holds nothing of it once that file is closed.
#pragma once

#include "fileio/io_thread.h"
#include "fileio/thread_crew.h"
#include "fileio/worker_pool.h"

namespace trimbook {

struct RunThreads {
  IoThread read_ahead;
  IoThread write_behind;
  WorkerPool decoders;     // of a compressed input's windows
  ThreadCrew compressors;  // of the slices of an ebzip output
};

}  // namespace trimbook
