#include <algorithm>
#include <string>
#include <vector>

#include "bookio/directory.h"
#include "console/loss_warnings.h"
#include "info/info.h"
#include "info/info_parts.h"
#include "messages.h"
#include "plan/choices.h"
#include "plan/reader_needs.h"
#include "text/picture_survey.h"

namespace trimbook::info {

namespace {

// The keep flags of the default set and of the list, for one ID.
struct Flags {
  bool kept_by_default;
  bool kept_by_list;
};

Flags flags_of(const Report& report, unsigned id, const char* list) {
  return Flags{RemovalSet().keeps(id), removal_of(report, list).keeps(id)};
}

void print_row(const Report& report, const char* row_format,
               const char* list_format, const char* list, unsigned id,
               uint32_t start, uint32_t count, Flags flags) {
  const char* by_default =
      report.words(flags.kept_by_default ? MSG_INFO_KEEP : MSG_INFO_REMOVE);
  const char* name = report.words(component_name(id));
  const uint64_t bytes = uint64_t{count} * kBlockSize;
  // The formats are the fixed rows of the message table.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  if (list == nullptr) {
    report.out(row_format, id, ul(start), ul(count), ul(bytes), by_default,
               name);
  } else {
    const char* by_list =
        report.words(flags.kept_by_list ? MSG_INFO_KEEP : MSG_INFO_REMOVE);
    report.out(list_format, id, ul(start), ul(count), ul(bytes), by_default,
               by_list, name);
  }
#pragma GCC diagnostic pop
}

}  // namespace

void print_components(const Report& report, const BookDirectory& directory,
                      const char* list) {
  report.out(list == nullptr ? MSG_INFO_HEADER : MSG_INFO_HEADER_LIST);
  for (const ComponentEntry& entry : directory.entries) {
    const Flags flags = flags_of(report, entry.component_id, list);
    print_row(report, MSG_INFO_ROW, MSG_INFO_ROW_LIST, list, entry.component_id,
              entry.start_block, entry.block_count, flags);
    if (!entry.multi_search) continue;
    // The components a multi-search table names go wherever the table goes.
    for (const MultiSearchGroup& group : entry.multi_search->groups) {
      for (const MultiSearchItem& item : group.items) {
        print_row(report, MSG_INFO_ITEM_ROW, MSG_INFO_ITEM_ROW_LIST, list,
                  item.component_id, item.start_block, item.block_count, flags);
      }
    }
  }
}

// Whether a list item takes out any of the directory's components.
bool item_removes_any(const IdListItem& item, const BookDirectory& directory) {
  for (const ComponentEntry& entry : directory.entries) {
    if (id_list_item_removes(item, entry.component_id)) return true;
  }
  return false;
}

// Which components the list takes out, and (for a book file on its own) a
// warning for each item of the list that takes out none of this book's.
void print_list_effect(const Report& report, const BookDirectory& directory,
                       const char* list, bool warn_unused) {
  std::vector<IdListItem> items;
  const RemovalSet removal = *RemovalSet::from_id_list(list, &items);
  report.out(MSG_INFO_LIST_REMOVES, list);
  std::vector<unsigned> removed;
  for (const ComponentEntry& entry : directory.entries) {
    unsigned id = entry.component_id;
    if (removal.keeps(id)) continue;
    bool seen = false;
    for (unsigned other : removed) seen = seen || other == id;
    if (!seen) removed.push_back(id);
  }
  for (unsigned id : removed) report.out(MSG_INFO_LIST_ID, id);
  if (removed.empty()) report.out(MSG_INFO_LIST_NOTHING);
  report.out(MSG_INFO_LIST_END);
  if (!warn_unused) return;
  for (const IdListItem& item : items) {
    if (!item_removes_any(item, directory)) {
      std::string text(list + item.at, item.length);
      report.out(MSG_INFO_UNUSED_ITEM, text.c_str());
    }
  }
}

// The warnings trimbook gives before it writes, for this list (or the
// default set) and "-F"; the last one for a compressed file that trimbook
// without "-l" writes out larger than it is.
void print_reader_losses(const Report& report, const BookDirectory& directory,
                         const char* list, const char* path,
                         FontHeights font_files, const InputSource& source,
                         bool predicted, uint64_t predicted_bytes,
                         bool ebzip_output) {
  const ReaderLosses losses =
      reader_losses(directory, removal_of(report, list),
                    FontChoice{report.font_heights, font_files});
  report_reader_losses(
      losses,
      static_cast<FontHeights>(font_component_heights(directory) | font_files),
      path, report.writer());
  if (predicted) {
    report_plain_output_growth(source, predicted_bytes, ebzip_output, path,
                               report.writer());
  }
}

// The form the text file is stored in; for a compressed one also the bytes
// it takes on disk (the sizes above are those of the plain file).
void print_form(const Report& report, const InputSource& source) {
  const unsigned long stored =
      ul(static_cast<uint64_t>(source.compressed_size));
  switch (source.kind) {
    case InputKind::kPlain:
      report.out(MSG_INFO_FORM_PLAIN);
      break;
    case InputKind::kEbzip:
      report.out(MSG_INFO_FORM_EBZIP,
                 static_cast<int>(source.ebzip.header.level), stored);
      break;
    case InputKind::kEpwing:
      report.out(MSG_INFO_FORM_EPWING, stored);
      break;
    case InputKind::kEpwing6:
      report.out(MSG_INFO_FORM_EPWING6, stored);
      break;
  }
}

namespace {

// The pictures a text names: how many, how many drawn in line, their bytes
// by size band. Nothing where the text names none, unless -G asks.
void print_survey(const Report& report, const PictureSurvey& survey) {
  if (survey.pictures.empty() && !report.graphics.chosen) return;
  // Bands of the pictures' data bytes: 1 KiB, 16 KiB, 256 KiB, more.
  constexpr uint32_t kBandTops[] = {1u << 10, 16u << 10, 256u << 10};
  unsigned long band_count[4] = {};
  unsigned long band_bytes[4] = {};
  unsigned long in_line = 0;
  unsigned long bytes = 0;
  for (const SurveyedPicture& picture : survey.pictures) {
    size_t band = 0;
    while (band < 3 && picture.data_bytes > kBandTops[band]) ++band;
    ++band_count[band];
    band_bytes[band] += picture.data_bytes;
    bytes += picture.data_bytes;
    if (picture.in_line_references > 0) ++in_line;
  }
  report.out(MSG_INFO_GRAPHICS, ul(survey.pictures.size()), in_line, bytes);
  report.out(MSG_INFO_GRAPHICS_BANDS, band_count[0], band_bytes[0],
             band_count[1], band_bytes[1], band_count[2], band_bytes[2],
             band_count[3], band_bytes[3]);
  if (survey.unreadable_references > 0) {
    report.out(MSG_INFO_GRAPHICS_UNREADABLE, ul(survey.unreadable_references));
  }
}

// The warning of graphics drawn in line that a list or -G takes out: all
// of them without a map of kept pictures.
void warn_of_in_line_graphics(const Report& report,
                              const std::vector<PictureReference>& references,
                              const PictureMap* kept, const char* path) {
  const uint32_t removed = in_line_graphics_removed(references, kept);
  if (removed > 0) {
    report.out(MSG_WARN_IN_LINE_GRAPHICS, static_cast<unsigned long>(removed),
               path);
  }
}

}  // namespace

// The colour graphics of a text file that holds them: the survey, and what
// "-G" keeps and saves, with the size trimbook then writes; and, with a
// list or -G, the warning of graphics drawn in line that go. Graphics in a
// file of their own are reported with the book's data files. Nothing is
// shown when a text component cannot be read.
void print_graphics(const Report& report, BlockReader& reader,
                    const BookDirectory& directory, const char* list,
                    const MediaAddressing& media, const char* path) {
  const auto graphics =
      std::find_if(directory.entries.begin(), directory.entries.end(),
                   [](const ComponentEntry& e) {
                     return e.component_id == kColourGraphicId;
                   });
  if (graphics == directory.entries.end()) return;
  RemovalSet removal = removal_of(report, list);
  std::vector<PictureReference> references;
  if (!collect_text_picture_references(reader, directory, removal,
                                       &references)) {
    return;
  }
  if (media.graphics_in_own_file) {
    if (list != nullptr && !report.graphics.chosen) {
      warn_of_in_line_graphics(report, references, nullptr, path);
    }
    return;
  }
  const PictureSurvey survey = survey_pictures(reader, *graphics, references);
  print_survey(report, survey);
  std::optional<PictureMap> kept;
  if (report.graphics.chosen) {
    kept = map_kept_pictures(report.graphics, *graphics, survey);
    // As trimbook plans it: the graphics stay, compacted, or go when no
    // picture is kept.
    RemovalSet chosen = removal;
    chosen.retain(kColourGraphicId);
    if (kept->moves().empty()) chosen.remove(kColourGraphicId);
    uint64_t written = 0;
    if (predicted_size(directory, chosen, &written, media,
                       kept->moves().empty() ? nullptr : &*kept)) {
      report.out(MSG_INFO_GRAPHICS_CHOICE, report.graphics_text.c_str(),
                 ul(kept->moves().size()), ul(kept->bytes()),
                 ul(uint64_t{graphics->block_count - kept->block_count()} *
                    kBlockSize),
                 ul(written), ul(written / kBlockSize));
    }
  }
  if (list != nullptr || report.graphics.chosen) {
    warn_of_in_line_graphics(report, references, kept ? &*kept : nullptr, path);
  }
}

// The colour graphics of a graphic file of their own: the pictures the
// subbook's text names there, and under -G what trimbook keeps of the file
// and the size it writes, as book mode compacts the file (not where the
// subbook keeps its sound in the same file, or the file is compressed).
// Nothing is shown when the text or the graphic file cannot be read.
void print_graphic_file(const Report& report, const book::SubbookText& text,
                        const char* list) {
  const book::MediaFileFound& file = text.graphic;
  if (file.input_path.empty()) return;
  BlockReader reader;
  if (!reader.open(text.input_path.c_str(), text_input_kind(text))) {
    return;
  }
  const std::optional<BookDirectory> directory = read_directory(reader, 1);
  if (!directory) return;
  RemovalSet removal = removal_of(report, list);
  if (report.graphics.chosen) removal.retain(kColourGraphicId);
  std::vector<PictureReference> references;
  if (!collect_text_picture_references(reader, *directory, removal,
                                       &references)) {
    return;
  }
  const bool compacted = report.graphics.chosen && !file.compressed &&
                         text.sound.input_path != file.input_path;
  if (report.graphics.chosen && !compacted) {
    warn_of_in_line_graphics(report, references, nullptr,
                             text.input_path.c_str());
  }
  if (file.compressed) return;
  BlockReader graphics;
  if (!graphics.open(file.input_path.c_str())) return;
  const ComponentEntry whole = whole_graphic_file(graphics);
  const PictureSurvey survey = survey_pictures(graphics, whole, references);
  print_survey(report, survey);
  if (!compacted) return;
  const PictureMap kept = map_kept_pictures(report.graphics, whole, survey);
  const uint64_t written =
      uint64_t{std::max<uint32_t>(kept.block_count(), 1)} * kBlockSize;
  const uint64_t before = uint64_t{whole.block_count} * kBlockSize;
  report.out(MSG_INFO_GRAPHIC_FILE_CHOICE, report.graphics_text.c_str(),
             ul(kept.moves().size()), ul(kept.bytes()),
             ul(before > written ? before - written : 0), ul(written),
             ul(written / kBlockSize));
  warn_of_in_line_graphics(report, references, &kept, text.input_path.c_str());
}

}  // namespace trimbook::info
