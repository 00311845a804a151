/*
 * Computes a percentage in 64 bits, since a large block number times 100 would wrap in 32.
 */
#include "progress/progress.h"

namespace trimbook {

int16_t progress_percent(uint32_t output_block_number, uint32_t total) {
  if (total == 0) return 100;
  int64_t percent = static_cast<int64_t>(output_block_number) * 100 /
                    static_cast<int64_t>(total);
  // Values above 100 pass through; only those past INT16_MAX are capped.
  return static_cast<int16_t>(percent > INT16_MAX ? INT16_MAX : percent);
}

}  // namespace trimbook
