#include "sink/ebzip_estimate.h"

#include <algorithm>
#include <vector>

#include "format/book_format.h"
#include "sink/ebzip_writer.h"
#include "sink/slice_compressor.h"

namespace trimbook::sink {

EbzipEstimate estimate_ebzip_bytes(uint64_t file_size, uint32_t level,
                                   ReadBookBytes read, void* context,
                                   uint64_t max_slices) {
  EbzipEstimate estimate;
  if (level > kMaxEbzipLevel || file_size == 0 || max_slices == 0) {
    return estimate;
  }
  const size_t slice_size = kBlockSize << level;
  const uint64_t slices = (file_size + slice_size - 1) / slice_size;
  // Rounded up, so the samples stay within max_slices: 10 slices with a limit of 4 give a stride
  // of 3 and samples 0, 3, 6 and 9.
  const uint64_t stride = (slices + max_slices - 1) / max_slices;
  SliceCompressor compressor;
  std::vector<uint8_t> plain(slice_size);
  std::vector<uint8_t> packed(slice_size - 1);
  uint64_t sampled = 0;
  uint64_t packed_bytes = 0;
  for (uint64_t s = 0; s < slices; s += stride) {
    const uint64_t start = s * slice_size;
    const size_t n =
        static_cast<size_t>(std::min<uint64_t>(slice_size, file_size - start));
    // A short last slice is compressed at full length, so its tail must be zeros, not bytes left
    // from the previous sample.
    std::fill(plain.begin(), plain.end(), uint8_t{0});
    if (!read(context, start, plain.data(), n)) return estimate;
    const size_t length =
        compressor.compress(plain.data(), slice_size, packed.data());
    packed_bytes += length > 0 ? length : slice_size;
    ++sampled;
  }
  const uint64_t index =
      22 + (slices + 1) * uint64_t{ebzip_index_width(file_size)};
  estimate.ok = true;
  estimate.exact = stride == 1;
  estimate.ratio = static_cast<double>(packed_bytes) /
                   static_cast<double>(sampled * slice_size);
  estimate.bytes =
      index + static_cast<uint64_t>(static_cast<double>(packed_bytes) *
                                    static_cast<double>(slices) /
                                    static_cast<double>(sampled));
  return estimate;
}

}  // namespace trimbook::sink
