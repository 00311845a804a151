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
#include <cstring>
#include <vector>

#include "bookio/block_reader.h"
#include "bookio/book_format.h"
#include "fuzz_support.h"
#include "source/epwing_file.h"

namespace {

using trimbook::kBlockSize;
namespace epwing = trimbook::epwing;

// Enough blocks for two index groups and the last page of a short book;
// decoding is bit by bit, and more would slow every run.
constexpr uint64_t kBlocksTried = 20;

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
  std::vector<uint8_t> first(kBlockSize);
  std::vector<uint8_t> again(kBlockSize);
  std::vector<uint8_t> other(kBlockSize);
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
    for (uint64_t b = 0; b < blocks && b < kBlocksTried; ++b) {
      uint64_t offset = b * kBlockSize;
      bool ok = epwing::read_block(&reader, offset, first.data());
      if (b == 0) first_block = ok;
      if (!ok) continue;
      uint64_t far = (blocks - 1 - b) * kBlockSize;
      (void)epwing::read_block(&reader, far, other.data());
      fuzz::check(
          epwing::read_block(&reader, offset, again.data()) && first == again,
          "a block read twice gives the same bytes");
    }
    fuzz::check(!epwing::read_block(&reader, blocks * kBlockSize, other.data()),
                "no block past the end of the plain file");
    fuzz::check(!epwing::read_block(&reader, 1, other.data()),
                "no block at an offset that is not a block boundary");
  }

  fuzz::write_file("HONMON2", data + 1, size - 1);
  trimbook::BlockReader block_reader;
  const bool open =
      block_reader.open("HONMON2", sixth ? trimbook::InputKind::kEpwing6
                                         : trimbook::InputKind::kEpwing);
  fuzz::check(open == (opened && first_block),
              "the reader opens exactly when block 1 can be read");
  if (open) {
    for (uint32_t b = 1; b <= kBlocksTried; ++b) {
      const bool seek = block_reader.seek_block(b);
      bool expected =
          b - 1 < blocks &&
          epwing::read_block(&reader, (b - 1) * uint64_t{kBlockSize},
                             first.data());
      fuzz::check(seek == expected,
                  "a seek succeeds exactly when the block can be read");
      if (seek) {
        uint8_t bytes[kBlockSize];
        block_reader.read_bytes(bytes, kBlockSize);
        fuzz::check(std::memcmp(bytes, first.data(), kBlockSize) == 0,
                    "the block reader gives the decoded block");
      }
    }
  }
  return 0;
}
