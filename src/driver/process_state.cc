/*
 * Holds the input and output directory of a run past its end. A setter takes ownership of its
 * pointer and frees the directory it replaces, so the new pointer must differ from the one held;
 * the reset releases both by passing null through the same setters.
 */
#include "driver/process_state.h"

#include "bookio/block_reader.h"
#include "bookio/block_writer.h"
#include "driver/command_line.h"
#include "driver/progress.h"
#include "driver/run_log.h"
#include "plan/kind_table.h"
#include "plan/relocation_plan.h"

namespace trimbook {

namespace {

BookDirectory* g_input_directory = nullptr;
BookDirectory* g_output_directory = nullptr;

}  // namespace

void set_input_directory(BookDirectory* directory) {
  free_directory(g_input_directory);
  g_input_directory = directory;
}

void set_output_directory(BookDirectory* directory) {
  free_directory(g_output_directory);
  g_output_directory = directory;
}

const BookDirectory* input_directory() { return g_input_directory; }
const BookDirectory* output_directory() { return g_output_directory; }

void reset_process_state() {
  reset_reader();
  reset_writer();
  set_input_directory(nullptr);
  set_output_directory(nullptr);
  reset_plan();
  reset_kind_table();
  reset_run_log();
  // These two are plain globals of other modules, so they are cleared by assignment.
  reference_line_removal = 0;
  progress_total = 0;
}

}  // namespace trimbook
