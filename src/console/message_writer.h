// Messages that both programs give the same way: standard error without the
// run log, and the messages for a book directory that cannot be opened.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "book/book_tree.h"
#include "bookio/input_form.h"
#include "source/input_source.h"

namespace trimbook {

// Progress text and the other terminal-only output: standard error only,
// flushed at once.
void show(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Standard output in the form the locale asks for, as standard error has
// it: the answers to "--help" and "--version".
void show_on_stdout(const char* format, ...)
    __attribute__((format(printf, 1, 2)));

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

// The line with the system's own reason for a failed call (its error code);
// nothing for 0.
void report_system_error(int error, MessageWriter write);

// Where the form a file was read in came from: "-e"/"-e6" or the file's own
// header on the command line, or the book's catalog.
enum class FormNamedBy : uint8_t { kCommandLine, kCatalog };

// The messages for a file that does not read as a book file of `kind`: what
// was expected, what the file looks like and, where another form reads,
// what to give instead.
void report_input_fault(const char* path, InputKind kind,
                        const InputDiagnosis& diagnosis, FormNamedBy named_by,
                        MessageWriter write);

// Which subbooks "-S" keeps: every one without names, else those whose
// directories the names give in any case. An unknown name is written with
// the subbooks the book has, and the result is false: the caller stops
// before anything is written.
bool choose_subbooks(const book::OpenedBook& opened,
                     const std::vector<std::string>& names, MessageWriter write,
                     std::vector<bool>* kept);

}  // namespace trimbook
