#include "text/picture_survey.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "bookio/block_reader.h"
#include "format/book_format.h"
#include "source/input_source.h"
#include "text/control_codes.h"

namespace trimbook {

namespace {

// The start code, six words, the position: the position begins 12 bytes
// after the code.
constexpr uint16_t kInLineGraphicCode = 0x1F3C;
constexpr uint16_t kOpaqueBytes = 12;
constexpr uint16_t kHeadBytes = kOpaqueBytes + 6;
static_assert(kPictureCodeAndHeadBytes == 2 + kHeadBytes);

uint32_t get_le(const uint8_t* p, size_t n) {
  uint32_t value = 0;
  for (size_t i = n; i > 0; --i) value = value << 8 | p[i - 1];
  return value;
}

// Width and height from a BMP (its info header, of either size) or a JPEG
// (its first frame header); false for anything else.
bool picture_dimensions(const uint8_t* b, size_t n, uint32_t* width,
                        uint32_t* height) {
  if (n >= 26 && b[0] == 'B' && b[1] == 'M') {
    if (get_le(b + 14, 4) == 12) {
      *width = get_le(b + 18, 2);
      *height = get_le(b + 20, 2);
      return true;
    }
    const int32_t w = static_cast<int32_t>(get_le(b + 18, 4));
    const int32_t h = static_cast<int32_t>(get_le(b + 22, 4));
    // A negative height is a picture stored from the top.
    *width = static_cast<uint32_t>(w < 0 ? -static_cast<int64_t>(w) : w);
    *height = static_cast<uint32_t>(h < 0 ? -static_cast<int64_t>(h) : h);
    return true;
  }
  if (n < 4 || b[0] != 0xFF || b[1] != 0xD8) return false;
  size_t at = 2;
  while (at + 4 <= n) {
    if (b[at] != 0xFF) return false;
    const uint8_t marker = b[at + 1];
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
      at += 2;
      continue;
    }
    if (marker == 0xD9 || marker == 0xDA) return false;
    const size_t length = get_u16(b + at + 2);
    const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 &&
                       marker != 0xC8 && marker != 0xCC;
    if (frame) {
      if (at + 9 > n) return false;
      *height = get_u16(b + at + 5);
      *width = get_u16(b + at + 7);
      return true;
    }
    at += 2 + length;
  }
  return false;
}

// Reads up to `limit` bytes from where the reader stands.
std::vector<uint8_t> read_up_to(BlockReader& reader, uint32_t limit) {
  std::vector<uint8_t> bytes(limit);
  uint32_t done = 0;
  while (done < limit) {
    const uint16_t n = static_cast<uint16_t>(
        std::min<uint32_t>(limit - done, static_cast<uint32_t>(kBlockSize)));
    reader.read_bytes(bytes.data() + done, n);
    if (reader.read_failed()) break;
    done += n;
  }
  bytes.resize(done);
  return bytes;
}

// The picture at `reference` read block by block: none where the bytes
// there hold no picture of the component.
std::optional<SurveyedPicture> read_picture(BlockReader& reader,
                                            const ComponentEntry& graphics,
                                            const PictureReference& reference) {
  const uint64_t component_bytes = uint64_t{graphics.block_count} * kBlockSize;
  const uint64_t from =
      uint64_t{reference.block - graphics.start_block} * kBlockSize +
      reference.offset;
  std::vector<uint8_t> header;
  if (from + 8 <= component_bytes && reader.seek_block(reference.block)) {
    reader.skip(static_cast<uint16_t>(reference.offset));
    header = read_up_to(reader, 8);
  }
  const std::optional<uint32_t> data_bytes =
      header.size() == 8
          ? picture_data_bytes(header.data(), from, component_bytes)
          : std::nullopt;
  if (!data_bytes) return std::nullopt;
  SurveyedPicture picture{reference.block,
                          static_cast<uint16_t>(reference.offset), *data_bytes};
  const std::vector<uint8_t> head =
      read_up_to(reader, std::min(*data_bytes, kPictureHeadBytes));
  picture_dimensions(head.data(), head.size(), &picture.width, &picture.height);
  return picture;
}

}  // namespace

std::optional<uint32_t> picture_data_bytes(const uint8_t* header, uint64_t from,
                                           uint64_t component_bytes) {
  const uint32_t data_bytes = get_le(header + 4, 4);
  if (std::memcmp(header, "data", 4) != 0 ||
      from + 8 + data_bytes > component_bytes) {
    return std::nullopt;
  }
  return data_bytes;
}

void read_picture_dimensions(const uint8_t* bytes, size_t n,
                             SurveyedPicture* picture) {
  picture_dimensions(bytes, n, &picture->width, &picture->height);
}

bool collect_picture_references(BlockReader& reader, uint32_t start,
                                uint32_t count,
                                std::vector<PictureReference>* references) {
  if (count == 0) return true;
  if (!reader.seek_block(start)) return false;
  const uint32_t last = start + count - 1;
  for (;;) {
    uint16_t readable;
    const uint8_t* in = reader.window(&readable);
    const size_t words = readable / 2u;
    size_t at = words;
    // The high byte of a code is 0x1F: memchr finds the candidates, the
    // even ones are words.
    for (const uint8_t* p = in;
         (p = static_cast<const uint8_t*>(std::memchr(
              p, 0x1F, 2 * words - static_cast<size_t>(p - in)))) != nullptr;
         ++p) {
      const size_t byte = static_cast<size_t>(p - in);
      if (byte % 2 != 0 || byte + 1 >= 2 * words) continue;
      const uint16_t code = get_u16(p);
      if (code != kColourGraphicCode && code != kInLineGraphicCode) continue;
      at = byte / 2;
      reader.skip(static_cast<uint16_t>(byte + 2));
      const uint8_t* head = reader.view(kHeadBytes);
      if (reader.read_failed()) return reader.block() >= last;
      references->push_back({decode_bcd(head + kOpaqueBytes, 4),
                             decode_bcd(head + kOpaqueBytes + 4, 2),
                             code == kInLineGraphicCode});
      break;
    }
    if (at < words) continue;
    reader.skip(static_cast<uint16_t>(2 * words));
    if (reader.block() >= last) return true;
    if (!reader.load_next_block()) return false;
  }
}

size_t search_picture_codes(const uint8_t* bytes, size_t from, size_t to,
                            size_t held, size_t most,
                            std::vector<PictureReference>* references,
                            std::vector<size_t>* codes) {
  size_t at = from;
  for (size_t found = 0; found < most && at < to;) {
    const uint8_t* p =
        static_cast<const uint8_t*>(std::memchr(bytes + at, 0x1F, to - at));
    if (p == nullptr) return to;
    const size_t byte = static_cast<size_t>(p - bytes);
    if (byte % 2 != 0 || byte + 1 >= to) {
      at = byte + 1;
      continue;
    }
    const uint16_t code = get_u16(p);
    if (code != kColourGraphicCode && code != kInLineGraphicCode) {
      at = byte + 1;
      continue;
    }
    if (byte + 2 + kHeadBytes > held) return SIZE_MAX;
    const uint8_t* head = p + 2;
    references->push_back({decode_bcd(head + kOpaqueBytes, 4),
                           decode_bcd(head + kOpaqueBytes + 4, 2),
                           code == kInLineGraphicCode});
    codes->push_back(byte);
    ++found;
    at = byte + 2 + kHeadBytes;
  }
  // An odd stop (after a byte that was no word's start) is the next word.
  return at + at % 2;
}

PictureSurvey survey_pictures(BlockReader& reader,
                              const ComponentEntry& graphics,
                              const std::vector<PictureReference>& references,
                              const PictureReads* reads) {
  PictureSurvey survey;
  std::map<uint64_t, size_t> seen;  // position -> index in pictures
  std::vector<PictureReference> sorted = references;
  std::sort(sorted.begin(), sorted.end(),
            [](const PictureReference& a, const PictureReference& b) {
              return a.block != b.block ? a.block < b.block
                                        : a.offset < b.offset;
            });
  auto inside = [&](const PictureReference& reference) {
    return reference.block >= graphics.start_block &&
           reference.block - graphics.start_block < graphics.block_count;
  };
  // Every position that is read, once, in input order, where `reads` reads
  // them all at once.
  std::vector<PictureReference> positions;
  std::vector<std::optional<SurveyedPicture>> read;
  if (reads != nullptr) {
    for (const PictureReference& reference : sorted) {
      if (!inside(reference) || reference.offset >= kBlockSize) continue;
      if (!positions.empty() && positions.back().block == reference.block &&
          positions.back().offset == reference.offset) {
        continue;
      }
      positions.push_back(reference);
    }
    if (!reads->read(reads->context, reader, graphics, positions, &read)) {
      positions.clear();
    }
  }
  size_t next_read = 0;
  // Positions of one picture read once; a position that is no picture is
  // counted for every structure that names it.
  std::map<uint64_t, bool> unreadable;
  for (const PictureReference& reference : sorted) {
    if (!inside(reference)) continue;
    const uint64_t key = uint64_t{reference.block} << 32 | reference.offset;
    auto found = seen.find(key);
    if (found == seen.end()) {
      if (unreadable.count(key) > 0 || reference.offset >= kBlockSize) {
        ++survey.unreadable_references;
        continue;
      }
      // The first time at this position: the next one read.
      const std::optional<SurveyedPicture> picture =
          positions.empty() ? read_picture(reader, graphics, reference)
                            : read[next_read++];
      if (!picture) {
        unreadable.emplace(key, true);
        ++survey.unreadable_references;
        continue;
      }
      found = seen.emplace(key, survey.pictures.size()).first;
      survey.pictures.push_back(*picture);
    }
    SurveyedPicture& picture = survey.pictures[found->second];
    ++(reference.in_line ? picture.in_line_references
                         : picture.figure_references);
  }
  return survey;
}

ComponentEntry whole_graphic_file(const BlockReader& reader) {
  ComponentEntry file;
  file.component_id = kColourGraphicId;
  file.start_block = 1;
  file.block_count = static_cast<uint32_t>(
      std::min<int64_t>(source_size(reader.source()) / int64_t{kBlockSize},
                        int64_t{kLastReachableBlock}));
  return file;
}

bool keeps_picture(const GraphicsChoice& choice,
                   const SurveyedPicture& picture) {
  if (choice.in_line && picture.in_line_references > 0) return true;
  if (choice.max_bytes > 0 && picture.data_bytes <= choice.max_bytes) {
    return true;
  }
  return choice.max_width > 0 && picture.width > 0 && picture.height > 0 &&
         picture.width <= choice.max_width &&
         picture.height <= choice.max_height;
}

PictureMap map_kept_pictures(const GraphicsChoice& choice,
                             const ComponentEntry& graphics,
                             const PictureSurvey& survey) {
  std::vector<PictureMove> moves;
  for (const SurveyedPicture& picture : survey.pictures) {
    if (!keeps_picture(choice, picture)) continue;
    moves.push_back({picture.block, picture.offset, 8 + picture.data_bytes, 0});
  }
  return PictureMap(graphics.component_id, graphics.start_block,
                    graphics.block_count, std::move(moves));
}

}  // namespace trimbook

namespace trimbook {

bool collect_text_picture_references(BlockReader& reader,
                                     const BookDirectory& input,
                                     const RemovalSet& removal,
                                     std::vector<PictureReference>* references,
                                     const SlicedReferenceSearch* sliced) {
  std::vector<uint32_t> searched;
  for (const ComponentEntry& entry : input.entries) {
    if (component_kind(entry.component_id) != ComponentKind::kText ||
        !removal.keeps(entry.component_id) ||
        std::find(searched.begin(), searched.end(), entry.start_block) !=
            searched.end()) {
      continue;
    }
    searched.push_back(entry.start_block);
    if (sliced != nullptr &&
        sliced->search(sliced->context, reader, entry.start_block,
                       entry.block_count, references)) {
      continue;
    }
    if (!collect_picture_references(reader, entry.start_block,
                                    entry.block_count, references)) {
      return false;
    }
  }
  return true;
}

uint32_t in_line_graphics_removed(
    const std::vector<PictureReference>& references, const PictureMap* kept) {
  uint32_t removed = 0;
  for (const PictureReference& reference : references) {
    if (!reference.in_line) continue;
    const bool stays =
        kept != nullptr &&
        kept->find(reference.block, reference.offset).has_value();
    if (!stays) ++removed;
  }
  return removed;
}

std::optional<PicturePlan> plan_pictures(
    BlockReader& reader, const BookDirectory& input, const RemovalSet& removal,
    const MediaAddressing& media, const GraphicsChoice& choice,
    bool* read_failed, const SlicedReferenceSearch* sliced,
    const PictureReads* reads) {
  *read_failed = false;
  if (!choice.chosen || media.graphics_in_own_file) return std::nullopt;
  const auto graphics = std::find_if(
      input.entries.begin(), input.entries.end(), [](const ComponentEntry& e) {
        return e.component_id == kColourGraphicId;
      });
  if (graphics == input.entries.end()) return std::nullopt;
  PicturePlan plan{*graphics, {}, {}, {}};
  if (!collect_text_picture_references(reader, input, removal, &plan.references,
                                       sliced)) {
    *read_failed = true;
    return std::nullopt;
  }
  plan.survey = survey_pictures(reader, *graphics, plan.references, reads);
  plan.map = map_kept_pictures(choice, plan.graphics, plan.survey);
  return plan;
}

}  // namespace trimbook
