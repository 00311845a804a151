// The publishers' EPWING compression of a plain text file, for tests: the
// compressed file a book with catalog hint 0x11 (up to the fifth version)
// or 0x12 (the sixth) holds as HONMON2.
//
//   write_bytes(dir + "/SUBA/DATA/HONMON2",
//               epwing_pack(book.bytes(), PackVersion::kEpwing6));
//
// Layout written: the header, the frequency table, the index, then the
// pages in order. Two-byte leaves are the most frequent byte pairs at even
// places of the pages; in the sixth version four-byte leaves are the most
// frequent quadruples at places divisible by four, and a page that does not
// shrink is stored. The zeros that end a page are left to its end mark.
#pragma once

#include <cstdint>
#include <vector>

namespace bookbuilder {

enum class PackVersion { kEpwing, kEpwing6 };

// Empty when the file is no whole number of 2048-byte pages, has none, or
// a group of 16 pages outgrows the 2-byte offsets of the index.
std::vector<uint8_t> epwing_pack(const std::vector<uint8_t>& plain,
                                 PackVersion version);

}  // namespace bookbuilder
