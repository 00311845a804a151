#include "book/book_tree.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "book/catalog_edit.h"
#include "book/file_system.h"
#include "format/book_format.h"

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

// Which form readers open first: ".org", then plain, then ".ebz".
int form_rank(const NameMatch& match) {
  return match.original ? 0 : match.compressed ? 2 : 1;
}

struct FoundEntry {
  std::string name;  // empty when there is none
  NameMatch match;
  std::vector<std::string> forms;  // every entry of the name, of the kind
};

// The entry of the directory that the wanted name denotes, in the order
// readers look for the forms; a directory has plain forms only.
FoundEntry find_forms(const std::string& directory, const std::string& wanted,
                      bool want_directory) {
  FoundEntry found;
  std::vector<std::string> names;
  if (!files::list_directory(directory, &names)) return found;
  for (const std::string& name : names) {
    NameMatch match = match_book_name(name, wanted);
    if (!match.matches ||
        (want_directory && (match.compressed || match.original))) {
      continue;
    }
    Kind kind = files::kind_of(join(directory, name), true);
    if (kind != (want_directory ? Kind::kDirectory : Kind::kFile)) continue;
    found.forms.push_back(name);
    if (found.name.empty() || form_rank(match) < form_rank(found.match)) {
      found.name = name;
      found.match = match;
    }
  }
  return found;
}

std::string find_entry(const std::string& directory, const std::string& wanted,
                       bool want_directory, bool* compressed) {
  FoundEntry found = find_forms(directory, wanted, want_directory);
  if (compressed != nullptr) *compressed = found.match.compressed;
  return found.name;
}

MediaFileFound find_media(const std::string& directory,
                          const std::string& name) {
  MediaFileFound media;
  media.name = name;
  if (name.empty() || directory.empty()) return media;
  FoundEntry found = find_forms(directory, name, false);
  if (!found.name.empty()) media.input_path = join(directory, found.name);
  media.compressed = found.match.compressed;
  for (const std::string& form : found.forms) {
    media.forms.push_back(join(directory, form));
  }
  return media;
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

// One copy of the tree, or its count when `write` is false.
struct TreeWalk {
  const TreeCopy* how = nullptr;
  const StopRequest* stop = nullptr;
  bool write = true;
  CopyResult* result = nullptr;
  // Every entry under the paths the new book does not hold, by identity:
  // a link that leads to one of them leads nowhere in the new book.
  std::vector<files::FileId> gone;
  // The directories being copied in place of links, against a link that
  // leads back into one of them.
  std::vector<files::FileId> resolving;
  // Levels below the book directory of the directory being copied.
  size_t depth = 0;
};

bool listed_id(const std::vector<files::FileId>& ids, const files::FileId& id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// Adds the entries under a gone path; a link there is gone itself, but not
// what it names.
void collect_gone(const std::string& path, std::vector<files::FileId>* ids) {
  const Kind kind = files::kind_of(path, false);
  files::FileId id;
  if ((kind != Kind::kFile && kind != Kind::kDirectory) ||
      !files::identify(path, &id)) {
    return;
  }
  ids->push_back(id);
  if (kind != Kind::kDirectory) return;
  std::vector<std::string> names;
  if (!files::list_directory(path, &names)) return;
  for (const std::string& name : names) collect_gone(join(path, name), ids);
}

std::string renamed_to(const std::string& source, const std::string& name,
                       const TreeCopy& how) {
  for (const RenamedEntry& renamed : how.renamed) {
    if (renamed.from == source) return renamed.name;
  }
  return name;
}

bool copy_directory(const std::string& from, const std::string& to,
                    bool in_link, TreeWalk* walk);

// A link whose target the new book leaves out: written as a copy of the
// file or directory it names, so that it still leads to the same bytes.
// false when it is to stay a link (it leads to something the new book
// keeps, outside the book, or nowhere already).
// True when the link's text leaves the directory `depth` levels below the
// book directory that holds it: an absolute path, or more ".." than levels
// on the way. Such a link names the same place from the new book as from
// the input and stays a link.
bool leaves_book(const std::string& link, size_t depth) {
  std::string text;
  if (!files::link_text(link, &text)) return false;
  if (text.empty() || text[0] == '/' || text[0] == '\\' ||
      (text.size() > 1 && text[1] == ':')) {
    return true;
  }
  long level = static_cast<long>(depth);
  size_t from = 0;
  while (from <= text.size()) {
    size_t end = text.find_first_of("/\\", from);
    if (end == std::string::npos) end = text.size();
    const std::string part = text.substr(from, end - from);
    if (part == "..") {
      if (--level < 0) return true;
    } else if (!part.empty() && part != ".") {
      ++level;
    }
    from = end + 1;
  }
  return false;
}

bool copy_link_target(const std::string& source, const std::string& target,
                      bool in_link, TreeWalk* walk, bool* ok) {
  files::FileId id;
  if (walk->gone.empty() || leaves_book(source, walk->depth) ||
      !files::identify(source, &id) || !listed_id(walk->gone, id) ||
      listed_id(walk->resolving, id)) {
    return false;
  }
  CopyResult* result = walk->result;
  if (!in_link) result->links_as_copies.push_back(source);
  const Kind kind = files::kind_of(source, true);
  if (kind == Kind::kDirectory) {
    *ok = !walk->write || files::make_working_directory(target);
    walk->resolving.push_back(id);
    ++walk->depth;
    *ok = *ok && copy_directory(source, target, true, walk);
    --walk->depth;
    walk->resolving.pop_back();
  } else if (kind == Kind::kFile) {
    *ok = !walk->write || files::copy_file(source, target, walk->stop);
    const int64_t bytes = files::size_of(source);
    if (bytes > 0) result->link_copy_bytes += static_cast<uint64_t>(bytes);
  } else {
    files::set_not_a_book_file();
    *ok = false;
  }
  return true;
}

// Inside a link written as a copy (`in_link`) the files' bytes are counted
// with the copy, and its entries are not counted as copied as they are.
bool copy_directory(const std::string& from, const std::string& to,
                    bool in_link, TreeWalk* walk) {
  CopyResult* result = walk->result;
  const std::vector<std::string>& skip = walk->how->skip;
  std::vector<std::string> names;
  if (!files::list_directory(from, &names)) {
    fail_copy(from, result);
    return false;
  }
  for (const std::string& name : names) {
    std::string source = join(from, name);
    std::string target = join(to, renamed_to(source, name, *walk->how));
    if (stop_requested(walk->stop)) {
      fail_copy(source, result);
      return false;
    }
    Kind kind = files::kind_of(source, false);
    bool ok = true;
    if (is_skipped(source, skip)) {
      // The trim writes a plain file in its place, also where the text
      // file's own name is a link.
    } else if (!exists(kind)) {
      ok = false;
    } else if (kind == Kind::kDirectory) {
      ok = !walk->write || files::make_working_directory(target);
      ++walk->depth;
      const bool copied = ok && copy_directory(source, target, in_link, walk);
      --walk->depth;
      if (ok && !copied) return false;
      if (ok && !in_link) ++result->directories;
    } else if (kind == Kind::kFile) {
      ok = !walk->write || files::copy_file(source, target, walk->stop);
      if (in_link) {
        const int64_t bytes = files::size_of(source);
        if (bytes > 0) result->link_copy_bytes += static_cast<uint64_t>(bytes);
      } else if (ok) {
        ++result->files;
      }
    } else if (kind == Kind::kLink) {
      if (copy_link_target(source, target, in_link, walk, &ok)) {
        if (!result->ok) return false;
      } else {
        ok = !walk->write || files::copy_link(source, target);
        if (ok && !in_link) ++result->links;
      }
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

CopyResult walk_book_tree(const std::string& input, const std::string& staging,
                          const TreeCopy& how, const StopRequest* stop,
                          bool write) {
  CopyResult result;
  TreeWalk walk;
  walk.how = &how;
  walk.stop = stop;
  walk.write = write;
  walk.result = &result;
  for (const std::string& path : how.gone) collect_gone(path, &walk.gone);
  copy_directory(input, staging, false, &walk);
  return result;
}

bool finish_directory(const std::string& from, const std::string& to) {
  std::vector<std::string> names;
  if (!files::list_directory(from, &names)) return false;
  for (const std::string& name : names) {
    std::string source = join(from, name);
    // A directory left out of the copy (a subbook not kept) has no twin.
    if (files::kind_of(source, false) == Kind::kDirectory &&
        files::kind_of(join(to, name), false) == Kind::kDirectory &&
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
  // The directory of each subbook found so far, by identity, with its text
  // file's name: a catalog that names one directory twice (in another case,
  // with ";1" or a trailing ".", or through a link) for the same text file
  // would have one text counted, trimmed and written twice. Subbooks of a
  // later EPWING catalog may share a directory with text files of their own
  // (and share a graphic or sound file there).
  struct FoundDirectory {
    size_t subbook;
    files::FileId id;
    std::string text_file;
  };
  std::vector<FoundDirectory> found_directories;
  book.catalog_bytes = std::move(bytes);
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
      auto same = std::find_if(
          found_directories.begin(), found_directories.end(),
          [&directory_id, &entry](const FoundDirectory& found) {
            return found.id == directory_id &&
                   match_book_name(found.text_file, entry.text_file).matches;
          });
      if (same != found_directories.end()) {
        fail(BookError::kDuplicateDirectory);
        book.texts.back().same_directory_as = same->subbook;
        book.texts.back().directory_path = join(book_directory, directory);
        continue;
      }
      found_directories.push_back({i, directory_id, entry.text_file});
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
    const std::string data_directory = join(book_directory, relative);
    FoundEntry text = find_forms(data_directory, entry.text_file, false);
    if (text.name.empty()) {
      fail(BookError::kNoTextFile);
      continue;
    }
    // A ".org" file is read plain whatever the hint says, as readers do.
    const bool original = text.match.original;
    const bool text_compressed = text.match.compressed;
    SubbookText found;
    found.input_path = join(data_directory, text.name);
    std::vector<uint8_t> first;
    // A file that cannot be read here is left to the trim to report.
    if (format == CatalogFormat::kEb && !text_compressed &&
        files::read_start(found.input_path, kBlockSize, &first) &&
        has_sebxa_marks(first.data(), first.size())) {
      fail(BookError::kSebxaCompressed);
      continue;
    }
    found.compressed = text_compressed;
    found.original = original;
    // An ".ebz" file is ebzip-compressed and an ".org" one plain whatever
    // the hint says; otherwise the hint tells the form. The trimmed file is
    // written plain, so a hint that says compressed is made plain.
    if (!text_compressed && !original) found.storage = entry.storage;
    found.hint_made_plain =
        !text_compressed && entry.storage != TextStorage::kPlain;
    std::string output_name = text.name;
    if (text_compressed || original) {
      // The trimmed file is written plain: "honmon.ebz" becomes "honmon",
      // "HONMON2.ORG;1" "HONMON2".
      if (ends_with(lower(output_name), ";1")) cut(&output_name, 2);
      cut(&output_name, 4);
    }
    found.output_path = join(relative, output_name);
    // The other ".org" and plain forms would be opened before the trimmed
    // file or be replaced by it. An ".ebz" form would be opened where the
    // trimmed file is compressed too (in another case, or as the one that
    // "-l" writes over), and is the untrimmed text in any case: the new book
    // holds one form of the name, the trimmed file.
    for (const std::string& form : text.forms) {
      if (form == text.name) continue;
      if (match_book_name(form, entry.text_file).compressed) {
        found.other_forms.push_back(join(data_directory, form));
      } else {
        found.shadowing.push_back(join(data_directory, form));
      }
    }
    found.graphic = find_media(data_directory, entry.graphic_file);
    found.sound = find_media(data_directory, entry.sound_file);
    // EPWING font files lie in the subbook's GAIJI directory.
    const std::string gaiji_name =
        find_entry(join(book_directory, directory), "gaiji", true, nullptr);
    if (!gaiji_name.empty()) {
      const std::string gaiji =
          join(join(book_directory, directory), gaiji_name);
      for (size_t h = 0; h < entry.wide_fonts.size(); ++h) {
        found.wide_fonts[h] = find_media(gaiji, entry.wide_fonts[h]);
      }
      for (size_t h = 0; h < entry.narrow_fonts.size(); ++h) {
        found.narrow_fonts[h] = find_media(gaiji, entry.narrow_fonts[h]);
      }
    }
    book.texts.push_back(found);
  }
  if (book.error == BookError::kNone) book.subbook = 0;
  return book;
}

bool find_subbook_around(const std::string& text_path, SubbookText* text,
                         SubbookEntry* entry) {
  files::FileId text_id;
  if (!files::identify(text_path, &text_id)) return false;
  // SUB/DATA/HONMON2 in an EPWING book, SUB/START in an EB one.
  std::string directory = files::parent_of(text_path);
  for (int up = 0; up < 3; ++up) {
    std::string parent = files::parent_of(directory);
    if (parent == directory) return false;
    directory = parent;
    if (up == 0 || !is_book_directory(directory.c_str())) continue;
    OpenedBook book = open_book(directory);
    for (size_t i = 0; i < book.texts.size(); ++i) {
      files::FileId id;
      if (!book.texts[i].input_path.empty() &&
          files::identify(book.texts[i].input_path, &id) && id == text_id) {
        *text = book.texts[i];
        *entry = book.catalog.subbooks[i];
        return true;
      }
    }
    return false;
  }
  return false;
}

bool is_text_with_media_files(const std::string& text_path) {
  SubbookText text;
  SubbookEntry entry;
  return find_subbook_around(text_path, &text, &entry) &&
         (!entry.graphic_file.empty() || !entry.sound_file.empty());
}

bool write_new_file(const std::string& path,
                    const std::vector<uint8_t>& bytes) {
  if (files::kind_of(path, false) != Kind::kMissing) return false;
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  bool written =
      std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && written;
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
  TreeCopy how;
  how.skip = skip;
  return walk_book_tree(input, staging, how, stop, true);
}

CopyResult copy_book_tree(const std::string& input, const std::string& staging,
                          const TreeCopy& how, const StopRequest* stop) {
  return walk_book_tree(input, staging, how, stop, true);
}

CopyResult measure_book_tree(const std::string& input, const TreeCopy& how) {
  return walk_book_tree(input, std::string(), how, nullptr, false);
}

std::string subbook_directory(const std::string& book_directory,
                              const SubbookText& text) {
  const size_t from = book_directory.size() + 1;
  if (text.input_path.size() <= from) return std::string();
  return text.input_path.substr(0, text.input_path.find('/', from));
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
