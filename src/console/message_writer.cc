#include "console/message_writer.h"

#include <cstdarg>
#include <string>

#include "console/platform.h"
#include "console/text_form.h"
#include "messages.h"

namespace trimbook {

void show(const char* format, ...) {
  va_list values;
  va_start(values, format);
  print_to_stderr(format, values);
  va_end(values);
}

void show_on_stdout(const char* format, ...) {
  va_list values;
  va_start(values, format);
  print_to_stdout(locale_text_form(), format, values);
  va_end(values);
}

namespace {

void report_book_error(const book::OpenedBook& opened, book::BookError error,
                       size_t index, MessageWriter write) {
  const std::string& catalog = opened.catalog_name;
  const char* subbook = "";
  const char* text = "";
  // An index past the catalog's entries, as when it has none, leaves both names empty.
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
    case book::BookError::kDuplicateDirectory: {
      // Needs a valid index: with index 2 and same_directory_as 0, the message names entry 0's
      // directory, then entry 2's, then the path from texts[2].
      const book::SubbookText& duplicate = opened.texts[index];
      write(MSG_BOOK_DUPLICATE_DIRECTORY,
            opened.catalog.subbooks[duplicate.same_directory_as]
                .directory.c_str(),
            subbook, duplicate.directory_path.c_str());
      break;
    }
  }
}

}  // namespace

void report_open_failure(const book::OpenedBook& opened, MessageWriter write) {
  report_book_error(opened, opened.error, opened.subbook, write);
}

void report_subbook_failure(const book::OpenedBook& opened, size_t subbook,
                            MessageWriter write) {
  // Takes the subbook's own error, not opened.error; kNone writes nothing.
  report_book_error(opened, opened.texts[subbook].error, subbook, write);
}

InputKind text_input_kind(const book::SubbookText& text) {
  // Tested first, so a compressed text is kEbzip whatever its storage says.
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

void report_system_error(int error, MessageWriter write) {
  if (error != 0) write(MSG_SYSTEM_ERROR, system_error_text(error).c_str());
}

namespace {

// What the file was expected to be.
void report_expected_form(const char* path, InputKind kind,
                          MessageWriter write) {
  switch (kind) {
    case InputKind::kPlain:
      write(MSG_INPUT_NOT_PLAIN, path);
      break;
    case InputKind::kEbzip:
      write(MSG_INPUT_NOT_EBZIP, path);
      break;
    case InputKind::kEpwing:
      write(MSG_INPUT_NOT_EPWING, path);
      break;
    case InputKind::kEpwing6:
      write(MSG_INPUT_NOT_EPWING6, path);
      break;
  }
}

// The form the file reads in, and how to give it.
void report_other_form(InputKind other, FormNamedBy named_by,
                       MessageWriter write) {
  const bool catalog = named_by == FormNamedBy::kCatalog;
  switch (other) {
    case InputKind::kPlain:
      write(catalog ? MSG_INPUT_CATALOG_PLAIN : MSG_INPUT_READS_AS_PLAIN);
      break;
    case InputKind::kEbzip:
      write(catalog ? MSG_INPUT_CATALOG_EBZIP : MSG_INPUT_READS_AS_EBZIP);
      break;
    case InputKind::kEpwing:
      write(catalog ? MSG_INPUT_CATALOG_EPWING : MSG_INPUT_READS_AS_EPWING);
      break;
    case InputKind::kEpwing6:
      write(catalog ? MSG_INPUT_CATALOG_EPWING6 : MSG_INPUT_READS_AS_EPWING6);
      break;
  }
}

}  // namespace

void report_input_fault(const char* path, InputKind kind,
                        const InputDiagnosis& diagnosis, FormNamedBy named_by,
                        MessageWriter write) {
  if (diagnosis.fault == InputFault::kNone) return;
  if (diagnosis.fault == InputFault::kCannotOpen) {
    write(MSG_CANNOT_OPEN, path);
    report_system_error(diagnosis.system_error, write);
    return;
  }
  report_expected_form(path, kind, write);
  const long long bytes = static_cast<long long>(diagnosis.bytes);
  switch (diagnosis.fault) {
    case InputFault::kNone:
    case InputFault::kCannotOpen:
      break;
    case InputFault::kEmpty:
      write(MSG_INPUT_EMPTY);
      break;
    case InputFault::kShorterThanABlock:
      write(MSG_INPUT_SHORT, bytes);
      break;
    case InputFault::kFormUnread:
      write(kind == InputKind::kEbzip ? MSG_INPUT_EBZIP_HEADER
                                      : MSG_INPUT_EPWING_HEADER);
      break;
    case InputFault::kCutShort:
      write(MSG_INPUT_CUT_SHORT, bytes);
      break;
    case InputFault::kNoDirectory:
      write(MSG_INPUT_NO_DIRECTORY);
      break;
    case InputFault::kAllZeros:
      write(MSG_INPUT_ZEROS);
      break;
    case InputFault::kNoComponent:
      write(MSG_INPUT_NO_COMPONENT,
            static_cast<unsigned long>(diagnosis.blocks));
      break;
  }
  if (diagnosis.reads_as) {
    report_other_form(*diagnosis.reads_as, named_by, write);
  } else if (diagnosis.fault != InputFault::kEmpty) {
    write(MSG_INPUT_READS_AS_NOTHING);
  }
}

namespace {

bool same_name(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // Folds only ASCII a to z, whatever the locale: 'b' (98) becomes 66, 'B'; other bytes must
    // match exactly.
    char x = a[i] >= 'a' && a[i] <= 'z' ? static_cast<char>(a[i] - 32) : a[i];
    char y = b[i] >= 'a' && b[i] <= 'z' ? static_cast<char>(b[i] - 32) : b[i];
    if (x != y) return false;
  }
  return true;
}

}  // namespace

bool choose_subbooks(const book::OpenedBook& opened,
                     const std::vector<std::string>& names, MessageWriter write,
                     std::vector<bool>* kept) {
  const std::vector<book::SubbookEntry>& subbooks = opened.catalog.subbooks;
  // Without names every flag starts true and the loop below does nothing; with names all start
  // false.
  kept->assign(subbooks.size(), names.empty());
  bool known = true;
  for (const std::string& name : names) {
    bool found = false;
    // No early exit at a match: entries that share a directory name are all kept.
    for (size_t i = 0; i < subbooks.size(); ++i) {
      if (same_name(name, subbooks[i].directory)) {
        (*kept)[i] = true;
        found = true;
      }
    }
    if (!found) {
      write(MSG_BOOK_NO_SUCH_SUBBOOK, name.c_str());
      known = false;
    }
  }
  // Comes after the loop, so several unknown names share one list; kept may already hold true
  // flags, so it counts only when the result is true.
  if (!known) {
    write(MSG_BOOK_SUBBOOKS_ARE);
    for (const book::SubbookEntry& entry : subbooks) {
      write(MSG_BOOK_SUBBOOK_NAME, entry.directory.c_str());
    }
    write(MSG_BOOK_SUMMARY_END);
  }
  return known;
}

}  // namespace trimbook
