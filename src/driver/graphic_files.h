// "-G" in book mode where the catalog gives the colour graphics a file of
// their own (the later EPWING layout's HONMONG): the pictures that the kept
// subbooks' texts name are laid out one after another in a new graphic file,
// and each text file's positions are translated by that file's map.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "book/book_tree.h"
#include "plan/picture_map.h"
#include "plan/run_options.h"

namespace trimbook {

struct GraphicFilePlan {
  std::string input_path;  // the graphic file as readers open it
  PictureMap map;          // from block 1 of the new file
};

// The plans of the graphic files of the kept subbooks, by input path, each
// from the texts of every kept subbook that names it. A graphic file that
// also holds a subbook's sound, or that is stored compressed, is not
// compacted and has no plan: its subbooks are trimmed as without "-G".
// false, reported, when a text or graphic file cannot be read.
bool plan_graphic_files(const book::OpenedBook& opened,
                        const std::vector<bool>& kept,
                        const RunOptions& options,
                        std::vector<GraphicFilePlan>* plans);

// The plan of the subbook's graphic file, or none.
const GraphicFilePlan* graphic_file_plan_of(
    const std::vector<GraphicFilePlan>& plans, const book::SubbookText& text);

// Writes the kept pictures of the plan's file to `output` (the copy in the
// staging directory), one after another from block 1, the last block padded
// with zeros. false, reported, on a failure.
bool write_graphic_file(const GraphicFilePlan& plan, const std::string& output);

}  // namespace trimbook
