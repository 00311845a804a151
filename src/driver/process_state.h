// The process-wide state of trimbook in one place: the directories a run
// keeps until the end, and a reset that puts every subsystem back to its
// program-start state so that one process can run many books (tests, fuzz).
#pragma once

#include "bookio/directory.h"

namespace trimbook {

void set_input_directory(BookDirectory* directory);
void set_output_directory(BookDirectory* directory);
// The directories of the last run, or none.
const BookDirectory* input_directory();
const BookDirectory* output_directory();

// Closes any open book file, releases the directories and the plan, and
// restores the component kind table, the options and the log state.
void reset_process_state();

}  // namespace trimbook
