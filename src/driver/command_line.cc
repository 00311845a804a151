#include "driver/command_line.h"

#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "console/message_writer.h"
#include "console/version.h"
#include "driver/run_log.h"
#include "messages.h"
#include "plan/kind_table.h"

namespace trimbook {

namespace {

constexpr char kProgramName[] = "trimbook";

// "-S" names: directory names of one to eight letters, digits, "_" or "-",
// separated by commas.
bool scan_subbooks(const char* text, std::vector<std::string>* names) {
  names->clear();
  std::string name;
  for (const char* p = text;; ++p) {
    if (*p == ',' || *p == '\0') {
      if (name.empty() || name.size() > 8) return false;
      names->push_back(name);
      name.clear();
      if (*p == '\0') return true;
      continue;
    }
    const char c = *p;
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                       (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!plain) return false;
    name.push_back(c);
  }
}

// "-F" heights: 16, 24, 30 or 48, separated by commas.
bool scan_font_heights(const char* text, FontHeights* heights) {
  *heights = 0;
  std::string height;
  for (const char* p = text;; ++p) {
    if (*p == ',' || *p == '\0') {
      bool known = false;
      for (size_t i = 0; i < std::size(kFontHeights); ++i) {
        if (height == std::to_string(kFontHeights[i])) {
          *heights = static_cast<FontHeights>(*heights | (1u << i));
          known = true;
        }
      }
      if (!known) return false;
      height.clear();
      if (*p == '\0') return true;
      continue;
    }
    height.push_back(*p);
  }
}

}  // namespace

void leave_out_font_heights(RunOptions* options) {
  for (size_t i = 0; i < std::size(kFontHeights); ++i) {
    if ((options->font_heights & (1u << i)) != 0) continue;
    options->removal.remove(wide_font_id(i));
    options->removal.remove(narrow_font_id(i));
  }
}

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
        break;
      }
      case 'r':
        if (!line_removal) return std::nullopt;
        line.options.reference_line_removal = true;
        break;
      case 'S':
        if (!scan_subbooks(option + 2, &line.options.subbooks)) {
          return std::nullopt;
        }
        break;
      case 'F':
        if (!scan_font_heights(option + 2, &line.options.font_heights)) {
          return std::nullopt;
        }
        break;
      default:
        return std::nullopt;
    }
  }
  if (argc - next != 2) return std::nullopt;
  leave_out_font_heights(&line.options);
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
}

}  // namespace trimbook
