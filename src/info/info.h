// trimbook-info: what a book holds, what a removal list would take out of
// it and how large the trimmed book would be, and whether the book is sound;
// for a book directory, the same for every subbook and the whole book's
// sizes.
//   trimbook-info [-d<removal ID list>] [-l<level>] [-S<dir>,...]
//                 [-F<height>,...] [-e|-e6] <book file or book directory>
//   trimbook-info --help | --version
// The report goes to standard output; failures to open or read the book go
// to standard error. Both are UTF-8 under a UTF-8 locale and Shift_JIS
// under any other, as trimbook's messages are. Nothing is written to the book
// or to a run log.
#pragma once

#include <cstdint>

#include "bookio/directory.h"
#include "plan/kind_table.h"
#include "plan/run_options.h"

namespace trimbook {

// The whole program: 0 for a sound book, 1 for a book with problems, bad
// arguments or a book that cannot be read; 0 after --help.
int info_main(int argc, char** argv);

// The bytes of the trimmed book that the removal set makes from the
// directory, as trimbook would write it; false when trimbook would refuse the
// book (nothing retained, or a retained component it cannot handle).
// Rows that name blocks of a graphic or sound file of its own (`media`) are
// not counted: the text file holds none of their blocks.
bool predicted_size(const BookDirectory& directory, const RemovalSet& removal,
                    uint64_t* bytes, const MediaAddressing& media = {});

}  // namespace trimbook
