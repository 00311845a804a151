#include "driver/run.h"

#include <unistd.h>

#include "book/book_tree.h"
#include "bookio/block_reader.h"
#include "bookio/block_writer.h"
#include "bookio/directory.h"
#include "driver/book_run.h"
#include "driver/command_line.h"
#include "driver/process_state.h"
#include "driver/rebuild.h"
#include "driver/run_log.h"
#include "driver/text_form.h"
#include "messages.h"
#include "plan/relocation_plan.h"

namespace trimbook {

int16_t run_book(const char* input_name, uint32_t directory_block,
                 const char* output_name, InputKind input_kind) {
  if (open_input(input_name, input_kind) != 0) {
    report(MSG_CANNOT_OPEN, input_name);
    return -1;
  }
  BookDirectory* input = read_directory(directory_block);
  if (input == nullptr) {
    report(MSG_NO_DIRECTORY);
    return -1;
  }
  set_input_directory(input);
  BookDirectory* output = build_plan(*input);
  if (output == nullptr) {
    report(MSG_NO_MEMORY);
    return -1;
  }
  set_output_directory(output);
  report(MSG_INPUT_FILE, input_name);
  report(MSG_OUTPUT_FILE, output_name);
  print_plan();
  if (check_plan() != 0) {
    report(MSG_ABANDONED);
    return -1;
  }
  switch (open_output(output_name)) {
    case 0:
      break;
    case kOutputIsInput:
      report(MSG_SAME_FILE);
      return -1;
    default:
      report(MSG_CANNOT_OPEN, output_name);
      return -1;
  }
  if (write_directory(*output, directory_block) != 0) {
    report(MSG_DIRECTORY_NOT_WRITTEN);
    return -1;
  }
  if (rebuild() != 0) {
    report(MSG_ABANDONED);
    return -1;
  }
  close_input();
  if (close_output() != 0) {
    report(MSG_CANNOT_CLOSE);
    return -1;
  }
  return 0;
}

int trimbook_main(int argc, char** argv) {
  set_stderr_form(text_form_of(STDERR_FILENO));
  RunSettings settings;
  if (!scan_command_line(argc, argv, &settings)) {
    print_usage();
    return 1;
  }
  log_start();
  int16_t result =
      book::is_book_directory(settings.input_name)
          ? run_book_directory(settings.input_name, settings.output_name)
          : run_book(settings.input_name, settings.directory_block,
                     settings.output_name);
  log_end();
  return result == 0 ? 0 : 1;
}

}  // namespace trimbook
