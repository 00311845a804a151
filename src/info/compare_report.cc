#include "info/compare_report.h"

#include <sys/stat.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "book/book_tree.h"
#include "book/catalog.h"
#include "bookio/block_reader.h"
#include "bookio/directory.h"
#include "compare/subbook_compare.h"
#include "console/message_writer.h"
#include "console/option_scan.h"
#include "console/platform.h"
#include "info/info.h"
#include "messages.h"
#include "plan/kind_table.h"

namespace trimbook {

namespace {

using compare::DifferenceKind;
using compare::SubbookComparison;

struct Printer {
  TextForm form;
  void out(const char* format, ...) const __attribute__((format(printf, 2, 3)));
  const char* words(const char* message) const {
    return message_in(form, message);
  }
};

void Printer::out(const char* format, ...) const {
  va_list values;
  va_start(values, format);
  print_to_stdout(form, format, values);
  va_end(values);
}

unsigned long long ull(uint64_t value) {
  return static_cast<unsigned long long>(value);
}

struct CompareSettings {
  const char* list = nullptr;
  InputKind kind = InputKind::kPlain;
  const char* form_option = nullptr;  // "-e" or "-e6" as given
  std::vector<const char*> books;
};

void print_compare_usage() {
  show(MSG_INFO_USAGE);
  show(MSG_INFO_USAGE_OPTION_COMPARE);
}

// false after the message that says what is wrong.
bool scan_compare_command_line(int argc, char** argv,
                               CompareSettings* settings) {
  for (int i = 1; i < argc; ++i) {
    const char* argument = argv[i];
    if (std::strcmp(argument, "--compare") == 0) continue;
    if (argument[0] != '-' || argument[1] == '\0') {
      settings->books.push_back(argument);
      continue;
    }
    if (argument[1] == 'd' || argument[1] == 'D') {
      if (!RemovalSet::from_id_list(argument + 2)) {
        show(MSG_COMPARE_BAD_LIST, argument);
        return false;
      }
      settings->list = argument + 2;
      continue;
    }
    if ((argument[1] == 'e' || argument[1] == 'E') &&
        scan_input_form(argument, &settings->kind)) {
      settings->form_option = argument;
      continue;
    }
    show(MSG_COMPARE_BAD_OPTION, argument);
    return false;
  }
  if (settings->books.size() != 2) {
    show(MSG_COMPARE_NEEDS_TWO);
    return false;
  }
  return true;
}

// Shows the percent of the old book compared, on a terminal only.
struct Progress {
  bool on = stderr_is_terminal();
  int last = -1;
  static void step(void* context, uint64_t done, uint64_t total) {
    auto* progress = static_cast<Progress*>(context);
    if (!progress->on || total == 0) return;
    const int percent =
        static_cast<int>(std::min<uint64_t>(done, total) * 100 / total);
    if (percent <= progress->last) return;
    progress->last = percent;
    show(MSG_COMPARE_PROGRESS, percent);
  }
  void end() {
    if (on && last >= 0) show("\n");
    last = -1;
  }
};

// A key of JIS X 0208 characters as text; other bytes in hexadecimal.
std::string key_text(const Printer& printer, const std::vector<uint8_t>& key) {
  bool jis = key.size() % 2 == 0;
  for (uint8_t byte : key) jis = jis && byte >= 0x21 && byte <= 0x7E;
  if (jis) {
    return printer.form == TextForm::kUtf8 ? book::title_as_utf8(key)
                                           : book::title_as_sjis(key);
  }
  std::string text;
  for (uint8_t byte : key) {
    char hex[4];
    std::snprintf(hex, sizeof hex, "%02X", byte);
    text += hex;
  }
  return text;
}

std::string hex_bytes(const std::vector<uint8_t>& bytes) {
  std::string text;
  for (uint8_t byte : bytes) {
    char hex[4];
    std::snprintf(hex, sizeof hex, text.empty() ? "%02X" : " %02X", byte);
    text += hex;
  }
  return text;
}

const char* kind_name(DifferenceKind kind) {
  switch (kind) {
    case DifferenceKind::kMissingComponent:
      return MSG_COMPARE_KIND_MISSING;
    case DifferenceKind::kComponentSize:
      return MSG_COMPARE_KIND_SIZE;
    case DifferenceKind::kKey:
      return MSG_COMPARE_KIND_KEY;
    case DifferenceKind::kPosition:
      return MSG_COMPARE_KIND_POSITION;
    case DifferenceKind::kContent:
      return MSG_COMPARE_KIND_CONTENT;
    case DifferenceKind::kText:
      return MSG_COMPARE_KIND_TEXT;
    case DifferenceKind::kFilled:
      return MSG_COMPARE_KIND_FILLED;
    case DifferenceKind::kMedia:
      return MSG_COMPARE_KIND_MEDIA;
    case DifferenceKind::kData:
      return MSG_COMPARE_KIND_DATA;
    case DifferenceKind::kUnreadable:
      return MSG_COMPARE_KIND_UNREADABLE;
  }
  return MSG_COMPARE_KIND_TEXT;
}

void print_difference(const Printer& printer,
                      const compare::Difference& difference) {
  printer.out(MSG_COMPARE_DIFF, printer.words(kind_name(difference.kind)));
  const compare::SearchName& name = difference.search;
  if (name.table >= 0) {
    printer.out(MSG_COMPARE_DIFF_MULTI, name.table + 1, name.group + 1,
                name.item + 1, static_cast<unsigned>(name.component_id));
  } else {
    printer.out(MSG_COMPARE_DIFF_SEARCH,
                printer.words(component_name(name.component_id)),
                static_cast<unsigned>(name.component_id));
  }
  if (!difference.key.empty()) {
    printer.out(MSG_COMPARE_DIFF_KEY,
                key_text(printer, difference.key).c_str());
  }
  if (difference.old_block != 0) {
    printer.out(MSG_COMPARE_DIFF_OLD,
                static_cast<unsigned long>(difference.old_block),
                static_cast<unsigned>(difference.old_offset));
  }
  if (difference.new_block != 0 ||
      difference.kind == DifferenceKind::kPosition) {
    printer.out(MSG_COMPARE_DIFF_NEW,
                static_cast<unsigned long>(difference.new_block),
                static_cast<unsigned>(difference.new_offset));
  }
  if (!difference.old_bytes.empty() || !difference.new_bytes.empty()) {
    printer.out(MSG_COMPARE_DIFF_BYTES, hex_bytes(difference.old_bytes).c_str(),
                hex_bytes(difference.new_bytes).c_str());
  }
  printer.out(MSG_COMPARE_LINE_END);
}

void print_comparison(const Printer& printer, const SubbookComparison& result) {
  // The searches first, then the texts and the data, whatever order they
  // were compared in.
  std::vector<const compare::PartTally*> parts;
  for (const compare::PartTally& tally : result.parts) {
    if (tally.kind == compare::PartKind::kSearch) parts.push_back(&tally);
  }
  for (const compare::PartTally& tally : result.parts) {
    if (tally.kind != compare::PartKind::kSearch) parts.push_back(&tally);
  }
  for (const compare::PartTally* part : parts) {
    const compare::PartTally& tally = *part;
    const unsigned id = tally.name.component_id;
    const char* name = printer.words(component_name(id));
    if (!tally.in_new) {
      if (tally.missing) {
        printer.out(MSG_COMPARE_MISSING, name, id);
      } else if (tally.name.table >= 0) {
        printer.out(MSG_COMPARE_MULTI_GONE, tally.name.table + 1,
                    tally.name.group + 1, tally.name.item + 1, id);
      } else {
        printer.out(MSG_COMPARE_SEARCH_GONE, name, id);
      }
      continue;
    }
    switch (tally.kind) {
      case compare::PartKind::kSearch:
        if (tally.name.table >= 0) {
          printer.out(MSG_COMPARE_MULTI, tally.name.table + 1,
                      tally.name.group + 1, tally.name.item + 1, id,
                      ull(tally.compared), ull(tally.same), ull(tally.removed),
                      ull(tally.differing));
        } else {
          printer.out(MSG_COMPARE_SEARCH, name, id, ull(tally.compared),
                      ull(tally.same), ull(tally.removed),
                      ull(tally.differing));
        }
        break;
      case compare::PartKind::kText:
        printer.out(MSG_COMPARE_TEXT, name, id, ull(tally.compared),
                    ull(tally.same), ull(tally.removed), ull(tally.differing));
        break;
      case compare::PartKind::kData:
        printer.out(MSG_COMPARE_DATA, name, id, ull(tally.compared),
                    ull(tally.same), ull(tally.differing));
        break;
    }
  }
  const compare::MediaTally* tallies[] = {&result.graphics, &result.sound};
  const char* labels[] = {MSG_COMPARE_GRAPHICS, MSG_COMPARE_SOUND};
  for (int i = 0; i < 2; ++i) {
    const compare::MediaTally& tally = *tallies[i];
    if (tally.compared == 0) continue;
    printer.out(MSG_COMPARE_MEDIA, printer.words(labels[i]),
                ull(tally.compared), ull(tally.same), ull(tally.removed),
                ull(tally.differing));
  }
  printer.out(MSG_COMPARE_REMOVED_IDS);
  for (uint8_t id : result.removed_ids) {
    printer.out(MSG_COMPARE_REMOVED_ID, static_cast<unsigned>(id),
                printer.words(component_name(id)));
  }
  if (result.removed_ids.empty()) printer.out(MSG_COMPARE_REMOVED_NONE);
  printer.out(MSG_COMPARE_LINE_END);
  for (const compare::Difference& difference : result.shown) {
    print_difference(printer, difference);
  }
  for (size_t kind = 0; kind < compare::kDifferenceKinds; ++kind) {
    const uint64_t count = result.differences[kind];
    if (count > compare::kShownPerKind) {
      printer.out(MSG_COMPARE_DIFF_MORE,
                  printer.words(kind_name(static_cast<DifferenceKind>(kind))),
                  ull(count - compare::kShownPerKind));
    }
  }
}

// What the whole comparison found.
struct Outcome {
  uint64_t differences = 0;
  bool unreadable = false;
};

// A book file and what the catalog around it says of its graphic and sound
// files.
struct FileSide {
  std::string path;
  InputKind kind = InputKind::kPlain;
  std::optional<book::SubbookText> text;
};

struct OpenedSide {
  BlockReader text;
  std::optional<BookDirectory> directory;
  std::unique_ptr<BlockReader> graphic;
  std::unique_ptr<BlockReader> sound;
  compare::BookSide side;
};

std::unique_ptr<BlockReader> open_media(const book::MediaFileFound& file) {
  if (file.input_path.empty()) return nullptr;
  auto reader = std::make_unique<BlockReader>();
  if (!reader->open(file.input_path.c_str(),
                    file.compressed ? InputKind::kEbzip : InputKind::kPlain)) {
    return nullptr;
  }
  return reader;
}

// false when the text file or its directory cannot be read.
bool open_side(const FileSide& file, OpenedSide* opened) {
  if (!opened->text.open(file.path.c_str(), file.kind)) return false;
  opened->directory = read_directory(opened->text, 1);
  if (!opened->directory) return false;
  opened->side.text = &opened->text;
  opened->side.directory = &*opened->directory;
  if (file.text) {
    opened->side.graphics_in_own_file = !file.text->graphic.name.empty();
    opened->side.sound_in_own_file = !file.text->sound.name.empty();
    opened->graphic = open_media(file.text->graphic);
    opened->sound = open_media(file.text->sound);
    opened->side.graphic = opened->graphic.get();
    opened->side.sound = opened->sound.get();
  }
  return true;
}

void compare_files(const Printer& printer, const FileSide& old_file,
                   const FileSide& new_file, const CompareSettings& settings,
                   Outcome* outcome) {
  OpenedSide old_side;
  OpenedSide new_side;
  if (!open_side(old_file, &old_side)) {
    printer.out(MSG_COMPARE_OLD_CANNOT_OPEN, old_file.path.c_str());
    outcome->unreadable = true;
    return;
  }
  if (!open_side(new_file, &new_side)) {
    printer.out(MSG_COMPARE_NEW_CANNOT_OPEN, new_file.path.c_str());
    ++outcome->differences;
    return;
  }
  std::optional<RemovalSet> list;
  if (settings.list != nullptr) list = RemovalSet::from_id_list(settings.list);
  Progress progress;
  const SubbookComparison result = compare::compare_subbook(
      old_side.side, new_side.side, list ? &*list : nullptr,
      {Progress::step, &progress});
  progress.end();
  if (result.old_unreadable) {
    printer.out(MSG_COMPARE_OLD_UNREADABLE, old_file.path.c_str(),
                static_cast<unsigned long>(result.old_block),
                static_cast<unsigned>(result.old_offset));
    outcome->unreadable = true;
    return;
  }
  print_comparison(printer, result);
  outcome->differences += result.difference_count();
}

// The font files of a subbook, byte for byte; a font file the new book
// lacks was left out with its height.
void compare_fonts(const Printer& printer, const book::SubbookText& old_text,
                   const book::SubbookText& new_text, Outcome* outcome) {
  for (int narrow = 0; narrow < 2; ++narrow) {
    const auto& olds = narrow ? old_text.narrow_fonts : old_text.wide_fonts;
    const auto& news = narrow ? new_text.narrow_fonts : new_text.wide_fonts;
    for (size_t i = 0; i < olds.size(); ++i) {
      if (olds[i].input_path.empty()) continue;
      const char* name = olds[i].name.c_str();
      std::unique_ptr<BlockReader> old_reader = open_media(olds[i]);
      if (!old_reader) {
        printer.out(MSG_COMPARE_OLD_CANNOT_OPEN, olds[i].input_path.c_str());
        outcome->unreadable = true;
        continue;
      }
      std::unique_ptr<BlockReader> new_reader = open_media(news[i]);
      if (!new_reader) {
        printer.out(MSG_COMPARE_FONT_REMOVED, name);
        continue;
      }
      const int64_t bytes = source_size(old_reader->source());
      bool same = bytes == source_size(new_reader->source());
      uint8_t old_block[kBlockSize];
      uint8_t new_block[kBlockSize];
      for (int64_t at = 0; same && at < bytes;
           at += static_cast<int64_t>(kBlockSize)) {
        const uint32_t block =
            static_cast<uint32_t>(at / static_cast<int64_t>(kBlockSize)) + 1;
        const uint16_t n = static_cast<uint16_t>(
            std::min<int64_t>(bytes - at, static_cast<int64_t>(kBlockSize)));
        if (!old_reader->seek_block(block)) break;
        old_reader->read_bytes(old_block, n);
        same = new_reader->seek_block(block);
        if (same) new_reader->read_bytes(new_block, n);
        same = same && !new_reader->read_failed() &&
               std::memcmp(old_block, new_block, n) == 0;
      }
      printer.out(MSG_COMPARE_FONT_FILE, name,
                  printer.words(same ? MSG_COMPARE_SAME_WORD
                                     : MSG_COMPARE_DIFFERENT_WORD));
      if (!same) ++outcome->differences;
    }
  }
}

bool same_name(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

void compare_books(const Printer& printer, const CompareSettings& settings,
                   Outcome* outcome) {
  const book::OpenedBook old_book = book::open_book(settings.books[0]);
  if (old_book.texts.empty()) {
    std::fflush(stdout);
    report_open_failure(old_book, show);
    printer.out(MSG_COMPARE_OLD_CANNOT_OPEN, settings.books[0]);
    outcome->unreadable = true;
    return;
  }
  const book::OpenedBook new_book = book::open_book(settings.books[1]);
  if (new_book.texts.empty()) {
    std::fflush(stdout);
    report_open_failure(new_book, show);
    printer.out(MSG_COMPARE_NEW_CANNOT_OPEN, settings.books[1]);
    ++outcome->differences;
    return;
  }
  for (size_t i = 0; i < old_book.texts.size(); ++i) {
    const std::string& directory = old_book.catalog.subbooks[i].directory;
    // Subbooks may share a directory (each with a text file of its own):
    // the n-th of the old book's subbooks there is the n-th of the new's.
    size_t earlier = 0;
    for (size_t j = 0; j < i; ++j) {
      earlier += same_name(old_book.catalog.subbooks[j].directory, directory);
    }
    size_t match = new_book.texts.size();
    for (size_t j = 0; j < new_book.texts.size(); ++j) {
      if (same_name(new_book.catalog.subbooks[j].directory, directory) &&
          earlier-- == 0) {
        match = j;
        break;
      }
    }
    if (match == new_book.texts.size()) {
      printer.out(MSG_COMPARE_SUBBOOK_REMOVED, directory.c_str());
      continue;
    }
    printer.out(MSG_COMPARE_SUBBOOK, directory.c_str());
    const book::SubbookText& old_text = old_book.texts[i];
    const book::SubbookText& new_text = new_book.texts[match];
    if (old_text.error != book::BookError::kNone) {
      std::fflush(stdout);
      report_subbook_failure(old_book, i, show);
      printer.out(MSG_COMPARE_OLD_CANNOT_OPEN, directory.c_str());
      outcome->unreadable = true;
      continue;
    }
    if (new_text.error != book::BookError::kNone) {
      std::fflush(stdout);
      report_subbook_failure(new_book, match, show);
      printer.out(MSG_COMPARE_NEW_CANNOT_OPEN, directory.c_str());
      ++outcome->differences;
      continue;
    }
    FileSide old_file{old_text.input_path, text_input_kind(old_text), old_text};
    FileSide new_file{new_text.input_path, text_input_kind(new_text), new_text};
    compare_files(printer, old_file, new_file, settings, outcome);
    compare_fonts(printer, old_text, new_text, outcome);
  }
}

bool is_directory(const char* path) {
  struct stat status;
  return ::stat(path, &status) == 0 && S_ISDIR(status.st_mode);
}

}  // namespace

int compare_main(int argc, char** argv, TextForm form) {
  CompareSettings settings;
  if (!scan_compare_command_line(argc, argv, &settings)) {
    print_compare_usage();
    return 2;
  }
  const bool old_is_book = book::is_book_directory(settings.books[0]);
  const bool new_is_book = book::is_book_directory(settings.books[1]);
  if (old_is_book != new_is_book ||
      (!old_is_book &&
       (is_directory(settings.books[0]) || is_directory(settings.books[1])))) {
    show(MSG_COMPARE_MIXED);
    print_compare_usage();
    return 2;
  }
  if (old_is_book && !input_form_allowed(true, settings.kind)) {
    // The catalog tells each text file's form.
    show(MSG_COMPARE_FORM_OF_BOOK, settings.form_option);
    print_compare_usage();
    return 2;
  }
  const Printer printer{form};
  printer.out(MSG_COMPARE_TITLE, settings.books[0], settings.books[1]);
  Outcome outcome;
  if (old_is_book) {
    compare_books(printer, settings, &outcome);
  } else {
    FileSide files[2];
    for (size_t i = 0; i < 2; ++i) {
      files[i].path = settings.books[i];
      files[i].kind = single_file_kind(settings.books[i], settings.kind);
      book::SubbookText text;
      book::SubbookEntry entry;
      if (book::find_subbook_around(files[i].path, &text, &entry)) {
        files[i].text = text;
      }
    }
    compare_files(printer, files[0], files[1], settings, &outcome);
  }
  if (outcome.unreadable) {
    printer.out(MSG_COMPARE_NOT_READ);
    return 1;
  }
  if (outcome.differences > 0) {
    printer.out(MSG_COMPARE_DIFFERS, ull(outcome.differences));
    return 1;
  }
  printer.out(MSG_COMPARE_ALL_SAME);
  return 0;
}

}  // namespace trimbook
