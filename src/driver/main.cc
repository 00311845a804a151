#include <cstdlib>

#include "driver/platform.h"
#include "driver/run.h"

int main(int argc, char** argv) {
  trimbook::prepare_process();
  std::exit(trimbook::trimbook_main(argc, argv));
}
