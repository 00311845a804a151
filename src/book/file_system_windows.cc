// The Windows form of the calls under a book directory. Names are in the
// ANSI code page, as the command line and the book file calls
// (fileio/file_access_windows.cc) have them; a name that the code page
// cannot spell comes out of a listing with '?' in it and then fails to
// open, so such a book is refused rather than copied without the file.
// Paths are written with "/", which every call here takes, so that the
// messages name them as on other systems; "\" separates as well, except as
// the second byte of a double-byte character (表 is 0x95 0x5C in code page
// 932).
#include <windows.h>

#include <cstdint>

#include "book/file_system.h"

namespace trimbook::book::files {

namespace {

// The attributes a copy carries over; the others (compressed, encrypted,
// sparse, reparse point) are the volume's business.
constexpr DWORD kCopiedAttributes =
    FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
    FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

constexpr DWORD kShareAll =
    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

DWORD g_error = 0;

bool fail() {
  g_error = ::GetLastError();
  return false;
}

bool is_missing(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// Opens a file or a directory (FILE_FLAG_BACKUP_SEMANTICS) for its
// attributes and times only, so that no other program's sharing mode
// stands in the way.
HANDLE open_for_attributes(const std::string& path, DWORD access, bool follow) {
  DWORD flags = FILE_FLAG_BACKUP_SEMANTICS;
  if (!follow) flags |= FILE_FLAG_OPEN_REPARSE_POINT;
  return ::CreateFileA(path.c_str(), access, kShareAll, nullptr, OPEN_EXISTING,
                       flags, nullptr);
}

// What a path names, with its size and times: the entry itself from
// GetFileAttributesExA, or for a link followed, what it points to.
struct Found {
  Kind kind = Kind::kUnknown;
  DWORD attributes = 0;
  int64_t bytes = 0;
  FILETIME access = {};
  FILETIME write = {};
};

Kind kind_from(DWORD attributes) {
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? Kind::kDirectory
                                                      : Kind::kFile;
}

// A reparse point that stands for another name (a symbolic link or a
// junction) is a link; others, such as a file kept in the cloud, are the
// file or directory they show.
bool is_name_surrogate(const std::string& path) {
  HANDLE handle = open_for_attributes(path, FILE_READ_ATTRIBUTES, false);
  if (handle == INVALID_HANDLE_VALUE) return false;
  FILE_ATTRIBUTE_TAG_INFO tag = {};
  bool link = ::GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag,
                                             sizeof tag) &&
              IsReparseTagNameSurrogate(tag.ReparseTag);
  ::CloseHandle(handle);
  return link;
}

// What a path is, from either of the system's answers about it
// (WIN32_FILE_ATTRIBUTE_DATA or BY_HANDLE_FILE_INFORMATION): both name
// these fields alike.
template <typename Information>
Found found_from(const Information& information) {
  Found found;
  found.attributes = information.dwFileAttributes;
  found.kind = kind_from(information.dwFileAttributes);
  found.bytes = static_cast<int64_t>(uint64_t{information.nFileSizeHigh} << 32 |
                                     information.nFileSizeLow);
  found.access = information.ftLastAccessTime;
  found.write = information.ftLastWriteTime;
  return found;
}

Found look(const std::string& path, bool follow) {
  Found found;
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!::GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) {
    fail();
    found.kind = is_missing(g_error) ? Kind::kMissing : Kind::kUnknown;
    return found;
  }
  found = found_from(data);
  if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0 ||
      !is_name_surrogate(path)) {
    return found;
  }
  if (!follow) {
    found.kind = Kind::kLink;
    return found;
  }
  HANDLE handle = open_for_attributes(path, FILE_READ_ATTRIBUTES, true);
  BY_HANDLE_FILE_INFORMATION target;
  if (handle == INVALID_HANDLE_VALUE) {
    fail();
    found.kind = is_missing(g_error) ? Kind::kMissing : Kind::kUnknown;
    return found;
  }
  if (!::GetFileInformationByHandle(handle, &target)) {
    fail();
    found.kind = Kind::kUnknown;
  } else {
    found = found_from(target);
  }
  ::CloseHandle(handle);
  return found;
}

bool write_all(HANDLE handle, const uint8_t* data, DWORD n) {
  while (n > 0) {
    DWORD put = 0;
    if (!::WriteFile(handle, data, n, &put, nullptr)) return fail();
    if (put == 0) {
      g_error = ERROR_DISK_FULL;
      return false;
    }
    data += put;
    n -= put;
  }
  return true;
}

bool set_attributes(const std::string& path, DWORD attributes) {
  attributes &= kCopiedAttributes;
  if (attributes == 0) attributes = FILE_ATTRIBUTE_NORMAL;
  return ::SetFileAttributesA(path.c_str(), attributes) || fail();
}

// Lets a read-only file or directory be removed or renamed.
void clear_read_only(const std::string& path) {
  DWORD attributes = ::GetFileAttributesA(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    ::SetFileAttributesA(path.c_str(),
                         attributes & ~DWORD{FILE_ATTRIBUTE_READONLY});
  }
}

// Position by position: whether the byte is the second of a double-byte
// character of the ANSI code page, and so no separator whatever its value.
std::vector<bool> trail_bytes(const std::string& path) {
  std::vector<bool> trail(path.size(), false);
  for (size_t i = 0; i < path.size(); ++i) {
    if (::IsDBCSLeadByte(static_cast<BYTE>(path[i])) && i + 1 < path.size()) {
      trail[++i] = true;
    }
  }
  return trail;
}

bool is_separator(const std::string& path, const std::vector<bool>& trail,
                  size_t at) {
  return path[at] == '/' || (path[at] == '\\' && !trail[at]);
}

// Where the path proper starts: after a drive ("C:"), which "C:name" names
// relative to that drive's current folder.
size_t after_drive(const std::string& path) {
  bool letter = path.size() >= 2 && path[1] == ':' &&
                ((path[0] >= 'A' && path[0] <= 'Z') ||
                 (path[0] >= 'a' && path[0] <= 'z'));
  return letter ? 2 : 0;
}

// The path without its trailing separators (a root keeps its own), and the
// position of its last separator in what is left (npos when there is none).
std::string trimmed(const std::string& path, size_t* last) {
  std::vector<bool> trail = trail_bytes(path);
  size_t start = after_drive(path);
  size_t end = path.size();
  while (end > start + 1 && is_separator(path, trail, end - 1)) --end;
  *last = std::string::npos;
  for (size_t i = start; i < end; ++i) {
    if (is_separator(path, trail, i)) *last = i;
  }
  return path.substr(0, end);
}

uint64_t next_random(uint64_t* state) {
  uint64_t z = (*state += 0x9E3779B97F4A7C15u);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
  return z ^ (z >> 31);
}

}  // namespace

Kind kind_of(const std::string& path, bool follow) {
  return look(path, follow).kind;
}

bool identify(const std::string& path, FileId* id) {
  HANDLE handle = open_for_attributes(path, 0, true);
  if (handle == INVALID_HANDLE_VALUE) return fail();
  BY_HANDLE_FILE_INFORMATION information;
  bool ok = ::GetFileInformationByHandle(handle, &information) || fail();
  ::CloseHandle(handle);
  if (!ok) return false;
  id->volume = information.dwVolumeSerialNumber;
  id->index =
      uint64_t{information.nFileIndexHigh} << 32 | information.nFileIndexLow;
  return true;
}

int64_t size_of(const std::string& path) {
  Found found = look(path, true);
  return found.kind == Kind::kFile ? found.bytes : -1;
}

bool list_directory(const std::string& path, std::vector<std::string>* names) {
  names->clear();
  WIN32_FIND_DATAA entry;
  HANDLE search = ::FindFirstFileA(join(path, "*").c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) {
    // Only the root of an empty drive has not even "." and "..".
    return ::GetLastError() == ERROR_FILE_NOT_FOUND || fail();
  }
  do {
    std::string name = entry.cFileName;
    if (name != "." && name != "..") names->push_back(name);
  } while (::FindNextFileA(search, &entry));
  bool ok = ::GetLastError() == ERROR_NO_MORE_FILES || fail();
  ::FindClose(search);
  return ok;
}

bool read_start(const std::string& path, size_t most,
                std::vector<uint8_t>* bytes) {
  HANDLE in =
      ::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                    OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (in == INVALID_HANDLE_VALUE) return fail();
  bytes->clear();
  uint8_t chunk[4096];
  bool ok = true;
  while (bytes->size() < most) {
    size_t want = most - bytes->size();
    DWORD got = 0;
    if (!::ReadFile(
            in, chunk,
            static_cast<DWORD>(want < sizeof chunk ? want : sizeof chunk), &got,
            nullptr)) {
      ok = fail();
      break;
    }
    if (got == 0) break;
    bytes->insert(bytes->end(), chunk, chunk + got);
  }
  ::CloseHandle(in);
  return ok;
}

bool copy_file(const std::string& from, const std::string& to,
               const StopRequest* stop) {
  HANDLE in =
      ::CreateFileA(from.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                    OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (in == INVALID_HANDLE_VALUE) return fail();
  BY_HANDLE_FILE_INFORMATION information;
  if (!::GetFileInformationByHandle(in, &information)) {
    fail();
    ::CloseHandle(in);
    return false;
  }
  HANDLE out = ::CreateFileA(to.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
  if (out == INVALID_HANDLE_VALUE) {
    fail();
    ::CloseHandle(in);
    return false;
  }
  static uint8_t buffer[1 << 16];
  bool ok = true;
  for (;;) {
    if (stop_requested(stop)) {
      g_error = ERROR_OPERATION_ABORTED;
      ok = false;
      break;
    }
    DWORD got = 0;
    if (!::ReadFile(in, buffer, sizeof buffer, &got, nullptr)) {
      ok = fail();
      break;
    }
    if (got == 0) break;
    if (!write_all(out, buffer, got)) {
      ok = false;
      break;
    }
  }
  // The times last, so that no write comes after them.
  ok = ok && (::SetFileTime(out, nullptr, &information.ftLastAccessTime,
                            &information.ftLastWriteTime) ||
              fail());
  if (!::CloseHandle(out) && ok) ok = fail();
  ::CloseHandle(in);
  return ok && set_attributes(to, information.dwFileAttributes);
}

bool write_new_file(const std::string& path,
                    const std::vector<uint8_t>& bytes) {
  HANDLE out = ::CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr,
                             CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (out == INVALID_HANDLE_VALUE) return fail();
  bool ok = write_all(out, bytes.data(), static_cast<DWORD>(bytes.size()));
  if (!::CloseHandle(out) && ok) ok = fail();
  return ok;
}

bool copy_link(const std::string& from, const std::string& to) {
  // Making a link takes a privilege most users lack; a copy of the file
  // it points to gives the same book.
  if (kind_of(from, true) == Kind::kFile) return copy_file(from, to);
  g_error = ERROR_NOT_SUPPORTED;
  return false;
}

bool link_text(const std::string&, std::string*) { return false; }

bool make_working_directory(const std::string& path) {
  return ::CreateDirectoryA(path.c_str(), nullptr) || fail();
}

bool copy_directory_state(const std::string& from, const std::string& to) {
  Found found = look(from, true);
  if (found.kind != Kind::kDirectory) return false;
  // The times before the attributes: a read-only directory may not be
  // opened for them any more.
  HANDLE handle = open_for_attributes(to, FILE_WRITE_ATTRIBUTES, false);
  if (handle == INVALID_HANDLE_VALUE) return fail();
  bool ok =
      ::SetFileTime(handle, nullptr, &found.access, &found.write) || fail();
  ::CloseHandle(handle);
  return ok && set_attributes(to, found.attributes);
}

bool copy_mode(const std::string& from, const std::string& to) {
  Found found = look(from, true);
  return found.kind == Kind::kFile && set_attributes(to, found.attributes);
}

std::string make_unique_directory(const std::string& prefix) {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  LARGE_INTEGER counter = {};
  ::QueryPerformanceCounter(&counter);
  uint64_t state = static_cast<uint64_t>(counter.QuadPart) ^
                   (uint64_t{::GetCurrentProcessId()} << 32);
  for (int attempt = 0; attempt < 100; ++attempt) {
    uint64_t bits = next_random(&state);
    std::string path = prefix;
    for (int i = 0; i < 6; ++i) {
      path += kLetters[bits % 36];
      bits /= 36;
    }
    if (::CreateDirectoryA(path.c_str(), nullptr)) return path;
    if (::GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  fail();
  return {};
}

// Windows renames a directory only to a name that is free: an empty target
// is removed first, and made again should the rename fail.
bool rename_directory(const std::string& from, const std::string& to) {
  DWORD attributes = ::GetFileAttributesA(to.c_str());
  bool replaced = attributes != INVALID_FILE_ATTRIBUTES &&
                  (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  if (replaced) {
    clear_read_only(to);
    if (!::RemoveDirectoryA(to.c_str())) {
      fail();
      ::SetFileAttributesA(to.c_str(), attributes);
      return false;
    }
  }
  if (::MoveFileExA(from.c_str(), to.c_str(), 0)) return true;
  fail();
  if (replaced && ::CreateDirectoryA(to.c_str(), nullptr)) {
    ::SetFileAttributesA(to.c_str(), attributes);
  }
  return false;
}

bool remove_file(const std::string& path) {
  clear_read_only(path);
  DWORD attributes = ::GetFileAttributesA(path.c_str());
  // A link to a directory is removed as a directory.
  if (attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return ::RemoveDirectoryA(path.c_str()) || fail();
  }
  return ::DeleteFileA(path.c_str()) || fail();
}

void make_removable(const std::string& path) { clear_read_only(path); }

bool remove_directory(const std::string& path) {
  return ::RemoveDirectoryA(path.c_str()) || fail();
}

int last_error() { return static_cast<int>(g_error); }

void set_not_a_book_file() { g_error = ERROR_INVALID_FUNCTION; }

std::string join(const std::string& directory, const std::string& name) {
  if (directory.empty() ||
      is_separator(directory, trail_bytes(directory), directory.size() - 1) ||
      after_drive(directory) == directory.size()) {
    return directory + name;
  }
  return directory + "/" + name;
}

std::string parent_of(const std::string& path) {
  size_t last;
  std::string p = trimmed(path, &last);
  size_t start = after_drive(p);
  if (last == std::string::npos) return start > 0 ? p.substr(0, start) : ".";
  if (last == start) return p.substr(0, start + 1);  // "\" or "C:\"
  return p.substr(0, last);
}

std::string base_of(const std::string& path) {
  size_t last;
  std::string p = trimmed(path, &last);
  return p.substr(last == std::string::npos ? after_drive(p) : last + 1);
}

}  // namespace trimbook::book::files
