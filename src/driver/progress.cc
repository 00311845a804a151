/*
 * Shows a percentage on a terminal, block by block, against a process-wide total. progress_begin
 * must come first for a Progress: its -1 lets even 0% show.
 */
#include "driver/progress.h"

#include "driver/run_log.h"
#include "messages.h"

namespace trimbook {

uint32_t progress_total = 0;

int16_t progress_percent(uint32_t output_block_number, uint32_t total) {
  if (total == 0) return 100;
  // Multiplied in 64 bits, as block 50,000,000 times 100 exceeds 32 bits.
  int64_t percent = static_cast<int64_t>(output_block_number) * 100 /
                    static_cast<int64_t>(total);
  // Block 1000 of 1 gives 100000, capped at 32767.
  return static_cast<int16_t>(percent > INT16_MAX ? INT16_MAX : percent);
}

void progress_begin(Progress& progress) {
  progress.last_shown = -1;
  if (stderr_is_tty) show("\r");
}

void progress_update(Progress& progress, uint32_t output_block_number) {
  if (!stderr_is_tty) return;
  int16_t percent = progress_percent(output_block_number, progress_total);
  if (percent > progress.last_shown) {
    show(MSG_PROGRESS, static_cast<int>(percent));
    progress.last_shown = percent;
  }
}

void progress_break() {
  if (stderr_is_tty) show("\n");
}

}  // namespace trimbook
