// Reading an ebzip-compressed book file as the 2048-byte blocks of the file
// it was made from. The compressed file is a 22-byte header, an index of
// slice offsets and the slices: the original file cut into slices of
// 2048 << level bytes, each compressed with zlib on its own, or stored as it
// is where compressing did not make it smaller.
//
// Nothing in the compressed file is trusted: every offset and length is
// checked against the bytes the file holds before anything is read or
// inflated, and every failure (bad header, truncated file, damaged index,
// inflate error, a slice of the wrong size) is a failed read. The header's
// Adler-32 of the whole original file is checked too: every slice's sum is
// taken the first time it is inflated, and verify_checksum combines them in
// slice order, reading the slices that were never asked for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "fileio/worker_pool.h"

namespace trimbook::ebzip {

inline constexpr size_t kHeaderSize = 22;
inline constexpr uint32_t kMaxLevel = 5;

struct Header {
  uint8_t mode;          // 1, or 2 for files of 4 GiB and more
  uint8_t level;         // 0 to 5
  uint64_t file_size;    // bytes of the original file
  uint32_t slice_size;   // 2048 << level
  uint32_t index_width;  // bytes of one index entry, 2 to 5
  uint64_t slice_count;  // the index holds slice_count + 1 entries
  uint32_t adler32;      // of the original file
  uint32_t mtime;        // of the original file, seconds since 1970
};

// The Adler-32 of n bytes, as zlib's adler32 gives it from its start value,
// with the faster library where the build has it: the sum an ebzip file
// keeps of its uncompressed slices.
uint32_t adler32_of(const uint8_t* bytes, size_t n);

// The header's fields, or none when the bytes are no ebzip header or the
// index it implies does not fit a compressed file of the given length.
std::optional<Header> parse_header(const uint8_t* bytes,
                                   uint64_t compressed_size);

// Reads n bytes at an offset of the compressed file; false unless all n
// arrived. A plain function and its context: the file access layer reads a
// file, a test or fuzz target a buffer.
using ReadAt = bool (*)(const void* context, uint64_t offset, uint8_t* dest,
                        size_t n);

// One zlib inflate state, made once and reset for every slice: setting a
// state up costs more than inflating a small slice.
struct Inflater;
struct InflaterDeleter {
  void operator()(Inflater* inflater) const;
};
using InflaterPtr = std::unique_ptr<Inflater, InflaterDeleter>;

struct Reader {
  Header header{};
  ReadAt read_at = nullptr;
  const void* context = nullptr;
  uint64_t compressed_size = 0;
  std::vector<uint8_t> slice;   // the cached slice, slice_size bytes
  std::vector<uint8_t> packed;  // the compressed bytes of one slice
  InflaterPtr inflater;
  // For read_blocks: one inflate state per worker of the pool, and the
  // compressed bytes of a window's slices, read with one call.
  std::vector<InflaterPtr> worker_inflaters;
  std::vector<uint8_t> window_packed;
  uint64_t cached_slice = 0;
  bool cache_valid = false;
  // The Adler-32 of each slice's bytes of the original file, for the slices
  // with summed[s] set.
  std::vector<uint32_t> slice_sums;
  std::vector<bool> summed;
};

// Reads and checks the header. false when the file is no ebzip file or its
// header cannot describe it.
bool open_reader(Reader* reader, ReadAt read_at, const void* context,
                 uint64_t compressed_size);

// Whether the file ends before the last slice that its index names ends:
// a file cut short after its index, whose first slices still read.
bool cut_short(const Reader& reader);

// The 2048 bytes of the original file from the byte offset on, which must be
// a multiple of 2048. false when they do not lie whole inside the original
// file or the slice that holds them cannot be read and inflated; dest may
// then hold anything. The slice is kept, so the next block of the same
// slice costs no read.
bool read_block(Reader* reader, uint64_t offset, uint8_t* dest);

// Up to `count` consecutive blocks of the original file from the byte
// offset on (a multiple of 2048) into dest; returns how many of them, from
// the first, arrived whole. The slices that lie whole inside them are read
// with one call and inflated straight into dest by the pool's workers; the
// blocks of a slice cut by either end come through read_block. A block
// after those given may be damaged or just not read: only read_block of it
// tells.
size_t read_blocks(Reader* reader, uint64_t offset, uint8_t* dest, size_t count,
                   WorkerPool& pool);

// Whether the original file's bytes, every slice of them, have the
// header's Adler-32; slices not yet read are read and inflated here, by the
// pool's workers where one is given. false on a mismatch or on any slice
// that cannot be read.
bool verify_checksum(Reader* reader, WorkerPool* pool = nullptr);

// The whole slice with the given number into reader->slice; false on any
// damage. Exposed for the tests of damaged slices.
bool load_slice(Reader* reader, uint64_t slice);

}  // namespace trimbook::ebzip
