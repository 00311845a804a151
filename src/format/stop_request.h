// A request from outside a run to end it early: the driver's signal handlers
// set it (on Windows the console's control handler, which runs on a thread of
// its own), and the loops that can run long look at it between blocks: the
// block reader before every load, the copy of a book's other files before
// every chunk. A load or a copy that finds it set fails as a failed read does,
// so the run ends through the path that every failure takes; the driver then
// tells the two apart by asking the request again.
#pragma once

#include <atomic>

namespace trimbook {

// Lock-free, so that storing into it is safe in a signal handler and a load
// on another thread sees it without a lock.
using StopRequest = std::atomic<bool>;
static_assert(StopRequest::is_always_lock_free);

// false for no request at all (nullptr).
inline bool stop_requested(const StopRequest* request) {
  return request != nullptr && request->load(std::memory_order_relaxed);
}

}  // namespace trimbook
