// Book mode: a book directory with its catalog is trimmed as a whole. Every
// subbook's text file goes through trim_book with the same options; every
// other file of the book is copied as it is. The new book is built in a
// staging directory beside the target and renamed into place only when
// every subbook succeeded; on any failure it is removed and nothing is left.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "book/book_tree.h"
#include "book/catalog_edit.h"
#include "plan/run_options.h"

namespace trimbook {

// What book mode leaves out besides the trimmed components: graphic and
// sound files of their own whose kind the removal set removes, and forms of
// a text file's name that would shadow the trimmed file; with the catalog
// edit that keeps readers from looking for what is gone. A media file goes
// only when no subbook keeps it, in either role, and no subbook reads it as
// its text file.
struct LeftOutFiles {
  std::vector<std::string> graphic_files;  // the form readers open
  std::vector<std::string> sound_files;
  std::vector<std::string> shadowing;
  std::vector<std::string> subbook_directories;  // of subbooks left out
  std::vector<std::string> font_files;           // heights left out
  std::vector<std::string> paths;  // every path not copied for these
  book::CatalogEdit catalog_edit;
};
LeftOutFiles find_left_out(const book::OpenedBook& opened,
                           const RemovalSet& removal);

// false after reporting the failure; the target then does not exist (or is
// still the empty directory it was).
[[nodiscard]] bool run_book_directory(const char* input, const char* target,
                                      const RunOptions& options);

}  // namespace trimbook
