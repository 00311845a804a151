#include <langinfo.h>
#include <unistd.h>

#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console/platform.h"
#include "console/text_form.h"

namespace trimbook {

namespace {

StopRequest g_interruption{false};

// Only the store: it is lock-free, so safe here; everything else is done by
// the run when it next looks.
void request_stop(int) {
  g_interruption.store(true, std::memory_order_relaxed);
}

}  // namespace

void catch_interruptions() {
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction current = {};
    if (::sigaction(signal_number, nullptr, &current) != 0 ||
        current.sa_handler == SIG_IGN) {
      continue;
    }
    struct sigaction caught = {};
    caught.sa_handler = request_stop;
    sigemptyset(&caught.sa_mask);
    // A system call under way completes as without the signal: the run
    // notices the request at its next check, not as a failed read or write.
    caught.sa_flags = SA_RESTART;
    ::sigaction(signal_number, &caught, nullptr);
  }
}

const StopRequest& interruption() { return g_interruption; }

void prepare_process() {
  // Past a file-size limit a write must fail and end the run through its
  // message and log line, not kill the process.
  std::signal(SIGXFSZ, SIG_IGN);
}

bool stderr_is_terminal() { return ::isatty(STDERR_FILENO) != 0; }

namespace {

// The locale name the environment selects for LC_CTYPE, as setlocale reads
// it; null when none is set.
const char* environment_locale_name() {
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') return value;
  }
  return nullptr;
}

}  // namespace

TextForm locale_text_form() {
  const char* current = std::setlocale(LC_CTYPE, nullptr);
  std::string previous = current != nullptr ? current : "C";
  const char* codeset = nullptr;
  std::string codeset_text;
  if (std::setlocale(LC_CTYPE, "") != nullptr) {
    const char* answer = nl_langinfo(CODESET);
    codeset_text = answer != nullptr ? answer : "";
    codeset = codeset_text.c_str();
  }
  std::setlocale(LC_CTYPE, previous.c_str());
  return text_form_for(codeset, environment_locale_name());
}

void choose_stderr_form() { set_stderr_form(locale_text_form()); }

void print_to_stderr(const char* format, va_list values) {
  // The twin is looked up only for a UTF-8 standard error; both forms have
  // the same conversions in the same order.
  const char* utf8 = stderr_form() == TextForm::kUtf8
                         ? message_in(TextForm::kUtf8, format)
                         : format;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  std::vfprintf(stderr, stderr_text(format, utf8), values);
#pragma GCC diagnostic pop
  std::fflush(stderr);
}

void print_to_stdout(TextForm form, const char* format, va_list values) {
  write_text(stdout, form, format, values);
}

std::string system_error_text(int error) { return std::strerror(error); }

namespace {

// No TZ and no /etc/localtime: the machine has no zone of its own, and the
// books this tool serves are Japanese, so local time is Japan time.
bool no_time_zone_configured() {
  return std::getenv("TZ") == nullptr && ::access("/etc/localtime", F_OK) != 0;
}

}  // namespace

struct tm local_time(time_t now) {
  struct tm parts = {};
  if (no_time_zone_configured()) {
    time_t japan = now + 9 * 60 * 60;
    gmtime_r(&japan, &parts);
  } else {
    localtime_r(&now, &parts);
  }
  return parts;
}

}  // namespace trimbook
