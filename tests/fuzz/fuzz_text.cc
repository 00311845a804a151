// The text rewriter on an arbitrary word stream. The book it reads has
// block 1 (empty), a removed Data component 0xD0 at blocks 2-3, a kept Data
// component 0xF1 at blocks 4-5 and the Text component 0x00 from block 6 on,
// holding the input after its first byte. The plan moves the text to block 2
// and 0xF1 behind it, so positions into the text, into 0xF1, into 0xD0 and
// elsewhere all occur. The first byte: bit 0 "-r" (where the build has it),
// bits 1-2 the component's block count (all blocks of the stream, one less,
// one more, or none), bit 3 whether the stream's last block is padded with
// zeros or cut where the input ends, bits 4 and 5 whether colour graphics
// and sound are in files of their own, bit 6 whether their kinds are kept
// ("-dD0") or removed (the default set), bit 7 whether the graphics are
// compacted ("-G"): 0xD2 stands in for 0xD0, and a picture map keeps every
// second position into it that the text's graphic structures name.
//
// Checked: the rewriter fails only with a read failure before the
// component's last block; when it copied the component it wrote exactly as
// many words as it read (no more, where it met the end of the file past the
// last block), and — when it stopped at
// the component's end, and so does the second pass — rewriting its output
// once more, with the plan of the trimmed book, gives the same words.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "bookio/block_reader.h"
#include "bookio/block_writer.h"
#include "build_config.h"
#include "format/book_directory.h"
#include "format/book_format.h"
#include "fuzz_support.h"
#include "plan/relocation_plan.h"
#include "plan/run_options.h"
#include "progress/progress.h"
#include "text/picture_survey.h"
#include "text/text_rewriter.h"

namespace {

using trimbook::kBlockSize;

constexpr uint32_t kTextStart = 6;

struct Pass {
  bool copied;
  bool past_end;
  std::vector<uint8_t> words;  // what the rewriter wrote, whole blocks
};

// One rewrite of the text component of `book` under the plan of `entries`.
Pass rewrite(const std::vector<uint8_t>& book,
             std::vector<trimbook::ComponentEntry> entries, bool line_removal,
             bool reference_lines, uint8_t media_bits) {
  fuzz::write_file("text.book", book);
  fuzz::remove_file("text.out");
  Pass pass{false, false, {}};
  trimbook::BlockReader reader;
  fuzz::check(reader.open("text.book"), "text book opens");
  trimbook::BookDirectory directory;
  directory.entries = std::move(entries);
  trimbook::RunOptions options;
  options.line_removal = line_removal;
  options.reference_line_removal = reference_lines;
  options.media.graphics_in_own_file = (media_bits & 0x10) != 0;
  options.media.sound_in_own_file = (media_bits & 0x20) != 0;
  if ((media_bits & 0x40) != 0) {
    options.removal = *trimbook::RemovalSet::from_id_list("D0");
  }
  const uint32_t start = directory.entries[0].start_block;
  const uint32_t count = directory.entries[0].block_count;
  std::optional<trimbook::PictureMap> pictures;
  if ((media_bits & 0x80) != 0 && directory.entries.size() > 1) {
    trimbook::ComponentEntry& graphics = directory.entries[1];
    graphics.component_id = trimbook::kColourGraphicId;
    options.graphics.chosen = true;
    options.removal.retain(trimbook::kColourGraphicId);
    std::vector<trimbook::PictureReference> references;
    trimbook::collect_picture_references(reader, start, count, &references);
    std::vector<trimbook::PictureMove> moves;
    for (size_t i = 0; i < references.size(); i += 2) {
      const trimbook::PictureReference& r = references[i];
      if (r.block < graphics.start_block ||
          r.block - graphics.start_block >= graphics.block_count ||
          r.offset >= kBlockSize) {
        continue;
      }
      const bool seen = std::any_of(
          moves.begin(), moves.end(), [&r](const trimbook::PictureMove& m) {
            return m.old_block == r.block && m.old_offset == r.offset;
          });
      if (!seen) {
        moves.push_back(
            {r.block, static_cast<uint16_t>(r.offset), 16 + r.offset % 64, 0});
      }
    }
    std::sort(
        moves.begin(), moves.end(),
        [](const trimbook::PictureMove& a, const trimbook::PictureMove& b) {
          return a.old_block != b.old_block ? a.old_block < b.old_block
                                            : a.old_offset < b.old_offset;
        });
    pictures.emplace(trimbook::kColourGraphicId, graphics.start_block,
                     graphics.block_count, std::move(moves));
  }
  std::optional<trimbook::PlannedBook> planned = trimbook::build_plan(
      directory, options.removal, pictures ? &*pictures : nullptr);
  fuzz::check(planned.has_value(), "plan built");
  const uint32_t new_start = planned->output.entries[0].start_block;
  if (!reader.seek_block(start)) return pass;
  trimbook::BlockWriter writer;
  fuzz::check(
      writer.open("text.out", reader.source()) == trimbook::OutputOpen::kOpened,
      "text output opens");
  fuzz::check(writer.seek_block(new_start), "output block");
  trimbook::Progress progress;
  trimbook::TextResult result = trimbook::rewrite_text_component(
      reader, writer, planned->plan, options, progress, start, count);
  if (result.status != trimbook::TextResult::Status::kCopied) {
    fuzz::check(result.status == trimbook::TextResult::Status::kReadFailed &&
                    reader.read_failed() && reader.block() < start + count - 1,
                "a failed text rewrite comes from a file that ends before the "
                "component's last block");
    return pass;
  }
  pass.copied = true;
  const uint64_t read_words =
      (uint64_t{reader.block()} - start) * (kBlockSize / 2) +
      reader.offset() / 2;
  const uint64_t written_words =
      (uint64_t{writer.block()} - new_start) * (kBlockSize / 2) +
      writer.offset() / 2;
  // A scan that met the end of the file past the component's last block
  // wrote what it could handle; a structure cut off there is not written.
  fuzz::check(reader.read_failed() ? written_words <= read_words
                                   : read_words == written_words,
              "the rewriter writes as many words as it reads");
  fuzz::check(!reader.read_failed() || reader.block() >= start + count - 1,
              "a text that ends before its last block fails");
  pass.past_end = read_words != uint64_t{count} * (kBlockSize / 2);
  fuzz::check(writer.close(), "text output closes");
  std::vector<uint8_t> out = fuzz::read_file("text.out");
  size_t from = (new_start - 1) * kBlockSize;
  if (out.size() > from)
    pass.words.assign(out.begin() + static_cast<std::ptrdiff_t>(from),
                      out.end());
  return pass;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  fuzz::enter_scratch_directory();
  const uint8_t options = data[0];
  const bool reference_lines = trimbook::kLineRemoval && (options & 1) != 0;
  const bool padded = (options & 8) != 0;
  const size_t stream_bytes = size - 1;
  const uint32_t stream_blocks =
      static_cast<uint32_t>((stream_bytes + kBlockSize - 1) / kBlockSize);
  const uint32_t count = fuzz::chosen_block_count(options >> 1, stream_blocks);

  std::vector<uint8_t> book =
      fuzz::zeros_then((kTextStart - 1) * kBlockSize, data + 1, data + size);
  if (padded) book.resize((kTextStart - 1 + stream_blocks) * kBlockSize, 0);

  Pass first = rewrite(book,
                       {fuzz::entry(0x00, kTextStart, count),
                        fuzz::entry(0xD0, 2, 2), fuzz::entry(0xF1, 4, 2)},
                       trimbook::kLineRemoval, reference_lines, options);
  // A compacted book's second pass would need the map of its pictures.
  if (!first.copied || first.past_end || count == 0 || (options & 0x80) != 0) {
    return 0;
  }

  // The trimmed book: the text at block 2, 0xF1 behind it, nothing removed.
  std::vector<uint8_t> trimmed = fuzz::zeros_then(
      kBlockSize, first.words.data(), first.words.data() + first.words.size());
  trimmed.resize((1 + count) * kBlockSize, 0);
  Pass second = rewrite(
      trimmed, {fuzz::entry(0x00, 2, count), fuzz::entry(0xF1, 2 + count, 2)},
      trimbook::kLineRemoval, reference_lines, options);
  // A filler of two or three words ends in character words; one that ends
  // the component makes a run that a second pass follows past the end (into
  // the end of this trimmed book, a failed read). Only then may it differ.
  if (!second.copied || second.past_end) return 0;
  fuzz::check(second.words == first.words,
              "rewriting rewritten text changes nothing");
  return 0;
}
