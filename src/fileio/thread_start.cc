// Built with exceptions, unlike the code around it: std::thread says that
// no thread can be had by throwing, and that is caught here, where it is
// thrown, so nothing else sees it.
#include "fileio/thread_start.h"

#include <system_error>

namespace trimbook {

bool start_system_thread(std::thread& thread, void (*body)(void*),
                         void* context) {
  try {
    thread = std::thread(body, context);
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

}  // namespace trimbook
