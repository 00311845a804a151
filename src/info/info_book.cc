#include <sys/stat.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "book/book_tree.h"
#include "bookio/directory.h"
#include "bookio/input_form.h"
#include "console/message_writer.h"
#include "console/option_scan.h"
#include "info/info_parts.h"
#include "messages.h"
#include "plan/choices.h"

namespace trimbook::info {

namespace {

// The warnings trimbook gives before it trims a file: whether the report
// gives them (with choices, for a file trimbook would trim), and the font
// heights the catalog names files of for its subbook.
struct LossWarnings {
  bool shown = false;
  FontHeights font_files = 0;
};

// One book file, plain or compressed. The warnings for list items that
// take out nothing are the caller's when the file is one subbook of a book.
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

}  // namespace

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

}  // namespace trimbook::info
