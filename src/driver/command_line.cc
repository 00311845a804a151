#include "driver/command_line.h"

#include "build_config.h"
#include "driver/run_log.h"
#include "messages.h"
#include "plan/kind_table.h"

namespace trimbook {

int16_t reference_line_removal = 0;

namespace {

constexpr char kProgramName[] = "trimbook";
constexpr char kVersion[] = "1.0";
constexpr char kVersionDate[] = "1999/01/12";

}  // namespace

bool scan_command_line(int argc, char** argv, RunSettings* settings) {
  int next = 1;
  while (next < argc && argv[next][0] == '-') {
    const char* option = argv[next++];
    switch (option[1]) {
      case 'd':
      case 'D':
        if (parse_id_list(option + 2) != 0) return false;
        break;
      case 'r':
        if constexpr (kLineRemoval) {
          reference_line_removal = 1;
          break;
        }
        return false;
      default:
        return false;
    }
  }
  if (argc - next != 2) return false;
  settings->input_name = argv[next];
  settings->output_name = argv[next + 1];
  settings->directory_block = 1;
  return true;
}

void print_usage() {
  show(MSG_TITLE);
  show(MSG_VERSION_LINE, kVersion, kVersionDate);
  show(MSG_CREDIT);
  show(MSG_USAGE_COMMAND, kProgramName);
  show(MSG_USAGE_FILES);
  show(MSG_USAGE_OPTIONS);
  show(MSG_USAGE_OPTION_D);
}

}  // namespace trimbook
