#include "test_support.h"

#include <fcntl.h>
#include <grp.h>
#include <iconv.h>
#include <pty.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <regex>
#include <stdexcept>

namespace testing_support {

namespace {
// Every test sees one fixed zone, whatever the machine's: the run log's
// dates are local time. Set before any test runs, so children inherit it.
const bool kFixedZone = [] {
  setenv("TZ", "UTC", 1);
  tzset();
  return true;
}();
}  // namespace

ScratchDir::ScratchDir() {
  char cwd[4096];
  // When getcwd fails, previous_ stays empty and the destructor skips the way back.
  if (getcwd(cwd, sizeof cwd) != nullptr) previous_ = cwd;
  std::string pattern =
      (std::filesystem::temp_directory_path() / "trimbook-test-XXXXXX")
          .string();
  // mkdtemp overwrites the X characters in place, so it gets a writable copy with its own
  // terminating zero.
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
  // The error_code overloads keep a failed cleanup from throwing out of the destructor. Owner
  // permissions are added first, so that a directory a test made read-only can still be emptied.
  std::error_code ignored;
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

const char* trimbook_exe() {
  return line_removal_build() ? TRIMBOOK_EXE_LINE_REMOVAL
                              : TRIMBOOK_EXE_NO_LINE_REMOVAL;
}

const char* trimbook_info_exe() { return TRIMBOOK_INFO_EXE; }

namespace {

// The returned pointers refer to the strings in storage, which must outlive them and stay
// unchanged. All strings are stored before the first pointer is taken, since growing the vector
// could move them. The list ends with the null pointer execv requires.
std::vector<char*> argv_of(const std::string& executable,
                           const std::vector<std::string>& arguments,
                           std::vector<std::string>& storage) {
  storage.clear();
  storage.push_back(executable);
  storage.insert(storage.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& argument : storage) argv.push_back(argument.data());
  argv.push_back(nullptr);
  return argv;
}

// Retries when a signal interrupts the wait. An exit code of 3 gives 3; death by a signal gives
// -1.
int wait_status(pid_t child) {
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void append_all(int fd, std::string* text) {
  char buffer[4096];
  ssize_t got;
  // A pseudo-terminal ends with EIO on Linux once the child's side closes.
  while ((got = read(fd, buffer, sizeof buffer)) > 0) {
    text->append(buffer, static_cast<size_t>(got));
  }
}

// Where one output stream of the child goes, and how it is read back.
struct Capture {
  Sink sink;
  int child_end = -1;   // what the child gets as the stream
  int parent_end = -1;  // what the parent reads
  bool from_start = false;

  void prepare() {
    if (sink == Sink::kFile) {
      char name[] = "/tmp/trimbook-capture-XXXXXX";
      child_end = mkstemp(name);
      if (child_end < 0) throw std::runtime_error("mkstemp");
      // The file loses its name at once but lives on until its last descriptor closes, so no run
      // leaves it behind.
      unlink(name);
      // Both ends are one descriptor here, which the parent must keep open until it has read the
      // file back.
      parent_end = child_end;
      from_start = true;
    } else if (sink == Sink::kPipe) {
      int ends[2];
      if (pipe(ends) != 0) throw std::runtime_error("pipe");
      parent_end = ends[0];
      child_end = ends[1];
    } else if (sink == Sink::kTerminal) {
      if (openpty(&parent_end, &child_end, nullptr, nullptr, nullptr) != 0) {
        throw std::runtime_error("openpty");
      }
      // Raw mode: the terminal must not turn "\n" into "\r\n".
      struct termios mode;
      tcgetattr(child_end, &mode);
      cfmakeraw(&mode);
      tcsetattr(child_end, TCSANOW, &mode);
    } else {
      // parent_end stays -1, which later marks the stream as having nothing to read or close.
      child_end = open("/dev/null", O_RDWR);
    }
  }
};

}  // namespace

RunSetup with_no_thread_to_spare(const ScratchDir& scratch) {
  RunSetup setup;
  setup.process_limit = 1;
  // The leak check at the end of an address-sanitized child needs a thread
  // of its own, which the limit refuses.
  const char* sanitizer = std::getenv("ASAN_OPTIONS");
  setup.environment.push_back(std::string("ASAN_OPTIONS=") +
                              (sanitizer != nullptr ? sanitizer : "") +
                              ":detect_leaks=0");
  if (geteuid() == 0) {
    chmod(scratch.path().c_str(), 0777);
    setup.as_nobody = true;
  }
  return setup;
}

RunResult run_program(const std::string& executable,
                      const std::vector<std::string>& arguments,
                      const RunSetup& setup) {
  std::vector<std::string> storage;
  std::vector<char*> argv = argv_of(executable, arguments, storage);
  Capture out{setup.stdout_to};
  Capture err{setup.stderr_to};
  out.prepare();
  err.prepare();
  pid_t child = fork();
  if (child == 0) {
    dup2(out.child_end, STDOUT_FILENO);
    dup2(err.child_end, STDERR_FILENO);
    int null = open("/dev/null", O_RDWR);
    dup2(null, STDIN_FILENO);
    // Only the three standard streams stay open: the program's first file
    // is then descriptor 3, whatever the test process holds.
    for (int fd = 3; fd < 1024; ++fd) close(fd);
    if (setup.locale.empty()) {
      for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) unsetenv(name);
    } else {
      setenv("LC_ALL", setup.locale.c_str(), 1);
    }
    for (const std::string& variable : setup.environment) {
      size_t equals = variable.find('=');
      if (equals == std::string::npos) _exit(126);
      setenv(variable.substr(0, equals).c_str(), variable.c_str() + equals + 1,
             1);
    }
    if (setup.signal_number != 0) {
      for (int caught : {SIGINT, SIGTERM, SIGHUP}) signal(caught, SIG_DFL);
    }
    if (setup.alarm_seconds != 0) alarm(setup.alarm_seconds);
    if (setup.file_size_limit) {
      rlim_t bytes = *setup.file_size_limit;
      struct rlimit limit = {bytes, bytes};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
    }
    if (setup.as_nobody && geteuid() == 0) {
      constexpr uid_t kNobody = 65534;
      if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 ||
          setuid(kNobody) != 0) {
        _exit(126);
      }
    }
    if (setup.process_limit) {
      rlim_t processes = *setup.process_limit;
      struct rlimit limit = {processes, processes};
      if (setrlimit(RLIMIT_NPROC, &limit) != 0) _exit(126);
    }
    execv(argv[0], argv.data());
    _exit(127);
  }
  RunResult result;
  // Streams the parent reads while the child runs lose their child end
  // here, so that the read ends when the child does.
  for (Capture* capture : {&out, &err}) {
    if (capture->parent_end != capture->child_end) close(capture->child_end);
  }
  // A pipe or terminal is drained before waiting; the child may fill it.
  if (!out.from_start && out.parent_end >= 0) {
    append_all(out.parent_end, &result.stdout_text);
  }
  if (!err.from_start && err.parent_end >= 0 && setup.signal_number != 0) {
    bool sent = false;
    char buffer[4096];
    ssize_t got;
    while ((got = read(err.parent_end, buffer, sizeof buffer)) > 0) {
      result.stderr_text.append(buffer, static_cast<size_t>(got));
      if (!sent &&
          result.stderr_text.find(setup.signal_after) != std::string::npos) {
        kill(child, setup.signal_number);
        sent = true;
      }
    }
  } else if (!err.from_start && err.parent_end >= 0) {
    append_all(err.parent_end, &result.stderr_text);
  }
  result.status = wait_status(child);
  if (out.from_start) {
    lseek(out.parent_end, 0, SEEK_SET);
    append_all(out.parent_end, &result.stdout_text);
  }
  if (err.from_start) {
    lseek(err.parent_end, 0, SEEK_SET);
    append_all(err.parent_end, &result.stderr_text);
  }
  for (Capture* capture : {&out, &err}) {
    if (capture->parent_end >= 0) close(capture->parent_end);
  }
  return result;
}

RunResult run_trimbook(const std::vector<std::string>& arguments) {
  return run_program(trimbook_exe(), arguments, RunSetup{});
}

RunResult run_trimbook_on_terminal(const std::vector<std::string>& arguments,
                                   const std::string& locale) {
  RunSetup setup;
  setup.stdout_to = Sink::kNull;
  setup.stderr_to = Sink::kTerminal;
  setup.locale = locale;
  return run_program(trimbook_exe(), arguments, setup);
}

bool file_exists(const std::string& path) {
  // stat follows links: a directory counts as existing, a link to a missing target does not.
  struct stat status;
  return stat(path.c_str(), &status) == 0;
}

std::string sjis(const std::string& utf8) {
  iconv_t converter = iconv_open("CP932", "UTF-8");
  if (converter == reinterpret_cast<iconv_t>(-1)) {
    throw std::runtime_error("no CP932 converter");
  }
  std::string in_copy = utf8;
  // iconv lowers out_left by the bytes it writes, which gives the final length. One kana of 3
  // UTF-8 bytes gets a buffer of 14, leaves 12 and is cut to 2.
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

std::string log_without_dates(const std::string& log) {
  // The day must have two digits and the line must end after the year; other dates stay as they
  // are.
  static const std::regex date(
      "(Sun|Mon|Tue|Wed|Thu|Fri|Sat) "
      "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [0-9]{2} "
      "[0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4}\n");
  return std::regex_replace(log, date, "<date>\n");
}

std::string predicted_book(const std::vector<std::string>& options,
                           const std::string& book) {
  std::vector<std::string> arguments = options;
  arguments.push_back(book);
  RunResult info = run_program(trimbook_info_exe(), arguments, RunSetup{});
  const std::string marker = sjis(" で作るブック: ");
  const size_t at = info.stdout_text.find(marker);
  if (info.status != 0 || at == std::string::npos) {
    return "status " + std::to_string(info.status) + ": " + info.stdout_text +
           info.stderr_text;
  }
  const size_t from = at + marker.size();
  return info.stdout_text.substr(from, info.stdout_text.find(' ', from) - from);
}

}  // namespace testing_support
