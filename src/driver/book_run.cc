#include "driver/book_run.h"

#include <string>
#include <vector>

#include "book/book_tree.h"
#include "book/catalog_edit.h"
#include "book/file_system.h"
#include "book/left_out.h"
#include "console/message_writer.h"
#include "console/platform.h"
#include "console/text_form.h"
#include "driver/graphic_files.h"
#include "driver/run.h"
#include "driver/run_log.h"
#include "fileio/file_access.h"
#include "messages.h"
#include "source/input_source.h"

namespace trimbook {

namespace {

struct SubbookOutcome {
  size_t subbook = 0;  // index in the catalog as read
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

// A check point of the run between its steps; true, after the message,
// once the run was interrupted.
bool report_interruption() {
  if (!stop_requested(&interruption())) return false;
  report(MSG_INTERRUPTED);
  return true;
}

bool has_edit(const book::CatalogEdit& edit) {
  return !edit.cleared.empty() || !edit.plain_text.empty() ||
         !edit.dropped.empty();
}

// Writes the edited catalog in place of the one that was not copied.
bool write_catalog(const book::OpenedBook& opened, const char* input,
                   const std::string& staging, const book::LeftOutFiles& left) {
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

void print_left_out(const book::LeftOutFiles& left) {
  for (const std::string& path : left.graphic_files) {
    report(MSG_BOOK_LEFT_OUT_GRAPHIC, path.c_str());
  }
  for (const std::string& path : left.sound_files) {
    report(MSG_BOOK_LEFT_OUT_SOUND, path.c_str());
  }
  for (const std::string& path : left.shadowing) {
    report(MSG_BOOK_LEFT_OUT_SHADOWING, path.c_str());
  }
  for (const std::string& path : left.other_forms) {
    report(MSG_BOOK_LEFT_OUT_OTHER_FORM, path.c_str());
  }
  for (const std::string& path : left.font_files) {
    report(MSG_BOOK_LEFT_OUT_FONT, path.c_str());
  }
  for (const std::string& path : left.subbook_directories) {
    report(MSG_BOOK_LEFT_OUT_SUBBOOK, path.c_str());
  }
  for (const std::string& path : left.numbered_files) {
    report(MSG_BOOK_LEFT_OUT_NUMBERED, path.c_str());
  }
  for (const book::RenamedEntry& renamed : left.renumbered_files) {
    report(MSG_BOOK_RENUMBERED, renamed.from.c_str(), renamed.name.c_str());
  }
}

void print_summary(const book::OpenedBook& opened,
                   const std::vector<SubbookOutcome>& outcomes,
                   const book::CopyResult& copied, const RunOptions& options) {
  report(MSG_BOOK_SUMMARY_TITLE);
  report(MSG_BOOK_SUMMARY_HEADER);
  long long before = 0;
  long long after = 0;
  bool compressed = false;
  for (size_t i = 0; i < outcomes.size(); ++i) {
    const SubbookOutcome& o = outcomes[i];
    report(MSG_BOOK_SUMMARY_ROW,
           opened.catalog.subbooks[o.subbook].directory.c_str(),
           static_cast<long long>(o.before), static_cast<long long>(o.after));
    for (uint8_t id : o.removed) report(MSG_BOOK_SUMMARY_ID, id);
    if (o.removed.empty()) report(MSG_BOOK_SUMMARY_NONE);
    report(MSG_BOOK_SUMMARY_END);
    before += o.before;
    after += o.after;
    compressed = compressed || opened.texts[o.subbook].compressed ||
                 opened.texts[o.subbook].storage != book::TextStorage::kPlain;
  }
  report(MSG_BOOK_SUMMARY_TOTAL, before, after);
  // Every other entry of the book was copied, or the run would have failed.
  report(MSG_BOOK_COPIED_AS_THEY_ARE, static_cast<long long>(copied.files),
         static_cast<long long>(copied.links),
         static_cast<long long>(copied.directories));
  for (const std::string& link : copied.links_as_copies) {
    report(MSG_BOOK_LINK_AS_COPY, link.c_str());
  }
  if (options.ebzip_output) {
    report(MSG_BOOK_EBZIP_WRITTEN, static_cast<int>(options.ebzip_level));
  } else if (compressed) {
    report(MSG_BOOK_EBZIP_AGAIN);
  }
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
                   const std::string& target, const RunOptions& options,
                   const std::vector<bool>& kept,
                   const std::vector<GraphicFilePlan>& graphic_files,
                   std::vector<SubbookOutcome>* outcomes) {
  // Started by the first text file that wants them, kept for the others.
  RunThreads threads;
  int count = static_cast<int>(opened.texts.size());
  for (int i = 0; i < count; ++i) {
    if (report_interruption()) return false;
    if (!kept[static_cast<size_t>(i)]) continue;
    const book::SubbookText& text = opened.texts[static_cast<size_t>(i)];
    const book::SubbookEntry& entry =
        opened.catalog.subbooks[static_cast<size_t>(i)];
    report_subbook(i + 1, count, entry);
    InputKind kind = text_input_kind(text);
    report_text_form(kind, text.input_path.c_str(), report);
    if (text.original) {
      report(MSG_BOOK_ORIGINAL_TEXT, text.input_path.c_str());
    }
    // Graphic and sound positions address the catalog's files of their own.
    RunOptions subbook_options = options;
    subbook_options.media.graphics_in_own_file = !entry.graphic_file.empty();
    subbook_options.media.sound_in_own_file = !entry.sound_file.empty();
    subbook_options.font_file_heights = book::font_file_heights(text);
    if (const GraphicFilePlan* plan = graphic_file_plan_of(graphic_files, text);
        plan != nullptr && subbook_options.media.graphics_in_own_file) {
      subbook_options.graphic_file_pictures = &plan->map;
    }
    // Compressed, the file takes ebzip's name, which readers look for.
    const std::string output_path =
        text.output_path + (options.ebzip_output ? ".ebz" : "");
    std::string output = staging + "/" + output_path;
    if (!book::is_safe_output(staging, output_path)) {
      // Named where the user will look for it, not in the staging directory.
      const std::string wanted = target + "/" + output_path;
      report(MSG_BOOK_CANNOT_CREATE, wanted.c_str());
      return false;
    }
    SubbookOutcome outcome;
    outcome.subbook = static_cast<size_t>(i);
    if (!trim_book(text.input_path.c_str(), output.c_str(), subbook_options,
                   kind, &outcome.removed, FormNamedBy::kCatalog, &threads)) {
      return false;
    }
    outcome.before = book_bytes(text.input_path.c_str(), kind);
    outcome.after = book::file_bytes(output);
    outcomes->push_back(outcome);
    if (!book::copy_mode(text.input_path, output)) {
      const int error = book::files::last_error();
      report(MSG_BOOK_CANNOT_CREATE, output.c_str());
      report_system_error(error, report);
      return false;
    }
  }
  return true;
}

}  // namespace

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
  std::vector<bool> kept;
  if (!choose_subbooks(opened, options.subbooks, report, &kept)) {
    report(MSG_BOOK_ABANDONED);
    return false;
  }
  if (report_target_problem(book::check_target(input, target), target)) {
    report(MSG_BOOK_ABANDONED);
    return false;
  }
  for (const book::SubbookText& text : opened.texts) {
    const std::string link = book::linked_directory(input, text.output_path);
    if (!link.empty()) {
      report(MSG_BOOK_DIRECTORY_IS_LINK, link.c_str());
      report(MSG_BOOK_ABANDONED);
      return false;
    }
  }
  std::string staging = book::make_staging_directory(target);
  if (staging.empty()) {
    const int error = book::files::last_error();
    report(MSG_BOOK_CANNOT_CREATE, target);
    report_system_error(error, report);
    report(MSG_BOOK_ABANDONED);
    return false;
  }
  book::LeftOutFiles left =
      book::find_left_out(opened, options.removal.keeps(kColourGraphicId),
                          options.removal.keeps(kSoundId));
  book::leave_out_fonts(opened, options.font_heights, kept, &left);
  book::leave_out_subbooks(opened, input, kept, &left);
  const bool edit_catalog = has_edit(left.catalog_edit);
  const book::TreeCopy how = book::plan_tree_copy(
      opened, input, left, options.ebzip_output, edit_catalog);
  book::CopyResult copied =
      book::copy_book_tree(input, staging, how, &interruption());
  std::vector<SubbookOutcome> outcomes;
  bool ok = copied.ok;
  if (!ok && !report_interruption()) {
    report(MSG_BOOK_CANNOT_COPY, copied.failed_path.c_str());
    report_system_error(copied.error_number, report);
  }
  ok = ok && (!edit_catalog || write_catalog(opened, input, staging, left));
  // "-G": the graphic files of their own that are compacted, planned from
  // the texts before any is trimmed, written over their copies after.
  std::vector<GraphicFilePlan> graphic_files;
  ok = ok && plan_graphic_files(opened, kept, options, &graphic_files);
  ok = ok && trim_subbooks(opened, staging, target, options, kept,
                           graphic_files, &outcomes);
  for (const GraphicFilePlan& plan : graphic_files) {
    const std::string prefix = std::string(input) + "/";
    if (!ok || plan.input_path.compare(0, prefix.size(), prefix) != 0) break;
    ok = write_graphic_file(
        plan, staging + "/" + plan.input_path.substr(prefix.size()));
  }
  if (ok && !book::finish_directories(input, staging)) {
    const int error = book::files::last_error();
    report(MSG_BOOK_CANNOT_CREATE, target);
    report_system_error(error, report);
    ok = false;
  }
  // The last check point: once renamed into place, the new book is
  // complete and stays, whatever comes after.
  ok = ok && !report_interruption();
  if (ok && !book::commit_staging(staging, target)) {
    const int error = book::files::last_error();
    report(MSG_BOOK_CANNOT_CREATE, target);
    report_system_error(error, report);
    ok = false;
  }
  if (!ok) {
    book::remove_tree(staging);
    report(MSG_BOOK_ABANDONED);
    return false;
  }
  print_summary(opened, outcomes, copied, options);
  print_left_out(left);
  report(MSG_BOOK_FINISHED, target);
  return true;
}

}  // namespace trimbook
