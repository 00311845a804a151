#include "driver/info.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "book/book_tree.h"
#include "bookio/block_reader.h"
#include "check/book_check.h"
#include "driver/book_run.h"
#include "driver/platform.h"
#include "driver/run_log.h"
#include "driver/text_form.h"
#include "messages.h"
#include "plan/kind_table.h"
#include "plan/relocation_plan.h"
#include "source/input_source.h"

namespace trimbook {

namespace {

TextForm g_out_form = TextForm::kShiftJis;

void out(const char* format, ...) __attribute__((format(printf, 1, 2)));
void out(const char* format, ...) {
  va_list values;
  va_start(values, format);
  print_to_stdout(g_out_form, format, values);
  va_end(values);
}

// A message handed to another as a %s value: the writer passes values
// through unchanged, so it is put in the stream's form here.
const char* words(const char* message) {
  return message_in(g_out_form, message);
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
  bool help = false;
};

// The options as trimbook scans them: "-d" lists, each replacing the one
// before; "--help" besides. The one argument left is the book.
bool scan_info_command_line(int argc, char** argv, InfoSettings* settings) {
  int next = 1;
  while (next < argc && argv[next][0] == '-') {
    const char* option = argv[next++];
    if (std::strcmp(option, "--help") == 0) {
      settings->help = true;
      continue;
    }
    if (option[1] != 'd' && option[1] != 'D') return false;
    if (!RemovalSet::from_id_list(option + 2)) return false;
    settings->list = option + 2;
  }
  if (settings->help) return true;
  if (argc - next != 1) return false;
  settings->book = argv[next];
  return true;
}

// To standard output (out) or standard error (show).
void print_info_usage(MessageWriter write) {
  write(MSG_INFO_USAGE);
  write(MSG_INFO_USAGE_ABOUT);
  write(MSG_INFO_USAGE_OPTIONS);
  write(MSG_INFO_USAGE_OPTION_D);
  write(MSG_INFO_USAGE_OPTION_HELP);
}

unsigned long ul(uint64_t value) { return static_cast<unsigned long>(value); }

// The keep flags of the default set and of the list, for one ID.
struct Flags {
  bool kept_by_default;
  bool kept_by_list;
};

// The list was checked when the command line was scanned.
RemovalSet removal_of(const char* list) {
  return list == nullptr ? RemovalSet() : *RemovalSet::from_id_list(list);
}

Flags flags_of(unsigned id, const char* list) {
  return Flags{RemovalSet().keeps(id), removal_of(list).keeps(id)};
}

void print_row(const char* row_format, const char* list_format,
               const char* list, unsigned id, uint32_t start, uint32_t count,
               Flags flags) {
  const char* by_default =
      words(flags.kept_by_default ? MSG_INFO_KEEP : MSG_INFO_REMOVE);
  const char* name = words(component_name(id));
  const uint64_t bytes = uint64_t{count} * kBlockSize;
  // The formats are the fixed rows of the message table.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  if (list == nullptr) {
    out(row_format, id, ul(start), ul(count), ul(bytes), by_default, name);
  } else {
    const char* by_list =
        words(flags.kept_by_list ? MSG_INFO_KEEP : MSG_INFO_REMOVE);
    out(list_format, id, ul(start), ul(count), ul(bytes), by_default, by_list,
        name);
  }
#pragma GCC diagnostic pop
}

void print_components(const BookDirectory& directory, const char* list) {
  out(list == nullptr ? MSG_INFO_HEADER : MSG_INFO_HEADER_LIST);
  for (const ComponentEntry& entry : directory.entries) {
    const Flags flags = flags_of(entry.component_id, list);
    print_row(MSG_INFO_ROW, MSG_INFO_ROW_LIST, list, entry.component_id,
              entry.start_block, entry.block_count, flags);
    if (!entry.multi_search) continue;
    // The components a multi-search table names go wherever the table goes.
    for (const MultiSearchGroup& group : entry.multi_search->groups) {
      for (const MultiSearchItem& item : group.items) {
        print_row(MSG_INFO_ITEM_ROW, MSG_INFO_ITEM_ROW_LIST, list,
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
void print_list_effect(const BookDirectory& directory, const char* list,
                       bool warn_unused) {
  std::vector<IdListItem> items;
  const RemovalSet removal = *RemovalSet::from_id_list(list, &items);
  out(MSG_INFO_LIST_REMOVES, list);
  std::vector<unsigned> removed;
  for (const ComponentEntry& entry : directory.entries) {
    unsigned id = entry.component_id;
    if (removal.keeps(id)) continue;
    bool seen = false;
    for (unsigned other : removed) seen = seen || other == id;
    if (!seen) removed.push_back(id);
  }
  for (unsigned id : removed) out(MSG_INFO_LIST_ID, id);
  if (removed.empty()) out(MSG_INFO_LIST_NOTHING);
  out(MSG_INFO_LIST_END);
  if (!warn_unused) return;
  for (const IdListItem& item : items) {
    if (!item_removes_any(item, directory)) {
      std::string text(list + item.at, item.length);
      out(MSG_INFO_UNUSED_ITEM, text.c_str());
    }
  }
}

// false when trimbook would refuse the book with this list.
bool print_prediction(const BookDirectory& directory, const char* list,
                      uint64_t* predicted) {
  uint64_t bytes = 0;
  const char* label = list != nullptr ? list : "";
  const bool writable = predicted_size(directory, removal_of(list), &bytes);
  *predicted = bytes;
  if (!writable) {
    std::string name = list != nullptr
                           ? std::string("-d") + list
                           : std::string(words(MSG_INFO_DEFAULT_SET));
    out(MSG_INFO_CANNOT_TRIM, name.c_str());
  } else if (list == nullptr) {
    out(MSG_INFO_AFTER_DEFAULT, ul(bytes), ul(bytes / kBlockSize));
  } else {
    out(MSG_INFO_AFTER_LIST, label, ul(bytes), ul(bytes / kBlockSize));
  }
  return writable;
}

void print_finding(const Finding& finding) {
  out(MSG_CHECK_AT, static_cast<unsigned>(finding.component_id),
      ul(finding.block), static_cast<unsigned>(finding.offset));
  const unsigned long value = ul(finding.value);
  switch (finding.problem) {
    case Problem::kDirectoryTooLong:
      out(MSG_CHECK_DIRECTORY_TOO_LONG, value);
      break;
    case Problem::kDirectoryUnreadable:
      out(MSG_CHECK_DIRECTORY_UNREADABLE);
      break;
    case Problem::kComponentOutside:
      out(MSG_CHECK_COMPONENT_OUTSIDE, value);
      break;
    case Problem::kComponentsOverlap:
      out(MSG_CHECK_COMPONENTS_OVERLAP, value);
      break;
    case Problem::kTableTooLong:
      out(MSG_CHECK_TABLE_TOO_LONG, value);
      break;
    case Problem::kItemOutside:
      out(MSG_CHECK_ITEM_OUTSIDE, value);
      break;
    case Problem::kTextPositionMalformed:
      out(MSG_CHECK_TEXT_MALFORMED);
      break;
    case Problem::kTextPositionOutside:
      out(MSG_CHECK_TEXT_OUTSIDE, value);
      break;
    case Problem::kTextStructureUnended:
      out(MSG_CHECK_TEXT_UNENDED, value);
      break;
    case Problem::kTextEndsWithFile:
      out(MSG_CHECK_TEXT_FILE_END);
      break;
    case Problem::kTextRunsPastEnd:
      out(MSG_CHECK_TEXT_RUNS_PAST, value);
      break;
    case Problem::kTextStructureTooLong:
      out(MSG_CHECK_TEXT_TOO_LONG, value);
      break;
    case Problem::kIndexEntryPastPage:
      out(MSG_CHECK_INDEX_PAST_PAGE, value + 1);
      break;
    case Problem::kIndexBadMarker:
      out(MSG_CHECK_INDEX_MARKER, value);
      break;
    case Problem::kIndexOffsetTooLarge:
      out(MSG_CHECK_INDEX_OFFSET, value);
      break;
    case Problem::kIndexReferenceOutside:
      out(MSG_CHECK_INDEX_OUTSIDE, value);
      break;
    case Problem::kIndexChildOutside:
      out(MSG_CHECK_INDEX_CHILD, value);
      break;
    case Problem::kIndexEmptyWithOffset:
      out(MSG_CHECK_INDEX_EMPTY_OFFSET, value);
      break;
    case Problem::kIndexPageUnreadable:
      out(MSG_CHECK_INDEX_UNREADABLE);
      break;
  }
}

// The form the text file is stored in; for a compressed one also the bytes
// it takes on disk (the sizes above are those of the plain file).
void print_form(const InputSource& source) {
  const unsigned long stored =
      ul(static_cast<uint64_t>(source.compressed_size));
  switch (source.kind) {
    case InputKind::kPlain:
      out(MSG_INFO_FORM_PLAIN);
      break;
    case InputKind::kEbzip:
      out(MSG_INFO_FORM_EBZIP, stored);
      break;
    case InputKind::kEpwing:
      out(MSG_INFO_FORM_EPWING, stored);
      break;
    case InputKind::kEpwing6:
      out(MSG_INFO_FORM_EPWING6, stored);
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
FileOutcome inspect_book_file(const char* path, const char* list,
                              InputKind kind, bool warn_unused) {
  FileOutcome outcome;
  BlockReader reader;
  if (!reader.open(path, kind)) {
    show(MSG_CANNOT_OPEN, path);
    return outcome;
  }
  outcome.bytes = static_cast<uint64_t>(source_size(reader.source()));
  outcome.directory = read_directory(reader, 1);
  const std::optional<BookDirectory>& directory = outcome.directory;
  out(MSG_INFO_FILE, path);
  if (directory) {
    print_components(*directory, list);
    out(MSG_INFO_SIZE, ul(outcome.bytes), ul(outcome.bytes / kBlockSize));
    print_form(reader.source());
    outcome.predicted =
        print_prediction(*directory, nullptr, &outcome.predicted_bytes);
    if (list != nullptr) {
      outcome.predicted =
          print_prediction(*directory, list, &outcome.predicted_bytes);
      print_list_effect(*directory, list, warn_unused);
    }
  } else {
    show(MSG_NO_DIRECTORY);
  }
  CheckResult check = check_book(reader, directory ? &*directory : nullptr);
  out(MSG_CHECK_TITLE);
  out(MSG_CHECK_COUNTS, ul(check.text_positions), ul(check.index_references),
      ul(check.index_pages));
  if (check.sound()) {
    out(MSG_CHECK_SOUND);
  } else {
    out(MSG_CHECK_PROBLEMS, ul(check.problem_count));
    for (const Finding& finding : check.findings) print_finding(finding);
    if (check.problem_count > check.findings.size()) {
      out(MSG_CHECK_MORE, ul(check.problem_count - check.findings.size()));
    }
  }
  outcome.sound = check.sound();
  return outcome;
}

// The sizes of the whole book before and after the list, and a warning for
// every list item that takes out no component of any subbook: an item that
// only some subbooks have no use for is what the list is for.
void print_book_totals(const std::vector<FileOutcome>& outcomes,
                       const char* list) {
  uint64_t before = 0;
  uint64_t after = 0;
  bool all_predicted = true;
  for (const FileOutcome& outcome : outcomes) {
    before += outcome.bytes;
    after += outcome.predicted_bytes;
    all_predicted = all_predicted && outcome.predicted;
  }
  if (all_predicted) {
    out(MSG_INFO_BOOK_TOTAL, ul(before), list, ul(after));
  } else {
    out(MSG_INFO_BOOK_TOTAL_UNKNOWN, ul(before), list);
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
      out(MSG_INFO_BOOK_UNUSED_ITEM, text.c_str());
    }
  }
}

// A book directory: every subbook of the catalog with its heading as book
// mode prints it, and the report of its text file or the message why it
// cannot be read. The catalog is read once, by the same code book mode uses.
int inspect_book_directory(const char* path, const char* list) {
  const book::OpenedBook opened = book::open_book(path);
  out(MSG_INFO_BOOK, path);
  if (opened.texts.empty()) {
    // No catalog to go by.
    std::fflush(stdout);
    report_open_failure(opened, show);
    return 1;
  }
  out(MSG_BOOK_SUBBOOKS, static_cast<int>(opened.texts.size()));
  bool sound = true;
  bool all_read = true;
  std::vector<FileOutcome> outcomes;
  const int count = static_cast<int>(opened.catalog.subbooks.size());
  for (size_t i = 0; i < opened.texts.size(); ++i) {
    const book::SubbookText& text = opened.texts[i];
    const book::SubbookEntry& entry = opened.catalog.subbooks[i];
    // The title is the catalog's, not the table's: put in the form here.
    const std::string title = g_out_form == TextForm::kUtf8
                                  ? book::title_as_utf8(entry.title)
                                  : book::title_as_sjis(entry.title);
    out(MSG_BOOK_SUBBOOK, static_cast<int>(i) + 1, count,
        entry.directory.c_str(), title.c_str());
    if (text.error != book::BookError::kNone) {
      // Under its heading, and the report goes on with the next subbook.
      std::fflush(stdout);
      report_subbook_failure(opened, i, show);
      sound = false;
      all_read = false;
      continue;
    }
    InputKind kind = text_input_kind(text);
    report_text_form(kind, text.input_path.c_str(), out);
    outcomes.push_back(
        inspect_book_file(text.input_path.c_str(), list, kind, false));
    sound = sound && outcomes.back().sound;
  }
  if (list != nullptr && !all_read) {
    // trimbook refuses the whole book, and the sizes would leave out what
    // could not be read.
    out(MSG_INFO_BOOK_NOT_READ);
  } else if (list != nullptr) {
    print_book_totals(outcomes, list);
  }
  return sound ? 0 : 1;
}

// A path names one book file or a book directory (one with a catalog); any
// other directory is refused with its own message.
int inspect(const char* path, const char* list) {
  if (book::is_book_directory(path)) return inspect_book_directory(path, list);
  struct stat status;
  if (::stat(path, &status) == 0 && S_ISDIR(status.st_mode)) {
    show(MSG_INFO_NOT_A_BOOK_DIRECTORY, path);
    return 1;
  }
  const FileOutcome outcome =
      inspect_book_file(path, list, InputKind::kPlain, true);
  return outcome.sound ? 0 : 1;
}

}  // namespace

bool predicted_size(const BookDirectory& directory, const RemovalSet& removal,
                    uint64_t* bytes) {
  const std::optional<PlannedBook> planned = build_plan(directory, removal);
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
  g_out_form = text_form_of(STDOUT_FILENO);
  choose_stderr_form();
  InfoSettings settings;
  if (!scan_info_command_line(argc, argv, &settings)) {
    print_info_usage(show);
    return 1;
  }
  if (settings.help) {
    print_info_usage(out);
    return 0;
  }
  return inspect(settings.book, settings.list);
}

}  // namespace trimbook
