#include "driver/book_run.h"

#include <string>
#include <vector>

#include "book/book_tree.h"
#include "book/catalog_edit.h"
#include "bookio/file_access.h"
#include "driver/run.h"
#include "driver/run_log.h"
#include "driver/text_form.h"
#include "messages.h"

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

}  // namespace

LeftOutFiles find_left_out(const book::OpenedBook& opened,
                           const RemovalSet& removal) {
  const bool keeps_graphics = removal.keeps(kColourGraphicId);
  const bool keeps_sound = removal.keeps(kSoundId);
  LeftOutFiles left;
  const std::vector<book::SubbookText>& texts = opened.texts;
  auto kept_anywhere = [&](const std::string& path) {
    for (const book::SubbookText& text : texts) {
      if (text.input_path == path) return true;
      if (text.graphic.input_path == path && keeps_graphics) {
        return true;
      }
      if (text.sound.input_path == path && keeps_sound) return true;
    }
    return false;
  };
  auto leave_out = [&](const book::MediaFileFound& media,
                       std::vector<std::string>* named) {
    if (media.input_path.empty() || kept_anywhere(media.input_path)) return;
    for (const std::string& listed : *named) {
      if (listed == media.input_path) return;
    }
    named->push_back(media.input_path);
    left.paths.insert(left.paths.end(), media.forms.begin(), media.forms.end());
  };
  for (size_t i = 0; i < texts.size(); ++i) {
    const book::SubbookEntry& entry = opened.catalog.subbooks[i];
    // Removed media: the text holds fillers for them, so the catalog sends
    // no reader to the file, whether or not it stays for another subbook.
    if (!entry.graphic_file.empty() && !keeps_graphics) {
      left.catalog_edit.cleared.push_back({i, book::CatalogFile::kGraphic});
      leave_out(texts[i].graphic, &left.graphic_files);
    }
    if (!entry.sound_file.empty() && !keeps_sound) {
      left.catalog_edit.cleared.push_back({i, book::CatalogFile::kSound});
      leave_out(texts[i].sound, &left.sound_files);
    }
    if (texts[i].hint_made_plain) left.catalog_edit.plain_text.push_back(i);
    for (const std::string& form : texts[i].shadowing) {
      left.shadowing.push_back(form);
      left.paths.push_back(form);
    }
  }
  return left;
}

namespace {

bool has_edit(const book::CatalogEdit& edit) {
  return !edit.cleared.empty() || !edit.plain_text.empty() ||
         !edit.dropped.empty();
}

// Writes the edited catalog in place of the one that was not copied.
bool write_catalog(const book::OpenedBook& opened, const char* input,
                   const std::string& staging, const LeftOutFiles& left) {
  book::CatalogEditResult edited = book::edit_catalog(
      opened.catalog.format, opened.catalog_bytes, left.catalog_edit);
  const std::string target = staging + "/" + opened.catalog_name;
  if (edited.error != book::CatalogEditError::kNone ||
      !book::write_new_file(target, edited.bytes) ||
      !book::copy_mode(std::string(input) + "/" + opened.catalog_name,
                       target)) {
    report(MSG_BOOK_CATALOG_NOT_EDITED, opened.catalog_name.c_str());
    return false;
  }
  report(MSG_BOOK_CATALOG_EDITED, opened.catalog_name.c_str());
  return true;
}

void print_left_out(const LeftOutFiles& left) {
  for (const std::string& path : left.graphic_files) {
    report(MSG_BOOK_LEFT_OUT_GRAPHIC, path.c_str());
  }
  for (const std::string& path : left.sound_files) {
    report(MSG_BOOK_LEFT_OUT_SOUND, path.c_str());
  }
  for (const std::string& path : left.shadowing) {
    report(MSG_BOOK_LEFT_OUT_SHADOWING, path.c_str());
  }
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
    compressed = compressed || opened.texts[i].compressed;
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
    InputKind kind = InputKind::kPlain;
    if (text.compressed) {
      kind = InputKind::kEbzip;
      report(MSG_BOOK_COMPRESSED_TEXT, text.input_path.c_str());
    }
    if (text.original) {
      report(MSG_BOOK_ORIGINAL_TEXT, text.input_path.c_str());
    }
    // Graphic and sound positions address the catalog's files of their own.
    RunOptions subbook_options = options;
    subbook_options.media.graphics_in_own_file = !entry.graphic_file.empty();
    subbook_options.media.sound_in_own_file = !entry.sound_file.empty();
    std::string output = staging + "/" + text.output_path;
    if (!book::is_safe_output(staging, text.output_path)) {
      report(MSG_BOOK_CANNOT_CREATE, output.c_str());
      return false;
    }
    SubbookOutcome outcome;
    if (!trim_book(text.input_path.c_str(), output.c_str(), subbook_options,
                   kind, &outcome.removed)) {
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
    case book::BookError::kCompressionNotRead: {
      bool v6 = opened.catalog.subbooks[index].storage ==
                book::TextStorage::kEpwing6Compressed;
      // Whole messages, not a message as a value: the writer gives a UTF-8
      // terminal the UTF-8 form of a format, never of its values.
      if (v6) {
        write(MSG_BOOK_COMPRESSION_V6_NOT_READ, subbook, text);
      } else {
        write(MSG_BOOK_COMPRESSION_NOT_READ, subbook, text);
      }
      break;
    }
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
  const LeftOutFiles left = find_left_out(opened, options.removal);
  const bool edit_catalog = has_edit(left.catalog_edit);
  std::vector<std::string> skipped = left.paths;
  for (const book::SubbookText& text : opened.texts) {
    skipped.push_back(text.input_path);
  }
  if (edit_catalog) {
    skipped.push_back(std::string(input) + "/" + opened.catalog_name);
  }
  book::CopyResult copied = book::copy_book_tree(input, staging, skipped);
  std::vector<SubbookOutcome> outcomes;
  bool ok = copied.ok;
  if (!ok) report(MSG_BOOK_CANNOT_COPY, copied.failed_path.c_str());
  ok = ok && (!edit_catalog || write_catalog(opened, input, staging, left));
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
  print_left_out(left);
  report(MSG_BOOK_FINISHED, target);
  return true;
}

}  // namespace trimbook
