// The progress display that every component handler shows on a terminal:
// "処理中です(n%)" with n = output block x 100 / progress_total, printed
// only when it rises. Nothing here reaches the run log.
#pragma once

#include <cstdint>

namespace trimbook {

// The number of the last output block of the book; set by rebuild before
// the first component is handled.
extern uint32_t progress_total;

struct Progress {
  int16_t last_shown;
};

// On a terminal: a carriage return, so that the component's start line
// overwrites the progress text; the last shown percentage restarts at -1.
void progress_begin(Progress& progress);
// Shows the percentage for the output block being written if it is greater
// than the last one shown.
void progress_update(Progress& progress, uint32_t output_block_number);
// On a terminal: a newline, so that a message starts on a line of its own.
void progress_break();

// The percentage itself, without overflow or division by zero whatever
// block counts a damaged directory holds.
int16_t progress_percent(uint32_t output_block_number, uint32_t total);

}  // namespace trimbook
