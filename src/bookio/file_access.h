// The system calls of the book file reader and writer, in one place. Book
// files are read and written by whole blocks at explicit offsets; nothing is
// buffered here.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ebzip/ebzip_file.h"

namespace trimbook {

inline constexpr int kNoFile = -1;

// Opens a book file for reading, in binary mode. Refuses anything but a
// regular file or a block device (a FIFO would hang the run, a directory or
// a character device holds no book). Returns the handle or kNoFile.
int open_book_for_reading(const char* path);

enum class OutputOpen { kOpened, kFailed, kSameAsInput };

// Opens (creating with mode 0644) a book file for writing. When the file
// that the path names is the open input file (same device and inode, by any
// spelling or link), nothing is truncated and kSameAsInput is returned.
// Otherwise a regular file is truncated to length 0 only after that check.
OutputOpen open_book_for_writing(const char* path, int input_handle,
                                 int* handle);

// Reads exactly one block from the given byte offset; false on a short read.
bool read_block_at(int handle, int64_t offset, uint8_t* block);
// Writes exactly one block at the given byte offset; false on a short write.
[[nodiscard]] bool write_block_at(int handle, int64_t offset,
                                  const uint8_t* block);
// The size of the open file in bytes, or 0 when it cannot be told.
int64_t file_size(int handle);
bool close_book(int handle);
// Reads exactly n bytes from the given byte offset; false when fewer come.
bool read_exactly_at(int handle, uint64_t offset, uint8_t* dest, size_t n);

// Where the input's blocks come from: the book file itself, or an
// ebzip-compressed file whose blocks are inflated on the way. Both give
// whole 2048-byte blocks or fail, so the reader above cannot tell them
// apart.
enum class InputKind : uint8_t { kPlain, kEbzip };

struct InputSource {
  InputKind kind = InputKind::kPlain;
  int handle = kNoFile;
  int64_t compressed_size = 0;  // kEbzip: bytes of the compressed file
  ebzip::Reader ebzip;          // kEbzip only
};

// The input sources are the same on every platform (input_source.cc).
// Opens the file as open_book_for_reading does; for kEbzip also reads and
// checks its header. false, with nothing left open, on any failure.
bool open_input_source(const char* path, InputKind kind, InputSource* source);
// One whole block of the (decompressed) book from a byte offset.
bool read_source_block(InputSource* source, int64_t offset, uint8_t* block);
// Bytes of the (decompressed) book, or 0 when they cannot be told.
int64_t source_size(const InputSource& source);
// Bytes of the book a path holds, decompressed for kEbzip; -1 when it cannot
// be opened as that kind.
int64_t book_bytes(const char* path, InputKind kind);
// Closes the handle; false when the system refuses the close.
bool close_input_source(InputSource* source);

}  // namespace trimbook
