// Book mode has no Windows form yet: walking, copying and renaming a book
// directory with its modes, times and links is POSIX code (book_tree.cc).
// Until it is ported, a Windows build treats no directory as a book, so a
// book directory given as input is refused like any other path that is no
// book file ("cannot open"), as before book mode existed; the calls below
// are then never reached and only fail.
#include "book/book_tree.h"

namespace trimbook::book {

bool is_book_directory(const char*) { return false; }

OpenedBook open_book(const std::string&) {
  OpenedBook opened;
  opened.error = BookError::kNoCatalog;
  return opened;
}

TargetError check_target(const std::string&, const std::string&) {
  return TargetError::kNoParent;
}

std::string make_staging_directory(const std::string&) { return {}; }

CopyResult copy_book_tree(const std::string& input, const std::string&,
                          const std::vector<std::string>&) {
  return {false, input, 0};
}

bool is_safe_output(const std::string&, const std::string&) { return false; }

bool copy_mode(const std::string&, const std::string&) { return false; }

bool finish_directories(const std::string&, const std::string&) {
  return false;
}

bool commit_staging(const std::string&, const std::string&) { return false; }

void remove_tree(const std::string&) {}

int64_t file_bytes(const std::string&) { return -1; }

}  // namespace trimbook::book
