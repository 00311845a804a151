// The driver's few services that each operating system gives in its own way:
// standard error and output, the terminal test and the local time. One source
// file per platform implements them (platform_posix.cc, platform_windows.cc);
// the build picks the one it compiles, and nothing else knows the difference.
#pragma once

#include <cstdarg>
#include <ctime>
#include <string>

#include "console/text_form.h"
#include "format/stop_request.h"

namespace trimbook {

// Called first by main, before anything is opened or written.
void prepare_process();

// From this call on, the interruptions a user or the system sends a run
// (SIGINT, SIGTERM and SIGHUP; on Windows the console's Ctrl+C and
// Ctrl+Break, and its closing) no longer end the process: each only sets
// the request that interruption() returns, and the run ends itself at its
// next check, through its messages, its clean-up and the log's end line. A
// POSIX signal that the process was started ignoring (nohup) stays ignored.
void catch_interruptions();
const StopRequest& interruption();

// Whether standard error is a terminal (a console window on Windows).
bool stderr_is_terminal();

// The one writer of standard error: formats the message of the table (given
// in its Shift_JIS form) and writes it, flushed at once: on POSIX in the form
// the locale asks for (console/text_form.h), the UTF-8 form under a UTF-8
// locale and the Shift_JIS bytes exactly as formatted under any other; a
// Windows console gets the Shift_JIS text converted to UTF-16.
void print_to_stderr(const char* format, va_list values)
    __attribute__((format(printf, 1, 0)));

// The one writer of standard output (trimbook-info's report and usage), as
// print_to_stderr is of standard error: the message in the given form,
// flushed at once; to a Windows console the Shift_JIS text converted to
// UTF-16.
void print_to_stdout(TextForm form, const char* format, va_list values)
    __attribute__((format(printf, 2, 0)));

// The system's own words for one of its error codes (strerror; on Windows
// FormatMessage, in the system's code page), without a line end.
std::string system_error_text(int error);

// The local time of `now`; Japan time (UTC+9, no daylight saving) where the
// system has no time zone configured at all.
struct tm local_time(time_t now);

}  // namespace trimbook
