#include "driver/run_log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "driver/platform.h"
#include "messages.h"

namespace trimbook {

int16_t stderr_is_tty = 0;

namespace {

constexpr char kProgramName[] = "trimbook";
char g_log_name[sizeof kProgramName + 4] = "";

const char* log_name() {
  if (g_log_name[0] == '\0') {
    std::snprintf(g_log_name, sizeof g_log_name, "%s.log", kProgramName);
  }
  return g_log_name;
}

void append_to_log(const char* format, va_list values)
    __attribute__((format(printf, 1, 0)));

void append_to_log(const char* format, va_list values) {
  FILE* log = std::fopen(log_name(), "a");
  if (log == nullptr) return;
  std::vfprintf(log, format, values);
  std::fclose(log);
}

void append_time_line(const char* format) {
  char now[26];
  format_log_time(std::time(nullptr), now);
  FILE* log = std::fopen(log_name(), "a");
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
  static const char kDays[7][4] = {"Sun", "Mon", "Tue", "Wed",
                                   "Thu", "Fri", "Sat"};
  static const char kMonths[12][4] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  struct tm parts = local_time(now);
  int year = parts.tm_year + 1900;
  if (year < 0 || year > 9999) year = 0;
  char line[64];
  std::snprintf(line, sizeof line, "%s %s %02d %02d:%02d:%02d %04d\n",
                kDays[(parts.tm_wday % 7 + 7) % 7],
                kMonths[(parts.tm_mon % 12 + 12) % 12], parts.tm_mday % 100,
                parts.tm_hour % 100, parts.tm_min % 100, parts.tm_sec % 100,
                year);
  std::memcpy(text, line, sizeof text - 1);
  text[sizeof text - 1] = '\0';
}

void log_start() {
  stderr_is_tty = stderr_is_terminal() ? 1 : 0;
  append_time_line(MSG_LOG_START);
}

void log_end() { append_time_line(MSG_LOG_END); }

void report(const char* format, ...) {
  va_list values;
  va_start(values, format);
  print_to_stderr(format, values);
  va_end(values);
  va_start(values, format);
  append_to_log(format, values);
  va_end(values);
}

void show(const char* format, ...) {
  va_list values;
  va_start(values, format);
  print_to_stderr(format, values);
  va_end(values);
}

void reset_run_log() { stderr_is_tty = 0; }

}  // namespace trimbook
