// One slice of an ebzip file compressed as its readers inflate it: a zlib
// stream of the whole slice, or nothing when that would not be smaller than
// the slice, which ebzip files then hold as it is.
#pragma once

#include <cstddef>
#include <cstdint>

namespace trimbook::sink {

// The compressor's state, made once per worker and reused for every slice:
// setting one up costs more than compressing a small slice.
class SliceCompressor {
 public:
  SliceCompressor();
  ~SliceCompressor();
  SliceCompressor(const SliceCompressor&) = delete;
  SliceCompressor& operator=(const SliceCompressor&) = delete;

  // false when the state could not be made (no memory).
  bool ready() const { return state_ != nullptr; }
  // Compresses the n bytes into out, which has room for n - 1 bytes: the
  // length of the stream, or 0 when it would take n bytes or more (or the
  // state is not ready), and the slice is to be stored as it is.
  size_t compress(const uint8_t* in, size_t n, uint8_t* out);

  // The library that compresses, for the benchmarks' record.
  static const char* library_name();

 private:
  void* state_ = nullptr;
};

}  // namespace trimbook::sink
