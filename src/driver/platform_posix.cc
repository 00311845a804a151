#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "driver/platform.h"

namespace trimbook {

void prepare_process() {
  // Past a file-size limit a write must fail and end the run through its
  // message and log line, not kill the process.
  std::signal(SIGXFSZ, SIG_IGN);
}

bool stderr_is_terminal() { return ::isatty(STDERR_FILENO) != 0; }

void print_to_stderr(const char* format, va_list values) {
  std::vfprintf(stderr, format, values);
  std::fflush(stderr);
}

namespace {

// No TZ and no /etc/localtime: the machine has no zone of its own, and the
// books this tool serves are Japanese, so local time is Japan time.
bool no_time_zone_configured() {
  return std::getenv("TZ") == nullptr && ::access("/etc/localtime", F_OK) != 0;
}

}  // namespace

struct tm local_time(time_t now) {
  struct tm parts = {};
  if (no_time_zone_configured()) {
    time_t japan = now + 9 * 60 * 60;
    gmtime_r(&japan, &parts);
  } else {
    localtime_r(&now, &parts);
  }
  return parts;
}

}  // namespace trimbook
