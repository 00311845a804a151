#include "book/book_tree.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "book/file_system.h"
#include "bookio/book_format.h"

namespace trimbook::book {

namespace {

using files::join;
using files::Kind;

constexpr size_t kMaxCatalogBytes = 1 << 20;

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

// The entry of the directory that the wanted name denotes, plain forms
// before the compressed one; empty when there is none of the given kind.
std::string find_entry(const std::string& directory, const std::string& wanted,
                       bool want_directory, bool* compressed) {
  std::vector<std::string> names;
  if (!files::list_directory(directory, &names)) return {};
  std::string found;
  bool found_compressed = false;
  for (const std::string& name : names) {
    NameMatch match = match_book_name(name, wanted);
    if (!match.matches || (want_directory && match.compressed)) continue;
    Kind kind = files::kind_of(join(directory, name), true);
    if (kind != (want_directory ? Kind::kDirectory : Kind::kFile)) continue;
    if (found.empty() || (found_compressed && !match.compressed)) {
      found = name;
      found_compressed = match.compressed;
    }
  }
  if (compressed != nullptr) *compressed = found_compressed;
  return found;
}

bool read_whole_file(const std::string& path, std::vector<uint8_t>* bytes) {
  return files::read_start(path, kMaxCatalogBytes + 1, bytes) &&
         bytes->size() <= kMaxCatalogBytes;
}

bool exists(Kind kind) {
  return kind != Kind::kMissing && kind != Kind::kUnknown;
}

// The skipped entries are the text files' own names, as open_book spelled
// them from the same book directory: any other name of a text file (a
// symbolic link to it, a hard link, a backup copy) is a file of the book
// like any other and is copied as what it is.
bool is_skipped(const std::string& path, const std::vector<std::string>& skip) {
  for (const std::string& s : skip) {
    if (s == path) return true;
  }
  return false;
}

void fail_copy(const std::string& path, CopyResult* result) {
  result->ok = false;
  result->failed_path = path;
  result->error_number = files::last_error();
}

bool copy_directory(const std::string& from, const std::string& to,
                    const std::vector<std::string>& skip,
                    const StopRequest* stop, CopyResult* result) {
  std::vector<std::string> names;
  if (!files::list_directory(from, &names)) {
    fail_copy(from, result);
    return false;
  }
  for (const std::string& name : names) {
    std::string source = join(from, name);
    std::string target = join(to, name);
    if (stop_requested(stop)) {
      fail_copy(source, result);
      return false;
    }
    Kind kind = files::kind_of(source, false);
    bool ok;
    if (is_skipped(source, skip)) {
      // The trim writes a plain file in its place, also where the text
      // file's own name is a link.
      ok = true;
    } else if (!exists(kind)) {
      ok = false;
    } else if (kind == Kind::kDirectory) {
      ok = files::make_working_directory(target);
      if (ok && !copy_directory(source, target, skip, stop, result)) {
        return false;
      }
      if (ok) ++result->directories;
    } else if (kind == Kind::kFile) {
      ok = files::copy_file(source, target, stop);
      if (ok) ++result->files;
    } else if (kind == Kind::kLink) {
      ok = files::copy_link(source, target);
      if (ok) ++result->links;
    } else {
      // A device or FIFO is no part of a book.
      files::set_not_a_book_file();
      ok = false;
    }
    if (!ok) {
      fail_copy(source, result);
      return false;
    }
  }
  return true;
}

bool finish_directory(const std::string& from, const std::string& to) {
  std::vector<std::string> names;
  if (!files::list_directory(from, &names)) return false;
  for (const std::string& name : names) {
    std::string source = join(from, name);
    if (files::kind_of(source, false) == Kind::kDirectory &&
        !finish_directory(source, join(to, name))) {
      return false;
    }
  }
  return files::copy_directory_state(from, to);
}

// True when a directory equal to `outer` is `inner` or one of its ancestors,
// found by walking up from `inner` through "..".
bool lies_inside(const std::string& inner, const files::FileId& outer) {
  std::string path = inner;
  files::FileId id;
  files::FileId previous;
  if (!files::identify(path, &id)) return false;
  for (int depth = 0; depth < 4096; ++depth) {
    if (id == outer) return true;
    previous = id;
    path += "/..";
    if (!files::identify(path, &id) || id == previous) return false;
  }
  return false;
}

}  // namespace

bool is_book_directory(const char* path) {
  if (files::kind_of(path, true) != Kind::kDirectory) return false;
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
  // The directory of each subbook found so far, by identity: a catalog that
  // names one directory twice (in another case, with ";1" or a trailing ".",
  // or through a link) would have one text counted, trimmed and written
  // twice.
  std::vector<std::pair<size_t, files::FileId>> found_directories;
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
    files::FileId directory_id;
    if (files::identify(join(book_directory, directory), &directory_id)) {
      auto same =
          std::find_if(found_directories.begin(), found_directories.end(),
                       [&directory_id](const auto& found) {
                         return found.second == directory_id;
                       });
      if (same != found_directories.end()) {
        fail(BookError::kDuplicateDirectory);
        book.texts.back().same_directory_as = same->first;
        book.texts.back().directory_path = join(book_directory, directory);
        continue;
      }
      found_directories.emplace_back(i, directory_id);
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
        files::read_start(found.input_path, kBlockSize, &first) &&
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
  files::FileId input_id;
  if (!files::identify(input, &input_id)) return TargetError::kNoParent;
  Kind target_kind = files::kind_of(target, false);
  if (exists(target_kind)) {
    bool directory = target_kind == Kind::kDirectory;
    files::FileId target_id;
    if (directory && files::identify(target, &target_id) &&
        target_id == input_id) {
      return TargetError::kSameDirectory;
    }
    if (directory && lies_inside(target, input_id)) {
      return TargetError::kInsideInput;
    }
    if (directory && files::identify(target, &target_id) &&
        lies_inside(input, target_id)) {
      return TargetError::kInputInside;
    }
    std::vector<std::string> names;
    if (!directory || !files::list_directory(target, &names) ||
        !names.empty()) {
      return TargetError::kNotEmpty;
    }
    return TargetError::kNone;
  }
  std::string parent = files::parent_of(target);
  if (files::kind_of(parent, true) != Kind::kDirectory) {
    return TargetError::kNoParent;
  }
  if (lies_inside(parent, input_id)) return TargetError::kInsideInput;
  return TargetError::kNone;
}

std::string holding_directory(const std::string& target) {
  return files::parent_of(target);
}

std::string path_in(const std::string& directory, const std::string& name) {
  return join(directory, name);
}

std::string make_staging_directory(const std::string& target) {
  return files::make_unique_directory(join(
      holding_directory(target), "." + files::base_of(target) + ".trimbook-"));
}

CopyResult copy_book_tree(const std::string& input, const std::string& staging,
                          const std::vector<std::string>& skip,
                          const StopRequest* stop) {
  CopyResult result;
  copy_directory(input, staging, skip, stop, &result);
  return result;
}

std::string linked_directory(const std::string& book_directory,
                             const std::string& relative) {
  std::string path = book_directory;
  size_t from = 0;
  for (size_t slash = relative.find('/'); slash != std::string::npos;
       slash = relative.find('/', from)) {
    path = join(path, relative.substr(from, slash - from));
    if (files::kind_of(path, false) == Kind::kLink) return path;
    from = slash + 1;
  }
  return {};
}

bool lies_within(const std::string& inner, const std::string& outer) {
  files::FileId outer_id;
  return files::identify(outer, &outer_id) && lies_inside(inner, outer_id);
}

bool is_safe_output(const std::string& staging, const std::string& relative) {
  std::string path = staging;
  size_t from = 0;
  for (;;) {
    size_t slash = relative.find('/', from);
    if (slash == std::string::npos) break;
    path = join(path, relative.substr(from, slash - from));
    if (files::kind_of(path, false) != Kind::kDirectory) return false;
    from = slash + 1;
  }
  return files::kind_of(join(staging, relative), false) == Kind::kMissing;
}

bool copy_mode(const std::string& from, const std::string& to) {
  return files::copy_mode(from, to);
}

bool finish_directories(const std::string& input, const std::string& staging) {
  return finish_directory(input, staging);
}

bool commit_staging(const std::string& staging, const std::string& target) {
  return files::rename_directory(staging, target);
}

void remove_tree(const std::string& path) {
  Kind kind = files::kind_of(path, false);
  if (!exists(kind)) return;
  if (kind == Kind::kDirectory) {
    // A finished directory may be read-only, like the book it copies.
    files::make_removable(path);
    std::vector<std::string> names;
    files::list_directory(path, &names);
    for (const std::string& name : names) remove_tree(join(path, name));
    files::remove_directory(path);
  } else {
    files::remove_file(path);
  }
}

int64_t file_bytes(const std::string& path) { return files::size_of(path); }

}  // namespace trimbook::book
