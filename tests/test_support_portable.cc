// The test helpers of test_support.h that need no system call of their
// own, for the POSIX and the Windows test support alike.
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "fileio/thread_start.h"
#include "test_support.h"

namespace testing_support {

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

std::string last_bytes(const std::string& text, size_t n) {
  return n >= text.size() ? text : text.substr(text.size() - n);
}

bool ends_with(const std::string& text, const std::string& tail) {
  return last_bytes(text, tail.size()) == tail;
}

std::atomic<int> threads_allowed{0};

bool start_thread_while_allowed(std::thread& thread, void (*body)(void*),
                                void* context) {
  if (threads_allowed.fetch_sub(1) <= 0) return false;
  return trimbook::start_system_thread(thread, body, context);
}

}  // namespace testing_support
