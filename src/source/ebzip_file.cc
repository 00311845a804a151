#include "source/ebzip_file.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "bookio/book_format.h"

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

struct Inflater {
  z_stream stream;
  bool ready;
};

void InflaterDeleter::operator()(Inflater* inflater) const {
  if (inflater->ready) inflateEnd(&inflater->stream);
  delete inflater;
}

namespace {

// Inflates one zlib stream that must fill exactly `want` bytes.
bool inflate_exactly(Reader* reader, const uint8_t* in, size_t in_size,
                     uint8_t* out, size_t want) {
  if (!reader->inflater) {
    reader->inflater.reset(new Inflater{});
    std::memset(&reader->inflater->stream, 0, sizeof(z_stream));
    reader->inflater->ready = inflateInit(&reader->inflater->stream) == Z_OK;
  } else if (reader->inflater->ready &&
             inflateReset(&reader->inflater->stream) != Z_OK) {
    reader->inflater->ready = false;
  }
  if (!reader->inflater->ready) return false;
  z_stream& stream = reader->inflater->stream;
  stream.next_in = const_cast<Bytef*>(in);
  stream.avail_in = static_cast<uInt>(in_size);
  stream.next_out = out;
  stream.avail_out = static_cast<uInt>(want);
  int result = inflate(&stream, Z_FINISH);
  return result == Z_STREAM_END && stream.total_out == want;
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

bool load_slice(Reader* reader, uint64_t slice) {
  const Header& h = reader->header;
  reader->cache_valid = false;
  if (slice >= h.slice_count) return false;
  uint8_t entries[10];
  uint64_t entry_at = kHeaderSize + slice * h.index_width;
  if (!reader->read_at(reader->context, entry_at, entries, 2 * h.index_width)) {
    return false;
  }
  uint64_t start = get_uint(entries, h.index_width);
  uint64_t end = get_uint(entries + h.index_width, h.index_width);
  uint64_t index_end = kHeaderSize + (h.slice_count + 1) * h.index_width;
  if (start < index_end || end <= start || end > reader->compressed_size ||
      end - start > h.slice_size) {
    return false;
  }
  size_t packed_size = static_cast<size_t>(end - start);
  uint64_t slice_start = slice * h.slice_size;
  size_t want = h.slice_size;
  if (h.file_size - slice_start < want) {
    want = static_cast<size_t>(h.file_size - slice_start);
  }
  if (packed_size == h.slice_size) {
    // Stored as it is: compressing would not have made it smaller.
    if (!reader->read_at(reader->context, start, reader->slice.data(),
                         packed_size)) {
      return false;
    }
  } else {
    if (!reader->read_at(reader->context, start, reader->packed.data(),
                         packed_size)) {
      return false;
    }
    // ebzip pads the last slice to the full slice size before compressing
    // it; a last slice that holds only the rest of the file is taken too.
    bool full = inflate_exactly(reader, reader->packed.data(), packed_size,
                                reader->slice.data(), h.slice_size);
    if (!full) {
      if (want == h.slice_size ||
          !inflate_exactly(reader, reader->packed.data(), packed_size,
                           reader->slice.data(), want)) {
        return false;
      }
      std::memset(reader->slice.data() + want, 0, h.slice_size - want);
    }
  }
  if (!reader->summed[slice]) {
    reader->slice_sums[slice] = static_cast<uint32_t>(adler32(
        adler32(0, nullptr, 0), reader->slice.data(), static_cast<uInt>(want)));
    reader->summed[slice] = true;
  }
  reader->cached_slice = slice;
  reader->cache_valid = true;
  return true;
}

bool verify_checksum(Reader* reader) {
  const Header& h = reader->header;
  if (reader->summed.size() != h.slice_count) return false;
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

}  // namespace trimbook::ebzip
