// Starting a thread, which the system may refuse (a limit on processes or
// memory). Whatever starts threads takes the way to start them as a value
// and goes on with the threads it got, down to none of its own: a run's
// output never depends on how many there are. Tests pass a way that
// refuses.
#pragma once

#include <thread>

namespace trimbook {

// Starts `thread`, which is not running, on body(context); false, leaving
// it as it was, when no thread can be had.
using ThreadStart = bool (*)(std::thread& thread, void (*body)(void*),
                             void* context);

// The system's threads.
bool start_system_thread(std::thread& thread, void (*body)(void*),
                         void* context);

}  // namespace trimbook
