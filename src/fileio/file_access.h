// The system calls of the book file reader and writer, in one place. Book
// files are read and written by whole blocks at explicit offsets; nothing is
// buffered here.
#pragma once

#include <cstddef>
#include <cstdint>

namespace trimbook {

inline constexpr int kNoFile = -1;

// Opens a book file for reading, in binary mode. Refuses anything but a
// regular file or a block device (a FIFO would hang the run, a directory or
// a character device holds no book). Returns the handle or kNoFile.
int open_book_for_reading(const char* path);

// The system's error code (errno; GetLastError() on Windows) of opening the
// file for reading, for the message of an input that does not open; 0 when
// the system opens it (a FIFO, a directory or a device may still be
// refused by open_book_for_reading).
int open_error_of(const char* path);

enum class OutputOpen { kOpened, kFailed, kSameAsInput };

// Opens (creating with mode 0644) a book file for writing. When the file
// that the path names is the open input file (same device and inode, by any
// spelling or link), nothing is truncated and kSameAsInput is returned.
// Otherwise a regular file is truncated to length 0 only after that check.
OutputOpen open_book_for_writing(const char* path, int input_handle,
                                 int* handle);

// Reads exactly one block from the given byte offset; false on a short read.
bool read_block_at(int handle, int64_t offset, uint8_t* block);
// Reads up to `count` consecutive blocks from the given byte offset and
// returns how many arrived whole; the bytes of a block that arrived in part
// are left in dest but not counted. Stops at the end of the file or at the
// first failure.
size_t read_blocks_at(int handle, int64_t offset, uint8_t* dest, size_t count);
// Writes exactly one block at the given byte offset; false on a short write.
[[nodiscard]] bool write_block_at(int handle, int64_t offset,
                                  const uint8_t* block);
// Writes `count` consecutive blocks from the given byte offset with one
// system call and returns how many went out whole. A short write is not
// retried: the caller goes on block by block from the first block that did
// not go out whole, so that each failure is that block's own.
[[nodiscard]] size_t write_blocks_at(int handle, int64_t offset,
                                     const uint8_t* data, size_t count);
// The size of the open file in bytes, or 0 when it cannot be told.
int64_t file_size(int handle);
// Sets the size of an open regular file, cutting off or adding zeros; false
// for anything else (a device, a pipe) or when the system refuses.
[[nodiscard]] bool truncate_book(int handle, int64_t size);
// Sets aside room for the first `bytes` bytes of the open regular file, its
// size unchanged, so that no write below them fails for want of room (the
// free space, a quota); false where the system does not or cannot.
bool reserve_room(int handle, uint64_t bytes);
bool close_book(int handle);
// Writes exactly n bytes at the given byte offset (a compressed book file's
// header, index and slices are no whole blocks); false when fewer go.
[[nodiscard]] bool write_exactly_at(int handle, uint64_t offset,
                                    const uint8_t* source, size_t n);
// Reads exactly n bytes from the given byte offset; false when fewer come.
bool read_exactly_at(int handle, uint64_t offset, uint8_t* dest, size_t n);

// The system's error code (errno; GetLastError() on Windows) of the last
// open for writing, write or close of a book file that failed, on any
// thread, so that the message of a failed write can name the reason the
// write-behind thread met; 0 when none failed since the last clear.
int last_write_error();
void clear_write_error();

}  // namespace trimbook
