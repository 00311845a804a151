#include <cstring>
#include <string>

#include "console/message_writer.h"
#include "console/option_scan.h"
#include "console/platform.h"
#include "console/text_form.h"
#include "console/version.h"
#include "info/compare_report.h"
#include "info/info.h"
#include "info/info_parts.h"
#include "messages.h"
#include "plan/choices.h"

namespace trimbook {
namespace info {

namespace {

constexpr char kInfoName[] = "trimbook-info";

// The options as trimbook scans them: "-d" lists, each replacing the one
// before; "-e" and "-e6" for a single compressed file; "--help" besides.
// The one argument left is the book. What was refused, if anything.
RefusedArgument scan_info_command_line(int argc, char** argv,
                                       InfoSettings* settings) {
  int next = 1;
  while (next < argc && argv[next][0] == '-') {
    const char* option = argv[next++];
    if (std::strcmp(option, "--help") == 0) {
      settings->help = true;
      continue;
    }
    if (std::strcmp(option, "--version") == 0) {
      settings->version = true;
      continue;
    }
    if (option[1] == 'S' || option[1] == 'F') {
      const bool subbooks = option[1] == 'S';
      const bool parsed =
          subbooks ? parse_subbook_list(option + 2, &settings->subbooks)
                   : parse_font_heights(option + 2, &settings->font_heights);
      if (!parsed) {
        return {subbooks ? Refusal::kSubbookList : Refusal::kFontHeightList,
                option};
      }
      settings->choices += std::string(" ") + option;
      continue;
    }
    if (option[1] == 'G') {
      if (!parse_graphics_choice(option + 2, &settings->graphics)) {
        return {Refusal::kGraphicsChoice, option};
      }
      settings->graphics_text = option + 2;
      continue;
    }
    if (option[1] == 'l') {
      uint8_t level = 0;
      if (!scan_ebzip_level(option, &level)) {
        return {Refusal::kEbzipLevel, option};
      }
      settings->level = level;
      settings->choices += std::string(" ") + option;
      continue;
    }
    if (option[1] == 'e' || option[1] == 'E') {
      if (!scan_input_form(option, &settings->input_kind)) {
        return {Refusal::kInputForm, option};
      }
      settings->input_form_option = option;
      continue;
    }
    if (option[1] != 'd' && option[1] != 'D') {
      return {Refusal::kUnknownOption, option};
    }
    if (!RemovalSet::from_id_list(option + 2)) {
      return {Refusal::kIdItem, bad_id_item(option + 2)};
    }
    settings->list = option + 2;
  }
  if (settings->help || settings->version) return {};
  if (argc - next < 1) return {Refusal::kMissingOperand, ""};
  if (argc - next > 1) return {Refusal::kExtraOperand, argv[next + 1]};
  settings->book = argv[next];
  return {};
}

// To standard output (out) or standard error (show).
void print_info_usage(MessageWriter write) {
  write(MSG_INFO_USAGE);
  write(MSG_INFO_USAGE_BOOK);
  write(MSG_INFO_USAGE_HELP);
  write(MSG_INFO_USAGE_ABOUT);
  write(MSG_INFO_USAGE_OPTIONS);
  write(MSG_INFO_USAGE_OPTION_D);
  write(MSG_INFO_USAGE_OPTION_S);
  write(MSG_INFO_USAGE_OPTION_F);
  write(MSG_INFO_USAGE_OPTION_G);
  write(MSG_INFO_USAGE_OPTION_L);
  write(MSG_INFO_USAGE_OPTION_E);
  write(MSG_INFO_USAGE_OPTION_COMPARE);
  write(MSG_INFO_USAGE_OPTION_HELP);
  write(MSG_INFO_USAGE_OPTION_VERSION);
}

}  // namespace

// A refused command line: what was wrong, then the usage text.
int refuse(const RefusedArgument& refused) {
  report_refusal(kInfoName, refused, show);
  print_info_usage(show);
  return 1;
}

}  // namespace info

int info_main(int argc, char** argv) {
  info::Report report;
  report.form = locale_text_form();
  choose_stderr_form();
  for (int i = 1; i < argc && argv[i][0] == '-'; ++i) {
    if (std::strcmp(argv[i], "--compare") == 0) {
      return compare_main(argc, argv, report.form);
    }
  }
  info::InfoSettings settings;
  const RefusedArgument refused =
      info::scan_info_command_line(argc, argv, &settings);
  if (refused.why != Refusal::kNone) return info::refuse(refused);
  if (settings.help) {
    info::print_info_usage(report.writer());
    return 0;
  }
  if (settings.version) {
    report.out(MSG_INFO_TITLE);
    report.out(MSG_VERSION_LINE, kVersion, kVersionDate);
    return 0;
  }
  report.font_heights = settings.font_heights;
  report.graphics_text = settings.graphics_text;
  report.graphics = settings.graphics;
  return info::inspect(report, settings.book, settings);
}

}  // namespace trimbook
