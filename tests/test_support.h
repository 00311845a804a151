// Helpers shared by the tests: a scratch directory per test (the run log
// lands in the current directory), running the built trimbook executable
// with exact standard-error capture.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bookbuilder/book_builder.h"

namespace testing_support {

// Makes a fresh directory and enters it; leaves and removes it at the end.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
  std::string previous_;
};

// The build under test, as ctest names it in TRIMBOOK_TEST_BUILD:
// "line_removal" (the default) or "no_line_removal". One test binary covers
// both: the tests that depend on the build ask for it here.
bool line_removal_build();
// The trimbook executable of that build.
const char* trimbook_exe();
// The usage text of that build's executable, in UTF-8: every command form
// and option, "-r" only where the build has it.
std::string trimbook_usage();
// The trimbook-info executable (one for both builds).
const char* trimbook_info_exe();

struct RunResult {
  int status = -1;          // exit status, or -1 when killed by a signal
  std::string stderr_text;  // exact bytes
  std::string stdout_text;  // exact bytes
};

// Where a child's output stream goes: a file, a pipe, a pseudo-terminal
// (raw mode, so no byte is changed), or nowhere.
enum class Sink { kFile, kPipe, kTerminal, kNull };

struct RunSetup {
  Sink stdout_to = Sink::kFile;
  Sink stderr_to = Sink::kFile;
  // LC_ALL of the child; empty: no LC_ALL, LC_CTYPE or LANG at all. "C" keeps a
  // terminal test independent of the locale of whoever runs the tests.
  std::string locale = "C";
  // Limits of the child (POSIX only). A file size limit (RLIMIT_FSIZE, bytes)
  // stands for a disk that fills up; an alarm kills a run that hangs, which
  // then shows status -1.
  std::optional<uint64_t> file_size_limit;
  unsigned alarm_seconds = 0;
  bool as_nobody = false;  // drop root privileges before the program starts
  // A limit on the processes and threads of the child's user (RLIMIT_NPROC,
  // set after dropping to nobody: root is not held to it), for a system
  // that gives no more threads.
  std::optional<uint64_t> process_limit;
  // More of the child's environment, each "NAME=value" (POSIX only).
  std::vector<std::string> environment;
  // A signal sent to the child once its standard error, which must then be
  // a pipe, holds `signal_after` (exact bytes); 0: none. The child starts
  // with the default action for SIGINT, SIGTERM and SIGHUP, whatever the
  // test process was given (POSIX only).
  int signal_number = 0;
  std::string signal_after;
};

// Runs an executable with the given arguments in the current directory and
// captures standard output and standard error exactly.
RunResult run_program(const std::string& executable,
                      const std::vector<std::string>& arguments,
                      const RunSetup& setup);

// Runs the trimbook executable of this build; standard error goes to a file
// (not a terminal).
RunResult run_trimbook(const std::vector<std::string>& arguments);

// The same, on a pseudo-terminal as standard error, with the given locale.
RunResult run_trimbook_on_terminal(const std::vector<std::string>& arguments,
                                   const std::string& locale = "C");

std::string read_file(const std::string& path);
std::vector<uint8_t> read_bytes(const std::string& path);
void write_bytes(const std::string& path, const std::vector<uint8_t>& bytes);
bool file_exists(const std::string& path);

// UTF-8 text as the Shift_JIS bytes trimbook writes.
std::string sjis(const std::string& utf8);

// The last n bytes of text (all of it when it is shorter), for comparing
// how standard error ends.
std::string last_bytes(const std::string& text, size_t n);
bool ends_with(const std::string& text, const std::string& tail);

// The run log with its two date lines replaced by "<date>".
std::string log_without_dates(const std::string& log);

// The bytes of the new book that trimbook-info predicts for the options
// given before the book directory (the figure of its "... で作るブック"
// line), or what it printed instead.
std::string predicted_book(const std::vector<std::string>& options,
                           const std::string& book = "in");

// The setup of a child that the system gives no thread beyond its first:
// its user may have one process (as root the child runs as nobody, whom
// the limit holds, and the scratch directory is opened to nobody).
RunSetup with_no_thread_to_spare(const ScratchDir& scratch);

// Starts threads as a system at its process limit does: the next
// `threads_allowed` starts get a thread, every later one is refused.
extern std::atomic<int> threads_allowed;
bool start_thread_while_allowed(std::thread& thread, void (*body)(void*),
                                void* context);

}  // namespace testing_support
