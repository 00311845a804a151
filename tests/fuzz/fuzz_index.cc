// The index rewriter on arbitrary pages. The book it reads has block 1
// (empty), a removed Data component 0xD0 at blocks 2-3, a kept Data
// component 0xF1 at blocks 4-5 and the Index component 0x91 from block 6 on,
// holding the input after its first byte. The plan moves the index to block
// 2 and 0xF1 behind it. The first byte: bits 0-1 the IndexType (1 to 4),
// bits 2-3 the block count (all pages of the input, one less, one more, or
// none), bit 4 whether the last page is padded with zeros or cut where the
// input ends.
//
// Checked: the result is 0 or -1; on 0 exactly the component's pages were
// written, each with the header of its input page, the reader never went
// past the last page, and rewriting the output again with the plan of the
// trimmed book gives the same pages.
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "bookio/block_reader.h"
#include "bookio/block_writer.h"
#include "format/book_directory.h"
#include "format/book_format.h"
#include "fuzz_support.h"
#include "index/index_rewriter.h"
#include "plan/relocation_plan.h"
#include "progress/progress.h"

namespace {

using trimbook::kBlockSize;

constexpr uint32_t kIndexStart = 6;

struct Pass {
  bool copied;
  std::vector<uint8_t> pages;
};

Pass rewrite(const std::vector<uint8_t>& book,
             std::vector<trimbook::ComponentEntry> entries,
             uint8_t index_type) {
  fuzz::write_file("index.book", book);
  fuzz::remove_file("index.out");
  Pass pass{false, {}};
  trimbook::BlockReader reader;
  fuzz::check(reader.open("index.book"), "index book opens");
  trimbook::BookDirectory directory;
  directory.entries = std::move(entries);
  std::optional<trimbook::PlannedBook> planned =
      trimbook::build_plan(directory, trimbook::RemovalSet());
  fuzz::check(planned.has_value(), "plan built");
  const uint32_t start = directory.entries[0].start_block;
  const uint32_t count = directory.entries[0].block_count;
  const uint32_t new_start = planned->output.entries[0].start_block;
  if (!reader.seek_block(start)) return pass;
  trimbook::BlockWriter writer;
  fuzz::check(writer.open("index.out", reader.source()) ==
                  trimbook::OutputOpen::kOpened,
              "index output opens");
  fuzz::check(writer.seek_block(new_start), "output block");
  trimbook::Progress progress;
  trimbook::IndexResult result = trimbook::rewrite_index_component(
      reader, writer, planned->plan, progress, count, index_type);
  pass.copied = result.status == trimbook::IndexResult::Status::kCopied;
  if (pass.copied) {
    fuzz::check(writer.block() == new_start + count && writer.offset() == 0,
                "exactly the component's pages are written");
    fuzz::check(count == 0 || reader.block() == start + count - 1,
                "the reader stays within the component");
  }
  fuzz::check(writer.close(), "index output closes");
  std::vector<uint8_t> out = fuzz::read_file("index.out");
  size_t from = (new_start - 1) * kBlockSize;
  if (out.size() > from)
    pass.pages.assign(out.begin() + static_cast<std::ptrdiff_t>(from),
                      out.end());
  return pass;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  fuzz::enter_scratch_directory();
  const uint8_t options = data[0];
  const uint8_t index_type = static_cast<uint8_t>((options & 3) + 1);
  const bool padded = (options & 16) != 0;
  const uint32_t page_blocks =
      static_cast<uint32_t>((size - 1 + kBlockSize - 1) / kBlockSize);
  const uint32_t count = fuzz::chosen_block_count(options >> 2, page_blocks);
  std::vector<uint8_t> book =
      fuzz::zeros_then((kIndexStart - 1) * kBlockSize, data + 1, data + size);
  if (padded) book.resize((kIndexStart - 1 + page_blocks) * kBlockSize, 0);

  Pass first = rewrite(book,
                       {fuzz::entry(0x91, kIndexStart, count),
                        fuzz::entry(0xD0, 2, 2), fuzz::entry(0xF1, 4, 2)},
                       index_type);
  if (!first.copied || count == 0) return 0;
  fuzz::check(first.pages.size() == size_t{count} * kBlockSize,
              "the output holds one block per page");
  for (uint32_t page = 0; page < count; ++page) {
    const uint8_t* in = book.data() + (kIndexStart - 1 + page) * kBlockSize;
    fuzz::check(std::memcmp(in, first.pages.data() + page * kBlockSize, 4) == 0,
                "each page keeps its header");
  }

  std::vector<uint8_t> trimmed = fuzz::zeros_then(
      kBlockSize, first.pages.data(), first.pages.data() + first.pages.size());
  Pass second = rewrite(
      trimmed, {fuzz::entry(0x91, 2, count), fuzz::entry(0xF1, 2 + count, 2)},
      index_type);
  fuzz::check(second.copied, "rewritten pages rewrite again");
  fuzz::check(second.pages == first.pages,
              "rewriting rewritten pages changes nothing");
  return 0;
}
