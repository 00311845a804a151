// The ebzip reader on an arbitrary compressed file, directly from memory and
// through the block reader. Checked: a file that opens has a header whose
// index fits the file; a block is delivered only when it lies whole inside
// the original file; a block read again, after another slice was loaded,
// gives the same bytes; the block reader opens the file exactly when its
// first block can be read, and a seek succeeds exactly when the block can;
// the whole-text check passes exactly when every slice inflates and the
// bytes, summed in one pass, have the header's checksum.
#include <zlib.h>

#include <algorithm>
#include <cstdint>

#include "format/book_format.h"
#include "fuzz_support.h"
#include "source/ebzip_file.h"

namespace {

using trimbook::kBlockSize;
namespace ebzip = trimbook::ebzip;

constexpr uint64_t kBlocksTried = 40;
constexpr uint64_t kSlicesSummed = 256;

bool read_ebzip_block(void* source, uint64_t offset, uint8_t* dest) {
  return ebzip::read_block(static_cast<ebzip::Reader*>(source), offset, dest);
}
size_t read_ebzip_window(void* source, uint64_t offset, uint8_t* dest,
                         size_t count, trimbook::WorkerPool& pool) {
  return ebzip::read_blocks(static_cast<ebzip::Reader*>(source), offset, dest,
                            count, pool);
}

// The original file's checksum straight from the slices, one after another;
// false when a slice cannot be loaded.
bool sum_in_one_pass(ebzip::Reader* reader, uint32_t* sum) {
  const ebzip::Header& h = reader->header;
  uLong adler = adler32(0, nullptr, 0);
  for (uint64_t s = 0; s < h.slice_count; ++s) {
    if (!ebzip::load_slice(reader, s)) return false;
    uint64_t length =
        std::min<uint64_t>(h.slice_size, h.file_size - s * h.slice_size);
    adler = adler32(adler, reader->slice.data(), static_cast<uInt>(length));
  }
  *sum = static_cast<uint32_t>(adler);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::enter_scratch_directory();
  fuzz::Memory memory{data, size};
  ebzip::Reader reader;
  bool opened = ebzip::open_reader(&reader, fuzz::read_memory, &memory, size);
  bool first_block = false;
  uint64_t blocks = 0;
  if (opened) {
    const ebzip::Header& h = reader.header;
    fuzz::check(h.slice_size == (kBlockSize << h.level) && h.level <= 5,
                "slice size follows the level");
    fuzz::check(
        ebzip::kHeaderSize + (h.slice_count + 1) * h.index_width <= size,
        "the index fits the file");
    blocks = h.file_size / kBlockSize;
    first_block = fuzz::check_source_blocks(read_ebzip_block, &reader, blocks,
                                            kBlocksTried);
    fuzz::check_source_windows(read_ebzip_block, read_ebzip_window, &reader,
                               blocks, kBlocksTried);
    if (h.slice_count <= kSlicesSummed) {
      // After the reads above, some slices summed and some not.
      const bool verified = ebzip::verify_checksum(&reader);
      uint32_t sum = 0;
      const bool whole = sum_in_one_pass(&reader, &sum);
      fuzz::check(verified == (whole && sum == h.adler32),
                  "an ebzip text that reads without error has its checksum");
    }
  }
  // The same file through the block reader.
  fuzz::check_block_reader("in.ebz", data, size, trimbook::InputKind::kEbzip,
                           opened, first_block, read_ebzip_block, &reader,
                           blocks, kBlocksTried);
  return 0;
}
