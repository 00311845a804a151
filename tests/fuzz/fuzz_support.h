// Shared by the fuzz targets: a scratch directory per process (the run log
// and the book files of every input land there), whole-file helpers, and
// checks that abort with a readable reason so that libFuzzer (or the plain
// replay runner) records the input as a finding.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fileio/worker_pool.h"
#include "format/book_directory.h"
#include "source/input_source.h"

namespace fuzz {

// Makes a fresh directory under the temporary folder once per process and
// enters it.
void enter_scratch_directory();

void write_file(const std::string& path, const uint8_t* data, size_t size);
void write_file(const std::string& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> read_file(const std::string& path);
void remove_file(const std::string& path);
bool file_exists(const std::string& path);

// trimbook's command line: "trimbook", the options, the input and the
// output, null-terminated; the pointers point into `storage`.
std::vector<char*> command_line(const std::vector<std::string>& options,
                                const char* input, const char* output,
                                std::vector<std::string>& storage);

// Runs trimbook's main in this process, in the build's configuration.
int run_trimbook(const std::vector<std::string>& options, const char* input,
                 const char* output);

// A fuzz input as a compressed file: the read_at of the compressed block
// sources, over the input's bytes.
struct Memory {
  const uint8_t* data;
  size_t size;
};
bool read_memory(const void* context, uint64_t offset, uint8_t* dest, size_t n);

// One block of a compressed block source under test, by the byte offset in
// its plain file; false when the source cannot give it.
using SourceBlock = bool (*)(void* source, uint64_t offset, uint8_t* dest);

// The reads every compressed source must bear: each of its first `tried`
// blocks (of `blocks`) read, then one far from it, then it again, with the
// same bytes; no block at or past `blocks`, none off a block boundary.
// Returns whether block 0 could be read.
bool check_source_blocks(SourceBlock read, void* source, uint64_t blocks,
                         uint64_t tried);

// Up to `count` blocks from an offset at once, by a pool's workers, as a
// compressed source reads a window; returns how many arrived whole.
using SourceWindow = size_t (*)(void* source, uint64_t offset, uint8_t* dest,
                                size_t count, trimbook::WorkerPool& pool);

// Windows read through a pool of three threads, from each of the first
// `tried` blocks and of a few lengths, give exactly the blocks that `read`
// gives one after another, up to the same failing one.
void check_source_windows(SourceBlock read, SourceWindow read_window,
                          void* source, uint64_t blocks, uint64_t tried);

// The same file through the block reader: written to `name` and opened as
// `kind`, it opens exactly when the source opened and gave block 0, and
// each of its first `tried` blocks can be sought exactly when the source
// gives it, with the source's bytes.
void check_block_reader(const char* name, const uint8_t* data, size_t size,
                        trimbook::InputKind kind, bool source_opened,
                        bool first_block, SourceBlock read, void* source,
                        uint64_t blocks, uint64_t tried);

// Aborts with the reason when the condition is false.
void check(bool condition, const char* what);

// True when the run log holds a start line and, after it, an end line.
bool log_has_start_and_end(const std::vector<uint8_t>& log);

// The messages of a run log that log_has_start_and_end accepts, without the
// start and end lines and their times; empty for any other log.
std::string log_messages(const std::vector<uint8_t>& log);

// `zeros` zero bytes, then the bytes [first, last). Sized once and copied
// into: inserting behind a vector of zeros makes GCC 12 warn, when it
// optimises, of a copy out of bounds that never happens (-Warray-bounds).
inline std::vector<uint8_t> zeros_then(size_t zeros, const uint8_t* first,
                                       const uint8_t* last) {
  std::vector<uint8_t> out(zeros + static_cast<size_t>(last - first), 0);
  std::copy(first, last, out.begin() + static_cast<std::ptrdiff_t>(zeros));
  return out;
}

// A directory entry naming a component by ID, start block and count.
inline trimbook::ComponentEntry entry(uint8_t id, uint32_t start,
                                      uint32_t count) {
  trimbook::ComponentEntry e{};
  e.component_id = id;
  e.start_block = start;
  e.block_count = count;
  return e;
}

// The block count a fuzz target gives the component under test, chosen by
// two bits of its option byte: the blocks the input fills, one fewer, one
// more (past the end of the file), or none.
inline uint32_t chosen_block_count(unsigned choice, uint32_t filled_blocks) {
  switch (choice & 3) {
    case 1:
      return filled_blocks > 0 ? filled_blocks - 1 : 0;
    case 2:
      return filled_blocks + 1;
    case 3:
      return 0;
    default:
      return filled_blocks;
  }
}

}  // namespace fuzz
