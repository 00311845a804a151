#include "info/info.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "book/book_tree.h"
#include "book/catalog_edit.h"
#include "book/file_system.h"
#include "book/left_out.h"
#include "bookio/block_reader.h"
#include "bookio/input_form.h"
#include "check/book_check.h"
#include "console/loss_warnings.h"
#include "console/message_writer.h"
#include "console/option_scan.h"
#include "console/platform.h"
#include "console/text_form.h"
#include "console/version.h"
#include "messages.h"
#include "plan/choices.h"
#include "plan/kind_table.h"
#include "plan/reader_needs.h"
#include "plan/relocation_plan.h"
#include "plan/text_file_plan.h"
#include "sink/ebzip_estimate.h"
#include "sink/ebzip_writer.h"
#include "source/input_source.h"
#include "text/picture_survey.h"

namespace trimbook {

namespace {

// The report's standard output: trimbook-info's own report follows the
// locale (locale_text_form), and "-F" names the font heights kept, applied
// to every removal set of the report. Made once by info_main and passed to
// every part that writes or sizes.
struct Report {
  TextForm form = TextForm::kShiftJis;
  FontHeights font_heights = kAllFontHeights;
  // "-G" as given, and as read.
  std::string graphics_text;
  GraphicsChoice graphics;

  void out(const char* format, ...) const __attribute__((format(printf, 2, 3)));
  // A message handed to another as a %s value: the writer passes values
  // through unchanged, so it is put in the stream's form here.
  const char* words(const char* message) const {
    return message_in(form, message);
  }
  // out, for the shared code that writes through a MessageWriter.
  MessageWriter writer() const;
};

void Report::out(const char* format, ...) const {
  va_list values;
  va_start(values, format);
  print_to_stdout(form, format, values);
  va_end(values);
}

void out_shift_jis(const char* format, ...)
    __attribute__((format(printf, 1, 2)));
void out_shift_jis(const char* format, ...) {
  va_list values;
  va_start(values, format);
  print_to_stdout(TextForm::kShiftJis, format, values);
  va_end(values);
}

void out_utf8(const char* format, ...) __attribute__((format(printf, 1, 2)));
void out_utf8(const char* format, ...) {
  va_list values;
  va_start(values, format);
  print_to_stdout(TextForm::kUtf8, format, values);
  va_end(values);
}

MessageWriter Report::writer() const {
  return form == TextForm::kUtf8 ? out_utf8 : out_shift_jis;
}

}  // namespace

const char* component_name(unsigned id) {
  switch (id) {
    case 0x00:
      return MSG_NAME_TEXT;
    case 0x01:
      return MSG_NAME_MENU;
    case 0x02:
      return MSG_NAME_COPYRIGHT;
    case 0x05:
    case 0x07:
      return MSG_NAME_HEADING;
    case 0x10:
      return MSG_NAME_IMAGE_MENU;
    case 0x70:
      return MSG_NAME_ENDWORD_KANA;
    case 0x71:
      return MSG_NAME_ENDWORD;
    case 0x72:
      return MSG_NAME_ENDWORD_ALPHABET;
    case 0x80:
      return MSG_NAME_KEYWORD;
    case 0x81:
      return MSG_NAME_CROSS;
    case 0x90:
      return MSG_NAME_WORD_KANA;
    case 0x91:
      return MSG_NAME_WORD;
    case 0x92:
      return MSG_NAME_WORD_ALPHABET;
    case 0xD2:
      return MSG_NAME_COLOUR_GRAPHIC;
    case 0xD8:
      return MSG_NAME_SOUND;
    case 0xF1:
      return MSG_NAME_GAIJI_WIDE_16;
    case 0xF2:
      return MSG_NAME_GAIJI_NARROW_16;
    case 0xF3:
      return MSG_NAME_GAIJI_WIDE_24;
    case 0xF4:
      return MSG_NAME_GAIJI_NARROW_24;
    case 0xF5:
      return MSG_NAME_GAIJI_WIDE_30;
    case 0xF6:
      return MSG_NAME_GAIJI_NARROW_30;
    case 0xF7:
      return MSG_NAME_GAIJI_WIDE_48;
    case 0xF8:
      return MSG_NAME_GAIJI_NARROW_48;
    default:
      break;
  }
  switch (component_kind(id)) {
    case ComponentKind::kText:
      return MSG_NAME_TEXT_OTHER;
    case ComponentKind::kIndex:
      return MSG_NAME_INDEX_OTHER;
    case ComponentKind::kData:
      return MSG_NAME_DATA_OTHER;
    case ComponentKind::kMultiSearch:
      return MSG_NAME_MULTI_SEARCH;
    case ComponentKind::kNone:
      break;
  }
  return MSG_NAME_UNKNOWN;
}

namespace {

struct InfoSettings {
  const char* book = nullptr;
  const char* list = nullptr;  // the last "-d" list, or none
  int level = -1;              // "-l<level>": the ebzip level to predict for
  InputKind input_kind = InputKind::kPlain;  // "-e", "-e6": of a single file
  const char* input_form_option = nullptr;   // that option as typed
  bool help = false;
  bool version = false;
  std::vector<std::string> subbooks;           // "-S", the last one
  FontHeights font_heights = kAllFontHeights;  // "-F", the last one
  std::string graphics_text;                   // "-G", the last one
  GraphicsChoice graphics;
  std::string choices;  // the -S, -F and -l options as given, for the totals
};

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

// A refused command line: what was wrong, then the usage text.
int refuse(const RefusedArgument& refused) {
  report_refusal(kInfoName, refused, show);
  print_info_usage(show);
  return 1;
}

unsigned long ul(uint64_t value) { return static_cast<unsigned long>(value); }

// The keep flags of the default set and of the list, for one ID.
struct Flags {
  bool kept_by_default;
  bool kept_by_list;
};

// The list was checked when the command line was scanned.
RemovalSet removal_of(const Report& report, const char* list) {
  RemovalSet removal =
      list == nullptr ? RemovalSet() : *RemovalSet::from_id_list(list);
  leave_out_font_heights(report.font_heights, &removal);
  return removal;
}

Flags flags_of(const Report& report, unsigned id, const char* list) {
  return Flags{RemovalSet().keeps(id), removal_of(report, list).keeps(id)};
}

void print_row(const Report& report, const char* row_format,
               const char* list_format, const char* list, unsigned id,
               uint32_t start, uint32_t count, Flags flags) {
  const char* by_default =
      report.words(flags.kept_by_default ? MSG_INFO_KEEP : MSG_INFO_REMOVE);
  const char* name = report.words(component_name(id));
  const uint64_t bytes = uint64_t{count} * kBlockSize;
  // The formats are the fixed rows of the message table.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  if (list == nullptr) {
    report.out(row_format, id, ul(start), ul(count), ul(bytes), by_default,
               name);
  } else {
    const char* by_list =
        report.words(flags.kept_by_list ? MSG_INFO_KEEP : MSG_INFO_REMOVE);
    report.out(list_format, id, ul(start), ul(count), ul(bytes), by_default,
               by_list, name);
  }
#pragma GCC diagnostic pop
}

void print_components(const Report& report, const BookDirectory& directory,
                      const char* list) {
  report.out(list == nullptr ? MSG_INFO_HEADER : MSG_INFO_HEADER_LIST);
  for (const ComponentEntry& entry : directory.entries) {
    const Flags flags = flags_of(report, entry.component_id, list);
    print_row(report, MSG_INFO_ROW, MSG_INFO_ROW_LIST, list, entry.component_id,
              entry.start_block, entry.block_count, flags);
    if (!entry.multi_search) continue;
    // The components a multi-search table names go wherever the table goes.
    for (const MultiSearchGroup& group : entry.multi_search->groups) {
      for (const MultiSearchItem& item : group.items) {
        print_row(report, MSG_INFO_ITEM_ROW, MSG_INFO_ITEM_ROW_LIST, list,
                  item.component_id, item.start_block, item.block_count, flags);
      }
    }
  }
}

// Whether a list item takes out any of the directory's components.
bool item_removes_any(const IdListItem& item, const BookDirectory& directory) {
  for (const ComponentEntry& entry : directory.entries) {
    if (id_list_item_removes(item, entry.component_id)) return true;
  }
  return false;
}

// Which components the list takes out, and (for a book file on its own) a
// warning for each item of the list that takes out none of this book's.
void print_list_effect(const Report& report, const BookDirectory& directory,
                       const char* list, bool warn_unused) {
  std::vector<IdListItem> items;
  const RemovalSet removal = *RemovalSet::from_id_list(list, &items);
  report.out(MSG_INFO_LIST_REMOVES, list);
  std::vector<unsigned> removed;
  for (const ComponentEntry& entry : directory.entries) {
    unsigned id = entry.component_id;
    if (removal.keeps(id)) continue;
    bool seen = false;
    for (unsigned other : removed) seen = seen || other == id;
    if (!seen) removed.push_back(id);
  }
  for (unsigned id : removed) report.out(MSG_INFO_LIST_ID, id);
  if (removed.empty()) report.out(MSG_INFO_LIST_NOTHING);
  report.out(MSG_INFO_LIST_END);
  if (!warn_unused) return;
  for (const IdListItem& item : items) {
    if (!item_removes_any(item, directory)) {
      std::string text(list + item.at, item.length);
      report.out(MSG_INFO_UNUSED_ITEM, text.c_str());
    }
  }
}

// The warnings trimbook gives before it writes, for this list (or the
// default set) and "-F"; the last one for a compressed file that trimbook
// without "-l" writes out larger than it is.
void print_reader_losses(const Report& report, const BookDirectory& directory,
                         const char* list, const char* path,
                         FontHeights font_files, const InputSource& source,
                         bool predicted, uint64_t predicted_bytes,
                         bool ebzip_output) {
  const ReaderLosses losses =
      reader_losses(directory, removal_of(report, list),
                    FontChoice{report.font_heights, font_files});
  report_reader_losses(
      losses,
      static_cast<FontHeights>(font_component_heights(directory) | font_files),
      path, report.writer());
  if (predicted) {
    report_plain_output_growth(source, predicted_bytes, ebzip_output, path,
                               report.writer());
  }
}

// false when trimbook would refuse the book with this list.
bool print_prediction(const Report& report, const BookDirectory& directory,
                      const char* list, uint64_t* predicted,
                      const MediaAddressing& media) {
  uint64_t bytes = 0;
  const char* label = list != nullptr ? list : "";
  const bool writable =
      predicted_size(directory, removal_of(report, list), &bytes, media);
  *predicted = bytes;
  if (!writable) {
    std::string name = list != nullptr
                           ? std::string("-d") + list
                           : std::string(report.words(MSG_INFO_DEFAULT_SET));
    report.out(MSG_INFO_CANNOT_TRIM, name.c_str());
  } else if (list == nullptr) {
    report.out(MSG_INFO_AFTER_DEFAULT, ul(bytes), ul(bytes / kBlockSize));
  } else {
    report.out(MSG_INFO_AFTER_LIST, label, ul(bytes), ul(bytes / kBlockSize));
  }
  return writable;
}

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

// The form the text file is stored in; for a compressed one also the bytes
// it takes on disk (the sizes above are those of the plain file).
void print_form(const Report& report, const InputSource& source) {
  const unsigned long stored =
      ul(static_cast<uint64_t>(source.compressed_size));
  switch (source.kind) {
    case InputKind::kPlain:
      report.out(MSG_INFO_FORM_PLAIN);
      break;
    case InputKind::kEbzip:
      report.out(MSG_INFO_FORM_EBZIP,
                 static_cast<int>(source.ebzip.header.level), stored);
      break;
    case InputKind::kEpwing:
      report.out(MSG_INFO_FORM_EPWING, stored);
      break;
    case InputKind::kEpwing6:
      report.out(MSG_INFO_FORM_EPWING6, stored);
      break;
  }
}

// What one book file's report found, for the totals of a book directory.
struct FileOutcome {
  bool sound = false;
  std::optional<BookDirectory> directory;
  uint64_t bytes = 0;            // the book, decompressed
  bool predicted = false;        // trimbook would trim it with the list
  uint64_t predicted_bytes = 0;  // the size after the list
  // With "-l": the estimate of the compressed trimmed file; 0 for none.
  uint64_t estimated_bytes = 0;
};

// The trimmed book as the plan lays it out: the new directory and
// multi-search tables as trimbook writes them, every row's blocks read from
// the input blocks they are copied from. Only the rewritten positions and
// the fillers of the text differ from what trimbook writes, so the compressed
// size of this book is close to that of the trimmed one, whatever the removed
// components held.
struct TrimmedLayout {
  BlockReader* reader = nullptr;
  std::vector<uint32_t> input_block;  // by output block - 1; 0: zeros
  // The blocks written afresh: the directory and the multi-search tables.
  std::vector<std::pair<uint32_t, std::vector<uint8_t>>> written;
};

TrimmedLayout trimmed_layout(BlockReader& reader, const PlannedBook& planned,
                             uint64_t output_bytes, uint64_t input_bytes) {
  const uint64_t input_blocks = input_bytes / kBlockSize;
  TrimmedLayout layout;
  layout.reader = &reader;
  layout.input_block.assign(
      static_cast<size_t>((output_bytes + kBlockSize - 1) / kBlockSize), 0);
  layout.written.emplace_back(1, directory_block_bytes(planned.output));
  for (const ComponentEntry& entry : planned.output.entries) {
    if (entry.multi_search) {
      layout.written.emplace_back(
          entry.start_block, multi_search_block_bytes(*entry.multi_search));
    }
  }
  for (const RelocationEntry& row : planned.plan.rows()) {
    for (uint32_t k = 0; k < row.block_count; ++k) {
      const uint64_t at = uint64_t{row.new_first_block} + k - 1;
      if (at >= layout.input_block.size()) break;
      // Rows that share blocks: the first placed copies them. Blocks past
      // the input's end stay zeros: a read there would fail the reader for
      // the check that follows.
      uint32_t& block = layout.input_block[static_cast<size_t>(at)];
      const uint64_t from = uint64_t{row.old_first_block} + k;
      if (block == 0 && from <= input_blocks) {
        block = static_cast<uint32_t>(from);
      }
    }
  }
  return layout;
}

bool read_trimmed(void* context, uint64_t offset, uint8_t* dest, size_t n) {
  auto* layout = static_cast<TrimmedLayout*>(context);
  for (size_t done = 0; done < n; done += kBlockSize) {
    const size_t chunk = std::min<size_t>(kBlockSize, n - done);
    const uint64_t at = (offset + done) / kBlockSize;
    const uint32_t block = at < layout->input_block.size()
                               ? layout->input_block[static_cast<size_t>(at)]
                               : 0;
    const auto fresh = std::find_if(
        layout->written.begin(), layout->written.end(),
        [at](const auto& written) { return written.first == at + 1; });
    if (fresh != layout->written.end()) {
      std::memcpy(dest + done, fresh->second.data(), chunk);
      continue;
    }
    if (block == 0) {
      std::memset(dest + done, 0, chunk);
      continue;
    }
    if (!layout->reader->seek_block(block)) return false;
    layout->reader->read_bytes(dest + done, static_cast<uint16_t>(chunk));
  }
  return !layout->reader->read_failed();
}

// The compressed size of the trimmed book at the level: the slices of the
// trimmed layout (at most 4096 of them, evenly spread) compressed as
// trimbook -l compresses them. Always an estimate, and printed as one:
// the text's rewritten words compress a little differently. 0 when it
// cannot be made.
uint64_t print_ebzip_estimate(const Report& report, BlockReader& reader,
                              const BookDirectory& directory, const char* list,
                              const MediaAddressing& media,
                              uint64_t input_bytes, uint64_t predicted_bytes,
                              int level) {
  const std::optional<PlannedBook> planned =
      plan_text_file(directory, removal_of(report, list), media);
  if (!planned) return 0;
  TrimmedLayout layout =
      trimmed_layout(reader, *planned, predicted_bytes, input_bytes);
  const sink::EbzipEstimate estimate =
      sink::estimate_ebzip_bytes(predicted_bytes, static_cast<uint32_t>(level),
                                 read_trimmed, &layout, 4096);
  if (!estimate.ok) return 0;
  report.out(MSG_INFO_EBZIP_ESTIMATE, level, ul(estimate.bytes));
  return estimate.bytes;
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

// The warnings trimbook gives before it trims a file: whether the report
// gives them (with choices, for a file trimbook would trim), and the font
// heights the catalog names files of for its subbook.
struct LossWarnings {
  bool shown = false;
  FontHeights font_files = 0;
};

// One book file, plain or compressed. The warnings for list items that
// take out nothing are the caller's when the file is one subbook of a book.
// The pictures a text names: how many, how many drawn in line, their bytes
// by size band. Nothing where the text names none, unless -G asks.
void print_survey(const Report& report, const PictureSurvey& survey) {
  if (survey.pictures.empty() && !report.graphics.chosen) return;
  // Bands of the pictures' data bytes: 1 KiB, 16 KiB, 256 KiB, more.
  constexpr uint32_t kBandTops[] = {1u << 10, 16u << 10, 256u << 10};
  unsigned long band_count[4] = {};
  unsigned long band_bytes[4] = {};
  unsigned long in_line = 0;
  unsigned long bytes = 0;
  for (const SurveyedPicture& picture : survey.pictures) {
    size_t band = 0;
    while (band < 3 && picture.data_bytes > kBandTops[band]) ++band;
    ++band_count[band];
    band_bytes[band] += picture.data_bytes;
    bytes += picture.data_bytes;
    if (picture.in_line_references > 0) ++in_line;
  }
  report.out(MSG_INFO_GRAPHICS, ul(survey.pictures.size()), in_line, bytes);
  report.out(MSG_INFO_GRAPHICS_BANDS, band_count[0], band_bytes[0],
             band_count[1], band_bytes[1], band_count[2], band_bytes[2],
             band_count[3], band_bytes[3]);
  if (survey.unreadable_references > 0) {
    report.out(MSG_INFO_GRAPHICS_UNREADABLE, ul(survey.unreadable_references));
  }
}

// The warning of graphics drawn in line that a list or -G takes out: all
// of them without a map of kept pictures.
void warn_of_in_line_graphics(const Report& report,
                              const std::vector<PictureReference>& references,
                              const PictureMap* kept, const char* path) {
  const uint32_t removed = in_line_graphics_removed(references, kept);
  if (removed > 0) {
    report.out(MSG_WARN_IN_LINE_GRAPHICS, static_cast<unsigned long>(removed),
               path);
  }
}

// The colour graphics of a text file that holds them: the survey, and what
// "-G" keeps and saves, with the size trimbook then writes; and, with a
// list or -G, the warning of graphics drawn in line that go. Graphics in a
// file of their own are reported with the book's data files. Nothing is
// shown when a text component cannot be read.
void print_graphics(const Report& report, BlockReader& reader,
                    const BookDirectory& directory, const char* list,
                    const MediaAddressing& media, const char* path) {
  const auto graphics =
      std::find_if(directory.entries.begin(), directory.entries.end(),
                   [](const ComponentEntry& e) {
                     return e.component_id == kColourGraphicId;
                   });
  if (graphics == directory.entries.end()) return;
  RemovalSet removal = removal_of(report, list);
  std::vector<PictureReference> references;
  if (!collect_text_picture_references(reader, directory, removal,
                                       &references)) {
    return;
  }
  if (media.graphics_in_own_file) {
    if (list != nullptr && !report.graphics.chosen) {
      warn_of_in_line_graphics(report, references, nullptr, path);
    }
    return;
  }
  const PictureSurvey survey = survey_pictures(reader, *graphics, references);
  print_survey(report, survey);
  std::optional<PictureMap> kept;
  if (report.graphics.chosen) {
    kept = map_kept_pictures(report.graphics, *graphics, survey);
    // As trimbook plans it: the graphics stay, compacted, or go when no
    // picture is kept.
    RemovalSet chosen = removal;
    chosen.retain(kColourGraphicId);
    if (kept->moves().empty()) chosen.remove(kColourGraphicId);
    uint64_t written = 0;
    if (predicted_size(directory, chosen, &written, media,
                       kept->moves().empty() ? nullptr : &*kept)) {
      report.out(MSG_INFO_GRAPHICS_CHOICE, report.graphics_text.c_str(),
                 ul(kept->moves().size()), ul(kept->bytes()),
                 ul(uint64_t{graphics->block_count - kept->block_count()} *
                    kBlockSize),
                 ul(written), ul(written / kBlockSize));
    }
  }
  if (list != nullptr || report.graphics.chosen) {
    warn_of_in_line_graphics(report, references, kept ? &*kept : nullptr, path);
  }
}

// The colour graphics of a graphic file of their own: the pictures the
// subbook's text names there, and under -G what trimbook keeps of the file
// and the size it writes, as book mode compacts the file (not where the
// subbook keeps its sound in the same file, or the file is compressed).
// Nothing is shown when the text or the graphic file cannot be read.
void print_graphic_file(const Report& report, const book::SubbookText& text,
                        const char* list) {
  const book::MediaFileFound& file = text.graphic;
  if (file.input_path.empty()) return;
  BlockReader reader;
  if (!reader.open(text.input_path.c_str(), text_input_kind(text))) {
    return;
  }
  const std::optional<BookDirectory> directory = read_directory(reader, 1);
  if (!directory) return;
  RemovalSet removal = removal_of(report, list);
  if (report.graphics.chosen) removal.retain(kColourGraphicId);
  std::vector<PictureReference> references;
  if (!collect_text_picture_references(reader, *directory, removal,
                                       &references)) {
    return;
  }
  const bool compacted = report.graphics.chosen && !file.compressed &&
                         text.sound.input_path != file.input_path;
  if (report.graphics.chosen && !compacted) {
    warn_of_in_line_graphics(report, references, nullptr,
                             text.input_path.c_str());
  }
  if (file.compressed) return;
  BlockReader graphics;
  if (!graphics.open(file.input_path.c_str())) return;
  const ComponentEntry whole = whole_graphic_file(graphics);
  const PictureSurvey survey = survey_pictures(graphics, whole, references);
  print_survey(report, survey);
  if (!compacted) return;
  const PictureMap kept = map_kept_pictures(report.graphics, whole, survey);
  const uint64_t written =
      uint64_t{std::max<uint32_t>(kept.block_count(), 1)} * kBlockSize;
  const uint64_t before = uint64_t{whole.block_count} * kBlockSize;
  report.out(MSG_INFO_GRAPHIC_FILE_CHOICE, report.graphics_text.c_str(),
             ul(kept.moves().size()), ul(kept.bytes()),
             ul(before > written ? before - written : 0), ul(written),
             ul(written / kBlockSize));
  warn_of_in_line_graphics(report, references, &kept, text.input_path.c_str());
}

FileOutcome inspect_book_file(
    const Report& report, const char* path, const char* list, InputKind kind,
    bool warn_unused, int level, const MediaFiles& media = {},
    const LossWarnings& warnings = {},
    FormNamedBy named_by = FormNamedBy::kCommandLine) {
  FileOutcome outcome;
  BlockReader reader;
  const bool opened = reader.open(path, kind);
  if (opened) {
    outcome.bytes = static_cast<uint64_t>(source_size(reader.source()));
    outcome.directory = read_directory(reader, 1);
  }
  // A file of another form, or no book file, is said to be one instead of
  // being listed and checked as a book.
  if (!opened || !reads_as_book(reader, kind, outcome.directory)) {
    const InputDiagnosis diagnosis = diagnose_input(path, kind);
    if (diagnosis.fault != InputFault::kNone) {
      report_input_fault(path, kind, diagnosis, named_by, show);
      outcome.directory.reset();
      return outcome;
    }
    if (!opened) {
      show(MSG_CANNOT_OPEN, path);
      return outcome;
    }
  }
  MediaAddressing addressing;
  addressing.graphics_in_own_file = media.graphics_in_own_file;
  addressing.sound_in_own_file = media.sound_in_own_file;
  const std::optional<BookDirectory>& directory = outcome.directory;
  report.out(MSG_INFO_FILE, path);
  if (directory) {
    print_components(report, *directory, list);
    report.out(MSG_INFO_SIZE, ul(outcome.bytes),
               ul(outcome.bytes / kBlockSize));
    print_form(report, reader.source());
    outcome.predicted = print_prediction(report, *directory, nullptr,
                                         &outcome.predicted_bytes, addressing);
    if (list != nullptr) {
      outcome.predicted = print_prediction(
          report, *directory, list, &outcome.predicted_bytes, addressing);
      print_list_effect(report, *directory, list, warn_unused);
    }
    if (warnings.shown) {
      print_reader_losses(report, *directory, list, path, warnings.font_files,
                          reader.source(), outcome.predicted,
                          outcome.predicted_bytes, level >= 0);
    }
    // A text that cannot be read shows no graphics lines; the check below
    // reports it.
    print_graphics(report, reader, *directory, list, addressing, path);
    if (level >= 0 && outcome.predicted) {
      outcome.estimated_bytes =
          print_ebzip_estimate(report, reader, *directory, list, addressing,
                               outcome.bytes, outcome.predicted_bytes, level);
    }
  } else {
    show(MSG_NO_DIRECTORY);
  }
  CheckResult check =
      check_book(reader, directory ? &*directory : nullptr, media);
  if (directory)
    check_trim_reads(report, reader, *directory, list, addressing, &check);
  report.out(MSG_CHECK_TITLE);
  report.out(MSG_CHECK_COUNTS, ul(check.text_positions),
             ul(check.index_references), ul(check.index_pages));
  if (check.sound()) {
    report.out(MSG_CHECK_SOUND);
  } else {
    report.out(MSG_CHECK_PROBLEMS, ul(check.problem_count));
    for (const Finding& finding : check.findings)
      print_finding(report, finding);
    if (check.problem_count > check.findings.size()) {
      report.out(MSG_CHECK_MORE,
                 ul(check.problem_count - check.findings.size()));
    }
  }
  outcome.sound = check.sound();
  if (!reader.verify_whole_input()) {
    std::fflush(stdout);
    show(MSG_READ_FAILED);
    outcome.sound = false;
  }
  return outcome;
}

// The sizes of the whole book's text, graphic and sound files before and
// after the choices (the list, "-S", "-F" and "-l", each subbook's text file
// by the figure its own report gave), and a warning for every list item
// that takes out no component of any subbook: an item that only some
// subbooks have no use for is what the list is for.
void print_book_totals(const Report& report,
                       const std::vector<std::optional<FileOutcome>>& outcomes,
                       const std::vector<bool>& kept, const char* list,
                       const std::string& label, bool compressed,
                       uint64_t media_before, uint64_t media_after) {
  uint64_t before = media_before;
  uint64_t after = media_after;
  bool all_predicted = true;
  for (size_t i = 0; i < outcomes.size(); ++i) {
    if (!outcomes[i]) continue;
    const FileOutcome& outcome = *outcomes[i];
    before += outcome.bytes;
    if (!kept[i]) continue;
    const uint64_t written =
        compressed ? outcome.estimated_bytes : outcome.predicted_bytes;
    after += written;
    all_predicted = all_predicted && outcome.predicted && written != 0;
  }
  if (all_predicted && compressed) {
    report.out(MSG_INFO_BOOK_TOTAL_ESTIMATE, ul(before), label.c_str(),
               ul(after));
  } else if (all_predicted) {
    report.out(MSG_INFO_BOOK_TOTAL, ul(before), label.c_str(), ul(after));
  } else {
    report.out(MSG_INFO_BOOK_TOTAL_UNKNOWN, ul(before), label.c_str());
  }
  if (list == nullptr) return;
  std::vector<IdListItem> items;
  (void)RemovalSet::from_id_list(list, &items);
  for (const IdListItem& item : items) {
    bool removes = false;
    for (const std::optional<FileOutcome>& outcome : outcomes) {
      removes = removes || (outcome && outcome->directory &&
                            item_removes_any(item, *outcome->directory));
    }
    if (!removes) {
      std::string text(list + item.at, item.length);
      report.out(MSG_INFO_BOOK_UNUSED_ITEM, text.c_str());
    }
  }
}

// Bytes of every file under a directory (links not followed below it; with
// `follow`, a link given as the directory itself is).
uint64_t tree_bytes(const std::string& path, bool follow = false) {
  namespace files = book::files;
  const files::Kind kind = files::kind_of(path, follow);
  if (kind == files::Kind::kFile) {
    const int64_t bytes = files::size_of(path);
    return bytes > 0 ? static_cast<uint64_t>(bytes) : 0;
  }
  if (kind != files::Kind::kDirectory) return 0;
  std::vector<std::string> names;
  if (!files::list_directory(path, &names)) return 0;
  uint64_t total = 0;
  for (const std::string& name : names) total += tree_bytes(path + "/" + name);
  return total;
}

uint64_t file_size(const std::string& path) {
  const int64_t bytes = book::file_bytes(path);
  return bytes > 0 ? static_cast<uint64_t>(bytes) : 0;
}

// The font bytes of one height in a subbook: its wide and narrow font
// components and the font files the catalog names in that height's fields.
uint64_t font_bytes(const book::SubbookText& text, const FileOutcome& outcome,
                    size_t height) {
  uint64_t bytes = 0;
  if (outcome.directory) {
    for (const ComponentEntry& entry : outcome.directory->entries) {
      if (entry.component_id == wide_font_id(height) ||
          entry.component_id == narrow_font_id(height)) {
        bytes += uint64_t{entry.block_count} * kBlockSize;
      }
    }
  }
  for (const book::MediaFileFound* font :
       {&text.wide_fonts[height], &text.narrow_fonts[height]}) {
    if (!font->input_path.empty()) bytes += file_size(font->input_path);
  }
  return bytes;
}

// What book mode's copy of the rest of the book changes besides the
// subbooks left out and the catalog: the files it leaves out (graphic and
// sound files of kinds removed, font files of heights left out, the other
// forms of each text file's name, the readers' numbered files of subbooks
// left out) are not copied, and a link into what the new book leaves out
// is written as a copy of what it names. Bytes to take away and to add, as
// the book's bytes count them (a link that stays counts nothing).
void other_files_change(const Report& report, const char* path,
                        const book::OpenedBook& opened,
                        const std::vector<bool>& kept, const char* list,
                        bool ebzip_output, uint64_t* taken, uint64_t* added) {
  const RemovalSet removal = removal_of(report, list);
  book::LeftOutFiles left = book::find_left_out(
      opened, removal.keeps(kColourGraphicId), removal.keeps(kSoundId));
  book::leave_out_fonts(opened, report.font_heights, kept, &left);
  book::leave_out_subbooks(opened, path, kept, &left);
  std::vector<std::string> counted;
  for (const std::string& file : left.paths) {
    // A subbook's directory left out was taken away whole.
    const bool in_left_directory = std::any_of(
        left.subbook_directories.begin(), left.subbook_directories.end(),
        [&file](const std::string& directory) {
          return file == directory || file.rfind(directory + "/", 0) == 0;
        });
    if (in_left_directory ||
        std::find(counted.begin(), counted.end(), file) != counted.end()) {
      continue;
    }
    counted.push_back(file);
    *taken += tree_bytes(file);
  }
  const book::TreeCopy how =
      book::plan_tree_copy(opened, path, left, ebzip_output, false);
  *added += book::measure_book_tree(path, how).link_copy_bytes;
}

// The whole book: each subbook with its directory, text file size, fonts by
// height and title, whether the choices keep it; the book's bytes, and with
// choices the bytes of the book trimbook would write with them.
void print_book_table(const Report& report, const char* path,
                      const book::OpenedBook& opened,
                      const std::vector<bool>& kept,
                      const std::vector<std::optional<FileOutcome>>& outcomes,
                      const std::vector<std::string>& titles, const char* list,
                      const std::string& choices, bool ebzip_output) {
  report.out(MSG_INFO_BOOK_TABLE_TITLE);
  report.out(MSG_INFO_BOOK_TABLE_HEADER);
  // The book directory may be given as a link to it, as book mode takes it.
  const uint64_t whole = tree_bytes(path, true);
  uint64_t chosen = whole;
  bool predicted = true;
  for (size_t i = 0; i < opened.texts.size(); ++i) {
    const book::SubbookText& text = opened.texts[i];
    const uint64_t text_bytes = file_size(text.input_path);
    report.out(MSG_INFO_BOOK_TABLE_ROW,
               opened.catalog.subbooks[i].directory.c_str(), ul(text_bytes));
    bool any_font = false;
    for (size_t h = 0; h < std::size(kFontHeights); ++h) {
      const uint64_t bytes =
          outcomes[i] ? font_bytes(text, *outcomes[i], h) : 0;
      if (bytes == 0) continue;
      any_font = true;
      report.out(MSG_INFO_BOOK_TABLE_FONT, kFontHeights[h], ul(bytes));
    }
    if (!any_font) report.out(MSG_INFO_BOOK_TABLE_NO_FONT);
    report.out(MSG_INFO_BOOK_TABLE_ROW_END,
               report.words(kept[i] ? MSG_INFO_KEEP : MSG_INFO_REMOVE),
               titles[i].c_str());
    if (!kept[i]) {
      chosen -=
          std::min(chosen, tree_bytes(book::subbook_directory(path, text)));
      continue;
    }
    if (!outcomes[i] || !outcomes[i]->predicted) {
      predicted = false;
      continue;
    }
    // With "-l" the text file is written compressed, as estimated.
    const uint64_t written = ebzip_output ? outcomes[i]->estimated_bytes
                                          : outcomes[i]->predicted_bytes;
    if (written == 0) {
      predicted = false;
      continue;
    }
    chosen -= std::min(chosen, text_bytes);
    chosen += written;
  }
  // The catalog loses the entries of the subbooks left out.
  book::CatalogEdit dropping;
  for (size_t i = 0; i < kept.size(); ++i) {
    if (!kept[i]) dropping.dropped.push_back(i);
  }
  if (!dropping.dropped.empty()) {
    const book::CatalogEditResult edited = book::edit_catalog(
        opened.catalog.format, opened.catalog_bytes, dropping);
    const uint64_t before = opened.catalog_bytes.size();
    if (edited.error == book::CatalogEditError::kNone &&
        edited.bytes.size() <= before) {
      chosen -= std::min(chosen, before - edited.bytes.size());
    }
  }
  report.out(MSG_INFO_BOOK_WHOLE, ul(whole));
  if (list == nullptr && choices.empty()) return;
  uint64_t taken = 0;
  uint64_t added = 0;
  other_files_change(report, path, opened, kept, list, ebzip_output, &taken,
                     &added);
  chosen = chosen - std::min(chosen, taken) + added;
  const std::string label =
      (list != nullptr ? std::string(" -d") + list : std::string()) + choices;
  if (predicted && ebzip_output) {
    report.out(MSG_INFO_BOOK_CHOSEN_ESTIMATE, label.c_str() + 1, ul(chosen));
  } else if (predicted) {
    report.out(MSG_INFO_BOOK_CHOSEN, label.c_str() + 1, ul(chosen));
  } else {
    report.out(MSG_INFO_BOOK_CHOSEN_UNKNOWN, label.c_str() + 1);
  }
}

uint64_t bytes_of(const std::string& path) {
  const int64_t bytes = book::file_bytes(path);
  return bytes < 0 ? 0 : static_cast<uint64_t>(bytes);
}

bool listed(const std::vector<std::string>& paths, const std::string& path) {
  return std::find(paths.begin(), paths.end(), path) != paths.end();
}

// The graphic and sound files of their own, by the blocks a position may
// address; a compressed one is not measured.
MediaFiles media_files_of(const book::SubbookText& text) {
  auto blocks = [](const book::MediaFileFound& file) {
    if (file.input_path.empty()) return uint32_t{0};
    if (file.compressed) return kLastReachableBlock;
    return static_cast<uint32_t>(std::min<uint64_t>(
        (bytes_of(file.input_path) + kBlockSize - 1) / kBlockSize,
        kLastReachableBlock));
  };
  MediaFiles media;
  media.graphics_in_own_file = !text.graphic.name.empty();
  media.graphic_blocks = blocks(text.graphic);
  media.sound_in_own_file = !text.sound.name.empty();
  media.sound_blocks = blocks(text.sound);
  return media;
}

// What book mode leaves out of the book with the removal set.
book::LeftOutFiles left_out_of(const book::OpenedBook& opened,
                               const RemovalSet& removal) {
  return book::find_left_out(opened, removal.keeps(kColourGraphicId),
                             removal.keeps(kSoundId));
}

// The files that hold the subbook's data, with their sizes, and which of
// them a trim leaves out with the default set and with the list.
void print_data_files(const Report& report, const book::SubbookText& text,
                      const book::LeftOutFiles& left_default,
                      const book::LeftOutFiles* left_list, const char* list) {
  report.out(MSG_INFO_DATA_FILES);
  auto size = [](const std::string& path) {
    return static_cast<long long>(bytes_of(path));
  };
  report.out(MSG_INFO_DATA_TEXT, text.input_path.c_str(),
             size(text.input_path));
  auto media = [&](const book::MediaFileFound& file, bool graphic) {
    if (file.name.empty()) return;
    if (file.input_path.empty()) {
      report.out(MSG_INFO_DATA_MISSING, file.name.c_str());
      return;
    }
    report.out(graphic ? MSG_INFO_DATA_GRAPHIC : MSG_INFO_DATA_SOUND,
               file.input_path.c_str(), size(file.input_path));
    auto left_out = [&](const book::LeftOutFiles& left) {
      return listed(graphic ? left.graphic_files : left.sound_files,
                    file.input_path);
    };
    if (left_out(left_default)) report.out(MSG_INFO_DATA_LEFT_OUT_DEFAULT);
    if (left_list != nullptr && left_out(*left_list)) {
      report.out(MSG_INFO_DATA_LEFT_OUT_LIST, list);
    }
  };
  media(text.graphic, true);
  // Files that cannot be read show no graphics lines; their subbook's
  // report says why.
  print_graphic_file(report, text, list);
  media(text.sound, false);
  for (const auto* fonts : {&text.wide_fonts, &text.narrow_fonts}) {
    for (const book::MediaFileFound& font : *fonts) {
      if (font.name.empty()) continue;
      if (font.input_path.empty()) {
        report.out(MSG_INFO_DATA_MISSING, font.name.c_str());
      } else {
        report.out(MSG_INFO_DATA_FONT, font.input_path.c_str(),
                   size(font.input_path));
      }
    }
  }
}

// The bytes of the graphic and sound files of their own, each once, and of
// those a trim with the list keeps.
void media_totals(const book::OpenedBook& opened,
                  const book::LeftOutFiles& left, const std::vector<bool>& kept,
                  uint64_t* before, uint64_t* after) {
  std::vector<std::string> counted;
  std::vector<std::string> counted_after;
  for (size_t i = 0; i < opened.texts.size(); ++i) {
    const book::SubbookText& text = opened.texts[i];
    for (const book::MediaFileFound* file : {&text.graphic, &text.sound}) {
      const std::string& path = file->input_path;
      if (path.empty()) continue;
      const uint64_t bytes = bytes_of(path);
      if (!listed(counted, path)) {
        counted.push_back(path);
        *before += bytes;
      }
      // A file stays while a kept subbook keeps it.
      if (kept[i] && !listed(counted_after, path) &&
          !listed(left.graphic_files, path) &&
          !listed(left.sound_files, path)) {
        counted_after.push_back(path);
        *after += bytes;
      }
    }
  }
}

// A book directory: every subbook of the catalog with its heading as book
// mode prints it, and the report of its text file or the message why it
// cannot be read. The catalog is read once, by the same code book mode uses.
int inspect_book_directory(const Report& report, const char* path,
                           const InfoSettings& settings) {
  const char* list = settings.list;
  const book::OpenedBook opened = book::open_book(path);
  report.out(MSG_INFO_BOOK, path);
  if (opened.texts.empty()) {
    // No catalog to go by.
    std::fflush(stdout);
    report_open_failure(opened, show);
    return 1;
  }
  std::vector<bool> kept;
  if (!choose_subbooks(opened, settings.subbooks, show, &kept)) return 1;
  std::vector<std::optional<FileOutcome>> by_subbook(opened.texts.size());
  std::vector<std::string> titles;
  report.out(MSG_BOOK_SUBBOOKS, static_cast<int>(opened.texts.size()));
  bool sound = true;
  bool all_read = true;
  std::vector<FileOutcome> outcomes;
  const book::LeftOutFiles left_default = left_out_of(opened, RemovalSet());
  const book::LeftOutFiles left_list =
      list != nullptr ? left_out_of(opened, removal_of(report, list))
                      : book::LeftOutFiles();
  const int count = static_cast<int>(opened.catalog.subbooks.size());
  for (size_t i = 0; i < opened.texts.size(); ++i) {
    const book::SubbookText& text = opened.texts[i];
    const book::SubbookEntry& entry = opened.catalog.subbooks[i];
    // The title is the catalog's, not the table's: put in the form here.
    const std::string title = report.form == TextForm::kUtf8
                                  ? book::title_as_utf8(entry.title)
                                  : book::title_as_sjis(entry.title);
    report.out(MSG_BOOK_SUBBOOK, static_cast<int>(i) + 1, count,
               entry.directory.c_str(), title.c_str());
    titles.push_back(title);
    if (text.error != book::BookError::kNone) {
      // Under its heading, and the report goes on with the next subbook.
      std::fflush(stdout);
      report_subbook_failure(opened, i, show);
      sound = false;
      all_read = false;
      continue;
    }
    InputKind kind = text_input_kind(text);
    report_text_form(kind, text.input_path.c_str(), report.writer());
    outcomes.push_back(inspect_book_file(
        report, text.input_path.c_str(), list, kind, false, settings.level,
        media_files_of(text),
        LossWarnings{(list != nullptr || !settings.choices.empty()) && kept[i],
                     book::font_file_heights(text)},
        FormNamedBy::kCatalog));
    by_subbook[i] = outcomes.back();
    sound = sound && outcomes.back().sound;
    if (!outcomes.back().directory) all_read = false;
    print_data_files(report, text, left_default, list ? &left_list : nullptr,
                     list);
  }
  // A subbook that cannot be read has no sizes to show.
  if (all_read) {
    print_book_table(report, path, opened, kept, by_subbook, titles, list,
                     settings.choices, settings.level >= 0);
  }
  const bool chosen = list != nullptr || !settings.choices.empty();
  if (chosen && !all_read) {
    // trimbook refuses the whole book, and the sizes would leave out what
    // could not be read.
    report.out(MSG_INFO_BOOK_NOT_READ);
  } else if (chosen) {
    uint64_t media_before = 0;
    uint64_t media_after = 0;
    media_totals(opened, left_out_of(opened, removal_of(report, list)), kept,
                 &media_before, &media_after);
    const std::string label =
        (list != nullptr ? std::string(" -d") + list : std::string()) +
        settings.choices;
    print_book_totals(report, by_subbook, kept, list, label.substr(1),
                      settings.level >= 0, media_before, media_after);
  }
  return sound ? 0 : 1;
}

// A path names one book file or a book directory (one with a catalog); any
// other directory is refused with its own message.
int inspect(const Report& report, const char* path,
            const InfoSettings& settings) {
  const char* list = settings.list;
  if (book::is_book_directory(path)) {
    // The catalog tells each text file's form.
    if (!input_form_allowed(true, settings.input_kind)) {
      return refuse({Refusal::kFormOfABook, settings.input_form_option});
    }
    return inspect_book_directory(report, path, settings);
  }
  struct stat status;
  if (::stat(path, &status) == 0 && S_ISDIR(status.st_mode)) {
    show(MSG_NOT_A_BOOK_DIRECTORY, path);
    return 1;
  }
  if (!settings.subbooks.empty()) {
    show(MSG_SUBBOOKS_NEED_BOOK);
    return 1;
  }
  // A subbook's text file inside its book: its graphic and sound files of
  // their own are found through the catalog, as in a book directory.
  book::SubbookText text;
  book::SubbookEntry entry;
  MediaFiles media;
  if (book::find_subbook_around(path, &text, &entry)) {
    media = media_files_of(text);
  }
  const FileOutcome outcome = inspect_book_file(
      report, path, list, single_file_kind(path, settings.input_kind), true,
      settings.level, media,
      LossWarnings{list != nullptr || report.font_heights != kAllFontHeights});
  return outcome.sound ? 0 : 1;
}

}  // namespace

bool predicted_size(const BookDirectory& directory, const RemovalSet& removal,
                    uint64_t* bytes, const MediaAddressing& media,
                    const PictureMap* pictures) {
  const std::optional<PlannedBook> planned =
      plan_text_file(directory, removal, media, pictures);
  if (!planned) return false;
  const BookDirectory& output = planned->output;
  bool writable = output.entries.size() <= kMaxWrittenEntries;
  // Block 1, then one block for each multi-search table, then the rows.
  uint64_t last_block = 1;
  for (const ComponentEntry& entry : output.entries) {
    if (!entry.multi_search) continue;
    ++last_block;
    if (multi_search_table_bytes(*entry.multi_search) > kBlockSize) {
      writable = false;
    }
  }
  for (const RelocationEntry& row : planned->plan.rows()) {
    if (row_problem(row)) writable = false;
    if (row.block_count == 0) continue;
    uint64_t last = uint64_t{row.new_first_block} + row.block_count - 1;
    if (last > last_block) last_block = last;
  }
  *bytes = last_block * kBlockSize;
  return writable;
}

int info_main(int argc, char** argv) {
  Report report;
  report.form = locale_text_form();
  choose_stderr_form();
  for (int i = 1; i < argc && argv[i][0] == '-'; ++i) {
    if (std::strcmp(argv[i], "--compare") == 0) {
      return compare_main(argc, argv, report.form);
    }
  }
  InfoSettings settings;
  const RefusedArgument refused = scan_info_command_line(argc, argv, &settings);
  if (refused.why != Refusal::kNone) return refuse(refused);
  if (settings.help) {
    print_info_usage(report.writer());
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
  return inspect(report, settings.book, settings);
}

}  // namespace trimbook
