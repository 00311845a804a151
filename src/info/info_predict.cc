#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "book/catalog_edit.h"
#include "book/file_system.h"
#include "bookio/directory.h"
#include "info/info.h"
#include "info/info_parts.h"
#include "messages.h"
#include "plan/relocation_plan.h"
#include "plan/text_file_plan.h"
#include "sink/ebzip_estimate.h"

namespace trimbook {
namespace info {

// false when trimbook would refuse the book with this list.
bool print_prediction(const Report& report, const BookDirectory& directory,
                      const char* list, uint64_t* predicted,
                      const MediaAddressing& media) {
  uint64_t bytes = 0;
  const char* label = list != nullptr ? list : "";
  const bool writable =
      predicted_size(directory, removal_of(report, list), &bytes, media);
  *predicted = bytes;
  if (!writable) {
    std::string name = list != nullptr
                           ? std::string("-d") + list
                           : std::string(report.words(MSG_INFO_DEFAULT_SET));
    report.out(MSG_INFO_CANNOT_TRIM, name.c_str());
  } else if (list == nullptr) {
    report.out(MSG_INFO_AFTER_DEFAULT, ul(bytes), ul(bytes / kBlockSize));
  } else {
    report.out(MSG_INFO_AFTER_LIST, label, ul(bytes), ul(bytes / kBlockSize));
  }
  return writable;
}

namespace {

// The trimmed book as the plan lays it out: the new directory and
// multi-search tables as trimbook writes them, every row's blocks read from
// the input blocks they are copied from. Only the rewritten positions and
// the fillers of the text differ from what trimbook writes, so the compressed
// size of this book is close to that of the trimmed one, whatever the removed
// components held.
struct TrimmedLayout {
  BlockReader* reader = nullptr;
  std::vector<uint32_t> input_block;  // by output block - 1; 0: zeros
  // The blocks written afresh: the directory and the multi-search tables.
  std::vector<std::pair<uint32_t, std::vector<uint8_t>>> written;
};

TrimmedLayout trimmed_layout(BlockReader& reader, const PlannedBook& planned,
                             uint64_t output_bytes, uint64_t input_bytes) {
  const uint64_t input_blocks = input_bytes / kBlockSize;
  TrimmedLayout layout;
  layout.reader = &reader;
  layout.input_block.assign(
      static_cast<size_t>((output_bytes + kBlockSize - 1) / kBlockSize), 0);
  layout.written.emplace_back(1, directory_block_bytes(planned.output));
  for (const ComponentEntry& entry : planned.output.entries) {
    if (entry.multi_search) {
      layout.written.emplace_back(
          entry.start_block, multi_search_block_bytes(*entry.multi_search));
    }
  }
  for (const RelocationEntry& row : planned.plan.rows()) {
    for (uint32_t k = 0; k < row.block_count; ++k) {
      const uint64_t at = uint64_t{row.new_first_block} + k - 1;
      if (at >= layout.input_block.size()) break;
      // Rows that share blocks: the first placed copies them. Blocks past
      // the input's end stay zeros: a read there would fail the reader for
      // the check that follows.
      uint32_t& block = layout.input_block[static_cast<size_t>(at)];
      const uint64_t from = uint64_t{row.old_first_block} + k;
      if (block == 0 && from <= input_blocks) {
        block = static_cast<uint32_t>(from);
      }
    }
  }
  return layout;
}

bool read_trimmed(void* context, uint64_t offset, uint8_t* dest, size_t n) {
  auto* layout = static_cast<TrimmedLayout*>(context);
  for (size_t done = 0; done < n; done += kBlockSize) {
    const size_t chunk = std::min<size_t>(kBlockSize, n - done);
    const uint64_t at = (offset + done) / kBlockSize;
    const uint32_t block = at < layout->input_block.size()
                               ? layout->input_block[static_cast<size_t>(at)]
                               : 0;
    const auto fresh = std::find_if(
        layout->written.begin(), layout->written.end(),
        [at](const auto& written) { return written.first == at + 1; });
    if (fresh != layout->written.end()) {
      std::memcpy(dest + done, fresh->second.data(), chunk);
      continue;
    }
    if (block == 0) {
      std::memset(dest + done, 0, chunk);
      continue;
    }
    if (!layout->reader->seek_block(block)) return false;
    layout->reader->read_bytes(dest + done, static_cast<uint16_t>(chunk));
  }
  return !layout->reader->read_failed();
}

}  // namespace

// The compressed size of the trimmed book at the level: the slices of the
// trimmed layout (at most 4096 of them, evenly spread) compressed as
// trimbook -l compresses them. Always an estimate, and printed as one:
// the text's rewritten words compress a little differently. 0 when it
// cannot be made.
uint64_t print_ebzip_estimate(const Report& report, BlockReader& reader,
                              const BookDirectory& directory, const char* list,
                              const MediaAddressing& media,
                              uint64_t input_bytes, uint64_t predicted_bytes,
                              int level) {
  const std::optional<PlannedBook> planned =
      plan_text_file(directory, removal_of(report, list), media);
  if (!planned) return 0;
  TrimmedLayout layout =
      trimmed_layout(reader, *planned, predicted_bytes, input_bytes);
  const sink::EbzipEstimate estimate =
      sink::estimate_ebzip_bytes(predicted_bytes, static_cast<uint32_t>(level),
                                 read_trimmed, &layout, 4096);
  if (!estimate.ok) return 0;
  report.out(MSG_INFO_EBZIP_ESTIMATE, level, ul(estimate.bytes));
  return estimate.bytes;
}

// The sizes of the whole book's text, graphic and sound files before and
// after the choices (the list, "-S", "-F" and "-l", each subbook's text file
// by the figure its own report gave), and a warning for every list item
// that takes out no component of any subbook: an item that only some
// subbooks have no use for is what the list is for.
void print_book_totals(const Report& report,
                       const std::vector<std::optional<FileOutcome>>& outcomes,
                       const std::vector<bool>& kept, const char* list,
                       const std::string& label, bool compressed,
                       uint64_t media_before, uint64_t media_after) {
  uint64_t before = media_before;
  uint64_t after = media_after;
  bool all_predicted = true;
  for (size_t i = 0; i < outcomes.size(); ++i) {
    if (!outcomes[i]) continue;
    const FileOutcome& outcome = *outcomes[i];
    before += outcome.bytes;
    if (!kept[i]) continue;
    const uint64_t written =
        compressed ? outcome.estimated_bytes : outcome.predicted_bytes;
    after += written;
    all_predicted = all_predicted && outcome.predicted && written != 0;
  }
  if (all_predicted && compressed) {
    report.out(MSG_INFO_BOOK_TOTAL_ESTIMATE, ul(before), label.c_str(),
               ul(after));
  } else if (all_predicted) {
    report.out(MSG_INFO_BOOK_TOTAL, ul(before), label.c_str(), ul(after));
  } else {
    report.out(MSG_INFO_BOOK_TOTAL_UNKNOWN, ul(before), label.c_str());
  }
  if (list == nullptr) return;
  std::vector<IdListItem> items;
  (void)RemovalSet::from_id_list(list, &items);
  for (const IdListItem& item : items) {
    bool removes = false;
    for (const std::optional<FileOutcome>& outcome : outcomes) {
      removes = removes || (outcome && outcome->directory &&
                            item_removes_any(item, *outcome->directory));
    }
    if (!removes) {
      std::string text(list + item.at, item.length);
      report.out(MSG_INFO_BOOK_UNUSED_ITEM, text.c_str());
    }
  }
}

namespace {

// Bytes of every file under a directory (links not followed below it; with
// `follow`, a link given as the directory itself is).
uint64_t tree_bytes(const std::string& path, bool follow = false) {
  namespace files = book::files;
  const files::Kind kind = files::kind_of(path, follow);
  if (kind == files::Kind::kFile) {
    const int64_t bytes = files::size_of(path);
    return bytes > 0 ? static_cast<uint64_t>(bytes) : 0;
  }
  if (kind != files::Kind::kDirectory) return 0;
  std::vector<std::string> names;
  if (!files::list_directory(path, &names)) return 0;
  uint64_t total = 0;
  for (const std::string& name : names) total += tree_bytes(path + "/" + name);
  return total;
}

uint64_t file_size(const std::string& path) {
  const int64_t bytes = book::file_bytes(path);
  return bytes > 0 ? static_cast<uint64_t>(bytes) : 0;
}

// The font bytes of one height in a subbook: its wide and narrow font
// components and the font files the catalog names in that height's fields.
uint64_t font_bytes(const book::SubbookText& text, const FileOutcome& outcome,
                    size_t height) {
  uint64_t bytes = 0;
  if (outcome.directory) {
    for (const ComponentEntry& entry : outcome.directory->entries) {
      if (entry.component_id == wide_font_id(height) ||
          entry.component_id == narrow_font_id(height)) {
        bytes += uint64_t{entry.block_count} * kBlockSize;
      }
    }
  }
  for (const book::MediaFileFound* font :
       {&text.wide_fonts[height], &text.narrow_fonts[height]}) {
    if (!font->input_path.empty()) bytes += file_size(font->input_path);
  }
  return bytes;
}

// What book mode's copy of the rest of the book changes besides the
// subbooks left out and the catalog: the files it leaves out (graphic and
// sound files of kinds removed, font files of heights left out, the other
// forms of each text file's name, the readers' numbered files of subbooks
// left out) are not copied, and a link into what the new book leaves out
// is written as a copy of what it names. Bytes to take away and to add, as
// the book's bytes count them (a link that stays counts nothing).
void other_files_change(const Report& report, const char* path,
                        const book::OpenedBook& opened,
                        const std::vector<bool>& kept, const char* list,
                        bool ebzip_output, uint64_t* taken, uint64_t* added) {
  const RemovalSet removal = removal_of(report, list);
  book::LeftOutFiles left = book::find_left_out(
      opened, removal.keeps(kColourGraphicId), removal.keeps(kSoundId));
  book::leave_out_fonts(opened, report.font_heights, kept, &left);
  book::leave_out_subbooks(opened, path, kept, &left);
  std::vector<std::string> counted;
  for (const std::string& file : left.paths) {
    // A subbook's directory left out was taken away whole.
    const bool in_left_directory = std::any_of(
        left.subbook_directories.begin(), left.subbook_directories.end(),
        [&file](const std::string& directory) {
          return file == directory || file.rfind(directory + "/", 0) == 0;
        });
    if (in_left_directory ||
        std::find(counted.begin(), counted.end(), file) != counted.end()) {
      continue;
    }
    counted.push_back(file);
    *taken += tree_bytes(file);
  }
  const book::TreeCopy how =
      book::plan_tree_copy(opened, path, left, ebzip_output, false);
  *added += book::measure_book_tree(path, how).link_copy_bytes;
}

}  // namespace

// The whole book: each subbook with its directory, text file size, fonts by
// height and title, whether the choices keep it; the book's bytes, and with
// choices the bytes of the book trimbook would write with them.
void print_book_table(const Report& report, const char* path,
                      const book::OpenedBook& opened,
                      const std::vector<bool>& kept,
                      const std::vector<std::optional<FileOutcome>>& outcomes,
                      const std::vector<std::string>& titles, const char* list,
                      const std::string& choices, bool ebzip_output) {
  report.out(MSG_INFO_BOOK_TABLE_TITLE);
  report.out(MSG_INFO_BOOK_TABLE_HEADER);
  // The book directory may be given as a link to it, as book mode takes it.
  const uint64_t whole = tree_bytes(path, true);
  uint64_t chosen = whole;
  bool predicted = true;
  for (size_t i = 0; i < opened.texts.size(); ++i) {
    const book::SubbookText& text = opened.texts[i];
    const uint64_t text_bytes = file_size(text.input_path);
    report.out(MSG_INFO_BOOK_TABLE_ROW,
               opened.catalog.subbooks[i].directory.c_str(), ul(text_bytes));
    bool any_font = false;
    for (size_t h = 0; h < std::size(kFontHeights); ++h) {
      const uint64_t bytes =
          outcomes[i] ? font_bytes(text, *outcomes[i], h) : 0;
      if (bytes == 0) continue;
      any_font = true;
      report.out(MSG_INFO_BOOK_TABLE_FONT, kFontHeights[h], ul(bytes));
    }
    if (!any_font) report.out(MSG_INFO_BOOK_TABLE_NO_FONT);
    report.out(MSG_INFO_BOOK_TABLE_ROW_END,
               report.words(kept[i] ? MSG_INFO_KEEP : MSG_INFO_REMOVE),
               titles[i].c_str());
    if (!kept[i]) {
      chosen -=
          std::min(chosen, tree_bytes(book::subbook_directory(path, text)));
      continue;
    }
    if (!outcomes[i] || !outcomes[i]->predicted) {
      predicted = false;
      continue;
    }
    // With "-l" the text file is written compressed, as estimated.
    const uint64_t written = ebzip_output ? outcomes[i]->estimated_bytes
                                          : outcomes[i]->predicted_bytes;
    if (written == 0) {
      predicted = false;
      continue;
    }
    chosen -= std::min(chosen, text_bytes);
    chosen += written;
  }
  // The catalog loses the entries of the subbooks left out.
  book::CatalogEdit dropping;
  for (size_t i = 0; i < kept.size(); ++i) {
    if (!kept[i]) dropping.dropped.push_back(i);
  }
  if (!dropping.dropped.empty()) {
    const book::CatalogEditResult edited = book::edit_catalog(
        opened.catalog.format, opened.catalog_bytes, dropping);
    const uint64_t before = opened.catalog_bytes.size();
    if (edited.error == book::CatalogEditError::kNone &&
        edited.bytes.size() <= before) {
      chosen -= std::min(chosen, before - edited.bytes.size());
    }
  }
  report.out(MSG_INFO_BOOK_WHOLE, ul(whole));
  if (list == nullptr && choices.empty()) return;
  uint64_t taken = 0;
  uint64_t added = 0;
  other_files_change(report, path, opened, kept, list, ebzip_output, &taken,
                     &added);
  chosen = chosen - std::min(chosen, taken) + added;
  const std::string label =
      (list != nullptr ? std::string(" -d") + list : std::string()) + choices;
  if (predicted && ebzip_output) {
    report.out(MSG_INFO_BOOK_CHOSEN_ESTIMATE, label.c_str() + 1, ul(chosen));
  } else if (predicted) {
    report.out(MSG_INFO_BOOK_CHOSEN, label.c_str() + 1, ul(chosen));
  } else {
    report.out(MSG_INFO_BOOK_CHOSEN_UNKNOWN, label.c_str() + 1);
  }
}

namespace {

uint64_t bytes_of(const std::string& path) {
  const int64_t bytes = book::file_bytes(path);
  return bytes < 0 ? 0 : static_cast<uint64_t>(bytes);
}

bool listed(const std::vector<std::string>& paths, const std::string& path) {
  return std::find(paths.begin(), paths.end(), path) != paths.end();
}

}  // namespace

// The graphic and sound files of their own, by the blocks a position may
// address; a compressed one is not measured.
MediaFiles media_files_of(const book::SubbookText& text) {
  auto blocks = [](const book::MediaFileFound& file) {
    if (file.input_path.empty()) return uint32_t{0};
    if (file.compressed) return kLastReachableBlock;
    return static_cast<uint32_t>(std::min<uint64_t>(
        (bytes_of(file.input_path) + kBlockSize - 1) / kBlockSize,
        kLastReachableBlock));
  };
  MediaFiles media;
  media.graphics_in_own_file = !text.graphic.name.empty();
  media.graphic_blocks = blocks(text.graphic);
  media.sound_in_own_file = !text.sound.name.empty();
  media.sound_blocks = blocks(text.sound);
  return media;
}

// What book mode leaves out of the book with the removal set.
book::LeftOutFiles left_out_of(const book::OpenedBook& opened,
                               const RemovalSet& removal) {
  return book::find_left_out(opened, removal.keeps(kColourGraphicId),
                             removal.keeps(kSoundId));
}

// The files that hold the subbook's data, with their sizes, and which of
// them a trim leaves out with the default set and with the list.
void print_data_files(const Report& report, const book::SubbookText& text,
                      const book::LeftOutFiles& left_default,
                      const book::LeftOutFiles* left_list, const char* list) {
  report.out(MSG_INFO_DATA_FILES);
  auto size = [](const std::string& path) {
    return static_cast<long long>(bytes_of(path));
  };
  report.out(MSG_INFO_DATA_TEXT, text.input_path.c_str(),
             size(text.input_path));
  auto media = [&](const book::MediaFileFound& file, bool graphic) {
    if (file.name.empty()) return;
    if (file.input_path.empty()) {
      report.out(MSG_INFO_DATA_MISSING, file.name.c_str());
      return;
    }
    report.out(graphic ? MSG_INFO_DATA_GRAPHIC : MSG_INFO_DATA_SOUND,
               file.input_path.c_str(), size(file.input_path));
    auto left_out = [&](const book::LeftOutFiles& left) {
      return listed(graphic ? left.graphic_files : left.sound_files,
                    file.input_path);
    };
    if (left_out(left_default)) report.out(MSG_INFO_DATA_LEFT_OUT_DEFAULT);
    if (left_list != nullptr && left_out(*left_list)) {
      report.out(MSG_INFO_DATA_LEFT_OUT_LIST, list);
    }
  };
  media(text.graphic, true);
  // Files that cannot be read show no graphics lines; their subbook's
  // report says why.
  print_graphic_file(report, text, list);
  media(text.sound, false);
  for (const auto* fonts : {&text.wide_fonts, &text.narrow_fonts}) {
    for (const book::MediaFileFound& font : *fonts) {
      if (font.name.empty()) continue;
      if (font.input_path.empty()) {
        report.out(MSG_INFO_DATA_MISSING, font.name.c_str());
      } else {
        report.out(MSG_INFO_DATA_FONT, font.input_path.c_str(),
                   size(font.input_path));
      }
    }
  }
}

// The bytes of the graphic and sound files of their own, each once, and of
// those a trim with the list keeps.
void media_totals(const book::OpenedBook& opened,
                  const book::LeftOutFiles& left, const std::vector<bool>& kept,
                  uint64_t* before, uint64_t* after) {
  std::vector<std::string> counted;
  std::vector<std::string> counted_after;
  for (size_t i = 0; i < opened.texts.size(); ++i) {
    const book::SubbookText& text = opened.texts[i];
    for (const book::MediaFileFound* file : {&text.graphic, &text.sound}) {
      const std::string& path = file->input_path;
      if (path.empty()) continue;
      const uint64_t bytes = bytes_of(path);
      if (!listed(counted, path)) {
        counted.push_back(path);
        *before += bytes;
      }
      // A file stays while a kept subbook keeps it.
      if (kept[i] && !listed(counted_after, path) &&
          !listed(left.graphic_files, path) &&
          !listed(left.sound_files, path)) {
        counted_after.push_back(path);
        *after += bytes;
      }
    }
  }
}

}  // namespace info

bool predicted_size(const BookDirectory& directory, const RemovalSet& removal,
                    uint64_t* bytes, const MediaAddressing& media,
                    const PictureMap* pictures) {
  const std::optional<PlannedBook> planned =
      plan_text_file(directory, removal, media, pictures);
  if (!planned) return false;
  const BookDirectory& output = planned->output;
  bool writable = output.entries.size() <= kMaxWrittenEntries;
  // Block 1, then one block for each multi-search table, then the rows.
  uint64_t last_block = 1;
  for (const ComponentEntry& entry : output.entries) {
    if (!entry.multi_search) continue;
    ++last_block;
    if (multi_search_table_bytes(*entry.multi_search) > kBlockSize) {
      writable = false;
    }
  }
  for (const RelocationEntry& row : planned->plan.rows()) {
    if (row_problem(row)) writable = false;
    if (row.block_count == 0) continue;
    uint64_t last = uint64_t{row.new_first_block} + row.block_count - 1;
    if (last > last_block) last_block = last;
  }
  *bytes = last_block * kBlockSize;
  return writable;
}

}  // namespace trimbook
