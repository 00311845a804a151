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
  std::vector<std::string> other_forms;          // ".ebz" forms of a text
  std::vector<std::string> subbook_directories;  // of subbooks left out
  std::vector<std::string> font_files;           // heights left out
  // Readers' files beside the book keyed by subbook number: those of the
  // subbooks left out, and those given the kept subbooks' new numbers.
  std::vector<std::string> numbered_files;
  std::vector<RenamedEntry> renumbered_files;
  std::vector<std::string> paths;  // every path not copied for these
  CatalogEdit catalog_edit;
};
LeftOutFiles find_left_out(const OpenedBook& opened, bool keeps_graphics,
                           bool keeps_sound);

// Font files of the heights not in `font_heights` (bit h for the h-th of
// 16, 24, 30 and 48 dots): each kept subbook's catalog field of such a
// height is cleared, and the file goes when no kept subbook names it in a
// field of a kept height.
void leave_out_fonts(const OpenedBook& opened, unsigned font_heights,
                     const std::vector<bool>& kept, LeftOutFiles* left);

// The subbooks not kept: gone from the catalog, their directories not
// copied. Readers keep files of their own beside a book under the number
// of the subbook they are for, from 0 in catalog order (GoldenDict's
// "afonts_<n>", the substitutes of the subbook's external characters):
// when subbooks are left out the kept ones are numbered anew, so their
// files take the new numbers and those of the others go. Files a reader
// keeps in a subbook's directory (EB Library's appendix in DATA/FUROKU or
// APPENDIX) go with their directory.
void leave_out_subbooks(const OpenedBook& opened,
                        const std::string& book_directory,
                        const std::vector<bool>& kept, LeftOutFiles* left);

// How the rest of the book is copied around the trimmed text files: the
// text files and everything left out skipped, the renumbered files renamed,
// and links into what the new book does not hold under the same name (what
// is left out, a text file whose trimmed file has another name) written as
// copies. `ebzip_output`: the trimmed files take the ".ebz" name;
// `catalog_edited`: the catalog is written anew.
TreeCopy plan_tree_copy(const OpenedBook& opened,
                        const std::string& book_directory,
                        const LeftOutFiles& left, bool ebzip_output,
                        bool catalog_edited);

}  // namespace trimbook::book
