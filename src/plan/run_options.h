// What a run is asked to do: the command line's choices and the build's
// LINE_REMOVAL, as one value that the run hands to every stage.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "fileio/thread_start.h"
#include "plan/kind_table.h"

namespace trimbook {

class PictureMap;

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

// The external-character fonts by height: 16, 24, 30 and 48 dots, each a
// wide (0xF1, 0xF3, ...) and a narrow (0xF2, 0xF4, ...) component, and in an
// EPWING book also a wide and a narrow font file that the catalog names
// in the field of that height.
inline constexpr unsigned kFontHeights[] = {16, 24, 30, 48};
inline constexpr uint8_t kFirstFontId = 0xF1;

// Bit i for kFontHeights[i].
using FontHeights = uint8_t;
inline constexpr FontHeights kAllFontHeights = 0x0F;

// The wide and narrow font component IDs of the height at index i.
inline constexpr uint8_t wide_font_id(size_t i) {
  return static_cast<uint8_t>(kFirstFontId + 2 * i);
}
inline constexpr uint8_t narrow_font_id(size_t i) {
  return static_cast<uint8_t>(kFirstFontId + 2 * i + 1);
}

// "-G": the colour graphics kept by their use and size; the others are
// removed and the graphics component keeps only the pictures kept. A
// picture is kept when the text draws it in line and `in_line` is set, or
// when it is no larger than a bound given; every structure that names a
// kept picture stays.
struct GraphicsChoice {
  bool chosen = false;
  bool in_line = false;
  uint32_t max_bytes = 0;  // 0: no bound in bytes
  uint32_t max_width = 0;  // 0: no bound in pixels
  uint32_t max_height = 0;
};

// A plain book written plain: measured, books of 12 MiB trim slower with
// the threads than on one (by 7 % with "-d"), books of 16 MiB no slower.
// Measured again on bookgen books, the threads against -j1 (the text not in
// slices; default set, -d), medians of 21 to 31 pairs at a load of 6 to 10:
// 1 MiB 1.06-1.10, 1.07-1.12; 2 MiB 0.97-1.06, 1.05-1.06; 3 MiB 0.96-1.01,
// 1.02-1.06; 4 MiB 0.93-1.02, 0.98-1.04; 6 MiB 0.89-1.05, 0.97-1.06; 8 MiB
// 0.86-0.87, 0.93-0.97.
inline constexpr uint64_t kThreadedFromBytes = uint64_t{16} << 20;
// A compressed input or output, whose decoding or compressing the threads
// share: two read windows of 1 MiB (books of 1 and 2 MiB trim no faster
// with the threads, books of 4 MiB do).
inline constexpr uint64_t kCompressedThreadedFromBytes = uint64_t{2} << 20;

// Blocks of one job of the threads that copy a Data component: 8 MiB, long
// enough that the writes of several threads to one file do not queue on
// each other at every call.
inline constexpr uint32_t kDataJobBlocks = 4096;

// Text components are scanned in slices of 512 KiB from 16 MiB on, each
// slice after the first from its start and on through a window of 16 KiB
// past its end, where the scan of the slice before it meets it. Measured on
// bookgen books (61 % text), the default -j, time against -j1 with the
// text in slices / not in slices (default set; -d), medians of 11 to 21
// pairs: text of 2.4 MiB 1.03 / 0.95 (1.22 / 0.98); 4.8 MiB 0.98 / 0.87
// (1.13 / 0.97); 9.6 MiB 0.89 / 0.81 (0.94 / 0.87); 14.4 MiB 0.86 / 0.77
// (0.83 / 0.84); 19.2 MiB 0.82 / 0.76 (0.79 / 0.85); 24 MiB 0.74 / 0.79
// (0.76 / 0.88); 39 MiB 0.68 / 0.73 (0.66 / 0.82). Below about 16 MiB the
// slices cost more than they save.
// A slice and its output fit a core's second-level cache: slices of 1 MiB
// took more CPU for the same time.
inline constexpr uint32_t kTextJobBlocks = 256;
inline constexpr uint32_t kTextWindowBlocks = 8;
inline constexpr uint32_t kTextJobsFromBlocks = 8192;

struct RunOptions {
  // Which components are retained ("-d", or the default set).
  RemovalSet removal;
  // Whether "-d" gave the set.
  bool removal_listed = false;
  // LINE_REMOVAL of the executable: padding-code fillers and the media
  // newline rule.
  bool line_removal = false;
  // "-r": a reference 0x1F42 is removed with the rest of its line. Only
  // with line_removal.
  bool reference_line_removal = false;
  // Set per text file by book mode from the catalog.
  MediaAddressing media;
  // Set per text file by book mode: the heights of the font files the
  // catalog names for its subbook (the warnings of "-F" count them).
  FontHeights font_file_heights = 0;
  // "-S": the subbook directories a whole book keeps, as given (compared
  // without regard to case); empty keeps every subbook.
  std::vector<std::string> subbooks;
  // "-F": the font heights kept; the fonts of the others are left out
  // wherever the book holds them. They are also taken out of `removal`.
  FontHeights font_heights = kAllFontHeights;
  // "-G": colour graphics kept by use and size.
  GraphicsChoice graphics;
  // Set per text file by book mode under "-G" where the catalog gives the
  // graphics a file of their own that is compacted: its picture map.
  const PictureMap* graphic_file_pictures = nullptr;
  // "-l<level>": each trimmed text file written ebzip-compressed, in
  // slices of 2048 << level bytes (0 to 5).
  bool ebzip_output = false;
  uint8_t ebzip_level = 0;
  // "-j<N>": threads the run may use; 0 is as many as the machine has. With
  // 1 everything runs on the one thread; with more, blocks are read ahead
  // and written behind on threads of their own. Output, messages and log
  // are the same for every value.
  unsigned threads = 0;
  // Plan rows of fewer bytes in all than this are rebuilt on one thread
  // whatever -j says: the threads would cost more than they overlap. Not on
  // the command line; tests set 0 to put small books through the threads.
  uint64_t threaded_from_bytes = kThreadedFromBytes;
  // The same for a compressed input or output; no more than the above.
  uint64_t compressed_threaded_from_bytes = kCompressedThreadedFromBytes;
  // Not on the command line either; tests make jobs small.
  uint32_t data_job_blocks = kDataJobBlocks;
  // How the run starts its threads. Those the system refuses are done
  // without, and the run goes on as with fewer threads.
  ThreadStart start_thread = start_system_thread;
  uint32_t text_job_blocks = kTextJobBlocks;
  uint32_t text_window_blocks = kTextWindowBlocks;
  uint32_t text_jobs_from_blocks = kTextJobsFromBlocks;
};

// The plan bytes from which a run uses its threads; `compressed` for a
// compressed input or output.
inline uint64_t threaded_from(const RunOptions& options, bool compressed) {
  return compressed && options.compressed_threaded_from_bytes <
                           options.threaded_from_bytes
             ? options.compressed_threaded_from_bytes
             : options.threaded_from_bytes;
}

}  // namespace trimbook
