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

const char* program_name(bool line_removal) {
  // The names the two builds are installed under.
  return line_removal ? "trimbook" : "trimbook-marked";
}

namespace {

// At least one thread, written as a plain decimal number up to 4096.
bool scan_threads(const char* digits, unsigned* threads) {
  unsigned long value = 0;
  if (*digits == '\0') return false;
  for (; *digits != '\0'; ++digits) {
    if (*digits < '0' || *digits > '9') return false;
    value = value * 10 + static_cast<unsigned long>(*digits - '0');
    if (value > 4096) return false;
  }
  if (value == 0) return false;
  *threads = static_cast<unsigned>(value);
  return true;
}

// The refusal of one option; kNone when it was taken into `line`.
RefusedArgument scan_option(const char* option, CommandLine* line) {
  RunOptions& options = line->options;
  Refusal why = Refusal::kNone;
  switch (option[1]) {
    case 'd':
    case 'D': {
      std::optional<RemovalSet> removal = RemovalSet::from_id_list(option + 2);
      if (!removal) return {Refusal::kIdItem, bad_id_item(option + 2)};
      options.removal = *removal;
      options.removal_listed = true;
      break;
    }
    case 'l':
      if (!scan_ebzip_level(option, &options.ebzip_level)) {
        why = Refusal::kEbzipLevel;
      }
      options.ebzip_output = true;
      break;
    case 'j':
      if (!scan_threads(option + 2, &options.threads)) why = Refusal::kThreads;
      break;
    case 'e':
    case 'E':
      if (!scan_input_form(option, &line->input_kind)) {
        why = Refusal::kInputForm;
      }
      line->input_form_option = option;
      break;
    case 'r':
      if (!options.line_removal) why = Refusal::kNoLineRemoval;
      options.reference_line_removal = true;
      break;
    case 'S':
      if (!parse_subbook_list(option + 2, &options.subbooks)) {
        why = Refusal::kSubbookList;
      }
      break;
    case 'F':
      if (!parse_font_heights(option + 2, &options.font_heights)) {
        why = Refusal::kFontHeightList;
      }
      break;
    case 'G':
      if (!parse_graphics_choice(option + 2, &options.graphics)) {
        why = Refusal::kGraphicsChoice;
      }
      break;
    default:
      why = Refusal::kUnknownOption;
      break;
  }
  if (why == Refusal::kNone) return {};
  return {why, option};
}

}  // namespace

std::optional<CommandLine> scan_command_line(int argc, char** argv,
                                             bool line_removal,
                                             RefusedArgument* refused) {
  CommandLine line;
  line.options.line_removal = line_removal;
  RefusedArgument ignored;
  if (refused == nullptr) refused = &ignored;
  *refused = {};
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
    *refused = scan_option(option, &line);
    if (refused->why != Refusal::kNone) return std::nullopt;
  }
  if (argc - next < 2) {
    *refused = {Refusal::kMissingOperand, ""};
    return std::nullopt;
  }
  if (argc - next > 2) {
    *refused = {Refusal::kExtraOperand, argv[next + 2]};
    return std::nullopt;
  }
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

void print_usage(bool line_removal, MessageWriter write) {
  const char* name = program_name(line_removal);
  // "-r" is an option of the build with reference line removal only.
  const char* option_r = line_removal ? " [-r]" : "";
  print_version(write);
  write(MSG_CREDIT);
  write(MSG_USAGE_COMMAND, name, option_r);
  write(MSG_USAGE_BOOK_COMMAND, name, option_r);
  write(MSG_USAGE_HELP_COMMAND, name);
  write(MSG_USAGE_OPTIONS);
  write(MSG_USAGE_OPTION_D);
  write(MSG_USAGE_OPTION_S);
  write(MSG_USAGE_OPTION_F);
  write(MSG_USAGE_OPTION_G);
  write(MSG_USAGE_OPTION_L);
  write(MSG_USAGE_OPTION_J);
  write(MSG_USAGE_OPTION_E);
  if (line_removal) write(MSG_USAGE_OPTION_R);
  write(MSG_INFO_USAGE_OPTION_HELP);
  write(MSG_INFO_USAGE_OPTION_VERSION);
}

}  // namespace trimbook
