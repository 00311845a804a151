#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "console/platform.h"
#include "console/text_form.h"

namespace trimbook {

namespace {

// Shift_JIS is code page 932 on Windows.
constexpr UINT kShiftJis = 932;

HANDLE stderr_handle() { return ::GetStdHandle(STD_ERROR_HANDLE); }

bool is_console(HANDLE handle) {
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE &&
         ::GetConsoleMode(handle, &mode) != 0;
}

void write_bytes(HANDLE handle, const char* text, size_t length) {
  while (length > 0) {
    DWORD put = 0;
    DWORD chunk = length > 65536 ? 65536 : static_cast<DWORD>(length);
    if (!::WriteFile(handle, text, chunk, &put, nullptr) || put == 0) return;
    text += put;
    length -= put;
  }
}

// A console shows UTF-16 whatever its code page, so the Shift_JIS text is
// converted for it; Shift_JIS bytes would read as garbage under any other
// code page than 932.
void write_console(HANDLE handle, const char* text, size_t length) {
  int wide_length = ::MultiByteToWideChar(kShiftJis, 0, text,
                                          static_cast<int>(length), nullptr, 0);
  if (wide_length <= 0) {
    write_bytes(handle, text, length);
    return;
  }
  std::vector<wchar_t> wide(static_cast<size_t>(wide_length));
  ::MultiByteToWideChar(kShiftJis, 0, text, static_cast<int>(length),
                        wide.data(), wide_length);
  const wchar_t* next = wide.data();
  DWORD left = static_cast<DWORD>(wide_length);
  while (left > 0) {
    DWORD put = 0;
    if (!::WriteConsoleW(handle, next, left, &put, nullptr) || put == 0) return;
    next += put;
    left -= put;
  }
}

// Formats the message and writes it: to a console as UTF-16, to anything
// else as the bytes, straight to the handle, since the C runtime's text mode
// would turn every "\n" into "\r\n" and a pipe or a file must get the bytes
// as on Linux.
void print_to(HANDLE handle, const char* format, va_list values) {
  char small[1024];
  va_list copy;
  va_copy(copy, values);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  int length = std::vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  if (length < 0) return;
  std::vector<char> large;
  const char* text = small;
  if (static_cast<size_t>(length) >= sizeof small) {
    large.resize(static_cast<size_t>(length) + 1);
    std::vsnprintf(large.data(), large.size(), format, values);
    text = large.data();
  }
#pragma GCC diagnostic pop
  if (is_console(handle)) {
    write_console(handle, text, static_cast<size_t>(length));
  } else {
    write_bytes(handle, text, static_cast<size_t>(length));
  }
}

StopRequest g_interruption{false};

// The console calls this on a thread of its own. Ctrl+C and Ctrl+Break are
// handled here, so the process goes on and the run ends itself. When the
// console closes (or the user logs off, or the system shuts down), the
// process is ended as soon as this returns, so the thread waits instead:
// the run's own exit ends it, once the run has cleaned up; should the
// clean-up outlast the system's grace period, the system ends it.
BOOL WINAPI request_stop(DWORD event) {
  g_interruption.store(true, std::memory_order_relaxed);
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) return TRUE;
  ::Sleep(INFINITE);
  return TRUE;
}

}  // namespace

void catch_interruptions() {
  // A process started in a group of its own has Ctrl+C switched off; it
  // stays so, as an ignored signal does on POSIX systems.
  ::SetConsoleCtrlHandler(request_stop, TRUE);
}

const StopRequest& interruption() { return g_interruption; }

void prepare_process() {
  // A book on a CD-ROM drive without a disc must fail to open with the
  // program's message, not stop the run behind a system dialog box.
  ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  // What goes out through the C runtime (trimbook-info's report) leaves as
  // the same bytes as on Linux: text mode would turn every "\n" into
  // "\r\n". The run log is opened by name and stays a text file.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}

bool stderr_is_terminal() { return is_console(stderr_handle()); }

// A Windows stream gets the Shift_JIS form: a pipe or a file as it is, a
// console through print_to, which converts the whole formatted message from
// code page 932 to UTF-16.
TextForm locale_text_form() { return TextForm::kShiftJis; }

void choose_stderr_form() { set_stderr_form(TextForm::kShiftJis); }

void print_to_stderr(const char* format, va_list values) {
  print_to(stderr_handle(), format, values);
}

void print_to_stdout(TextForm form, const char* format, va_list values) {
  print_to(::GetStdHandle(STD_OUTPUT_HANDLE), message_in(form, format), values);
}

std::string system_error_text(int error) {
  char text[512] = {};
  const DWORD length = ::FormatMessageA(
      FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      static_cast<DWORD>(error), 0, text, sizeof text, nullptr);
  std::string words(text, length);
  while (!words.empty() && (words.back() == '\n' || words.back() == '\r' ||
                            words.back() == ' ')) {
    words.pop_back();
  }
  if (words.empty()) words = "error " + std::to_string(error);
  return words;
}

struct tm local_time(time_t now) {
  struct tm parts = {};
  // Windows always has a zone (the C runtime also honours TZ); only when
  // the system cannot tell one is the time taken as Japan time.
  TIME_ZONE_INFORMATION zone;
  if (::GetTimeZoneInformation(&zone) != TIME_ZONE_ID_INVALID &&
      localtime_s(&parts, &now) == 0) {
    return parts;
  }
  time_t japan = now + 9 * 60 * 60;
  gmtime_s(&parts, &japan);
  return parts;
}

}  // namespace trimbook
