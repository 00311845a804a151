#include "source/ebzip_file.h"

#include <zlib.h>
#if TRIMBOOK_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif

#include <algorithm>
#include <cstring>

#include "format/book_format.h"

namespace trimbook::ebzip {

namespace {

constexpr uint8_t kMagic[5] = {'E', 'B', 'Z', 'i', 'p'};

uint32_t index_width_for(uint64_t file_size) {
  if (file_size < (uint64_t{1} << 16)) return 2;
  if (file_size < (uint64_t{1} << 24)) return 3;
  if (file_size < (uint64_t{1} << 32)) return 4;
  return 5;
}

}  // namespace

uint32_t adler32_of(const uint8_t* bytes, size_t n) {
#if TRIMBOOK_HAVE_LIBDEFLATE
  return libdeflate_adler32(1, bytes, n);
#else
  return static_cast<uint32_t>(
      adler32(adler32(0, nullptr, 0), bytes, static_cast<uInt>(n)));
#endif
}

struct Inflater {
#if TRIMBOOK_HAVE_LIBDEFLATE
  libdeflate_decompressor* decompressor;
#else
  z_stream stream;
  bool ready;
#endif
};

void InflaterDeleter::operator()(Inflater* inflater) const {
#if TRIMBOOK_HAVE_LIBDEFLATE
  if (inflater->decompressor != nullptr) {
    libdeflate_free_decompressor(inflater->decompressor);
  }
#else
  if (inflater->ready) inflateEnd(&inflater->stream);
#endif
  delete inflater;
}

namespace {

// Inflates one zlib stream that must fill exactly `want` bytes: the stream
// ends there and its Adler-32 holds.
bool inflate_exactly(InflaterPtr& inflater, const uint8_t* in, size_t in_size,
                     uint8_t* out, size_t want) {
#if TRIMBOOK_HAVE_LIBDEFLATE
  if (!inflater) {
    inflater.reset(new Inflater{libdeflate_alloc_decompressor()});
  }
  if (inflater->decompressor == nullptr) return false;
  size_t produced = 0;
  return libdeflate_zlib_decompress(inflater->decompressor, in, in_size, out,
                                    want, &produced) == LIBDEFLATE_SUCCESS &&
         produced == want;
#else
  if (!inflater) {
    inflater.reset(new Inflater{});
    std::memset(&inflater->stream, 0, sizeof(z_stream));
    inflater->ready = inflateInit(&inflater->stream) == Z_OK;
  } else if (inflater->ready && inflateReset(&inflater->stream) != Z_OK) {
    inflater->ready = false;
  }
  if (!inflater->ready) return false;
  z_stream& stream = inflater->stream;
  stream.next_in = const_cast<Bytef*>(in);
  stream.avail_in = static_cast<uInt>(in_size);
  stream.next_out = out;
  stream.avail_out = static_cast<uInt>(want);
  int result = inflate(&stream, Z_FINISH);
  return result == Z_STREAM_END && stream.total_out == want;
#endif
}

// Whether the compressed bytes [start, end) of a slice, as its index
// entries give them, lie after the index, inside the file and within a
// slice's size.
bool slice_extent_valid(const Reader& reader, uint64_t start, uint64_t end) {
  const Header& h = reader.header;
  const uint64_t index_end = kHeaderSize + (h.slice_count + 1) * h.index_width;
  return start >= index_end && end > start && end <= reader.compressed_size &&
         end - start <= h.slice_size;
}

// The slices of one read_whole_slices call, for the pool's workers.
struct WholeSlices {
  Reader* reader;
  uint64_t first;           // the first slice's number
  const uint64_t* starts;   // where each slice starts in the file, and the end
  uint8_t* dest;            // slice_size bytes a slice
  std::vector<uint8_t> ok;  // a slice arrived whole
};

void unpack_whole_slice(void* context, size_t piece, unsigned worker) {
  auto* job = static_cast<WholeSlices*>(context);
  Reader* reader = job->reader;
  const size_t slice_size = reader->header.slice_size;
  const uint8_t* packed =
      reader->window_packed.data() + (job->starts[piece] - job->starts[0]);
  const size_t packed_size =
      static_cast<size_t>(job->starts[piece + 1] - job->starts[piece]);
  uint8_t* out = job->dest + piece * slice_size;
  bool ok = true;
  if (packed_size == slice_size) {
    std::memcpy(out, packed, slice_size);
  } else {
    ok = inflate_exactly(reader->worker_inflaters[worker], packed, packed_size,
                         out, slice_size);
  }
  if (ok) reader->slice_sums[job->first + piece] = adler32_of(out, slice_size);
  job->ok[piece] = ok;
}

// Slices first to first + n - 1, none of them the file's last short one,
// straight into dest; returns how many of them, from the first, arrived
// whole.
size_t read_whole_slices(Reader* reader, uint64_t first, size_t n,
                         uint8_t* dest, WorkerPool& pool) {
  const Header& h = reader->header;
  std::vector<uint8_t> entries((n + 1) * h.index_width);
  if (!reader->read_at(reader->context, kHeaderSize + first * h.index_width,
                       entries.data(), entries.size())) {
    return 0;
  }
  std::vector<uint64_t> starts(n + 1);
  for (size_t i = 0; i <= n; ++i) {
    starts[i] = get_uint(entries.data() + i * h.index_width, h.index_width);
  }
  // Every slice's bytes end where the next one's begin, so the slices up to
  // the first damaged entry are one run of the file.
  size_t valid = 0;
  while (valid < n &&
         slice_extent_valid(*reader, starts[valid], starts[valid + 1])) {
    ++valid;
  }
  if (valid == 0) return 0;
  reader->window_packed.resize(static_cast<size_t>(starts[valid] - starts[0]));
  if (!reader->read_at(reader->context, starts[0], reader->window_packed.data(),
                       reader->window_packed.size())) {
    return 0;
  }
  if (reader->worker_inflaters.size() < pool.workers()) {
    reader->worker_inflaters.resize(pool.workers());
  }
  WholeSlices job{reader, first, starts.data(), dest,
                  std::vector<uint8_t>(valid, 0)};
  pool.run(valid, unpack_whole_slice, &job);
  size_t whole = 0;
  while (whole < valid && job.ok[whole]) {
    reader->summed[first + whole] = true;
    ++whole;
  }
  return whole;
}

}  // namespace

std::optional<Header> parse_header(const uint8_t* bytes,
                                   uint64_t compressed_size) {
  if (compressed_size < kHeaderSize ||
      std::memcmp(bytes, kMagic, sizeof kMagic) != 0) {
    return std::nullopt;
  }
  Header header;
  header.mode = static_cast<uint8_t>(bytes[5] >> 4);
  header.level = static_cast<uint8_t>(bytes[5] & 0x0F);
  header.file_size = get_uint(bytes + 9, 5);
  header.adler32 = get_u32(bytes + 14);
  header.mtime = get_u32(bytes + 18);
  if ((header.mode != 1 && header.mode != 2) || header.level > kMaxLevel) {
    return std::nullopt;
  }
  // Mode 1 keeps the size in four bytes; mode 2 uses the fifth as well.
  if (header.mode == 1 && bytes[9] != 0) return std::nullopt;
  header.slice_size = static_cast<uint32_t>(kBlockSize) << header.level;
  header.index_width = index_width_for(header.file_size);
  header.slice_count =
      (header.file_size + header.slice_size - 1) / header.slice_size;
  // The index and at least one byte of every slice must fit the file; this
  // also bounds every index offset computed later.
  uint64_t index_end =
      kHeaderSize + (header.slice_count + 1) * header.index_width;
  if (index_end > compressed_size ||
      compressed_size - index_end < header.slice_count) {
    return std::nullopt;
  }
  return header;
}

bool open_reader(Reader* reader, ReadAt read_at, const void* context,
                 uint64_t compressed_size) {
  uint8_t bytes[kHeaderSize];
  reader->read_at = read_at;
  reader->context = context;
  reader->compressed_size = compressed_size;
  reader->cache_valid = false;
  if (compressed_size < kHeaderSize ||
      !read_at(context, 0, bytes, kHeaderSize)) {
    return false;
  }
  std::optional<Header> header = parse_header(bytes, compressed_size);
  if (!header) return false;
  reader->header = *header;
  reader->slice.assign(header->slice_size, 0);
  reader->packed.assign(header->slice_size, 0);
  reader->slice_sums.assign(header->slice_count, 0);
  reader->summed.assign(header->slice_count, false);
  return true;
}

bool cut_short(const Reader& reader) {
  const Header& h = reader.header;
  // The index's last entry is where the last slice ends.
  uint8_t entry[8] = {};
  const uint64_t at = kHeaderSize + h.slice_count * h.index_width;
  if (!reader.read_at(reader.context, at, entry, h.index_width)) return true;
  return get_uint(entry, h.index_width) > reader.compressed_size;
}

namespace {

// Slice number `slice` of the original file inflated into out (slice_size
// bytes, zeros past the file's end), through the caller's buffer for its
// compressed bytes and inflate state: the bytes of the original file it
// holds, or 0 on any damage.
size_t unpack_slice(const Reader& reader, uint64_t slice, uint8_t* out,
                    uint8_t* packed, InflaterPtr& inflater) {
  const Header& h = reader.header;
  if (slice >= h.slice_count) return 0;
  uint8_t entries[10];
  uint64_t entry_at = kHeaderSize + slice * h.index_width;
  if (!reader.read_at(reader.context, entry_at, entries, 2 * h.index_width)) {
    return 0;
  }
  uint64_t start = get_uint(entries, h.index_width);
  uint64_t end = get_uint(entries + h.index_width, h.index_width);
  if (!slice_extent_valid(reader, start, end)) return 0;
  size_t packed_size = static_cast<size_t>(end - start);
  uint64_t slice_start = slice * h.slice_size;
  size_t want = h.slice_size;
  if (h.file_size - slice_start < want) {
    want = static_cast<size_t>(h.file_size - slice_start);
  }
  if (packed_size == h.slice_size) {
    // Stored as it is: compressing would not have made it smaller.
    return reader.read_at(reader.context, start, out, packed_size) ? want : 0;
  }
  if (!reader.read_at(reader.context, start, packed, packed_size)) return 0;
  // ebzip pads the last slice to the full slice size before compressing
  // it; a last slice that holds only the rest of the file is taken too.
  if (inflate_exactly(inflater, packed, packed_size, out, h.slice_size)) {
    return want;
  }
  if (want == h.slice_size ||
      !inflate_exactly(inflater, packed, packed_size, out, want)) {
    return 0;
  }
  std::memset(out + want, 0, h.slice_size - want);
  return want;
}

// The slices that verify_checksum sums, for the pool's workers: a run of
// them a piece, each worker inflating into buffers of its own.
struct UnsummedSlices {
  Reader* reader;
  const std::vector<uint64_t>* slices;
  size_t per_piece;
  std::vector<std::vector<uint8_t>> buffers;  // 2 slices' room a worker
  std::vector<uint8_t> ok;                    // a piece's slices all summed
};

void sum_unsummed_slices(void* context, size_t piece, unsigned worker) {
  auto* job = static_cast<UnsummedSlices*>(context);
  Reader* reader = job->reader;
  const size_t slice_size = reader->header.slice_size;
  uint8_t* out = job->buffers[worker].data();
  const size_t first = piece * job->per_piece;
  const size_t end = std::min(first + job->per_piece, job->slices->size());
  for (size_t i = first; i < end; ++i) {
    const uint64_t slice = (*job->slices)[i];
    const size_t want = unpack_slice(*reader, slice, out, out + slice_size,
                                     reader->worker_inflaters[worker]);
    if (want == 0) return;
    reader->slice_sums[slice] = adler32_of(out, want);
  }
  job->ok[piece] = 1;
}

// Slices of one piece of the check: enough that a piece costs far more than
// taking it.
constexpr size_t kCheckedBytesAPiece = size_t{256} << 10;

}  // namespace

bool load_slice(Reader* reader, uint64_t slice) {
  reader->cache_valid = false;
  const size_t want = unpack_slice(*reader, slice, reader->slice.data(),
                                   reader->packed.data(), reader->inflater);
  if (want == 0) return false;
  if (!reader->summed[slice]) {
    reader->slice_sums[slice] = adler32_of(reader->slice.data(), want);
    reader->summed[slice] = true;
  }
  reader->cached_slice = slice;
  reader->cache_valid = true;
  return true;
}

bool verify_checksum(Reader* reader, WorkerPool* pool) {
  const Header& h = reader->header;
  if (reader->summed.size() != h.slice_count) return false;
  if (pool != nullptr && pool->workers() > 1) {
    std::vector<uint64_t> unsummed;
    for (uint64_t s = 0; s < h.slice_count; ++s) {
      if (!reader->summed[s]) unsummed.push_back(s);
    }
    const size_t per_piece =
        std::max<size_t>(1, kCheckedBytesAPiece / h.slice_size);
    const size_t pieces = (unsummed.size() + per_piece - 1) / per_piece;
    if (reader->worker_inflaters.size() < pool->workers()) {
      reader->worker_inflaters.resize(pool->workers());
    }
    UnsummedSlices job{
        reader, &unsummed, per_piece,
        std::vector<std::vector<uint8_t>>(
            pool->workers(), std::vector<uint8_t>(2 * size_t{h.slice_size})),
        std::vector<uint8_t>(pieces, 0)};
    pool->run(pieces, sum_unsummed_slices, &job);
    // Any slice that cannot be read fails the check, as it does one by one.
    for (uint8_t ok : job.ok) {
      if (!ok) return false;
    }
    for (uint64_t s : unsummed) reader->summed[s] = true;
  }
  uLong sum = adler32(0, nullptr, 0);
  for (uint64_t s = 0; s < h.slice_count; ++s) {
    if (!reader->summed[s] && !load_slice(reader, s)) return false;
    uint64_t length =
        std::min<uint64_t>(h.slice_size, h.file_size - s * h.slice_size);
    sum = adler32_combine(sum, reader->slice_sums[s],
                          static_cast<z_off_t>(length));
  }
  return static_cast<uint32_t>(sum) == h.adler32;
}

bool read_block(Reader* reader, uint64_t offset, uint8_t* dest) {
  const Header& h = reader->header;
  if (h.slice_size == 0 || offset % kBlockSize != 0 || offset > h.file_size ||
      h.file_size - offset < kBlockSize) {
    return false;
  }
  uint64_t slice = offset / h.slice_size;
  if (!(reader->cache_valid && reader->cached_slice == slice) &&
      !load_slice(reader, slice)) {
    return false;
  }
  std::memcpy(dest, reader->slice.data() + (offset % h.slice_size), kBlockSize);
  return true;
}

size_t read_blocks(Reader* reader, uint64_t offset, uint8_t* dest, size_t count,
                   WorkerPool& pool) {
  const Header& h = reader->header;
  if (h.slice_size == 0) return 0;
  size_t done = 0;
  // Blocks one by one, as read_block gives them, up to block `until`.
  auto blocks_alone = [&](size_t until) {
    while (done < until && read_block(reader, offset + done * kBlockSize,
                                      dest + done * kBlockSize)) {
      ++done;
    }
    return done == until;
  };
  const uint64_t first_whole = (offset + h.slice_size - 1) / h.slice_size;
  const uint64_t end = offset + uint64_t{count} * kBlockSize;
  const uint64_t whole_end = std::min(end, h.file_size) / h.slice_size;
  if (whole_end <= first_whole) {
    blocks_alone(count);
    return done;
  }
  const size_t head =
      static_cast<size_t>((first_whole * h.slice_size - offset) / kBlockSize);
  if (!blocks_alone(head)) return done;
  const size_t slices = static_cast<size_t>(whole_end - first_whole);
  const size_t whole = read_whole_slices(reader, first_whole, slices,
                                         dest + done * kBlockSize, pool);
  done += whole * (h.slice_size / kBlockSize);
  // After a slice that did not arrive whole, the block alone tells why, as
  // without the pool.
  blocks_alone(count);
  return done;
}

}  // namespace trimbook::ebzip
