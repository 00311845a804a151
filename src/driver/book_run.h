// Book mode: a book directory with its catalog is trimmed as a whole. Every
// subbook's text file goes through trim_book with the same options; every
// other file of the book is copied as it is. The new book is built in a
// staging directory beside the target and renamed into place only when
// every subbook succeeded; on any failure it is removed and nothing is left.
#pragma once

#include <cstddef>

#include "plan/run_options.h"
#include "source/input_source.h"

namespace trimbook {

// false after reporting the failure; the target then does not exist (or is
// still the empty directory it was).
[[nodiscard]] bool run_book_directory(const char* input, const char* target,
                                      const RunOptions& options);

}  // namespace trimbook
