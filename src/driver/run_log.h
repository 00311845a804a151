// The run log, trimbook.log in the current directory, and report: the one
// way a message is issued. report writes to standard error and appends the
// same text to the log, which is opened and closed around every write so that
// whatever was appended survives a crash.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace trimbook {

// Whether standard error is a terminal: a property of the process, set by
// log_start.
extern bool stderr_is_tty;

// Where the log goes, before log_start: trimbook.log in the current
// directory unless the run names another directory for it, or none at all
// (then every message reaches standard error only, as when the log cannot
// be opened).
void put_log_in(const std::string& directory);
void write_no_log();

void log_start();
void log_end();
void report(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The log's half of report: for a message with a value whose form depends
// on the destination (a subbook's title), show gives standard error its
// form and this gives the log the Shift_JIS one.
void log_only(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The 24-character date text and newline: "Tue Jan 05 09:07:03 1999\n", the
// day always two digits. Local time; Japan time (UTC+9) where no time zone is
// configured at all.
void format_log_time(time_t now, char (&text)[26]);

}  // namespace trimbook
