// Reading a text file in the publishers' EPWING compression (catalog hint
// 0x11, and 0x12 for the sixth version) as the 2048-byte blocks of the
// plain file it was made from.
//
// The compressed file starts with four 4-byte numbers: where the index
// lies and its length, where the frequency table lies and its length (the
// header is 32 bytes, 48 in the sixth version). The index has one 36-byte
// group for every 16 pages (blocks): a 4-byte base offset and sixteen
// 2-byte offsets from it, one a page; in the last group an offset of 0
// after the first page ends the file. Each page is coded on its own with
// one static Huffman code, built from the frequency table: leaves of two
// bytes (four bytes too in the sixth version), leaves of one byte, and an
// end-of-page leaf after which the page is filled with zeros. In the sixth
// version a page starts with a byte that, when not 0, says the 2048 bytes
// that follow are stored as they are.
//
// The code is the tree EB Library builds from the table, bit for bit: the
// leaves sorted by frequency (largest first, as a selection sort by swaps
// leaves them), then again and again the two least frequent nodes joined,
// the later of equal ones first and the first one taken on bit 1.
//
// Nothing in the file is trusted: the index and the table must lie inside
// the file, every leaf must have a frequency (a tree cannot be built
// otherwise), and a page whose bits run past the end of the file or, before
// the sixth version, past 2048 bytes without its end mark is a failed read.
// The format has no check sum: damage that still decodes to 2048 bytes
// cannot be told.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fileio/worker_pool.h"

namespace trimbook::epwing {

enum class Version : uint8_t {
  kEpwing,   // up to the fifth version: leaves of one and two bytes
  kEpwing6,  // the sixth: leaves of four bytes too, pages may be stored
};

inline constexpr size_t kIndexGroupSize = 36;
inline constexpr size_t kPagesPerGroup = 16;
inline constexpr size_t kLeaf16CountV6 = 0x400;

// Bytes of the header: only the first 16 are read.
size_t header_size(Version version);

enum class NodeType : uint8_t { kInner, kEndOfPage, kLeaf8, kLeaf16, kLeaf32 };

struct Node {
  NodeType type = NodeType::kInner;
  uint32_t value = 0;  // the bytes of a leaf, big-endian
  uint32_t one = 0;    // children of an inner node: index taken on bit 1
  uint32_t zero = 0;   // and on bit 0
};

// One leaf of the frequency table, in the order of the table.
struct Leaf {
  NodeType type;
  uint32_t value;
  uint32_t frequency;
};

// The tree of the leaves (all of them with a frequency above 0); the root is
// the last node. Empty when a leaf has no frequency or the sums outgrow the
// 31 bits the frequencies are added in.
std::vector<Node> build_tree(const std::vector<Leaf>& leaves);

// The leaves the frequency table at `bytes` gives, in table order with the
// end-of-page leaf last; `leaf16_count` and `leaf32_count` as the header
// implies them.
std::vector<Leaf> table_leaves(Version version, const uint8_t* bytes,
                               size_t leaf16_count, size_t leaf32_count);

// Bytes of the frequency table that the header's length implies are read,
// and the counts of the leaves; false when the length cannot describe one.
struct TableShape {
  size_t leaf16_count = 0;
  size_t leaf32_count = 0;
  uint64_t bytes = 0;
};
bool table_shape(Version version, uint64_t table_length, TableShape* shape);

// Where the first bits of a code lead from the root: a table of them spares
// walking the tree bit by bit for all but the longest codes.
inline constexpr unsigned kLookupBits = 10;
struct Lookup {
  uint32_t node = 0;  // a leaf, or the inner node reached after `bits`
  uint8_t bits = 0;   // bits taken, at most kLookupBits
};

// Reads n bytes at an offset of the compressed file; false unless all n
// arrived.
using ReadAt = bool (*)(const void* context, uint64_t offset, uint8_t* dest,
                        size_t n);

struct Reader {
  Version version = Version::kEpwing;
  ReadAt read_at = nullptr;
  const void* context = nullptr;
  uint64_t compressed_size = 0;
  uint64_t index_at = 0;
  uint64_t group_count = 0;
  uint64_t file_size = 0;  // bytes of the plain file, whole pages
  std::vector<Node> tree;
  std::vector<Lookup> lookup;  // 1 << kLookupBits entries
  std::vector<uint8_t> chunk;  // compressed bytes of the page being decoded
  // The same for each worker of read_blocks' pool.
  std::vector<std::vector<uint8_t>> worker_chunks;
  uint8_t group[kIndexGroupSize] = {};
  uint64_t cached_group = 0;
  bool group_valid = false;
};

// Reads the header, the last index group and the frequency table, and
// builds the tree. false when the file cannot be one of this version.
bool open_reader(Reader* reader, Version version, ReadAt read_at,
                 const void* context, uint64_t compressed_size);

// The 2048 bytes of the plain file at the byte offset, a multiple of 2048.
// false when the page lies outside the file or cannot be decoded whole;
// dest may then hold anything.
bool read_block(Reader* reader, uint64_t offset, uint8_t* dest);

// Up to `count` pages from the byte offset on (a multiple of 2048) into
// dest, decoded by the pool's workers; returns how many of them, from the
// first, decoded whole, as read_block of one after another would.
size_t read_blocks(Reader* reader, uint64_t offset, uint8_t* dest, size_t count,
                   WorkerPool& pool);

}  // namespace trimbook::epwing
