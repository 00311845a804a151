// The system calls under a book directory, one source file per platform
// (file_system_posix.cc, file_system_windows.cc); book_tree.cc holds the
// rest once. Paths are the platform's narrow strings: bytes on POSIX
// systems, the ANSI code page on Windows, as the command line gives them.
// A failed call leaves the system's error for last_error().
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "format/stop_request.h"

namespace trimbook::book::files {

enum class Kind : uint8_t {
  kMissing,  // no such name (ENOENT; on Windows also a folder on the way)
  kUnknown,  // it cannot be told
  kFile,
  kDirectory,
  kLink,   // a symbolic link (on Windows a symbolic link or junction)
  kOther,  // a device, FIFO or socket: no part of a book
};

// What the path names; links are followed when `follow` is true.
Kind kind_of(const std::string& path, bool follow);

// One file whatever the spelling of its path: device and inode on POSIX
// systems, volume serial number and file index on Windows. Links are
// followed.
struct FileId {
  uint64_t volume = 0;
  uint64_t index = 0;
  bool operator==(const FileId&) const = default;
};
bool identify(const std::string& path, FileId* id);

// Size of the file in bytes (links followed), -1 when it cannot be told.
int64_t size_of(const std::string& path);

// The names in a directory, without "." and "..", in the order read.
bool list_directory(const std::string& path, std::vector<std::string>* names);

// The first `most` bytes of a file, or all of it when it is shorter.
bool read_start(const std::string& path, size_t most,
                std::vector<uint8_t>* bytes);

// Makes `to`, which must not exist yet, a copy of the file `from`: its
// bytes, its permissions (attributes on Windows) and its access and
// modification times. Fails before the next chunk once `stop` is set.
bool copy_file(const std::string& from, const std::string& to,
               const StopRequest* stop = nullptr);

// Makes `path`, which must not exist yet, a file of the given bytes, that
// only its owner can read and write until copy_mode gives it other bits.
bool write_new_file(const std::string& path, const std::vector<uint8_t>& bytes);

// Makes `to` a copy of the link `from` with the link's times. Windows has
// no links that a user can make: a link to a file is copied as the file,
// one to a directory is refused.
bool copy_link(const std::string& from, const std::string& to);

// The text of a symbolic link, what it names as written; false when it
// cannot be read (on Windows always: a link there is read through).
bool link_text(const std::string& path, std::string* text);

// A new directory that its owner can write into, whatever its input has.
bool make_working_directory(const std::string& path);

// Gives the directory `to` the permissions and times of the directory
// `from`.
bool copy_directory_state(const std::string& from, const std::string& to);

// Gives the file `to` the permissions of the file `from`.
bool copy_mode(const std::string& from, const std::string& to);

// Makes a new empty directory whose path is `prefix` and six characters
// more; empty on failure.
std::string make_unique_directory(const std::string& prefix);

// Renames the directory `from` to `to`, which may be an empty directory.
bool rename_directory(const std::string& from, const std::string& to);

// Removes a file or link, read-only or not.
bool remove_file(const std::string& path);

// Lets the directory's entries be removed, then (once they are) removes it.
void make_removable(const std::string& path);
bool remove_directory(const std::string& path);

// The error of the last call that failed (errno, or GetLastError()), and
// the error for an entry that is no file, directory or link.
int last_error();
void set_not_a_book_file();

// Path spelling: a name appended with "/" unless the path ends in a
// separator already; the directory that holds a path and its last part,
// trailing separators ignored.
std::string join(const std::string& directory, const std::string& name);
std::string parent_of(const std::string& path);
std::string base_of(const std::string& path);

}  // namespace trimbook::book::files
