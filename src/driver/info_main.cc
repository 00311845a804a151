#include <cstdlib>

#include "driver/info.h"

int main(int argc, char** argv) { std::exit(trimbook::info_main(argc, argv)); }
