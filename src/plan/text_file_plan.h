// The plan of one text file whose catalog may keep its colour graphics and
// sound in files of their own.
#pragma once

#include <optional>

#include "format/book_directory.h"
#include "plan/kind_table.h"
#include "plan/relocation_plan.h"
#include "plan/run_options.h"

namespace trimbook {

// The plan of a text file's own rows. A row that names blocks of a graphic
// or sound file of its own is neither placed nor copied: a kept one stays in
// the new directory as it stands, where it was among the others; a removed
// one is left out with its file. None when nothing is retained. `pictures`
// compacts the graphics component of the text file (build_plan).
std::optional<PlannedBook> plan_text_file(const BookDirectory& input,
                                          const RemovalSet& removal,
                                          const MediaAddressing& media,
                                          const PictureMap* pictures = nullptr);

}  // namespace trimbook
