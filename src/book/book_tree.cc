#include "book/book_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "bookio/book_format.h"

namespace trimbook::book {

namespace {

constexpr size_t kMaxCatalogBytes = 1 << 20;
constexpr mode_t kWorkingDirectoryMode = 0700;

std::string lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

bool ends_with(const std::string& text, const char* suffix) {
  size_t n = std::strlen(suffix);
  return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}

void cut(std::string* text, size_t n) { text->resize(text->size() - n); }

// The first block of a file, or as much of it as there is.
bool read_first_block(const std::string& path, std::vector<uint8_t>* bytes) {
  int handle = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (handle < 0) return false;
  bytes->assign(kBlockSize, 0);
  size_t done = 0;
  bool ok = true;
  while (done < kBlockSize) {
    ssize_t got = ::read(handle, bytes->data() + done, kBlockSize - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) ok = false;
    if (got <= 0) break;
    done += static_cast<size_t>(got);
  }
  ::close(handle);
  bytes->resize(done);
  return ok;
}

std::string join(const std::string& directory, const std::string& name) {
  if (directory.empty() || directory.back() == '/') return directory + name;
  return directory + "/" + name;
}

struct Entry {
  std::string name;
  unsigned char type;
};

// The names in a directory, without "." and "..", in the order read.
bool list_directory(const std::string& path, std::vector<Entry>* entries) {
  entries->clear();
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) return false;
  errno = 0;
  while (struct dirent* entry = ::readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") == 0 ||
        std::strcmp(entry->d_name, "..") == 0) {
      continue;
    }
    entries->push_back(Entry{entry->d_name, entry->d_type});
  }
  bool ok = errno == 0;
  ::closedir(dir);
  return ok;
}

bool stat_of(const std::string& path, struct stat* status) {
  return ::stat(path.c_str(), status) == 0;
}

// The entry of the directory that the wanted name denotes, plain forms
// before the compressed one; empty when there is none of the given kind.
std::string find_entry(const std::string& directory, const std::string& wanted,
                       bool want_directory, bool* compressed) {
  std::vector<Entry> entries;
  if (!list_directory(directory, &entries)) return {};
  std::string found;
  bool found_compressed = false;
  for (const Entry& entry : entries) {
    NameMatch match = match_book_name(entry.name, wanted);
    if (!match.matches || (want_directory && match.compressed)) continue;
    struct stat status;
    if (!stat_of(join(directory, entry.name), &status)) continue;
    if (want_directory ? !S_ISDIR(status.st_mode) : !S_ISREG(status.st_mode)) {
      continue;
    }
    if (found.empty() || (found_compressed && !match.compressed)) {
      found = entry.name;
      found_compressed = match.compressed;
    }
  }
  if (compressed != nullptr) *compressed = found_compressed;
  return found;
}

bool read_whole_file(const std::string& path, std::vector<uint8_t>* bytes) {
  int handle = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (handle < 0) return false;
  bytes->clear();
  uint8_t chunk[4096];
  bool ok = true;
  for (;;) {
    ssize_t got = ::read(handle, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) ok = false;
    if (got <= 0) break;
    bytes->insert(bytes->end(), chunk, chunk + got);
    if (bytes->size() > kMaxCatalogBytes) {
      ok = false;
      break;
    }
  }
  ::close(handle);
  return ok;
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

bool copy_file(const std::string& from, const std::string& to,
               const struct stat& status) {
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (out < 0) {
    int saved = errno;
    ::close(in);
    errno = saved;
    return false;
  }
  static uint8_t buffer[1 << 16];
  bool ok = true;
  for (;;) {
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

bool copy_link(const std::string& from, const std::string& to,
               const struct stat& status) {
  std::vector<char> target(static_cast<size_t>(status.st_size) + 1);
  ssize_t n = ::readlink(from.c_str(), target.data(), target.size());
  if (n < 0 || static_cast<size_t>(n) >= target.size()) return false;
  target[static_cast<size_t>(n)] = 0;
  if (::symlink(target.data(), to.c_str()) != 0) return false;
  struct timespec times[2] = {status.st_atim, status.st_mtim};
  return ::utimensat(AT_FDCWD, to.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

bool is_skipped(const struct stat& status,
                const std::vector<struct stat>& skip) {
  for (const struct stat& s : skip) {
    if (s.st_dev == status.st_dev && s.st_ino == status.st_ino) return true;
  }
  return false;
}

bool copy_directory(const std::string& from, const std::string& to,
                    const std::vector<struct stat>& skip, CopyResult* result) {
  std::vector<Entry> entries;
  if (!list_directory(from, &entries)) {
    *result = CopyResult{false, from, errno};
    return false;
  }
  for (const Entry& entry : entries) {
    std::string source = join(from, entry.name);
    std::string target = join(to, entry.name);
    struct stat status;
    bool ok;
    if (::lstat(source.c_str(), &status) != 0) {
      ok = false;
    } else if (S_ISDIR(status.st_mode)) {
      ok = ::mkdir(target.c_str(), kWorkingDirectoryMode) == 0;
      if (ok && !copy_directory(source, target, skip, result)) return false;
    } else if (S_ISREG(status.st_mode)) {
      ok = is_skipped(status, skip) || copy_file(source, target, status);
    } else if (S_ISLNK(status.st_mode)) {
      // A link to a text file is replaced by the trimmed file itself.
      struct stat pointed;
      ok = (stat_of(source, &pointed) && S_ISREG(pointed.st_mode) &&
            is_skipped(pointed, skip)) ||
           copy_link(source, target, status);
    } else {
      // A device or FIFO is no part of a book.
      errno = EINVAL;
      ok = false;
    }
    if (!ok) {
      *result = CopyResult{false, source, errno};
      return false;
    }
  }
  return true;
}

bool finish_directory(const std::string& from, const std::string& to) {
  std::vector<Entry> entries;
  if (!list_directory(from, &entries)) return false;
  for (const Entry& entry : entries) {
    std::string source = join(from, entry.name);
    struct stat status;
    if (::lstat(source.c_str(), &status) == 0 && S_ISDIR(status.st_mode) &&
        !finish_directory(source, join(to, entry.name))) {
      return false;
    }
  }
  struct stat status;
  if (!stat_of(from, &status)) return false;
  struct timespec times[2] = {status.st_atim, status.st_mtim};
  return ::chmod(to.c_str(), status.st_mode & 07777) == 0 &&
         ::utimensat(AT_FDCWD, to.c_str(), times, 0) == 0;
}

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// True when a directory equal to `outer` is `inner` or one of its ancestors,
// found by walking up from `inner` through "..".
bool lies_inside(const std::string& inner, const struct stat& outer) {
  std::string path = inner;
  struct stat status;
  struct stat previous;
  if (!stat_of(path, &status)) return false;
  for (int depth = 0; depth < 4096; ++depth) {
    if (same_file(status, outer)) return true;
    previous = status;
    path += "/..";
    if (!stat_of(path, &status) || same_file(status, previous)) return false;
  }
  return false;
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

}  // namespace

bool is_book_directory(const char* path) {
  struct stat status;
  if (::stat(path, &status) != 0 || !S_ISDIR(status.st_mode)) return false;
  return !find_entry(path, "catalogs", false, nullptr).empty() ||
         !find_entry(path, "catalog", false, nullptr).empty();
}

OpenedBook open_book(const std::string& book_directory) {
  OpenedBook book;
  bool compressed = false;
  CatalogFormat format = CatalogFormat::kEpwing;
  book.catalog_name =
      find_entry(book_directory, "catalogs", false, &compressed);
  if (book.catalog_name.empty()) {
    format = CatalogFormat::kEb;
    book.catalog_name =
        find_entry(book_directory, "catalog", false, &compressed);
  }
  if (book.catalog_name.empty()) {
    book.error = BookError::kNoCatalog;
    return book;
  }
  std::vector<uint8_t> bytes;
  if (compressed ||
      !read_whole_file(join(book_directory, book.catalog_name), &bytes)) {
    // A compressed catalog is copied as it is, but cannot be read here.
    book.error = BookError::kCatalogUnreadable;
    return book;
  }
  CatalogResult parsed = parse_catalog(format, bytes.data(), bytes.size());
  if (parsed.error != CatalogError::kNone) {
    book.error = BookError::kCatalogDamaged;
    book.catalog_error = parsed.error;
    book.subbook = parsed.subbook;
    return book;
  }
  book.catalog = parsed.catalog;
  for (size_t i = 0; i < book.catalog.subbooks.size(); ++i) {
    const SubbookEntry& entry = book.catalog.subbooks[i];
    auto fail = [&book, i](BookError error) {
      SubbookText failed;
      failed.error = error;
      book.texts.push_back(failed);
      if (book.error != BookError::kNone) return;
      book.error = error;
      book.subbook = i;
    };
    std::string directory =
        find_entry(book_directory, entry.directory, true, nullptr);
    if (directory.empty()) {
      fail(BookError::kNoSubbookDirectory);
      continue;
    }
    std::string relative = directory;
    if (format == CatalogFormat::kEpwing) {
      std::string data =
          find_entry(join(book_directory, relative), "data", true, nullptr);
      if (data.empty()) {
        fail(BookError::kNoTextFile);
        continue;
      }
      relative = join(relative, data);
    }
    bool text_compressed = false;
    std::string text = find_entry(join(book_directory, relative),
                                  entry.text_file, false, &text_compressed);
    if (text.empty()) {
      fail(BookError::kNoTextFile);
      continue;
    }
    if (entry.storage != TextStorage::kPlain) {
      fail(BookError::kCompressionNotRead);
      continue;
    }
    SubbookText found;
    found.input_path = join(book_directory, join(relative, text));
    std::vector<uint8_t> first;
    // A file that cannot be read here is left to the trim to report.
    if (format == CatalogFormat::kEb && !text_compressed &&
        read_first_block(found.input_path, &first) &&
        has_sebxa_marks(first.data(), first.size())) {
      fail(BookError::kSebxaCompressed);
      continue;
    }
    found.compressed = text_compressed;
    std::string output_name = text;
    if (text_compressed) {
      // The trimmed file is written plain: "honmon.ebz" becomes "honmon".
      if (ends_with(lower(output_name), ";1")) cut(&output_name, 2);
      if (ends_with(lower(output_name), ".ebz")) cut(&output_name, 4);
    }
    found.output_path = join(relative, output_name);
    book.texts.push_back(found);
  }
  if (book.error == BookError::kNone) book.subbook = 0;
  return book;
}

TargetError check_target(const std::string& input, const std::string& target) {
  struct stat input_status;
  if (!stat_of(input, &input_status)) return TargetError::kNoParent;
  struct stat target_status;
  if (::lstat(target.c_str(), &target_status) == 0) {
    if (S_ISDIR(target_status.st_mode) &&
        same_file(target_status, input_status)) {
      return TargetError::kSameDirectory;
    }
    if (S_ISDIR(target_status.st_mode) && lies_inside(target, input_status)) {
      return TargetError::kInsideInput;
    }
    if (S_ISDIR(target_status.st_mode) && lies_inside(input, target_status)) {
      return TargetError::kInputInside;
    }
    std::vector<Entry> entries;
    if (!S_ISDIR(target_status.st_mode) || !list_directory(target, &entries) ||
        !entries.empty()) {
      return TargetError::kNotEmpty;
    }
    return TargetError::kNone;
  }
  std::string parent = parent_of(target);
  struct stat parent_status;
  if (!stat_of(parent, &parent_status) || !S_ISDIR(parent_status.st_mode)) {
    return TargetError::kNoParent;
  }
  if (lies_inside(parent, input_status)) return TargetError::kInsideInput;
  return TargetError::kNone;
}

std::string make_staging_directory(const std::string& target) {
  std::string pattern =
      join(parent_of(target), "." + base_of(target) + ".trimbook-XXXXXX");
  std::vector<char> path(pattern.begin(), pattern.end());
  path.push_back(0);
  if (::mkdtemp(path.data()) == nullptr) return {};
  return path.data();
}

CopyResult copy_book_tree(const std::string& input, const std::string& staging,
                          const std::vector<std::string>& skip) {
  std::vector<struct stat> skipped;
  for (const std::string& path : skip) {
    struct stat status;
    if (stat_of(path, &status)) skipped.push_back(status);
  }
  CopyResult result;
  copy_directory(input, staging, skipped, &result);
  return result;
}

bool is_safe_output(const std::string& staging, const std::string& relative) {
  std::string path = staging;
  size_t from = 0;
  for (;;) {
    size_t slash = relative.find('/', from);
    if (slash == std::string::npos) break;
    path = join(path, relative.substr(from, slash - from));
    struct stat status;
    if (::lstat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
      return false;
    }
    from = slash + 1;
  }
  struct stat status;
  return ::lstat(join(staging, relative).c_str(), &status) != 0 &&
         errno == ENOENT;
}

bool copy_mode(const std::string& from, const std::string& to) {
  struct stat status;
  return stat_of(from, &status) &&
         ::chmod(to.c_str(), status.st_mode & 07777) == 0;
}

bool finish_directories(const std::string& input, const std::string& staging) {
  return finish_directory(input, staging);
}

bool commit_staging(const std::string& staging, const std::string& target) {
  return ::rename(staging.c_str(), target.c_str()) == 0;
}

void remove_tree(const std::string& path) {
  struct stat status;
  if (::lstat(path.c_str(), &status) != 0) return;
  if (S_ISDIR(status.st_mode)) {
    // A finished directory may be read-only, like the book it copies.
    ::chmod(path.c_str(), kWorkingDirectoryMode);
    std::vector<Entry> entries;
    list_directory(path, &entries);
    for (const Entry& entry : entries) remove_tree(join(path, entry.name));
    ::rmdir(path.c_str());
  } else {
    ::unlink(path.c_str());
  }
}

int64_t file_bytes(const std::string& path) {
  struct stat status;
  return stat_of(path, &status) ? static_cast<int64_t>(status.st_size) : -1;
}

}  // namespace trimbook::book
