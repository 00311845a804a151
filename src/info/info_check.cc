#include <vector>

#include "info/info_parts.h"
#include "messages.h"
#include "plan/relocation_plan.h"
#include "plan/text_file_plan.h"

namespace trimbook::info {

void print_finding(const Report& report, const Finding& finding) {
  report.out(MSG_CHECK_AT, static_cast<unsigned>(finding.component_id),
             ul(finding.block), static_cast<unsigned>(finding.offset));
  const unsigned long value = ul(finding.value);
  switch (finding.problem) {
    case Problem::kDirectoryTooLong:
      report.out(MSG_CHECK_DIRECTORY_TOO_LONG, value);
      break;
    case Problem::kDirectoryUnreadable:
      report.out(MSG_CHECK_DIRECTORY_UNREADABLE);
      break;
    case Problem::kComponentOutside:
      report.out(MSG_CHECK_COMPONENT_OUTSIDE, value);
      break;
    case Problem::kComponentsOverlap:
      report.out(MSG_CHECK_COMPONENTS_OVERLAP, value);
      break;
    case Problem::kTableTooLong:
      report.out(MSG_CHECK_TABLE_TOO_LONG, value);
      break;
    case Problem::kItemOutside:
      report.out(MSG_CHECK_ITEM_OUTSIDE, value);
      break;
    case Problem::kTextPositionMalformed:
      report.out(MSG_CHECK_TEXT_MALFORMED);
      break;
    case Problem::kTextPositionOutside:
      report.out(MSG_CHECK_TEXT_OUTSIDE, value);
      break;
    case Problem::kTextStructureUnended:
      report.out(MSG_CHECK_TEXT_UNENDED, value);
      break;
    case Problem::kTextEndsWithFile:
      report.out(MSG_CHECK_TEXT_FILE_END);
      break;
    case Problem::kTextRunsPastEnd:
      report.out(MSG_CHECK_TEXT_RUNS_PAST, value);
      break;
    case Problem::kTextStructureTooLong:
      report.out(MSG_CHECK_TEXT_TOO_LONG, value);
      break;
    case Problem::kMediaPositionOutside:
      report.out(MSG_CHECK_MEDIA_OUTSIDE, value);
      break;
    case Problem::kIndexEntryPastPage:
      report.out(MSG_CHECK_INDEX_PAST_PAGE, value + 1);
      break;
    case Problem::kIndexBadMarker:
      report.out(MSG_CHECK_INDEX_MARKER, value);
      break;
    case Problem::kIndexOffsetTooLarge:
      report.out(MSG_CHECK_INDEX_OFFSET, value);
      break;
    case Problem::kIndexReferenceOutside:
      report.out(MSG_CHECK_INDEX_OUTSIDE, value);
      break;
    case Problem::kIndexChildOutside:
      report.out(MSG_CHECK_INDEX_CHILD, value);
      break;
    case Problem::kIndexEmptyWithOffset:
      report.out(MSG_CHECK_INDEX_EMPTY_OFFSET, value);
      break;
    case Problem::kIndexPageUnreadable:
      report.out(MSG_CHECK_INDEX_UNREADABLE);
      break;
    case Problem::kBlockUnreadable:
      report.out(MSG_CHECK_BLOCK_UNREADABLE);
      break;
  }
}

// The publishers' EPWING compression has no checksum: a page shows its
// damage only when it is decoded. The check reads the texts and the index
// pages; here the blocks the trim with this list copies as they stand are
// read as well, so that the check fails where the trim would.
void check_trim_reads(const Report& report, BlockReader& reader,
                      const BookDirectory& directory, const char* list,
                      const MediaAddressing& addressing, CheckResult* check) {
  const InputKind kind = reader.source().kind;
  if (kind != InputKind::kEpwing && kind != InputKind::kEpwing6) return;
  const std::optional<PlannedBook> planned =
      plan_text_file(directory, removal_of(report, list), addressing);
  if (!planned) return;
  std::vector<CopiedBlocks> copied;
  for (const RelocationEntry& row : planned->plan.rows()) {
    const ComponentKind row_kind = component_kind(row.component_id);
    if (row_kind == ComponentKind::kText || row_kind == ComponentKind::kIndex) {
      continue;
    }
    copied.push_back({row.component_id, row.old_first_block, row.block_count});
  }
  check_copied_blocks(reader, copied, check);
}

}  // namespace trimbook::info
