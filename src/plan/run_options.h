// What a run is asked to do: the command line's choices and the build's
// LINE_REMOVAL, as one value that the run hands to every stage.
#pragma once

#include "plan/kind_table.h"

namespace trimbook {

// Colour graphic component and sound component: in a book of the later
// EPWING layout their blocks may lie in files of their own (the catalog's
// graphic and sound files), not in the text file.
inline constexpr uint8_t kColourGraphicId = 0xD2;
inline constexpr uint8_t kSoundId = 0xD8;

// Which file the media positions of a text file address, as the catalog
// says: the text file itself, or a graphic or sound file of its own. A
// single text file trimmed without its catalog is taken to hold its media.
struct MediaAddressing {
  bool graphics_in_own_file = false;
  bool sound_in_own_file = false;
};

struct RunOptions {
  // Which components are retained ("-d", or the default set).
  RemovalSet removal;
  // LINE_REMOVAL of the executable: padding-code fillers and the media
  // newline rule.
  bool line_removal = false;
  // "-r": a reference 0x1F42 is removed with the rest of its line. Only
  // with line_removal.
  bool reference_line_removal = false;
  // Set per text file by book mode from the catalog.
  MediaAddressing media;
};

}  // namespace trimbook
