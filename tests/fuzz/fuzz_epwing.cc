// The reader of the publishers' EPWING compression on an arbitrary file,
// directly from memory and through the block reader. The first byte picks
// the version (even: up to the fifth, odd: the sixth); the rest is the
// compressed file. Checked: a file that opens has whole pages, at least
// one, and a tree with every inner node's children before it; a block is
// delivered only inside the plain file and at a block boundary; a block
// read again after another one gives the same bytes; the block reader opens
// the file exactly when its first block can be read, and a seek succeeds
// exactly when the block can.
#include <cstdint>

#include "format/book_format.h"
#include "fuzz_support.h"
#include "source/epwing_file.h"

namespace {

using trimbook::kBlockSize;
namespace epwing = trimbook::epwing;

// Enough blocks for two index groups and the last page of a short book;
// decoding is bit by bit, and more would slow every run.
constexpr uint64_t kBlocksTried = 20;

bool read_epwing_block(void* source, uint64_t offset, uint8_t* dest) {
  return epwing::read_block(static_cast<epwing::Reader*>(source), offset, dest);
}
size_t read_epwing_window(void* source, uint64_t offset, uint8_t* dest,
                          size_t count, trimbook::WorkerPool& pool) {
  return epwing::read_blocks(static_cast<epwing::Reader*>(source), offset, dest,
                             count, pool);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  fuzz::enter_scratch_directory();
  const bool sixth = (data[0] & 1) != 0;
  const epwing::Version version =
      sixth ? epwing::Version::kEpwing6 : epwing::Version::kEpwing;
  fuzz::Memory memory{data + 1, size - 1};
  epwing::Reader reader;
  bool opened = epwing::open_reader(&reader, version, fuzz::read_memory,
                                    &memory, memory.size);
  bool first_block = false;
  uint64_t blocks = 0;
  if (opened) {
    fuzz::check(reader.file_size > 0 && reader.file_size % kBlockSize == 0,
                "the plain file is whole pages");
    fuzz::check(
        reader.index_at + reader.group_count * epwing::kIndexGroupSize <=
            memory.size,
        "the index fits the file");
    for (size_t i = 0; i < reader.tree.size(); ++i) {
      const epwing::Node& node = reader.tree[i];
      if (node.type != epwing::NodeType::kInner) continue;
      fuzz::check(node.one < i && node.zero < i && node.one != node.zero,
                  "inner nodes join two earlier nodes");
    }
    blocks = reader.file_size / kBlockSize;
    first_block = fuzz::check_source_blocks(read_epwing_block, &reader, blocks,
                                            kBlocksTried);
    fuzz::check_source_windows(read_epwing_block, read_epwing_window, &reader,
                               blocks, kBlocksTried);
  }
  fuzz::check_block_reader(
      "HONMON2", data + 1, size - 1,
      sixth ? trimbook::InputKind::kEpwing6 : trimbook::InputKind::kEpwing,
      opened, first_block, read_epwing_block, &reader, blocks, kBlocksTried);
  return 0;
}
