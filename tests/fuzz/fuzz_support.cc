#include "fuzz_support.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "bookio/block_reader.h"
#include "build_config.h"
#include "driver/run.h"
#include "format/book_format.h"
#include "messages.h"

namespace fuzz {

namespace {

std::string g_scratch;

// Runs from atexit, where an escaping exception would terminate the process, hence the overload
// that reports through an error code.
void remove_scratch_directory() {
  std::error_code ignored;
  std::filesystem::remove_all(g_scratch, ignored);
}

}  // namespace

void enter_scratch_directory() {
  // Targets call this for every input; the flag keeps one directory and one exit handler per
  // process.
  static bool entered = false;
  if (entered) return;
  std::string pattern =
      (std::filesystem::temp_directory_path() / "trimbook-fuzz-XXXXXX")
          .string();
  // mkdtemp overwrites the X characters in place, so it needs a writable, null-terminated copy.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  check(mkdtemp(name.data()) != nullptr, "cannot make a scratch directory");
  check(chdir(name.data()) == 0, "cannot enter the scratch directory");
  g_scratch = name.data();
  // Registered only after g_scratch holds the final name, which the handler reads.
  std::atexit(remove_scratch_directory);
  entered = true;
}

void write_file(const std::string& path, const uint8_t* data, size_t size) {
  FILE* file = std::fopen(path.c_str(), "wb");
  check(file != nullptr, "cannot create a scratch file");
  // An empty input skips fwrite, since its data pointer may be null.
  check(size == 0 || std::fwrite(data, 1, size, file) == size,
        "cannot write a scratch file");
  // Buffered bytes may reach the disk only here, so a write error can first show at the close.
  check(std::fclose(file) == 0, "cannot close a scratch file");
}

void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
  write_file(path, bytes.data(), bytes.size());
}

// A file that cannot be opened gives the same empty result as an empty file; file_exists tells
// them apart.
std::vector<uint8_t> read_file(const std::string& path) {
  std::vector<uint8_t> bytes;
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return bytes;
  uint8_t buffer[65536];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
    bytes.insert(bytes.end(), buffer, buffer + got);
  }
  std::fclose(file);
  return bytes;
}

void remove_file(const std::string& path) { ::unlink(path.c_str()); }

bool file_exists(const std::string& path) {
  return ::access(path.c_str(), F_OK) == 0;
}

std::vector<char*> command_line(const std::vector<std::string>& options,
                                const char* input, const char* output,
                                std::vector<std::string>& storage) {
  storage = {"trimbook"};
  storage.insert(storage.end(), options.begin(), options.end());
  storage.push_back(input);
  storage.push_back(output);
  std::vector<char*> argv;
  // Pointers are taken only once storage is complete, as a later push_back could move the strings.
  // The caller must keep storage alive and unchanged while argv is in use.
  for (std::string& argument : storage) argv.push_back(argument.data());
  argv.push_back(nullptr);
  return argv;
}

int run_trimbook(const std::vector<std::string>& options, const char* input,
                 const char* output) {
  std::vector<std::string> storage;
  std::vector<char*> argv = command_line(options, input, output, storage);
  // The count comes from storage, because argv has one more element, the closing null.
  return trimbook::trimbook_main(static_cast<int>(storage.size()), argv.data(),
                                 trimbook::kLineRemoval);
}

// abort skips atexit handlers, so a failed check leaves the scratch directory and its files in
// place.
void check(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "\nfuzz invariant broken: %s\n", what);
  std::fflush(stderr);
  std::abort();
}

namespace {

// The fixed text of a log line format up to its "%s".
std::string line_head(const char* format) {
  const char* end = std::strstr(format, "%s");
  return std::string(format, end == nullptr
                                 ? std::strlen(format)
                                 : static_cast<size_t>(end - format));
}

}  // namespace

bool log_has_start_and_end(const std::vector<uint8_t>& log) {
  static const std::string start = line_head(MSG_LOG_START);
  static const std::string end = line_head(MSG_LOG_END);
  std::string text(log.begin(), log.end());
  if (text.compare(0, start.size(), start) != 0) return false;
  size_t at = text.rfind(end);
  // The end text must not begin inside the fixed start text.
  if (at == std::string::npos || at < start.size()) return false;
  // The end line is the last record: the date text (24 characters and a
  // newline) and the rest of the format follow it.
  static const size_t after_date =
      std::strlen(std::strstr(MSG_LOG_END, "%s")) - 2;
  // With an end format of "End %s\n", the record would be 4 + 25 + 1 = 30 characters, and the log
  // must stop exactly there.
  return text.size() == at + end.size() + 25 + after_date &&
         text.back() == '\n';
}

std::string log_messages(const std::vector<uint8_t>& log) {
  if (!log_has_start_and_end(log)) return std::string();
  // Each line: the fixed text, the date text and its newline (25
  // characters), the rest of the format.
  auto line_bytes = [](const char* format) {
    return line_head(format).size() + 25 +
           std::strlen(std::strstr(format, "%s")) - 2;
  };
  static const size_t start_line = line_bytes(MSG_LOG_START);
  static const size_t end_lines = line_bytes(MSG_LOG_END);
  // The accepted end line may still begin inside the start line's date; without this test the two
  // iterators below could cross.
  if (log.size() < start_line + end_lines) return std::string();
  return std::string(log.begin() + static_cast<std::ptrdiff_t>(start_line),
                     log.end() - static_cast<std::ptrdiff_t>(end_lines));
}

bool check_source_blocks(SourceBlock read, void* source, uint64_t blocks,
                         uint64_t tried) {
  constexpr size_t kBlockSize = trimbook::kBlockSize;
  std::vector<uint8_t> first(kBlockSize);
  std::vector<uint8_t> again(kBlockSize);
  std::vector<uint8_t> other(kBlockSize);
  bool first_block = false;
  for (uint64_t b = 0; b < blocks && b < tried; ++b) {
    const uint64_t offset = b * kBlockSize;
    const bool ok = read(source, offset, first.data());
    if (b == 0) first_block = ok;
    // A block that cannot be read is no failure here; only successful reads must repeat.
    if (!ok) continue;
    // Another part of the file in between, then the same block again.
    const uint64_t far = (blocks - 1 - b) * kBlockSize;
    (void)read(source, far, other.data());
    check(read(source, offset, again.data()) && first == again,
          "a block read twice gives the same bytes");
  }
  check(!read(source, blocks * kBlockSize, other.data()),
        "no block past the end of the plain file");
  check(!read(source, 1, other.data()),
        "no block at an offset that is not a block boundary");
  return first_block;
}

void check_source_windows(SourceBlock read, SourceWindow read_window,
                          void* source, uint64_t blocks, uint64_t tried) {
  constexpr size_t kBlockSize = trimbook::kBlockSize;
  // Started once: its threads live as long as the fuzzing process.
  static trimbook::WorkerPool* pool = [] {
    auto* started = new trimbook::WorkerPool;
    started->start(3);
    return started;
  }();
  std::vector<uint8_t> block(kBlockSize);
  // Starting at `blocks` itself is included, where a window must deliver nothing.
  for (uint64_t first = 0; first <= blocks && first < tried; first += 3) {
    for (size_t count : {size_t{1}, size_t{7}, size_t{40}}) {
      std::vector<uint8_t> window(count * kBlockSize);
      const size_t got =
          read_window(source, first * kBlockSize, window.data(), count, *pool);
      size_t alone = 0;
      bool same = true;
      // Counts the readable blocks up to the first failure. With 10 readable blocks, first = 9 and
      // count = 7, it stops at alone = 1, and the window must report 1 too.
      while (alone < count &&
             read(source, (first + alone) * kBlockSize, block.data())) {
        // Window bytes past `got` are not compared; a wrong count is caught by the check below.
        same = same &&
               (alone >= got ||
                std::memcmp(block.data(), window.data() + alone * kBlockSize,
                            kBlockSize) == 0);
        ++alone;
      }
      check(got == alone && same,
            "a window read by the pool gives the blocks read one by one");
    }
  }
}

void check_block_reader(const char* name, const uint8_t* data, size_t size,
                        trimbook::InputKind kind, bool source_opened,
                        bool first_block, SourceBlock read, void* source,
                        uint64_t blocks, uint64_t tried) {
  constexpr size_t kBlockSize = trimbook::kBlockSize;
  write_file(name, data, size);
  trimbook::BlockReader block_reader;
  const bool open = block_reader.open(name, kind);
  check(open == (source_opened && first_block),
        "the reader opens exactly when block 1 can be read");
  if (!open) return;
  std::vector<uint8_t> expected_bytes(kBlockSize);
  // Reader blocks count from 1 and source offsets from 0, so block 1 is offset 0. When `tried`
  // exceeds `blocks`, the extra seeks must fail.
  for (uint32_t b = 1; b <= tried; ++b) {
    const bool seek = block_reader.seek_block(b);
    const bool expected =
        b - 1 < blocks &&
        read(source, (b - 1) * uint64_t{kBlockSize}, expected_bytes.data());
    check(seek == expected,
          "a seek succeeds exactly when the block can be read");
    if (seek) {
      uint8_t bytes[kBlockSize];
      block_reader.read_bytes(bytes, kBlockSize);
      check(std::memcmp(bytes, expected_bytes.data(), kBlockSize) == 0,
            "the block reader gives the source's block");
    }
  }
}

bool read_memory(const void* context, uint64_t offset, uint8_t* dest,
                 size_t n) {
  const Memory* memory = static_cast<const Memory*>(context);
  // Subtracting instead of adding offset and n avoids overflow, and the first test keeps the
  // subtraction from wrapping. Size 10, offset 8 and n 4 leave 2 bytes, so the read fails with
  // dest untouched.
  if (offset > memory->size || memory->size - offset < n) return false;
  std::memcpy(dest, memory->data + offset, n);
  return true;
}

}  // namespace fuzz
