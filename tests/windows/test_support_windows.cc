// The test helpers of test_support.h on Windows: scratch folders, running
// the built trimbook.exe with its standard error in a file, and Shift_JIS
// through the system's code page 932.
#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <regex>
#include <stdexcept>

#include "test_support.h"

namespace testing_support {

namespace fs = std::filesystem;

ScratchDir::ScratchDir() {
  static std::atomic<unsigned> counter{0};
  previous_ = fs::current_path().string();
  for (;;) {
    fs::path candidate =
        fs::temp_directory_path() /
        ("trimbook-test-" + std::to_string(::GetCurrentProcessId()) + "-" +
         std::to_string(counter++));
    if (fs::create_directory(candidate)) {
      path_ = candidate.generic_string();
      break;
    }
  }
  fs::current_path(path_);
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  fs::current_path(previous_, ignored);
  // Windows removes no read-only file, and a copied book has some.
  for (fs::recursive_directory_iterator it(path_, ignored), end;
       !ignored && it != end; it.increment(ignored)) {
    fs::permissions(it->path(), fs::perms::owner_write, fs::perm_options::add,
                    ignored);
  }
  fs::remove_all(path_, ignored);
}

// The TRIMBOOK_EXE_* paths name the executables where the build machine put
// them; the test executable finds the one of its build at the same place
// relative to itself, so that the build folder can be run under Wine or
// copied to a Windows machine.
const char* trimbook_exe() {
  static const std::string path = [] {
    char module[MAX_PATH];
    DWORD length = ::GetModuleFileNameA(nullptr, module, sizeof module);
    fs::path built(line_removal_build() ? TRIMBOOK_EXE_LINE_REMOVAL
                                        : TRIMBOOK_EXE_NO_LINE_REMOVAL);
    fs::path here = fs::path(std::string(module, length)).parent_path();
    return (here / built.parent_path().filename() / built.filename()).string();
  }();
  return path.c_str();
}

namespace {

// One argument as the C runtime's command-line parser reads it back.
std::string as_argument(const std::string& argument) {
  if (!argument.empty() &&
      argument.find_first_of(" \t\"") == std::string::npos) {
    return argument;
  }
  std::string out = "\"";
  size_t backslashes = 0;
  for (char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') backslashes = backslashes * 2 + 1;
    out.append(backslashes, '\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, '\\');
  return out + "\"";
}

}  // namespace

RunResult run_trimbook(const std::vector<std::string>& arguments) {
  std::string exe = trimbook_exe();
  std::string command = as_argument(exe);
  for (const std::string& argument : arguments)
    command += " " + as_argument(argument);

  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  char capture_name[MAX_PATH];
  char temp[MAX_PATH];
  ::GetTempPathA(sizeof temp, temp);
  if (::GetTempFileNameA(temp, "tbe", 0, capture_name) == 0) {
    throw std::runtime_error("GetTempFileName");
  }
  HANDLE capture = ::CreateFileA(
      capture_name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, &inherit,
      CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE,
      nullptr);
  HANDLE null = ::CreateFileA("NUL", GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                              OPEN_EXISTING, 0, nullptr);
  if (capture == INVALID_HANDLE_VALUE || null == INVALID_HANDLE_VALUE) {
    throw std::runtime_error("capture file");
  }
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = null;
  startup.hStdOutput = null;
  startup.hStdError = capture;
  PROCESS_INFORMATION process = {};
  std::vector<char> line(command.begin(), command.end());
  line.push_back('\0');
  // Under Wine a start fails now and then for no reason of the child's
  // (about one in a thousand here); a few tries keep such noise out of the
  // results, and a start that keeps failing still fails the test.
  bool started = false;
  for (int attempt = 0; attempt < 5 && !started; ++attempt) {
    if (attempt > 0) ::Sleep(200);
    started = ::CreateProcessA(exe.c_str(), line.data(), nullptr, nullptr, TRUE,
                               CREATE_NO_WINDOW, nullptr, nullptr, &startup,
                               &process) != 0;
  }
  if (!started) throw std::runtime_error("CreateProcess " + exe);
  ::WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  ::GetExitCodeProcess(process.hProcess, &code);
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  ::CloseHandle(null);

  RunResult result;
  result.status = static_cast<int>(code);
  ::SetFilePointer(capture, 0, nullptr, FILE_BEGIN);
  char buffer[4096];
  DWORD got = 0;
  while (::ReadFile(capture, buffer, sizeof buffer, &got, nullptr) && got > 0) {
    result.stderr_text.append(buffer, got);
  }
  ::CloseHandle(capture);
  return result;
}

bool file_exists(const std::string& path) {
  return ::GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string sjis(const std::string& utf8) {
  int wide_length =
      ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(),
                            static_cast<int>(utf8.size()), nullptr, 0);
  if (utf8.empty()) return "";
  if (wide_length <= 0) throw std::runtime_error("not UTF-8: " + utf8);
  std::wstring wide(static_cast<size_t>(wide_length), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()),
                        wide.data(), wide_length);
  BOOL lost = FALSE;
  int length = ::WideCharToMultiByte(932, WC_NO_BEST_FIT_CHARS, wide.data(),
                                     wide_length, nullptr, 0, nullptr, &lost);
  std::string out(static_cast<size_t>(length), '\0');
  ::WideCharToMultiByte(932, WC_NO_BEST_FIT_CHARS, wide.data(), wide_length,
                        out.data(), length, nullptr, &lost);
  if (length <= 0 || lost) {
    throw std::runtime_error("text without a Shift_JIS form: " + utf8);
  }
  return out;
}

std::string log_without_dates(const std::string& log) {
  static const std::regex date(
      "(Sun|Mon|Tue|Wed|Thu|Fri|Sat) "
      "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [0-9]{2} "
      "[0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4}\r?\n");
  return std::regex_replace(log, date, "<date>\n");
}

}  // namespace testing_support
