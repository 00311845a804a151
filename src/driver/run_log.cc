/*
 * Sends messages to standard error and appends them to a log file that is opened anew for each
 * write. The log's place is kept in globals, so it must be chosen before log_start writes the
 * first line; log_start also finds out whether standard error is a terminal. When the log cannot
 * be opened, its half of a message is dropped silently.
 */
#include "driver/run_log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "book/book_tree.h"
#include "console/platform.h"
#include "messages.h"

namespace trimbook {

bool stderr_is_tty = false;

namespace {

constexpr char kProgramName[] = "trimbook";
// The array size already counts the terminating null: 9 + 4 = 13 holds "trimbook.log" exactly.
char g_log_name[sizeof kProgramName + 4] = "";
std::string g_log_directory;  // empty: the current directory
bool g_no_log = false;

const char* log_name() {
  if (g_log_name[0] == '\0') {
    std::snprintf(g_log_name, sizeof g_log_name, "%s.log", kProgramName);
  }
  return g_log_name;
}

// nullptr when the run writes no log.
FILE* open_log() {
  if (g_no_log) return nullptr;
  if (g_log_directory.empty()) return std::fopen(log_name(), "a");
  const std::string path = book::path_in(g_log_directory, log_name());
  return std::fopen(path.c_str(), "a");
}

void append_to_log(const char* format, va_list values)
    __attribute__((format(printf, 1, 0)));

void append_to_log(const char* format, va_list values) {
  FILE* log = open_log();
  if (log == nullptr) return;
  std::vfprintf(log, format, values);
  std::fclose(log);
}

void append_time_line(const char* format) {
  char now[26];
  format_log_time(std::time(nullptr), now);
  FILE* log = open_log();
  if (log == nullptr) return;
    // The formats are the two fixed log lines, each with one %s.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  std::fprintf(log, format, now);
#pragma GCC diagnostic pop
  std::fclose(log);
}

}  // namespace

void format_log_time(time_t now, char (&text)[26]) {
  struct tm parts = local_time(now);
  // The C locale's names; four-digit years give exactly 24 characters.
  char line[64] = "";
  // strftime returns 25 for 24 characters and the newline. Another length, such as from a
  // five-digit year, takes the fallback: 19 + 1 + 4 + 1 is also 25, so the copy below always has
  // its full length.
  if (std::strftime(line, sizeof line, "%a %b %d %H:%M:%S %Y\n", &parts) !=
      sizeof text - 1) {
    std::snprintf(line, sizeof line, "%.19s %04d\n", "??? ??? ?? ??:??:??", 0);
  }
  std::memcpy(text, line, sizeof text - 1);
  text[sizeof text - 1] = '\0';
}

void put_log_in(const std::string& directory) {
  g_log_directory = directory;
  // Naming a directory also cancels an earlier write_no_log.
  g_no_log = false;
}

void write_no_log() { g_no_log = true; }

void log_start() {
  stderr_is_tty = stderr_is_terminal();
  append_time_line(MSG_LOG_START);
}

void log_end() { append_time_line(MSG_LOG_END); }

void report(const char* format, ...) {
  va_list values;
  va_start(values, format);
  print_to_stderr(format, values);
  va_end(values);
  // Printing used up the argument list, so it is started again for the log.
  va_start(values, format);
  append_to_log(format, values);
  va_end(values);
}

void log_only(const char* format, ...) {
  va_list values;
  va_start(values, format);
  append_to_log(format, values);
  va_end(values);
}

}  // namespace trimbook
