#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "book/file_system.h"

namespace trimbook::book::files {

namespace {

constexpr mode_t kWorkingDirectoryMode = 0700;

bool status_of(const std::string& path, bool follow, struct stat* status) {
  return (follow ? ::stat(path.c_str(), status)
                 : ::lstat(path.c_str(), status)) == 0;
}

bool write_all(int handle, const uint8_t* data, size_t n) {
  while (n > 0) {
    ssize_t put = ::write(handle, data, n);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      if (put == 0) errno = ENOSPC;
      return false;
    }
    data += put;
    n -= static_cast<size_t>(put);
  }
  return true;
}

}  // namespace

Kind kind_of(const std::string& path, bool follow) {
  struct stat status;
  if (!status_of(path, follow, &status)) {
    return errno == ENOENT ? Kind::kMissing : Kind::kUnknown;
  }
  if (S_ISREG(status.st_mode)) return Kind::kFile;
  if (S_ISDIR(status.st_mode)) return Kind::kDirectory;
  if (S_ISLNK(status.st_mode)) return Kind::kLink;
  return Kind::kOther;
}

bool identify(const std::string& path, FileId* id) {
  struct stat status;
  if (!status_of(path, true, &status)) return false;
  id->volume = static_cast<uint64_t>(status.st_dev);
  id->index = static_cast<uint64_t>(status.st_ino);
  return true;
}

int64_t size_of(const std::string& path) {
  struct stat status;
  return status_of(path, true, &status) ? static_cast<int64_t>(status.st_size)
                                        : -1;
}

bool list_directory(const std::string& path, std::vector<std::string>* names) {
  names->clear();
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) return false;
  errno = 0;
  while (struct dirent* entry = ::readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") == 0 ||
        std::strcmp(entry->d_name, "..") == 0) {
      continue;
    }
    names->push_back(entry->d_name);
  }
  bool ok = errno == 0;
  ::closedir(dir);
  return ok;
}

bool read_start(const std::string& path, size_t most,
                std::vector<uint8_t>* bytes) {
  int handle = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (handle < 0) return false;
  bytes->clear();
  uint8_t chunk[4096];
  bool ok = true;
  while (bytes->size() < most) {
    size_t want = most - bytes->size();
    ssize_t got =
        ::read(handle, chunk, want < sizeof chunk ? want : sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) ok = false;
    if (got <= 0) break;
    bytes->insert(bytes->end(), chunk, chunk + got);
  }
  ::close(handle);
  return ok;
}

bool copy_file(const std::string& from, const std::string& to,
               const StopRequest* stop) {
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  struct stat status;
  int out =
      ::fstat(in, &status) != 0
          ? -1
          : ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (out < 0) {
    int saved = errno;
    ::close(in);
    errno = saved;
    return false;
  }
  static uint8_t buffer[1 << 16];
  bool ok = true;
  for (;;) {
    if (stop_requested(stop)) {
      errno = EINTR;
      ok = false;
      break;
    }
    ssize_t got = ::read(in, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) ok = false;
    if (got <= 0) break;
    if (!write_all(out, buffer, static_cast<size_t>(got))) {
      ok = false;
      break;
    }
  }
  struct timespec times[2] = {status.st_atim, status.st_mtim};
  ok = ok && ::fchmod(out, status.st_mode & 07777) == 0 &&
       ::futimens(out, times) == 0;
  int saved = errno;
  if (::close(out) != 0 && ok) {
    ok = false;
    saved = errno;
  }
  ::close(in);
  errno = saved;
  return ok;
}

bool write_new_file(const std::string& path,
                    const std::vector<uint8_t>& bytes) {
  int out = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (out < 0) return false;
  bool ok = write_all(out, bytes.data(), bytes.size());
  int saved = errno;
  if (::close(out) != 0 && ok) {
    ok = false;
    saved = errno;
  }
  errno = saved;
  return ok;
}

bool link_text(const std::string& path, std::string* text) {
  struct stat status;
  if (!status_of(path, false, &status)) return false;
  std::vector<char> target(static_cast<size_t>(status.st_size) + 1);
  ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
  if (n < 0 || static_cast<size_t>(n) >= target.size()) return false;
  text->assign(target.data(), static_cast<size_t>(n));
  return true;
}

bool copy_link(const std::string& from, const std::string& to) {
  struct stat status;
  std::string target;
  if (!status_of(from, false, &status) || !link_text(from, &target)) {
    return false;
  }
  if (::symlink(target.c_str(), to.c_str()) != 0) return false;
  struct timespec times[2] = {status.st_atim, status.st_mtim};
  return ::utimensat(AT_FDCWD, to.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

bool make_working_directory(const std::string& path) {
  return ::mkdir(path.c_str(), kWorkingDirectoryMode) == 0;
}

bool copy_directory_state(const std::string& from, const std::string& to) {
  struct stat status;
  if (!status_of(from, true, &status)) return false;
  struct timespec times[2] = {status.st_atim, status.st_mtim};
  return ::chmod(to.c_str(), status.st_mode & 07777) == 0 &&
         ::utimensat(AT_FDCWD, to.c_str(), times, 0) == 0;
}

bool copy_mode(const std::string& from, const std::string& to) {
  struct stat status;
  return status_of(from, true, &status) &&
         ::chmod(to.c_str(), status.st_mode & 07777) == 0;
}

std::string make_unique_directory(const std::string& prefix) {
  std::string pattern = prefix + "XXXXXX";
  std::vector<char> path(pattern.begin(), pattern.end());
  path.push_back(0);
  if (::mkdtemp(path.data()) == nullptr) return {};
  return path.data();
}

bool rename_directory(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str()) == 0;
}

bool remove_file(const std::string& path) {
  return ::unlink(path.c_str()) == 0;
}

void make_removable(const std::string& path) {
  ::chmod(path.c_str(), kWorkingDirectoryMode);
}

bool remove_directory(const std::string& path) {
  return ::rmdir(path.c_str()) == 0;
}

int last_error() { return errno; }

void set_not_a_book_file() { errno = EINVAL; }

std::string join(const std::string& directory, const std::string& name) {
  if (directory.empty() || directory.back() == '/') return directory + name;
  return directory + "/" + name;
}

std::string parent_of(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  size_t slash = p.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return p.substr(0, slash);
}

std::string base_of(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  size_t slash = p.rfind('/');
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

}  // namespace trimbook::book::files
