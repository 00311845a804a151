// trimbook-info --compare: the old book and the new one made from it,
//   trimbook-info --compare [-d<removal ID list>] [-e|-e6] <old> <new>
// both book directories (subbooks matched by their directories) or both
// book files. The report goes to standard output in the form the locale
// asks for; progress, on a terminal, to standard error.
#pragma once

#include "console/text_form.h"

namespace trimbook {

// 0 when the new book keeps everything of the old one outside what was
// removed, 1 when something differs or cannot be read, 2 for a command line
// it refuses.
int compare_main(int argc, char** argv, TextForm form);

}  // namespace trimbook
