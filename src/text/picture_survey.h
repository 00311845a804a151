// The colour graphic pictures a text file's text names, found in a pass
// over its text components before the rebuild when the graphics are chosen
// by use and size ("-G"): where each picture starts, how often the text
// draws it in line (0x1F3C) and as a figure (0x1F4D), its bytes and, from
// its own header (BMP or JPEG), its width and height in pixels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "format/book_directory.h"
#include "plan/picture_map.h"
#include "plan/run_options.h"

namespace trimbook {

class BlockReader;

// A colour graphic structure's picture: the position it names.
struct PictureReference {
  uint32_t block;
  uint32_t offset;
  bool in_line;  // 0x1F3C, else 0x1F4D
};

// Appends the picture position of every colour graphic structure in the
// `count` blocks from `start`, those inside captions too: the words are
// searched for the two start codes, and each is read with its six words and
// its position. false when a block of the component cannot be read (a
// component cut by the end of the file is searched as far as it goes).
bool collect_picture_references(BlockReader& reader, uint32_t start,
                                uint32_t count,
                                std::vector<PictureReference>* references);

// A graphic's start code and the words read after it.
inline constexpr size_t kPictureCodeAndHeadBytes = 20;

// The same search over bytes held in memory: the words from byte `from` to
// `to` (both even), each code read with the 18 bytes after it, of which the
// first `held` bytes are there; at most `most` codes. Returns where the
// search stands after the last word it looked at (past `to` where a
// structure's head crosses it), or SIZE_MAX where a head runs past `held`.
// `codes` gets the byte of each code found.
size_t search_picture_codes(const uint8_t* bytes, size_t from, size_t to,
                            size_t held, size_t most,
                            std::vector<PictureReference>* references,
                            std::vector<size_t>* codes);

// One picture of the graphics component that the text names.
struct SurveyedPicture {
  uint32_t block;
  uint16_t offset;
  uint32_t data_bytes;  // as its header says; it takes 8 bytes more
  uint32_t width = 0;   // 0 when its header gives none
  uint32_t height = 0;
  uint32_t in_line_references = 0;
  uint32_t figure_references = 0;
};

struct PictureSurvey {
  // In input order, one for each position named.
  std::vector<SurveyedPicture> pictures;
  // Structures whose position names no picture of the component (no
  // "data" header there, or one that runs past the component's end).
  uint32_t unreadable_references = 0;
};

// A picture's data is read this far for its width and height.
inline constexpr uint32_t kPictureHeadBytes = 64 * 1024;

// The size of the picture's data that the 8 bytes at byte `from` of a
// graphics component of `component_bytes` give: none where they are no
// "data" header, or the data runs past the component.
std::optional<uint32_t> picture_data_bytes(const uint8_t* header, uint64_t from,
                                           uint64_t component_bytes);
// The width and height of the picture whose data starts with the `n`
// bytes (up to kPictureHeadBytes), where it is a BMP or a JPEG.
void read_picture_dimensions(const uint8_t* bytes, size_t n,
                             SurveyedPicture* picture);

// Reads the pictures at `positions` (each inside the graphics component,
// in input order, none twice) all at once: true with *pictures holding one
// for each, as the survey reading them block by block finds it (none where
// the bytes there are no picture), its references not counted. false to
// leave them to that survey.
struct PictureReads {
  bool (*read)(void* context, BlockReader& reader,
               const ComponentEntry& graphics,
               const std::vector<PictureReference>& positions,
               std::vector<std::optional<SurveyedPicture>>* pictures);
  void* context = nullptr;
};

// Reads the header of every picture the references name in the graphics
// component `graphics` of the input. References outside the component are
// left to the block map.
PictureSurvey survey_pictures(BlockReader& reader,
                              const ComponentEntry& graphics,
                              const std::vector<PictureReference>& references,
                              const PictureReads* reads = nullptr);

// A graphic file of its own, open in `reader`, as one graphics component:
// its blocks from 1 to the last whole one.
ComponentEntry whole_graphic_file(const BlockReader& reader);

// Whether the choice keeps the picture.
bool keeps_picture(const GraphicsChoice& choice,
                   const SurveyedPicture& picture);

// The picture map of the pictures the choice keeps, laid out one after
// another in input order.
PictureMap map_kept_pictures(const GraphicsChoice& choice,
                             const ComponentEntry& graphics,
                             const PictureSurvey& survey);

}  // namespace trimbook

namespace trimbook {

// The survey and the map of one text file's colour graphics under "-G".
struct PicturePlan {
  ComponentEntry graphics;
  std::vector<PictureReference> references;
  PictureSurvey survey;
  PictureMap map;
};

// A search of one text component that may take it on several threads:
// true with the component's references appended as the search block by
// block gives them, false to leave the component to that search.
struct SlicedReferenceSearch {
  bool (*search)(void* context, BlockReader& reader, uint32_t start,
                 uint32_t count, std::vector<PictureReference>* references);
  void* context = nullptr;
};

// The references of every text component that the removal set retains
// (each run of blocks searched once). false when one cannot be read.
bool collect_text_picture_references(
    BlockReader& reader, const BookDirectory& input, const RemovalSet& removal,
    std::vector<PictureReference>* references,
    const SlicedReferenceSearch* sliced = nullptr);

// How many of the graphics drawn in line (0x1F3C) among the references
// become fillers: those whose picture `kept` does not keep, every one where
// there is no map (they are always removed then).
uint32_t in_line_graphics_removed(
    const std::vector<PictureReference>& references, const PictureMap* kept);

// Surveys the pictures that the retained text components of the input
// name, in a pass over them, and maps those the choice keeps. None where
// the choice is not given, the graphics lie in a file of their own or the
// directory has no colour graphics component; false in *read_failed when a
// text component could not be read.
std::optional<PicturePlan> plan_pictures(
    BlockReader& reader, const BookDirectory& input, const RemovalSet& removal,
    const MediaAddressing& media, const GraphicsChoice& choice,
    bool* read_failed, const SlicedReferenceSearch* sliced = nullptr,
    const PictureReads* reads = nullptr);

}  // namespace trimbook
