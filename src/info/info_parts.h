// The parts of trimbook-info that share the report of one book: the
// command line, the component list, the prediction of the trim, the check
// and the walk over a book file or a book directory.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "book/book_tree.h"
#include "book/left_out.h"
#include "bookio/block_reader.h"
#include "check/book_check.h"
#include "console/option_scan.h"
#include "format/book_directory.h"
#include "info/info_report.h"
#include "plan/kind_table.h"
#include "plan/run_options.h"
#include "source/input_source.h"

namespace trimbook::info {

// ---- The command line (info_command.cc)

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

// A refused command line: what was wrong on standard error, then the usage
// text; the status to exit with.
int refuse(const RefusedArgument& refused);

// ---- The components and what a list does to them (info_list.cc)

// The table of the directory's components, each with what the default set
// and the list (when given) do with it.
void print_components(const Report& report, const BookDirectory& directory,
                      const char* list);

// Whether a list item takes out any of the directory's components.
bool item_removes_any(const IdListItem& item, const BookDirectory& directory);

// Which components the list takes out; with `warn_unused`, a warning for
// each item that takes out none of them.
void print_list_effect(const Report& report, const BookDirectory& directory,
                       const char* list, bool warn_unused);

// The warnings trimbook gives before it writes the file at `path`.
void print_reader_losses(const Report& report, const BookDirectory& directory,
                         const char* list, const char* path,
                         FontHeights font_files, const InputSource& source,
                         bool predicted, uint64_t predicted_bytes,
                         bool ebzip_output);

// The form the text file is stored in.
void print_form(const Report& report, const InputSource& source);

// The colour graphics of a text file that holds them, and what "-G" keeps.
void print_graphics(const Report& report, BlockReader& reader,
                    const BookDirectory& directory, const char* list,
                    const MediaAddressing& media, const char* path);

// The colour graphics of the subbook's graphic file of its own, if any.
void print_graphic_file(const Report& report, const book::SubbookText& text,
                        const char* list);

// ---- The prediction of the trim and the book's sizes (info_predict.cc)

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

// The size after the list (the default set for none) into `predicted`;
// false when trimbook would refuse the book with it.
bool print_prediction(const Report& report, const BookDirectory& directory,
                      const char* list, uint64_t* predicted,
                      const MediaAddressing& media);

// The estimate of the compressed trimmed file at the ebzip level; 0 when it
// cannot be made.
uint64_t print_ebzip_estimate(const Report& report, BlockReader& reader,
                              const BookDirectory& directory, const char* list,
                              const MediaAddressing& media,
                              uint64_t input_bytes, uint64_t predicted_bytes,
                              int level);

// The whole book's sizes before and after the choices, by the subbooks'
// outcomes, and a warning for each list item no subbook has a use for.
void print_book_totals(const Report& report,
                       const std::vector<std::optional<FileOutcome>>& outcomes,
                       const std::vector<bool>& kept, const char* list,
                       const std::string& label, bool compressed,
                       uint64_t media_before, uint64_t media_after);

// The table of the book's subbooks, with the book's bytes before and after
// the choices.
void print_book_table(const Report& report, const char* path,
                      const book::OpenedBook& opened,
                      const std::vector<bool>& kept,
                      const std::vector<std::optional<FileOutcome>>& outcomes,
                      const std::vector<std::string>& titles, const char* list,
                      const std::string& choices, bool ebzip_output);

// The subbook's graphic and sound files of their own, by the blocks a
// position may address.
MediaFiles media_files_of(const book::SubbookText& text);

// What book mode leaves out of the book with the removal set.
book::LeftOutFiles left_out_of(const book::OpenedBook& opened,
                               const RemovalSet& removal);

// The files that hold the subbook's data, and which of them a trim leaves
// out with the default set and with the list.
void print_data_files(const Report& report, const book::SubbookText& text,
                      const book::LeftOutFiles& left_default,
                      const book::LeftOutFiles* left_list, const char* list);

// Adds the bytes of the graphic and sound files of their own to `before`,
// and of those a trim keeps to `after`.
void media_totals(const book::OpenedBook& opened,
                  const book::LeftOutFiles& left, const std::vector<bool>& kept,
                  uint64_t* before, uint64_t* after);

// ---- The check (info_check.cc)

// One problem the check found, with where it is.
void print_finding(const Report& report, const Finding& finding);

// For a file in the publishers' compression, adds to the check what reading
// the blocks the trim with the list copies as they stand finds.
void check_trim_reads(const Report& report, BlockReader& reader,
                      const BookDirectory& directory, const char* list,
                      const MediaAddressing& addressing, CheckResult* check);

// ---- The book (info_book.cc)

// The report of a book file or a book directory; the status to exit with.
int inspect(const Report& report, const char* path,
            const InfoSettings& settings);

}  // namespace trimbook::info
