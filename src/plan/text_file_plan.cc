#include "plan/text_file_plan.h"

#include <utility>
#include <vector>

namespace trimbook {

namespace {

// Whether a row of the text file's directory names blocks of another file.
// EB Library keeps the 0xD8 row as the subbook's sound (eb_load_subbook_
// indexes) and eb_set_binary_wave reads the sound header at its start block
// from the sound file; the 0xD2 row of the colour graphics, which EB Library
// does not read, stands for the graphic file's blocks in the same way.
// Every other row addresses the text file.
bool addresses_other_file(uint8_t id, const MediaAddressing& media) {
  return (id == kColourGraphicId && media.graphics_in_own_file) ||
         (id == kSoundId && media.sound_in_own_file);
}

}  // namespace

std::optional<PlannedBook> plan_text_file(const BookDirectory& input,
                                          const RemovalSet& removal,
                                          const MediaAddressing& media,
                                          const PictureMap* pictures) {
  BookDirectory own = input;
  std::erase_if(own.entries, [&media](const ComponentEntry& entry) {
    return addresses_other_file(entry.component_id, media);
  });
  if (own.entries.size() == input.entries.size()) {
    return build_plan(input, removal, pictures);
  }
  std::optional<PlannedBook> planned = build_plan(own, removal, pictures);
  if (!planned) return planned;
  std::vector<ComponentEntry> placed = std::move(planned->output.entries);
  planned->output.entries.clear();
  size_t next = 0;
  for (const ComponentEntry& entry : input.entries) {
    if (!removal.keeps(entry.component_id)) continue;
    if (addresses_other_file(entry.component_id, media)) {
      planned->output.entries.push_back(entry);
    } else {
      planned->output.entries.push_back(std::move(placed[next++]));
    }
  }
  return planned;
}

}  // namespace trimbook
