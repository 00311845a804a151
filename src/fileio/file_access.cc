#include "fileio/file_access.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>

#include "format/book_format.h"

namespace trimbook {

namespace {

std::atomic<int> g_write_error{0};

// A write that put nothing and gave no error: the device is full.
void note_write_error(int error) {
  g_write_error.store(error != 0 ? error : ENOSPC, std::memory_order_relaxed);
}

int open_retrying(const char* path, int flags, mode_t mode) {
  int handle;
  do {
    handle = ::open(path, flags | O_CLOEXEC, mode);
  } while (handle < 0 && errno == EINTR);
  return handle;
}

// O_NONBLOCK keeps open() of a FIFO from waiting for its other end; it is
// taken off again once the file is known to be one we accept.
bool make_blocking(int handle) {
  // Only O_NONBLOCK is cleared; the other status flags are read first and set again.
  int flags = ::fcntl(handle, F_GETFL);
  return flags >= 0 && ::fcntl(handle, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

}  // namespace

int open_book_for_reading(const char* path) {
  int handle = open_retrying(path, O_RDONLY | O_NONBLOCK, 0);
  if (handle < 0) return kNoFile;
  struct stat status;
  // Only regular files and block devices pass; a directory or FIFO is closed again and gives
  // kNoFile.
  if (::fstat(handle, &status) != 0 ||
      !(S_ISREG(status.st_mode) || S_ISBLK(status.st_mode)) ||
      !make_blocking(handle)) {
    ::close(handle);
    return kNoFile;
  }
  return handle;
}

int open_error_of(const char* path) {
  const int handle = open_retrying(path, O_RDONLY | O_NONBLOCK, 0);
  if (handle < 0) return errno;
  ::close(handle);
  return 0;
}

OutputOpen open_book_for_writing(const char* path, int input_handle,
                                 int* handle) {
  *handle = kNoFile;
  int output = open_retrying(path, O_WRONLY | O_CREAT | O_NONBLOCK, 0644);
  if (output < 0) {
    note_write_error(errno);
    return OutputOpen::kFailed;
  }
  struct stat output_status;
  struct stat input_status;
  if (::fstat(output, &output_status) != 0) {
    ::close(output);
    return OutputOpen::kFailed;
  }
  if (input_handle != kNoFile && ::fstat(input_handle, &input_status) == 0 &&
      input_status.st_dev == output_status.st_dev &&
      input_status.st_ino == output_status.st_ino) {
    ::close(output);
    return OutputOpen::kSameAsInput;
  }
  // A file that is already empty is not truncated: on some file systems
  // the truncate makes the close write the whole new file back at once.
  if (!make_blocking(output) ||
      (S_ISREG(output_status.st_mode) && output_status.st_size > 0 &&
       ::ftruncate(output, 0) != 0)) {
    note_write_error(errno);
    ::close(output);
    return OutputOpen::kFailed;
  }
  *handle = output;
  return OutputOpen::kOpened;
}

bool read_block_at(int handle, int64_t offset, uint8_t* block) {
  ssize_t got;
  do {
    got = ::pread(handle, block, kBlockSize, static_cast<off_t>(offset));
  } while (got < 0 && errno == EINTR);
  // A block cut short by the end of the file counts as a failure.
  return got == static_cast<ssize_t>(kBlockSize);
}

size_t read_blocks_at(int handle, int64_t offset, uint8_t* dest, size_t count) {
  const size_t want = count * kBlockSize;
  size_t done = 0;
  while (done < want) {
    ssize_t got =
        ::pread(handle, dest + done, want - done,
                static_cast<off_t>(offset) + static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    // End of file and a read error both stop here; the caller sees only a smaller count.
    if (got <= 0) break;
    done += static_cast<size_t>(got);
  }
  // Rounds down: two and a half blocks read give 2, though the bytes of the half block are already
  // in dest.
  return done / kBlockSize;
}

bool write_block_at(int handle, int64_t offset, const uint8_t* block) {
  return write_blocks_at(handle, offset, block, 1) == 1;
}

size_t write_blocks_at(int handle, int64_t offset, const uint8_t* data,
                       size_t count) {
  // A short write (a full disk, a file-size limit) is followed by one for
  // the rest, which fails with the reason the caller then reports.
  const size_t want = count * kBlockSize;
  size_t done = 0;
  while (done < want) {
    ssize_t put =
        ::pwrite(handle, data + done, want - done,
                 static_cast<off_t>(offset) + static_cast<off_t>(done));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      note_write_error(put < 0 ? errno : 0);
      break;
    }
    done += static_cast<size_t>(put);
  }
  return done / kBlockSize;
}

int64_t file_size(int handle) {
  struct stat status;
  if (::fstat(handle, &status) != 0) return 0;
  if (S_ISBLK(status.st_mode)) {
    // fstat gives no usable size for a block device, so its end is found by seeking.
    off_t end = ::lseek(handle, 0, SEEK_END);
    return end < 0 ? 0 : static_cast<int64_t>(end);
  }
  return static_cast<int64_t>(status.st_size);
}

bool reserve_room(int handle, uint64_t bytes) {
#if defined(__linux__)
  struct stat status;
  if (::fstat(handle, &status) != 0 || !S_ISREG(status.st_mode) ||
      bytes > static_cast<uint64_t>(INT64_MAX)) {
    return false;
  }
  // Blocks past the end, the size kept: a quota or the free space refuses
  // them here rather than at a later write. Cutting the file back lets go
  // of those it did not use.
  return ::fallocate(handle, FALLOC_FL_KEEP_SIZE, 0,
                     static_cast<off_t>(bytes)) == 0;
#else
  (void)handle;
  (void)bytes;
  return false;
#endif
}

bool truncate_book(int handle, int64_t size) {
  struct stat status;
  if (::fstat(handle, &status) != 0 || !S_ISREG(status.st_mode)) return false;
  int result;
  do {
    result = ::ftruncate(handle, static_cast<off_t>(size));
  } while (result != 0 && errno == EINTR);
  return result == 0;
}

bool close_book(int handle) {
  if (::close(handle) == 0) return true;
  note_write_error(errno);
  return false;
}

bool read_exactly_at(int handle, uint64_t offset, uint8_t* dest, size_t n) {
  while (n > 0) {
    ssize_t got = ::pread(handle, dest, n, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    // Unlike read_blocks_at, reaching the end of the file early is a failure, with dest partly
    // filled.
    if (got <= 0) return false;
    dest += got;
    offset += static_cast<uint64_t>(got);
    n -= static_cast<size_t>(got);
  }
  return true;
}

bool write_exactly_at(int handle, uint64_t offset, const uint8_t* source,
                      size_t n) {
  while (n > 0) {
    ssize_t put = ::pwrite(handle, source, n, static_cast<off_t>(offset));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      note_write_error(put < 0 ? errno : 0);
      return false;
    }
    source += put;
    offset += static_cast<uint64_t>(put);
    n -= static_cast<size_t>(put);
  }
  return true;
}

int last_write_error() { return g_write_error.load(std::memory_order_relaxed); }

void clear_write_error() { g_write_error.store(0, std::memory_order_relaxed); }

}  // namespace trimbook
