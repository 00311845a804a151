#include "driver/rebuild.h"

#include "bookio/block_reader.h"
#include "bookio/block_writer.h"
#include "driver/progress.h"
#include "driver/run_log.h"
#include "index/index_rewriter.h"
#include "messages.h"
#include "plan/kind_table.h"
#include "plan/relocation_plan.h"
#include "text/text_rewriter.h"

namespace trimbook {

int16_t copy_data_component(unsigned id, uint32_t start, uint32_t count) {
  Progress progress;
  progress_begin(progress);
  report(MSG_DATA_START, id, static_cast<long>(static_cast<int32_t>(start)),
         static_cast<long>(static_cast<int32_t>(count)));
  clear_write_errors();
  uint32_t block = output_block();
  uint8_t buffer[kBlockSize];
  for (uint32_t copied = 0; copied < count; ++copied) {
    progress_update(progress, block++);
    read_bytes(buffer, kBlockSize);
    // A component cut short by the end of the file is not written out as if
    // it were whole.
    if (input_read_failed()) {
      progress_break();
      report(MSG_READ_FAILED);
      return -1;
    }
    write_bytes(buffer, kBlockSize);
    if (write_errors() > 0) {
      progress_break();
      report(MSG_WRITE_ERROR);
      return -1;
    }
  }
  return 0;
}

int16_t rebuild() {
  if (stderr_is_tty) show(MSG_PROGRESS_FIRST);
  const RelocationPlan& plan = relocation_plan();
  if (plan.row_count == 0) return 0;
  const RelocationEntry& last = plan.rows[plan.row_count - 1];
  progress_total = last.new_first_block + last.block_count - 1;
  for (uint32_t i = 0; i < plan.row_count; ++i) {
    const RelocationEntry& row = plan.rows[i];
    // A component without blocks reads nothing, so its start block need not
    // exist: in a trimmed book an empty last component starts past the end.
    if (row.block_count > 0 && seek_block(row.old_first_block) != 0) {
      progress_break();
      report(MSG_READ_FAILED);
      return -1;
    }
    if (seek_output_block(row.new_first_block) != 0) {
      progress_break();
      report(MSG_WRITE_FAILED);
      return -1;
    }
    int16_t result = 0;
    switch (component_kind(row.component_id)) {
      case kText:
        result = rewrite_text_component(row.component_id, row.old_first_block,
                                        row.block_count);
        break;
      case kIndex:
        result = rewrite_index_component(
            row.component_id, row.old_first_block, row.block_count,
            component_index_type(row.component_id));
        break;
      case kData:
        result = copy_data_component(row.component_id, row.old_first_block,
                                     row.block_count);
        break;
      default:
        break;
    }
    if (result != 0) return -1;
  }
  if (stderr_is_tty) {
    show(MSG_FINISHED_TTY);
  } else {
    report(MSG_FINISHED);
  }
  return 0;
}

}  // namespace trimbook
