#include "book/book_tree.h"

#include <cstring>

#include "book/catalog_edit.h"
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

bool is_skipped(const std::string& path,
                const std::vector<files::FileId>& skip) {
  files::FileId id;
  if (!files::identify(path, &id)) return false;
  for (const files::FileId& s : skip) {
    if (s == id) return true;
  }
  return false;
}

bool copy_directory(const std::string& from, const std::string& to,
                    const std::vector<files::FileId>& skip,
                    CopyResult* result) {
  std::vector<std::string> names;
  if (!files::list_directory(from, &names)) {
    *result = CopyResult{false, from, files::last_error()};
    return false;
  }
  for (const std::string& name : names) {
    std::string source = join(from, name);
    std::string target = join(to, name);
    Kind kind = files::kind_of(source, false);
    bool ok;
    if (!exists(kind)) {
      ok = false;
    } else if (kind == Kind::kDirectory) {
      ok = files::make_working_directory(target);
      if (ok && !copy_directory(source, target, skip, result)) return false;
    } else if (kind == Kind::kFile) {
      ok = is_skipped(source, skip) || files::copy_file(source, target);
    } else if (kind == Kind::kLink) {
      // A link to a text file is replaced by the trimmed file itself.
      ok = (files::kind_of(source, true) == Kind::kFile &&
            is_skipped(source, skip)) ||
           files::copy_link(source, target);
    } else {
      // A device or FIFO is no part of a book.
      files::set_not_a_book_file();
      ok = false;
    }
    if (!ok) {
      *result = CopyResult{false, source, files::last_error()};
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
    if (!text_compressed) found.storage = entry.storage;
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

bool make_text_hints_plain(const std::string& input, const std::string& staging,
                           const OpenedBook& book) {
  CatalogEdit edit;
  for (size_t i = 0; i < book.catalog.subbooks.size(); ++i) {
    const SubbookEntry& entry = book.catalog.subbooks[i];
    if (entry.storage == TextStorage::kPlain) continue;
    edit.plain_text.push_back(i);
  }
  if (edit.plain_text.empty()) return true;
  std::vector<uint8_t> bytes;
  if (!read_whole_file(join(input, book.catalog_name), &bytes)) return false;
  CatalogEditResult edited = edit_catalog(book.catalog.format, bytes, edit);
  if (edited.error != CatalogEditError::kNone) return false;
  // A graphic or sound field that names the text file itself with its
  // compressed hint would have readers decode the plain file: its hint goes
  // plain too. (The catalog reader passes such fields over, as the data is
  // in the text file.)
  const size_t count = book.catalog.subbooks.size();
  for (size_t i : edit.plain_text) {
    size_t at = kCatalogHeaderSize + (count + i) * kEpwingEntrySize;
    if (edited.bytes.size() < at + kEpwingEntrySize) continue;
    uint8_t* entry = edited.bytes.data() + at;
    for (const MediaField& field :
         media_fields(get_u16(entry + kDataTypesField))) {
      std::string name;
      for (size_t k = 0; k < kNameSize; ++k) {
        char c = static_cast<char>(entry[field.name_at + k]);
        if (c == ' ' || c == '\0') break;
        name.push_back(c);
      }
      if (field.kind != MediaKind::kNone &&
          same_book_name(name, book.catalog.subbooks[i].text_file)) {
        entry[field.hint_at] = 0;
      }
    }
  }
  const std::string copy = join(staging, book.catalog_name);
  const std::string from = join(input, book.catalog_name);
  return files::remove_file(copy) &&
         files::write_new_file(copy, edited.bytes) &&
         files::copy_mode(from, copy);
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

std::string make_staging_directory(const std::string& target) {
  return files::make_unique_directory(join(
      files::parent_of(target), "." + files::base_of(target) + ".trimbook-"));
}

CopyResult copy_book_tree(const std::string& input, const std::string& staging,
                          const std::vector<std::string>& skip) {
  std::vector<files::FileId> skipped;
  for (const std::string& path : skip) {
    files::FileId id;
    if (files::identify(path, &id)) skipped.push_back(id);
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
