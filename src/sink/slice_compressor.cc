// The same deflate level as ebzip (zlib's default, 6) whichever library
// compresses: libdeflate where the build found it, which compresses a slice
// in well under half the time zlib takes (bench/ebzip_output), and zlib
// otherwise. Both write the zlib format that every ebzip reader inflates;
// each gives the same bytes for the same slice every time.
#include "sink/slice_compressor.h"

#include <zlib.h>

#if TRIMBOOK_HAVE_LIBDEFLATE
#include <libdeflate.h>
#else
#include <new>
#endif

namespace trimbook::sink {

namespace {
constexpr int kDeflateLevel = 6;
}  // namespace

#if TRIMBOOK_HAVE_LIBDEFLATE

SliceCompressor::SliceCompressor()
    : state_(libdeflate_alloc_compressor(kDeflateLevel)) {}

SliceCompressor::~SliceCompressor() {
  if (state_ != nullptr) {
    libdeflate_free_compressor(static_cast<libdeflate_compressor*>(state_));
  }
}

size_t SliceCompressor::compress(const uint8_t* in, size_t n, uint8_t* out) {
  if (state_ == nullptr || n < 2) return 0;
  // 0 also when the stream does not fit n - 1 bytes.
  return libdeflate_zlib_compress(static_cast<libdeflate_compressor*>(state_),
                                  in, n, out, n - 1);
}

const char* SliceCompressor::library_name() { return "libdeflate"; }

#else

SliceCompressor::SliceCompressor() {
  auto* stream = new (std::nothrow) z_stream{};
  if (stream != nullptr && deflateInit(stream, kDeflateLevel) != Z_OK) {
    delete stream;
    stream = nullptr;
  }
  state_ = stream;
}

SliceCompressor::~SliceCompressor() {
  if (state_ != nullptr) {
    auto* stream = static_cast<z_stream*>(state_);
    deflateEnd(stream);
    delete stream;
  }
}

size_t SliceCompressor::compress(const uint8_t* in, size_t n, uint8_t* out) {
  if (state_ == nullptr || n < 2) return 0;
  auto* stream = static_cast<z_stream*>(state_);
  if (deflateReset(stream) != Z_OK) return 0;
  stream->next_in = const_cast<Bytef*>(in);
  stream->avail_in = static_cast<uInt>(n);
  stream->next_out = out;
  stream->avail_out = static_cast<uInt>(n - 1);
  // Z_STREAM_END only when the whole stream fitted n - 1 bytes.
  if (deflate(stream, Z_FINISH) != Z_STREAM_END) return 0;
  return static_cast<size_t>(stream->total_out);
}

const char* SliceCompressor::library_name() { return "zlib"; }

#endif

}  // namespace trimbook::sink
