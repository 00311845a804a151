#include "driver/book_run.h"

#include <string>
#include <vector>

#include "book/book_tree.h"
#include "driver/run.h"
#include "driver/run_log.h"
#include "driver/text_form.h"
#include "messages.h"
#include "source/input_source.h"

namespace trimbook {

namespace {

struct SubbookOutcome {
  int64_t before = 0;  // bytes of the text file, decompressed
  int64_t after = 0;
  std::vector<uint8_t> removed;  // component IDs left out, in directory order
};

bool report_target_problem(book::TargetError error, const char* target) {
  switch (error) {
    case book::TargetError::kNone:
      return false;
    case book::TargetError::kSameDirectory:
      report(MSG_BOOK_SAME);
      break;
    case book::TargetError::kInsideInput:
      report(MSG_BOOK_TARGET_INSIDE, target);
      break;
    case book::TargetError::kInputInside:
      report(MSG_BOOK_INPUT_INSIDE, target);
      break;
    case book::TargetError::kNotEmpty:
      report(MSG_BOOK_TARGET_EXISTS, target);
      break;
    case book::TargetError::kNoParent:
      report(MSG_BOOK_CANNOT_CREATE, target);
      break;
  }
  return true;
}

void print_summary(const book::OpenedBook& opened,
                   const std::vector<SubbookOutcome>& outcomes) {
  report(MSG_BOOK_SUMMARY_TITLE);
  report(MSG_BOOK_SUMMARY_HEADER);
  long long before = 0;
  long long after = 0;
  bool compressed = false;
  for (size_t i = 0; i < outcomes.size(); ++i) {
    const SubbookOutcome& o = outcomes[i];
    report(MSG_BOOK_SUMMARY_ROW, opened.catalog.subbooks[i].directory.c_str(),
           static_cast<long long>(o.before), static_cast<long long>(o.after));
    for (uint8_t id : o.removed) report(MSG_BOOK_SUMMARY_ID, id);
    if (o.removed.empty()) report(MSG_BOOK_SUMMARY_NONE);
    report(MSG_BOOK_SUMMARY_END);
    before += o.before;
    after += o.after;
    compressed = compressed || opened.texts[i].compressed ||
                 opened.texts[i].storage != book::TextStorage::kPlain;
  }
  report(MSG_BOOK_SUMMARY_TOTAL, before, after);
  if (compressed) report(MSG_BOOK_EBZIP_AGAIN);
}

// A subbook's heading. Its title comes from the catalog in JIS X 0208, not
// from the message table, so it is given to standard error and to the log
// each in its own form.
void report_subbook(int number, int count, const book::SubbookEntry& entry) {
  const std::string sjis = book::title_as_sjis(entry.title);
  const std::string utf8 = book::title_as_utf8(entry.title);
  show(MSG_BOOK_SUBBOOK, number, count, entry.directory.c_str(),
       stderr_text(sjis.c_str(), utf8.c_str()));
  log_only(MSG_BOOK_SUBBOOK, number, count, entry.directory.c_str(),
           sjis.c_str());
}

// Trims every subbook into the staging directory.
bool trim_subbooks(const book::OpenedBook& opened, const std::string& staging,
                   const RunOptions& options,
                   std::vector<SubbookOutcome>* outcomes) {
  int count = static_cast<int>(opened.texts.size());
  for (int i = 0; i < count; ++i) {
    const book::SubbookText& text = opened.texts[static_cast<size_t>(i)];
    const book::SubbookEntry& entry =
        opened.catalog.subbooks[static_cast<size_t>(i)];
    report_subbook(i + 1, count, entry);
    InputKind kind = text_input_kind(text);
    report_text_form(kind, text.input_path.c_str(), report);
    std::string output = staging + "/" + text.output_path;
    if (!book::is_safe_output(staging, text.output_path)) {
      report(MSG_BOOK_CANNOT_CREATE, output.c_str());
      return false;
    }
    SubbookOutcome outcome;
    if (!trim_book(text.input_path.c_str(), output.c_str(), options, kind,
                   &outcome.removed)) {
      return false;
    }
    outcome.before = book_bytes(text.input_path.c_str(), kind);
    outcome.after = book::file_bytes(output);
    outcomes->push_back(outcome);
    if (!book::copy_mode(text.input_path, output)) {
      report(MSG_BOOK_CANNOT_CREATE, output.c_str());
      return false;
    }
  }
  return true;
}

}  // namespace

InputKind text_input_kind(const book::SubbookText& text) {
  if (text.compressed) return InputKind::kEbzip;
  switch (text.storage) {
    case book::TextStorage::kPlain:
      break;
    case book::TextStorage::kEpwingCompressed:
      return InputKind::kEpwing;
    case book::TextStorage::kEpwing6Compressed:
      return InputKind::kEpwing6;
  }
  return InputKind::kPlain;
}

void report_text_form(InputKind kind, const char* path, MessageWriter write) {
  // Whole messages, not a form as a value: the writer gives a UTF-8
  // terminal the UTF-8 form of a format, never of its values.
  switch (kind) {
    case InputKind::kPlain:
      break;
    case InputKind::kEbzip:
      write(MSG_BOOK_COMPRESSED_TEXT, path);
      break;
    case InputKind::kEpwing:
      write(MSG_BOOK_EPWING_TEXT, path);
      break;
    case InputKind::kEpwing6:
      write(MSG_BOOK_EPWING6_TEXT, path);
      break;
  }
}

namespace {

void report_book_error(const book::OpenedBook& opened, book::BookError error,
                       size_t index, MessageWriter write) {
  const std::string& catalog = opened.catalog_name;
  const char* subbook = "";
  const char* text = "";
  if (index < opened.catalog.subbooks.size()) {
    subbook = opened.catalog.subbooks[index].directory.c_str();
    text = opened.catalog.subbooks[index].text_file.c_str();
  }
  switch (error) {
    case book::BookError::kNone:
      break;
    case book::BookError::kNoCatalog:
    case book::BookError::kCatalogUnreadable:
      write(MSG_BOOK_CATALOG_UNREADABLE, catalog.c_str());
      break;
    case book::BookError::kCatalogDamaged:
      write(MSG_BOOK_CATALOG_DAMAGED, catalog.c_str());
      break;
    case book::BookError::kNoSubbookDirectory:
      write(MSG_BOOK_NO_SUBBOOK_DIRECTORY, subbook);
      break;
    case book::BookError::kNoTextFile:
      write(MSG_BOOK_NO_TEXT_FILE, subbook, text);
      break;
    case book::BookError::kSebxaCompressed:
      write(MSG_BOOK_COMPRESSION_SEBXA_NOT_READ, subbook, text);
      break;
  }
}

}  // namespace

void report_open_failure(const book::OpenedBook& opened, MessageWriter write) {
  report_book_error(opened, opened.error, opened.subbook, write);
}

void report_subbook_failure(const book::OpenedBook& opened, size_t subbook,
                            MessageWriter write) {
  report_book_error(opened, opened.texts[subbook].error, subbook, write);
}

bool run_book_directory(const char* input, const char* target,
                        const RunOptions& options) {
  report(MSG_BOOK_INPUT, input);
  report(MSG_BOOK_OUTPUT, target);
  book::OpenedBook opened = book::open_book(input);
  if (opened.error != book::BookError::kNone) {
    report_open_failure(opened, report);
    report(MSG_BOOK_ABANDONED);
    return false;
  }
  report(MSG_BOOK_SUBBOOKS, static_cast<int>(opened.texts.size()));
  if (report_target_problem(book::check_target(input, target), target)) {
    report(MSG_BOOK_ABANDONED);
    return false;
  }
  std::string staging = book::make_staging_directory(target);
  if (staging.empty()) {
    report(MSG_BOOK_CANNOT_CREATE, target);
    report(MSG_BOOK_ABANDONED);
    return false;
  }
  std::vector<std::string> texts;
  for (const book::SubbookText& text : opened.texts) {
    texts.push_back(text.input_path);
  }
  book::CopyResult copied = book::copy_book_tree(input, staging, texts);
  std::vector<SubbookOutcome> outcomes;
  bool ok = copied.ok;
  if (!ok) report(MSG_BOOK_CANNOT_COPY, copied.failed_path.c_str());
  if (ok && !book::make_text_hints_plain(input, staging, opened)) {
    report(MSG_BOOK_CANNOT_CREATE,
           (staging + "/" + opened.catalog_name).c_str());
    ok = false;
  }
  ok = ok && trim_subbooks(opened, staging, options, &outcomes);
  if (ok && !(book::finish_directories(input, staging) &&
              book::commit_staging(staging, target))) {
    report(MSG_BOOK_CANNOT_CREATE, target);
    ok = false;
  }
  if (!ok) {
    book::remove_tree(staging);
    report(MSG_BOOK_ABANDONED);
    return false;
  }
  print_summary(opened, outcomes);
  report(MSG_BOOK_FINISHED, target);
  return true;
}

}  // namespace trimbook
