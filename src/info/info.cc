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

namespace trimbook {

namespace {

// The report's standard output: trimbook-info's own report follows the
// locale (locale_text_form), and "-F" names the font heights kept, applied
// to every removal set of the report. Made once by info_main and passed to
// every part that writes or sizes.
struct Report {
  TextForm form = TextForm::kShiftJis;
  FontHeights font_heights = kAllFontHeights;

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

// What a component with this ID holds, as EB Library and FreePWING name
// the IDs; by its kind where the ID has no name of its own.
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
  std::string choices;  // the -S and -F options as given, for the totals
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
    if (option[1] == 'l') {
      uint8_t level = 0;
      if (!scan_ebzip_level(option, &level)) {
        return {Refusal::kEbzipLevel, option};
      }
      settings->level = level;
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
  write(MSG_INFO_USAGE_OPTION_L);
  write(MSG_INFO_USAGE_OPTION_E);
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

// The warnings trimbook gives before it writes, for this list.
void print_reader_losses(const Report& report, const BookDirectory& directory,
                         const char* list, const char* path) {
  const ReaderLosses losses =
      reader_losses(directory, removal_of(report, list));
  if (losses.word_search) report.out(MSG_WARN_NO_WORD_SEARCH, path);
  if (losses.menu) report.out(MSG_WARN_NO_MENU, path);
  if (losses.copyright) report.out(MSG_WARN_NO_COPYRIGHT, path);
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
};

// One book file, plain or ebzip-compressed. The warnings for list items
// that take out nothing are the caller's when the file is one subbook of a
// book.
bool read_for_estimate(void* context, uint64_t offset, uint8_t* dest,
                       size_t n) {
  auto* reader = static_cast<BlockReader*>(context);
  if (!reader->seek_block(static_cast<uint32_t>(offset / kBlockSize) + 1)) {
    return false;
  }
  for (size_t done = 0; done < n; done += kBlockSize) {
    const size_t chunk = std::min<size_t>(kBlockSize, n - done);
    reader->read_bytes(dest + done, static_cast<uint16_t>(chunk));
  }
  return !reader->read_failed();
}

// The compressed size of the trimmed book at the level: the input's slices
// (at most 4096 of them, evenly spread) compressed as trimbook -l would,
// their ratio applied to the trimmed size. Always an estimate: the removed
// components compress differently from the kept ones.
void print_ebzip_estimate(const Report& report, BlockReader& reader,
                          uint64_t input_bytes, uint64_t predicted_bytes,
                          int level) {
  const sink::EbzipEstimate estimate =
      sink::estimate_ebzip_bytes(input_bytes, static_cast<uint32_t>(level),
                                 read_for_estimate, &reader, 4096);
  if (!estimate.ok) return;
  const uint64_t slices =
      (predicted_bytes + (kBlockSize << level) - 1) / (kBlockSize << level);
  const uint64_t bytes =
      22 + (slices + 1) * sink::ebzip_index_width(predicted_bytes) +
      static_cast<uint64_t>(static_cast<double>(predicted_bytes) *
                            estimate.ratio);
  report.out(MSG_INFO_EBZIP_ESTIMATE, level, ul(bytes));
}

FileOutcome inspect_book_file(
    const Report& report, const char* path, const char* list, InputKind kind,
    bool warn_unused, int level, const MediaFiles& media = {},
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
      print_reader_losses(report, *directory, list, path);
    }
    if (level >= 0 && outcome.predicted) {
      print_ebzip_estimate(report, reader, outcome.bytes,
                           outcome.predicted_bytes, level);
    }
  } else {
    show(MSG_NO_DIRECTORY);
  }
  CheckResult check =
      check_book(reader, directory ? &*directory : nullptr, media);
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

// The sizes of the whole book before and after the list, and a warning for
// every list item that takes out no component of any subbook: an item that
// only some subbooks have no use for is what the list is for.
void print_book_totals(const Report& report,
                       const std::vector<FileOutcome>& outcomes,
                       const char* list, uint64_t media_before,
                       uint64_t media_after) {
  uint64_t before = media_before;
  uint64_t after = media_after;
  bool all_predicted = true;
  for (const FileOutcome& outcome : outcomes) {
    before += outcome.bytes;
    after += outcome.predicted_bytes;
    all_predicted = all_predicted && outcome.predicted;
  }
  if (all_predicted) {
    report.out(MSG_INFO_BOOK_TOTAL, ul(before), list, ul(after));
  } else {
    report.out(MSG_INFO_BOOK_TOTAL_UNKNOWN, ul(before), list);
  }
  std::vector<IdListItem> items;
  (void)RemovalSet::from_id_list(list, &items);
  for (const IdListItem& item : items) {
    bool removes = false;
    for (const FileOutcome& outcome : outcomes) {
      removes = removes || (outcome.directory &&
                            item_removes_any(item, *outcome.directory));
    }
    if (!removes) {
      std::string text(list + item.at, item.length);
      report.out(MSG_INFO_BOOK_UNUSED_ITEM, text.c_str());
    }
  }
}

// Bytes of every file under a directory (links not followed).
uint64_t tree_bytes(const std::string& path) {
  namespace files = book::files;
  const files::Kind kind = files::kind_of(path, false);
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

// The directory of a subbook on disk: the first path component of its text
// file below the book.
std::string subbook_path(const char* book, const book::SubbookText& text) {
  const size_t from = std::strlen(book) + 1;
  if (text.input_path.size() <= from) return std::string();
  return text.input_path.substr(0, text.input_path.find('/', from));
}

// The whole book: each subbook with its directory, text file size, fonts by
// height and title, whether the choices keep it; the book's bytes, and with
// choices the bytes of the book trimbook would write with them.
void print_book_table(const Report& report, const char* path,
                      const book::OpenedBook& opened,
                      const std::vector<bool>& kept,
                      const std::vector<std::optional<FileOutcome>>& outcomes,
                      const std::vector<std::string>& titles, const char* list,
                      const std::string& choices) {
  report.out(MSG_INFO_BOOK_TABLE_TITLE);
  report.out(MSG_INFO_BOOK_TABLE_HEADER);
  const uint64_t whole = tree_bytes(path);
  uint64_t chosen = whole;
  bool predicted = true;
  std::vector<std::string> fonts_left_out;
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
      chosen -= std::min(chosen, tree_bytes(subbook_path(path, text)));
      continue;
    }
    if (!outcomes[i] || !outcomes[i]->predicted) {
      predicted = false;
      continue;
    }
    chosen -= std::min(chosen, text_bytes);
    chosen += outcomes[i]->predicted_bytes;
    for (size_t h = 0; h < std::size(kFontHeights); ++h) {
      if ((report.font_heights & (1u << h)) != 0) continue;
      for (const book::MediaFileFound* font :
           {&text.wide_fonts[h], &text.narrow_fonts[h]}) {
        if (font->input_path.empty()) continue;
        if (std::find(fonts_left_out.begin(), fonts_left_out.end(),
                      font->input_path) != fonts_left_out.end()) {
          continue;
        }
        fonts_left_out.push_back(font->input_path);
        chosen -= std::min(chosen, file_size(font->input_path));
      }
    }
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
  const std::string label =
      (list != nullptr ? std::string(" -d") + list : std::string()) + choices;
  if (predicted) {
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
                  const book::LeftOutFiles& left, uint64_t* before,
                  uint64_t* after) {
  std::vector<std::string> counted;
  for (const book::SubbookText& text : opened.texts) {
    for (const book::MediaFileFound* file : {&text.graphic, &text.sound}) {
      const std::string& path = file->input_path;
      if (path.empty() || listed(counted, path)) continue;
      counted.push_back(path);
      const uint64_t bytes = bytes_of(path);
      *before += bytes;
      if (!listed(left.graphic_files, path) &&
          !listed(left.sound_files, path)) {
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
        media_files_of(text), FormNamedBy::kCatalog));
    by_subbook[i] = outcomes.back();
    sound = sound && outcomes.back().sound;
    if (!outcomes.back().directory) all_read = false;
    print_data_files(report, text, left_default, list ? &left_list : nullptr,
                     list);
  }
  // A subbook that cannot be read has no sizes to show.
  if (all_read) {
    print_book_table(report, path, opened, kept, by_subbook, titles, list,
                     settings.choices);
  }
  if (list != nullptr && !all_read) {
    // trimbook refuses the whole book, and the sizes would leave out what
    // could not be read.
    report.out(MSG_INFO_BOOK_NOT_READ);
  } else if (list != nullptr) {
    uint64_t media_before = 0;
    uint64_t media_after = 0;
    media_totals(opened, left_list, &media_before, &media_after);
    print_book_totals(report, outcomes, list, media_before, media_after);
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
      settings.level, media);
  return outcome.sound ? 0 : 1;
}

}  // namespace

bool predicted_size(const BookDirectory& directory, const RemovalSet& removal,
                    uint64_t* bytes, const MediaAddressing& media) {
  const std::optional<PlannedBook> planned =
      plan_text_file(directory, removal, media);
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
  return inspect(report, settings.book, settings);
}

}  // namespace trimbook
