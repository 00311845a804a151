#include "driver/command_line.h"

#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "console/message_writer.h"
#include "console/option_scan.h"
#include "console/version.h"
#include "driver/run_log.h"
#include "messages.h"
#include "plan/choices.h"
#include "plan/kind_table.h"

namespace trimbook {

namespace {

constexpr char kProgramName[] = "trimbook";

}  // namespace

std::optional<CommandLine> scan_command_line(int argc, char** argv,
                                             bool line_removal) {
  CommandLine line;
  line.options.line_removal = line_removal;
  int next = 1;
  while (next < argc && argv[next][0] == '-') {
    const char* option = argv[next++];
    if (std::strcmp(option, "--help") == 0) {
      line.help = true;
      return line;
    }
    if (std::strcmp(option, "--version") == 0) {
      line.version = true;
      return line;
    }
    switch (option[1]) {
      case 'd':
      case 'D': {
        std::optional<RemovalSet> removal =
            RemovalSet::from_id_list(option + 2);
        if (!removal) return std::nullopt;
        line.options.removal = *removal;
        line.options.removal_listed = true;
        break;
      }
      case 'l':
        if (!scan_ebzip_level(option, &line.options.ebzip_level)) {
          return std::nullopt;
        }
        line.options.ebzip_output = true;
        break;
      case 'j': {
        // At least one thread, written as a plain decimal number.
        const char* digits = option + 2;
        unsigned long threads = 0;
        if (*digits == '\0') return std::nullopt;
        for (; *digits != '\0'; ++digits) {
          if (*digits < '0' || *digits > '9') return std::nullopt;
          threads = threads * 10 + static_cast<unsigned long>(*digits - '0');
          if (threads > 4096) return std::nullopt;
        }
        if (threads == 0) return std::nullopt;
        line.options.threads = static_cast<unsigned>(threads);
        break;
      }
      case 'e':
      case 'E':
        if (!scan_input_form(option, &line.input_kind)) return std::nullopt;
        break;
      case 'r':
        if (!line_removal) return std::nullopt;
        line.options.reference_line_removal = true;
        break;
      case 'S':
        if (!parse_subbook_list(option + 2, &line.options.subbooks)) {
          return std::nullopt;
        }
        break;
      case 'F':
        if (!parse_font_heights(option + 2, &line.options.font_heights)) {
          return std::nullopt;
        }
        break;
      case 'G':
        if (!parse_graphics_choice(option + 2, &line.options.graphics)) {
          return std::nullopt;
        }
        break;
      default:
        return std::nullopt;
    }
  }
  if (argc - next != 2) return std::nullopt;
  leave_out_font_heights(line.options.font_heights, &line.options.removal);
  // The graphics chosen by use and size stay, whatever the list says.
  if (line.options.graphics.chosen) {
    line.options.removal.retain(kColourGraphicId);
  }
  line.input_name = argv[next];
  line.output_name = argv[next + 1];
  return line;
}

void print_version(MessageWriter write) {
  write(MSG_TITLE);
  write(MSG_VERSION_LINE, kVersion, kVersionDate);
}

void print_usage(MessageWriter write) {
  print_version(write);
  write(MSG_CREDIT);
  write(MSG_USAGE_COMMAND, kProgramName);
  write(MSG_USAGE_FILES);
  write(MSG_USAGE_OPTIONS);
  write(MSG_USAGE_OPTION_D);
  write(MSG_USAGE_OPTION_S);
  write(MSG_USAGE_OPTION_F);
  write(MSG_USAGE_OPTION_G);
  write(MSG_USAGE_OPTION_L);
  write(MSG_USAGE_OPTION_J);
  write(MSG_USAGE_OPTION_E);
}

}  // namespace trimbook
