// How the text rewriter treats the positions of colour graphics and sound.
// EB Library reads a colour graphic (0x1F4D, and the inline 0x1F3C) with
// eb_set_binary_color_graphic from the subbook's graphic file and a sound
// (0x1F4A) with eb_set_binary_wave from its sound file; a monochrome graphic
// (0x1F44) always from the text file. When the catalog gives a graphic or
// sound file of its own, those positions are block numbers of that file,
// which the text file's plan knows nothing of: they are kept exactly as
// they stand, or, when the kind is removed (its file is left out of the new
// book), the structure becomes a filler of its own length.
#pragma once

#include <cstdint>

#include "plan/picture_map.h"
#include "plan/run_options.h"

namespace trimbook {

enum class MediaPositions : uint8_t {
  kTextFile,        // translated through the plan like every position
  kOwnFileKept,     // copied as they stand
  kOwnFileRemoved,  // the structure is removed
};

struct MediaRules {
  MediaPositions graphics = MediaPositions::kTextFile;
  MediaPositions sound = MediaPositions::kTextFile;
  // "-G" where the graphics lie in a file of their own: the kept pictures
  // of that file, written one after another from its block 1. Every colour
  // graphic position is translated by it; one it does not keep is removed.
  const PictureMap* own_file_pictures = nullptr;
};

inline MediaRules media_rules(const RunOptions& options) {
  auto rule = [&options](bool own_file, uint8_t id) {
    if (!own_file) return MediaPositions::kTextFile;
    return options.removal.keeps(id) ? MediaPositions::kOwnFileKept
                                     : MediaPositions::kOwnFileRemoved;
  };
  MediaRules rules{rule(options.media.graphics_in_own_file, kColourGraphicId),
                   rule(options.media.sound_in_own_file, kSoundId)};
  if (options.media.graphics_in_own_file) {
    rules.own_file_pictures = options.graphic_file_pictures;
  }
  return rules;
}

// Whether the colour graphics are compacted under "-G": by the plan's
// picture map where they lie in the text file, by the graphic file's own
// map where they lie in a file of their own. Graphics drawn in line are
// then kept with their picture; otherwise they are always removed.
template <typename Translator>
bool compacts_graphics(const Translator& translate, const MediaRules& media) {
  return media.graphics == MediaPositions::kTextFile
             ? translate.has_pictures()
             : media.own_file_pictures != nullptr;
}

}  // namespace trimbook
