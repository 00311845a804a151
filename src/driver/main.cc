// The entry of one trimbook executable. LINE_REMOVAL is fixed per executable
// here, and only here; the core takes it as a value.
#include <cstdlib>

#include "build_config.h"
#include "console/platform.h"
#include "driver/run.h"

int main(int argc, char** argv) {
  trimbook::prepare_process();
  std::exit(trimbook::trimbook_main(argc, argv, trimbook::kLineRemoval));
}
