// What a new book leaves out besides the trimmed components.
#pragma once

#include <string>
#include <vector>

#include "book/book_tree.h"
#include "book/catalog_edit.h"

namespace trimbook::book {

// What book mode leaves out besides the trimmed components: graphic and
// sound files of their own whose kind is removed, and forms of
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
  CatalogEdit catalog_edit;
};
LeftOutFiles find_left_out(const OpenedBook& opened, bool keeps_graphics,
                           bool keeps_sound);

}  // namespace trimbook::book
