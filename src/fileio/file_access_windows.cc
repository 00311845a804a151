// The Windows form of the book file calls. A handle is a C runtime file
// descriptor over the system handle, so the rest of the program holds the
// same int as on POSIX systems; every read and write goes to the system
// handle directly, with its 64-bit offset, in binary (no translation).
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <atomic>
#include <cstdint>

#include "fileio/file_access.h"
#include "format/book_format.h"

namespace trimbook {

namespace {

std::atomic<int> g_write_error{0};

// The system's error of a failed write, open or close; a write that put
// nothing without one met a full disk.
void note_write_error() {
  const DWORD error = ::GetLastError();
  g_write_error.store(static_cast<int>(error != 0 ? error : ERROR_DISK_FULL),
                      std::memory_order_relaxed);
}

HANDLE system_handle(int handle) {
  return reinterpret_cast<HANDLE>(::_get_osfhandle(handle));
}

int adopt(HANDLE file, int flags) {
  int handle = ::_open_osfhandle(reinterpret_cast<intptr_t>(file), flags);
  if (handle < 0) {
    ::CloseHandle(file);
    return kNoFile;
  }
  return handle;
}

OVERLAPPED at_offset(int64_t offset) {
  OVERLAPPED where = {};
  uint64_t bytes = static_cast<uint64_t>(offset);
  where.Offset = static_cast<DWORD>(bytes & 0xFFFFFFFFu);
  where.OffsetHigh = static_cast<DWORD>(bytes >> 32);
  return where;
}

// One file, whatever the spelling of its name (case, short 8.3 names,
// "..", hard links): the volume serial number and the file index.
bool same_file(HANDLE a, HANDLE b) {
  BY_HANDLE_FILE_INFORMATION first;
  BY_HANDLE_FILE_INFORMATION second;
  return ::GetFileInformationByHandle(a, &first) &&
         ::GetFileInformationByHandle(b, &second) &&
         first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
         first.nFileIndexHigh == second.nFileIndexHigh &&
         first.nFileIndexLow == second.nFileIndexLow;
}

}  // namespace

// The input is shared for writing, so that opening the same file as output
// succeeds and is then told apart as the same file rather than refused as
// in use. Only files on a disk are taken: a directory cannot be opened
// this way, and NUL, a console or a pipe holds no book.
int open_book_for_reading(const char* path) {
  HANDLE file =
      ::CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return kNoFile;
  if (::GetFileType(file) != FILE_TYPE_DISK) {
    ::CloseHandle(file);
    return kNoFile;
  }
  return adopt(file, _O_RDONLY | _O_BINARY);
}

int open_error_of(const char* path) {
  HANDLE file =
      ::CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return static_cast<int>(::GetLastError());
  ::CloseHandle(file);
  return 0;
}

// A new file gets the normal attributes and the folder's inherited access
// rights: writable by its owner, readable by the others the folder lets
// read, as mode 0644 gives on POSIX systems.
OutputOpen open_book_for_writing(const char* path, int input_handle,
                                 int* handle) {
  *handle = kNoFile;
  HANDLE file = ::CreateFileA(path, GENERIC_WRITE | FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    note_write_error();
    return OutputOpen::kFailed;
  }
  if (input_handle != kNoFile && same_file(system_handle(input_handle), file)) {
    ::CloseHandle(file);
    return OutputOpen::kSameAsInput;
  }
  // Truncated only after that check, and only when it holds something.
  LARGE_INTEGER size = {};
  if (::GetFileType(file) == FILE_TYPE_DISK && ::GetFileSizeEx(file, &size) &&
      size.QuadPart > 0) {
    LARGE_INTEGER start = {};
    if (!::SetFilePointerEx(file, start, nullptr, FILE_BEGIN) ||
        !::SetEndOfFile(file)) {
      note_write_error();
      ::CloseHandle(file);
      return OutputOpen::kFailed;
    }
  }
  *handle = adopt(file, _O_WRONLY | _O_BINARY);
  return *handle == kNoFile ? OutputOpen::kFailed : OutputOpen::kOpened;
}

bool read_block_at(int handle, int64_t offset, uint8_t* block) {
  OVERLAPPED where = at_offset(offset);
  DWORD got = 0;
  return ::ReadFile(system_handle(handle), block, kBlockSize, &got, &where) &&
         got == kBlockSize;
}

size_t read_blocks_at(int handle, int64_t offset, uint8_t* dest, size_t count) {
  const size_t want = count * kBlockSize;
  size_t done = 0;
  while (done < want) {
    OVERLAPPED where = at_offset(offset + static_cast<int64_t>(done));
    DWORD got = 0;
    if (!::ReadFile(system_handle(handle), dest + done,
                    static_cast<DWORD>(want - done), &got, &where) ||
        got == 0) {
      break;
    }
    done += got;
  }
  return done / kBlockSize;
}

bool write_block_at(int handle, int64_t offset, const uint8_t* block) {
  return write_blocks_at(handle, offset, block, 1) == 1;
}

size_t write_blocks_at(int handle, int64_t offset, const uint8_t* data,
                       size_t count) {
  OVERLAPPED where = at_offset(offset);
  DWORD put = 0;
  // After a failed call the caller starts again block by block at the
  // first block, whatever part of the call reached the file.
  if (!::WriteFile(system_handle(handle), data,
                   static_cast<DWORD>(count * kBlockSize), &put, &where)) {
    note_write_error();
    return 0;
  }
  return put / kBlockSize;
}

int64_t file_size(int handle) {
  LARGE_INTEGER size = {};
  if (!::GetFileSizeEx(system_handle(handle), &size)) return 0;
  return static_cast<int64_t>(size.QuadPart);
}

// Not done here: the caller takes the way that needs no room set aside.
bool reserve_room(int /*handle*/, uint64_t /*bytes*/) { return false; }

bool truncate_book(int handle, int64_t size) {
  if (::GetFileType(system_handle(handle)) != FILE_TYPE_DISK) return false;
  return ::_chsize_s(handle, size) == 0;
}

bool close_book(int handle) {
  if (::_close(handle) == 0) return true;
  note_write_error();
  return false;
}

bool read_exactly_at(int handle, uint64_t offset, uint8_t* dest, size_t n) {
  while (n > 0) {
    OVERLAPPED where = at_offset(static_cast<int64_t>(offset));
    DWORD want = n > 0x40000000u ? 0x40000000u : static_cast<DWORD>(n);
    DWORD got = 0;
    if (!::ReadFile(system_handle(handle), dest, want, &got, &where) ||
        got == 0) {
      return false;
    }
    dest += got;
    offset += got;
    n -= got;
  }
  return true;
}

bool write_exactly_at(int handle, uint64_t offset, const uint8_t* source,
                      size_t n) {
  while (n > 0) {
    OVERLAPPED where = at_offset(static_cast<int64_t>(offset));
    DWORD want = n > 0x40000000u ? 0x40000000u : static_cast<DWORD>(n);
    DWORD put = 0;
    if (!::WriteFile(system_handle(handle), source, want, &put, &where) ||
        put == 0) {
      note_write_error();
      return false;
    }
    source += put;
    offset += put;
    n -= put;
  }
  return true;
}

int last_write_error() { return g_write_error.load(std::memory_order_relaxed); }

void clear_write_error() { g_write_error.store(0, std::memory_order_relaxed); }

}  // namespace trimbook
