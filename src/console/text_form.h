// Which form of the message table a stream gets. Book files and the run log
// are Shift_JIS whatever the locale; standard error and output under a
// UTF-8 locale get the UTF-8 form of the same messages, so that a terminal,
// a pager or grep reads Japanese and not mojibake. Both forms are made from
// one table at build time.
#pragma once

#include <cstdarg>
#include <cstdio>

namespace trimbook {

enum class TextForm : unsigned char { kShiftJis, kUtf8 };

// UTF-8 when the locale's character set (nl_langinfo(CODESET)) is UTF-8.
// Where the locale could not be set (a name the system has not generated),
// codeset is null and the name decides as a user reads it: its part after
// the "." says UTF-8 or UTF8, in any case ("ja_JP.UTF-8", "C.utf8").
// Shift_JIS for every other character set, and with neither.
TextForm text_form_for(const char* codeset, const char* locale_name);

// The form that the environment's locale asks for, on a terminal, a pipe
// and a file alike: setlocale(LC_CTYPE, "") and its character set, else the
// name LC_ALL, LC_CTYPE or LANG gives. The process's own locale is put
// back after the question, so nothing else changes behaviour. Windows keeps
// Shift_JIS (its console writer converts it).
TextForm locale_text_form();

// The message in the given form: for kUtf8, the UTF-8 twin of a message of
// the table given in its Shift_JIS form; any other text comes back as it is.
const char* message_in(TextForm form, const char* format);

// Formats the message, in the given form, onto the stream and flushes it.
// The values are passed as they are: a file name comes out byte for byte.
// Programs write through print_to_stderr and print_to_stdout
// (console/platform.h), which a Windows console needs.
void write_text(FILE* stream, TextForm form, const char* format, va_list values)
    __attribute__((format(printf, 3, 0)));

// Standard error. Its form is Shift_JIS until the program entry calls
// choose_stderr_form(). locale_text_form and choose_stderr_form ask the
// system, so the platform source implements them (console/platform_*.cc):
// POSIX asks locale_text_form() once; Windows keeps Shift_JIS, because its
// one writer of standard error (print_to_stderr, console/platform.h)
// converts that form for a console itself.
void choose_stderr_form();
TextForm stderr_form();
void set_stderr_form(TextForm form);

// Of the two forms of one message, the one standard error is given.
const char* stderr_text(const char* shift_jis, const char* utf8);

}  // namespace trimbook
