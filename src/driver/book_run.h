// Book mode: a book directory with its catalog is trimmed as a whole. Every
// subbook's text file goes through trim_book with the same options; every
// other file of the book is copied as it is. The new book is built in a
// staging directory beside the target and renamed into place only when
// every subbook succeeded; on any failure it is removed and nothing is left.
#pragma once

#include <cstddef>

#include "book/book_tree.h"
#include "plan/run_options.h"
#include "source/input_source.h"

namespace trimbook {

// A writer of one message: report (standard error and the run log) or show
// (standard error only).
using MessageWriter = void (*)(const char* format, ...);

// The message for a book that open_book could not open, naming the catalog
// or the subbook its first error is about.
void report_open_failure(const book::OpenedBook& opened, MessageWriter write);

// The message for one subbook whose text file open_book could not read
// (opened.texts[subbook].error is set).
void report_subbook_failure(const book::OpenedBook& opened, size_t subbook,
                            MessageWriter write);

// The block source for a subbook's text file as open_book found it.
InputKind text_input_kind(const book::SubbookText& text);

// The line that tells a compressed text file is read decompressed; nothing
// for a plain one.
void report_text_form(InputKind kind, const char* path, MessageWriter write);

// false after reporting the failure; the target then does not exist (or is
// still the empty directory it was).
[[nodiscard]] bool run_book_directory(const char* input, const char* target,
                                      const RunOptions& options);

}  // namespace trimbook
