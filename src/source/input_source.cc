// The input's blocks from a plain book file or a compressed one,
// built on the file calls of file_access (the same on every platform).
#include "source/input_source.h"

#include <cstdint>
#include <cstring>

#include "format/book_format.h"

namespace trimbook {

namespace {

bool read_from_handle(const void* context, uint64_t offset, uint8_t* dest,
                      size_t n) {
  return read_exactly_at(*static_cast<const int*>(context), offset, dest, n);
}

}  // namespace

InputKind input_kind_of(const char* path) {
  const int handle = open_book_for_reading(path);
  if (handle == kNoFile) return InputKind::kPlain;
  uint8_t magic[5] = {};
  const bool read = read_exactly_at(handle, 0, magic, sizeof magic);
  close_book(handle);
  return read && std::memcmp(magic, "EBZip", sizeof magic) == 0
             ? InputKind::kEbzip
             : InputKind::kPlain;
}

bool open_input_source(const char* path, InputKind kind, InputSource* source) {
  source->kind = kind;
  source->handle = open_book_for_reading(path);
  if (source->handle == kNoFile) return false;
  if (kind == InputKind::kPlain) return true;
  source->compressed_size = file_size(source->handle);
  // The reader keeps a pointer to the handle inside the source, which
  // stays where it is for as long as the source is open.
  const uint64_t size = static_cast<uint64_t>(source->compressed_size);
  bool opened = false;
  if (source->compressed_size > 0) {
    switch (kind) {
      case InputKind::kPlain:
        break;
      case InputKind::kEbzip:
        opened = ebzip::open_reader(&source->ebzip, read_from_handle,
                                    &source->handle, size);
        break;
      case InputKind::kEpwing:
      case InputKind::kEpwing6:
        opened = epwing::open_reader(&source->epwing,
                                     kind == InputKind::kEpwing
                                         ? epwing::Version::kEpwing
                                         : epwing::Version::kEpwing6,
                                     read_from_handle, &source->handle, size);
        break;
    }
  }
  if (!opened) {
    close_book(source->handle);
    source->handle = kNoFile;
    return false;
  }
  return true;
}

bool read_source_block(InputSource* source, int64_t offset, uint8_t* block) {
  if (source->kind == InputKind::kPlain) {
    return read_block_at(source->handle, offset, block);
  }
  if (offset < 0) return false;
  if (source->kind == InputKind::kEbzip) {
    return ebzip::read_block(&source->ebzip, static_cast<uint64_t>(offset),
                             block);
  }
  return epwing::read_block(&source->epwing, static_cast<uint64_t>(offset),
                            block);
}

bool verify_input_source(InputSource* source, WorkerPool* pool) {
  if (source->handle == kNoFile) return false;
  // Only ebzip keeps a checksum of the whole text; the EPWING forms have
  // none, and a damaged page is found as it is decoded.
  if (source->kind != InputKind::kEbzip) return true;
  return ebzip::verify_checksum(&source->ebzip, pool);
}

size_t read_source_blocks(InputSource* source, int64_t offset, uint8_t* dest,
                          size_t count, WorkerPool* pool) {
  if (source->kind == InputKind::kPlain) {
    return read_blocks_at(source->handle, offset, dest, count);
  }
  if (pool != nullptr && offset >= 0) {
    return source->kind == InputKind::kEbzip
               ? ebzip::read_blocks(&source->ebzip,
                                    static_cast<uint64_t>(offset), dest, count,
                                    *pool)
               : epwing::read_blocks(&source->epwing,
                                     static_cast<uint64_t>(offset), dest, count,
                                     *pool);
  }
  // Without a pool, blocks of one slice come from the slice the reader keeps,
  // so a window costs one read and one inflate a slice.
  size_t done = 0;
  while (done < count &&
         read_source_block(source,
                           offset + static_cast<int64_t>(done * kBlockSize),
                           dest + done * kBlockSize)) {
    ++done;
  }
  return done;
}

int64_t source_size(const InputSource& source) {
  if (source.kind == InputKind::kPlain) return file_size(source.handle);
  uint64_t size = source.kind == InputKind::kEbzip
                      ? source.ebzip.header.file_size
                      : source.epwing.file_size;
  return size > INT64_MAX ? 0 : static_cast<int64_t>(size);
}

int64_t book_bytes(const char* path, InputKind kind) {
  InputSource source;
  if (!open_input_source(path, kind, &source)) return -1;
  int64_t size = source_size(source);
  close_input_source(&source);
  return size;
}

bool close_input_source(InputSource* source) {
  bool closed = close_book(source->handle);
  source->handle = kNoFile;
  source->ebzip = ebzip::Reader{};
  source->epwing = epwing::Reader{};
  return closed;
}

}  // namespace trimbook
