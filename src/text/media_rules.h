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
};

inline MediaRules media_rules(const RunOptions& options) {
  auto rule = [&options](bool own_file, uint8_t id) {
    if (!own_file) return MediaPositions::kTextFile;
    return options.removal.keeps(id) ? MediaPositions::kOwnFileKept
                                     : MediaPositions::kOwnFileRemoved;
  };
  return {rule(options.media.graphics_in_own_file, kColourGraphicId),
          rule(options.media.sound_in_own_file, kSoundId)};
}

}  // namespace trimbook
