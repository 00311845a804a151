// The entry of one trimbook executable. LINE_REMOVAL is fixed per executable
// here, and only here; the core takes it as a value.
#include <csignal>
#include <cstdlib>

#include "build_config.h"
#include "driver/run.h"

int main(int argc, char** argv) {
  // Past a file-size limit a write must fail and end the run through its
  // message and log line, not kill the process.
  std::signal(SIGXFSZ, SIG_IGN);
  std::exit(trimbook::trimbook_main(argc, argv, trimbook::kLineRemoval));
}
