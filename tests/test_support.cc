#include "test_support.h"

#include <fcntl.h>
#include <iconv.h>
#include <pty.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <stdexcept>

namespace testing_support {

ScratchDir::ScratchDir() {
  char cwd[4096];
  if (getcwd(cwd, sizeof cwd) != nullptr) previous_ = cwd;
  std::string pattern =
      (std::filesystem::temp_directory_path() / "trimbook-test-XXXXXX")
          .string();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (mkdtemp(name.data()) == nullptr) throw std::runtime_error("mkdtemp");
  path_ = name.data();
  if (chdir(path_.c_str()) != 0) throw std::runtime_error("chdir");
}

ScratchDir::~ScratchDir() {
  if (!previous_.empty() && chdir(previous_.c_str()) != 0) {
    // Nothing sensible to do in a destructor; the next test makes its own.
  }
  std::error_code ignored;
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

bool line_removal_build() {
  static const bool on = [] {
    const char* build = std::getenv("TRIMBOOK_TEST_BUILD");
    if (build == nullptr || std::strcmp(build, "line_removal") == 0) {
      return true;
    }
    if (std::strcmp(build, "no_line_removal") == 0) return false;
    throw std::runtime_error(std::string("unknown TRIMBOOK_TEST_BUILD ") +
                             build);
  }();
  return on;
}

const char* trimbook_exe() {
  return line_removal_build() ? TRIMBOOK_EXE_LINE_REMOVAL
                              : TRIMBOOK_EXE_NO_LINE_REMOVAL;
}

namespace {

std::vector<char*> argv_of(const std::vector<std::string>& arguments,
                           std::vector<std::string>& storage) {
  storage.clear();
  storage.push_back(trimbook_exe());
  storage.insert(storage.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& argument : storage) argv.push_back(argument.data());
  argv.push_back(nullptr);
  return argv;
}

int wait_status(pid_t child) {
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

RunResult run_trimbook(const std::vector<std::string>& arguments) {
  std::vector<std::string> storage;
  std::vector<char*> argv = argv_of(arguments, storage);
  char name[] = "/tmp/trimbook-stderr-XXXXXX";
  int capture = mkstemp(name);
  if (capture < 0) throw std::runtime_error("mkstemp");
  unlink(name);
  pid_t child = fork();
  if (child == 0) {
    dup2(capture, STDERR_FILENO);
    int null = open("/dev/null", O_RDWR);
    dup2(null, STDIN_FILENO);
    execv(argv[0], argv.data());
    _exit(127);
  }
  RunResult result;
  result.status = wait_status(child);
  lseek(capture, 0, SEEK_SET);
  char buffer[4096];
  ssize_t got;
  while ((got = read(capture, buffer, sizeof buffer)) > 0) {
    result.stderr_text.append(buffer, static_cast<size_t>(got));
  }
  close(capture);
  return result;
}

RunResult run_trimbook_on_terminal(const std::vector<std::string>& arguments) {
  std::vector<std::string> storage;
  std::vector<char*> argv = argv_of(arguments, storage);
  int master = -1;
  int slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
    throw std::runtime_error("openpty");
  }
  // Raw mode: the terminal must not turn "\n" into "\r\n".
  struct termios mode;
  tcgetattr(slave, &mode);
  cfmakeraw(&mode);
  tcsetattr(slave, TCSANOW, &mode);
  pid_t child = fork();
  if (child == 0) {
    close(master);
    dup2(slave, STDERR_FILENO);
    int null = open("/dev/null", O_RDWR);
    dup2(null, STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(slave);
  RunResult result;
  char buffer[4096];
  ssize_t got;
  // Read until the child's side closes (EIO on Linux).
  while ((got = read(master, buffer, sizeof buffer)) > 0) {
    result.stderr_text.append(buffer, static_cast<size_t>(got));
  }
  result.status = wait_status(child);
  close(master);
  return result;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)),
                     std::istreambuf_iterator<char>());
}

std::vector<uint8_t> read_bytes(const std::string& path) {
  std::string text = read_file(path);
  return std::vector<uint8_t>(text.begin(), text.end());
}

void write_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

bool file_exists(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0;
}

std::string sjis(const std::string& utf8) {
  iconv_t converter = iconv_open("CP932", "UTF-8");
  if (converter == reinterpret_cast<iconv_t>(-1)) {
    throw std::runtime_error("no CP932 converter");
  }
  std::string in_copy = utf8;
  std::string out(utf8.size() * 2 + 8, '\0');
  char* in = in_copy.data();
  char* result = out.data();
  size_t in_left = in_copy.size();
  size_t out_left = out.size();
  if (iconv(converter, &in, &in_left, &result, &out_left) ==
      static_cast<size_t>(-1)) {
    iconv_close(converter);
    throw std::runtime_error("text without a Shift_JIS form: " + utf8);
  }
  iconv_close(converter);
  out.resize(out.size() - out_left);
  return out;
}

std::string last_bytes(const std::string& text, size_t n) {
  return n >= text.size() ? text : text.substr(text.size() - n);
}

bool ends_with(const std::string& text, const std::string& tail) {
  return last_bytes(text, tail.size()) == tail;
}

std::string log_without_dates(const std::string& log) {
  static const std::regex date(
      "(Sun|Mon|Tue|Wed|Thu|Fri|Sat) "
      "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [0-9]{2} "
      "[0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4}\n");
  return std::regex_replace(log, date, "<date>\n");
}

}  // namespace testing_support
