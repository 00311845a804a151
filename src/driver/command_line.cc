#include "driver/command_line.h"

#include "driver/run_log.h"
#include "messages.h"
#include "plan/kind_table.h"

namespace trimbook {

namespace {

constexpr char kProgramName[] = "trimbook";
constexpr char kVersion[] = "1.0";
constexpr char kVersionDate[] = "1999/01/12";

}  // namespace

std::optional<CommandLine> scan_command_line(int argc, char** argv,
                                             bool line_removal) {
  CommandLine line;
  line.options.line_removal = line_removal;
  int next = 1;
  while (next < argc && argv[next][0] == '-') {
    const char* option = argv[next++];
    switch (option[1]) {
      case 'd':
      case 'D': {
        std::optional<RemovalSet> removal =
            RemovalSet::from_id_list(option + 2);
        if (!removal) return std::nullopt;
        line.options.removal = *removal;
        break;
      }
      case 'e':
      case 'E':
        if (option[2] == '\0') {
          line.input_kind = InputKind::kEpwing;
        } else if (option[2] == '6' && option[3] == '\0') {
          line.input_kind = InputKind::kEpwing6;
        } else {
          return std::nullopt;
        }
        break;
      case 'r':
        if (!line_removal) return std::nullopt;
        line.options.reference_line_removal = true;
        break;
      default:
        return std::nullopt;
    }
  }
  if (argc - next != 2) return std::nullopt;
  line.input_name = argv[next];
  line.output_name = argv[next + 1];
  return line;
}

void print_usage() {
  show(MSG_TITLE);
  show(MSG_VERSION_LINE, kVersion, kVersionDate);
  show(MSG_CREDIT);
  show(MSG_USAGE_COMMAND, kProgramName);
  show(MSG_USAGE_FILES);
  show(MSG_USAGE_OPTIONS);
  show(MSG_USAGE_OPTION_D);
  show(MSG_USAGE_OPTION_E);
}

}  // namespace trimbook
