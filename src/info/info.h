// trimbook-info: what a book holds, what a removal list would take out of
// it and how large the trimmed book would be, and whether the book is sound;
// for a book directory, the same for every subbook and the whole book's
// sizes.
//   trimbook-info [-d<removal ID list>] [-l<level>] [-S<dir>,...]
//                 [-F<height>,...] [-e|-e6] <book file or book directory>
//   trimbook-info --help | --version
//   trimbook-info --compare ... <old book> <new book>    (compare_report.h)
// The report goes to standard output; failures to open or read the book go
// to standard error. Both are UTF-8 under a UTF-8 locale and Shift_JIS
// under any other, as trimbook's messages are. Nothing is written to the book
// or to a run log.
#pragma once

#include <cstdint>

#include "format/book_directory.h"
#include "info/compare_report.h"
#include "plan/kind_table.h"
#include "plan/picture_map.h"
#include "plan/run_options.h"

namespace trimbook {

// The whole program: 0 for a sound book, 1 for a book with problems, bad
// arguments or a book that cannot be read; 0 after --help.
int info_main(int argc, char** argv);

// What a component with this ID holds, as EB Library and FreePWING name
// the IDs; by its kind where the ID has no name of its own.
const char* component_name(unsigned id);

// The bytes of the trimmed book that the removal set makes from the
// directory, as trimbook would write it; false when trimbook would refuse the
// book (nothing retained, or a retained component it cannot handle).
// Rows that name blocks of a graphic or sound file of its own (`media`) are
// not counted: the text file holds none of their blocks.
// With `pictures`, the graphics component holds the kept pictures only.
bool predicted_size(const BookDirectory& directory, const RemovalSet& removal,
                    uint64_t* bytes, const MediaAddressing& media = {},
                    const PictureMap* pictures = nullptr);

}  // namespace trimbook
