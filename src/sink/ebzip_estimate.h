// What an ebzip file of a book would take, without writing it: every
// slice compressed as the writer compresses it (or, for a large book, an
// even sample of the slices, scaled up), plus the header and the index.
#pragma once

#include <cstddef>
#include <cstdint>

namespace trimbook::sink {

// Reads `n` bytes of the book from a byte offset; false when they cannot
// be read.
using ReadBookBytes = bool (*)(void* context, uint64_t offset, uint8_t* dest,
                               size_t n);

struct EbzipEstimate {
  bool ok = false;     // every sampled slice could be read
  bool exact = false;  // every slice was compressed, none estimated
  uint64_t bytes = 0;  // of the compressed file
  double ratio = 1;    // compressed slices to their plain bytes
};

// For a book of file_size bytes at the level (0 to 5), its slices read
// through read; at most max_slices of them are compressed.
EbzipEstimate estimate_ebzip_bytes(uint64_t file_size, uint32_t level,
                                   ReadBookBytes read, void* context,
                                   uint64_t max_slices);

}  // namespace trimbook::sink
