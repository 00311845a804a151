// The checker on arbitrary bytes. The first input byte chooses a removal
// list as fuzz_run does (or the default set); the rest is the book file.
// Checked for every input: the book keeps its bytes, every finding lies in
// the reachable blocks, no more findings are kept than the limit and the
// count covers them all. For a book that checks sound and that trimbook would
// trim: the trim succeeds, its output has exactly the size that
// predicted_size gave, and the output checks sound too (but for one case the
// trim makes on purpose, below).
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bookio/block_reader.h"
#include "bookio/directory.h"
#include "build_config.h"
#include "check/book_check.h"
#include "driver/run.h"
#include "format/book_format.h"
#include "fuzz_support.h"
#include "info/info.h"
#include "plan/kind_table.h"

namespace {

constexpr const char* kLists[8] = {
    nullptr,         "-d",         "-dD0-DF", "-d00,F1", "-dF1-F8",
    "-d70-72,90-92", "-d01-0F,FF", "-d00-2F",
};

// Checks the book file at `path`, and predicts the size of its trim with
// `list`.
trimbook::CheckResult check(const char* path, const char* list, bool* trimmable,
                            uint64_t* predicted) {
  *trimmable = false;
  trimbook::BlockReader reader;
  if (!reader.open(path)) return {};
  const std::optional<trimbook::BookDirectory> directory =
      trimbook::read_directory(reader, 1);
  trimbook::CheckResult result =
      trimbook::check_book(reader, directory ? &*directory : nullptr);
  fuzz::check(
      result.findings.size() ==
          std::min<uint64_t>(result.problem_count, trimbook::kMaxFindings),
      "findings kept up to the limit, all of them counted");
  for (const trimbook::Finding& finding : result.findings) {
    fuzz::check(finding.block >= 1 &&
                    finding.block <= trimbook::kLastReachableBlock + 1 &&
                    finding.offset < trimbook::kBlockSize,
                "a finding names a block and an offset inside it");
  }
  if (directory) {
    const std::optional<trimbook::RemovalSet> removal =
        list == nullptr ? trimbook::RemovalSet()
                        : trimbook::RemovalSet::from_id_list(list + 2);
    fuzz::check(removal.has_value(), "the harness's lists are accepted");
    *trimmable = trimbook::predicted_size(*directory, *removal, predicted);
  }
  return result;
}

int trim(const char* list, const char* input, const char* output) {
  if (list == nullptr) return fuzz::run_trimbook({}, input, output);
  return fuzz::run_trimbook({list}, input, output);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  fuzz::enter_scratch_directory();
  const char* list = kLists[data[0] & 7];
  std::vector<uint8_t> book(data + 1, data + size);
  fuzz::write_file("check.book", book);
  fuzz::remove_file("check.out");
  fuzz::remove_file("trimbook.log");

  bool trimmable = false;
  uint64_t predicted = 0;
  trimbook::CheckResult result =
      check("check.book", list, &trimmable, &predicted);
  fuzz::check(fuzz::read_file("check.book") == book,
              "the checker leaves the book as it was");
  if (!result.sound() || !trimmable) return 0;

  fuzz::check(trim(list, "check.book", "check.out") == 0,
              "a sound book that can be trimmed is trimmed");
  std::vector<uint8_t> out = fuzz::read_file("check.out");
  fuzz::check(out.size() == predicted,
              "the trimmed book has the predicted size");
  bool again = false;
  uint64_t unused = 0;
  trimbook::CheckResult trimmed = check("check.out", nullptr, &again, &unused);
  // The one problem a trim can make of a sound book: a removed structure at
  // the very end of a text becomes the removal marker, two characters, so
  // the text now ends in a run of characters that goes on past its
  // component.
  for (const trimbook::Finding& finding : trimmed.findings) {
    fuzz::check(finding.problem == trimbook::Problem::kTextRunsPastEnd,
                "a trimmed sound book checks sound");
  }
  return 0;
}
