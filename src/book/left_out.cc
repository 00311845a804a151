/*
 * Walks the subbooks by index and collects paths to leave out along with the matching catalog
 * changes. Clearing a catalog field is decided per subbook, but dropping its file takes a search
 * through all of them. Nothing is deleted or written here; the caller gets lists.
 */
#include "book/left_out.h"

namespace trimbook::book {

LeftOutFiles find_left_out(const OpenedBook& opened, bool keeps_graphics,
                           bool keeps_sound) {
  LeftOutFiles left;
  const std::vector<SubbookText>& texts = opened.texts;
  // With graphics removed and sound kept, a path that is one subbook's graphic and another's sound
  // is still kept.
  auto kept_anywhere = [&](const std::string& path) {
    for (const SubbookText& text : texts) {
      if (text.input_path == path) return true;
      if (text.graphic.input_path == path && keeps_graphics) {
        return true;
      }
      if (text.sound.input_path == path && keeps_sound) return true;
    }
    return false;
  };
  auto leave_out = [&](const MediaFileFound& media,
                       std::vector<std::string>* named) {
    // An empty path adds nothing here, though the caller has already cleared the catalog field.
    if (media.input_path.empty() || kept_anywhere(media.input_path)) return;
    // Subbooks may share one file; listing it once also adds its forms to the paths once.
    for (const std::string& listed : *named) {
      if (listed == media.input_path) return;
    }
    named->push_back(media.input_path);
    left.paths.insert(left.paths.end(), media.forms.begin(), media.forms.end());
  };
  // Needs a catalog entry for every text, in the same order, as the index also identifies the
  // subbook in the edit.
  for (size_t i = 0; i < texts.size(); ++i) {
    const SubbookEntry& entry = opened.catalog.subbooks[i];
    // Removed media: the text holds fillers for them, so the catalog sends
    // no reader to the file, whether or not it stays for another subbook.
    if (!entry.graphic_file.empty() && !keeps_graphics) {
      left.catalog_edit.cleared.push_back({i, CatalogFile::kGraphic});
      leave_out(texts[i].graphic, &left.graphic_files);
    }
    if (!entry.sound_file.empty() && !keeps_sound) {
      left.catalog_edit.cleared.push_back({i, CatalogFile::kSound});
      leave_out(texts[i].sound, &left.sound_files);
    }
    if (texts[i].hint_made_plain) left.catalog_edit.plain_text.push_back(i);
    for (const std::string& form : texts[i].shadowing) {
      left.shadowing.push_back(form);
      left.paths.push_back(form);
    }
  }
  return left;
}

}  // namespace trimbook::book
