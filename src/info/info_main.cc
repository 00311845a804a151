/*
 * Prepares the process first, then exits with the value info_main returns.
 */
#include <cstdlib>

#include "console/platform.h"
#include "info/info.h"

int main(int argc, char** argv) {
  trimbook::prepare_process();
  std::exit(trimbook::info_main(argc, argv));
}
