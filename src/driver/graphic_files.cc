#include "driver/graphic_files.h"

#include <algorithm>

#include "bookio/block_reader.h"
#include "bookio/block_writer.h"
#include "bookio/directory.h"
#include "console/message_writer.h"
#include "driver/run_log.h"
#include "messages.h"
#include "text/picture_survey.h"

namespace trimbook {

namespace {

// A graphic file that is also a sound file keeps the sounds' blocks where
// they are; one stored compressed would have to be compressed again.
bool compactable(const book::OpenedBook& opened, size_t subbook) {
  const book::SubbookText& text = opened.texts[subbook];
  const book::SubbookEntry& entry = opened.catalog.subbooks[subbook];
  if (text.graphic.input_path.empty() || entry.graphic_file.empty() ||
      text.graphic.compressed ||
      entry.graphic_storage != book::TextStorage::kPlain) {
    return false;
  }
  return std::none_of(opened.texts.begin(), opened.texts.end(),
                      [&text](const book::SubbookText& other) {
                        return other.sound.input_path ==
                               text.graphic.input_path;
                      });
}

}  // namespace

bool plan_graphic_files(const book::OpenedBook& opened,
                        const std::vector<bool>& kept,
                        const RunOptions& options,
                        std::vector<GraphicFilePlan>* plans) {
  plans->clear();
  if (!options.graphics.chosen) return true;
  std::vector<std::string> paths;
  for (size_t i = 0; i < opened.texts.size(); ++i) {
    const std::string& path = opened.texts[i].graphic.input_path;
    if (kept[i] && compactable(opened, i) &&
        std::find(paths.begin(), paths.end(), path) == paths.end()) {
      paths.push_back(path);
    }
  }
  for (const std::string& path : paths) {
    std::vector<PictureReference> references;
    for (size_t i = 0; i < opened.texts.size(); ++i) {
      const book::SubbookText& text = opened.texts[i];
      if (!kept[i] || text.graphic.input_path != path) continue;
      BlockReader reader;
      if (!reader.open(text.input_path.c_str(), text_input_kind(text))) {
        report(MSG_CANNOT_OPEN, text.input_path.c_str());
        return false;
      }
      const std::optional<BookDirectory> directory = read_directory(reader, 1);
      if (!directory) {
        report(MSG_NO_DIRECTORY);
        return false;
      }
      if (!collect_text_picture_references(reader, *directory, options.removal,
                                           &references)) {
        report(MSG_READ_FAILED);
        return false;
      }
    }
    BlockReader graphics;
    if (!graphics.open(path.c_str())) {
      report(MSG_CANNOT_OPEN, path.c_str());
      return false;
    }
    const ComponentEntry file = whole_graphic_file(graphics);
    const PictureSurvey survey = survey_pictures(graphics, file, references);
    GraphicFilePlan plan{path,
                         map_kept_pictures(options.graphics, file, survey)};
    plan.map.place(1);
    plans->push_back(std::move(plan));
  }
  return true;
}

const GraphicFilePlan* graphic_file_plan_of(
    const std::vector<GraphicFilePlan>& plans, const book::SubbookText& text) {
  for (const GraphicFilePlan& plan : plans) {
    if (plan.input_path == text.graphic.input_path) return &plan;
  }
  return nullptr;
}

bool write_graphic_file(const GraphicFilePlan& plan,
                        const std::string& output) {
  BlockReader reader;
  if (!reader.open(plan.input_path.c_str())) {
    report(MSG_CANNOT_OPEN, plan.input_path.c_str());
    return false;
  }
  BlockWriter writer;
  if (writer.open(output.c_str(), reader.source()) != OutputOpen::kOpened ||
      !writer.seek_block(1)) {
    report(MSG_BOOK_CANNOT_CREATE, output.c_str());
    return false;
  }
  uint8_t staging[kBlockSize];
  for (const PictureMove& move : plan.map.moves()) {
    if (!reader.seek_block(move.old_block)) {
      report(MSG_READ_FAILED);
      return false;
    }
    reader.skip(move.old_offset);
    for (uint32_t left = move.bytes; left > 0;) {
      const uint16_t n = static_cast<uint16_t>(
          std::min<uint32_t>(left, static_cast<uint32_t>(kBlockSize)));
      reader.read_bytes(staging, n);
      if (reader.read_failed()) {
        report(MSG_READ_FAILED);
        return false;
      }
      writer.write_bytes(staging, n);
      left -= n;
    }
  }
  // A file of one block at least: readers open it with the subbook.
  const uint64_t blocks = std::max<uint32_t>(plan.map.block_count(), 1);
  for (uint64_t i = plan.map.bytes(); i < blocks * kBlockSize; ++i) {
    writer.write_byte(0);
  }
  if (writer.write_errors() > 0 || !writer.close()) {
    report(MSG_BOOK_CANNOT_CREATE, output.c_str());
    return false;
  }
  return true;
}

}  // namespace trimbook
