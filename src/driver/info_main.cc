/*
 * Prepares the process, then exits with the status info_main returns.
 */
#include <cstdlib>

#include "driver/info.h"
#include "driver/platform.h"

int main(int argc, char** argv) {
  trimbook::prepare_process();
  std::exit(trimbook::info_main(argc, argv));
}
