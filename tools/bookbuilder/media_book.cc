#include "bookbuilder/media_book.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "bookbuilder/book_builder.h"
#include "bookbuilder/book_files.h"

namespace bookbuilder {

namespace {

std::vector<uint8_t> ascii(const std::string& text) {
  return std::vector<uint8_t>(text.begin(), text.end());
}

void append(std::vector<uint8_t>* out, const std::vector<uint8_t>& more) {
  out->insert(out->end(), more.begin(), more.end());
}

std::vector<uint8_t> le32(uint32_t value) {
  return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
          static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
}

std::vector<uint8_t> pattern(size_t n, uint8_t seed) {
  std::vector<uint8_t> bytes(n);
  for (size_t i = 0; i < n; ++i) {
    bytes[i] = static_cast<uint8_t>(seed * 31 + i * 7);
  }
  return bytes;
}

// A colour graphic as the graphic file holds it: "data", its size, bytes.
std::vector<uint8_t> graphic_data(uint8_t seed) {
  std::vector<uint8_t> bytes = ascii("data");
  std::vector<uint8_t> body = pattern(200 + seed, seed);
  append(&bytes, le32(static_cast<uint32_t>(body.size())));
  append(&bytes, body);
  return bytes;
}

// The WAVE header fragment after "WAVE": the "fmt " chunk and "data".
std::vector<uint8_t> wave_header() {
  std::vector<uint8_t> bytes = ascii("fmt ");
  append(&bytes, le32(16));
  append(&bytes, {1, 0, 1, 0, 0x40, 0x1F, 0, 0, 0x40, 0x1F, 0, 0, 1, 0, 8, 0});
  append(&bytes, ascii("data"));
  return bytes;
}

constexpr uint16_t kSoundBytes = 300;

// A sound of kSoundBytes, with its header in front or without one (then a
// reader takes the header of the 0xD8 row).
std::vector<uint8_t> sound_data(uint8_t seed, bool with_header) {
  std::vector<uint8_t> bytes;
  if (with_header) bytes = wave_header();
  append(&bytes, pattern(kSoundBytes - bytes.size(), seed));
  return bytes;
}

struct MediaRef {
  uint32_t block;
  uint16_t offset;
  uint8_t seed;
};

// One text file of the media book: a body of entries, each with colour
// graphics and sounds at the given places of their files, a reference into
// the kept text 0x01, a text 0x03 that the default set removes, and a font
// placed after a gap. Blocks: body 2-4, 0x03 5-6, 0x01 7-8, gap 9-11, font
// 12.
Book media_text(const std::vector<MediaRef>& graphics,
                const std::vector<MediaRef>& sounds, bool sound_header_row) {
  Bytes body;
  auto graphic = [&body](const MediaRef& g) {
    body.words({0x1F4D, 0x0001, 0, 0, 0, 0, 0})
        .position(Absolute(g.block, g.offset))
        .chars(2)
        .word(0x1F6D);
  };
  auto sound = [&body](const MediaRef& s) {
    body.words({0x1F4A, 0x0000, 0x0001})
        .position(Absolute(s.block, s.offset))
        .position(Absolute(s.block, s.offset + kSoundBytes))
        .chars(2);
  };
  size_t entries = std::max(graphics.size(), sounds.size());
  body.word(0x1F02);
  for (size_t i = 0; i < entries; ++i) {
    body.chars(20 + i).word(0x1F0A);
    if (i < graphics.size()) {
      graphic(graphics[i]);
      body.word(0x1F0A);
    }
    if (i < sounds.size()) {
      sound(sounds[i]);
      // The first sound's caption holds the first graphic.
      if (i == 0 && !graphics.empty()) graphic(graphics[0]);
      body.word(0x1F6A).word(0x1F0A);
    }
    body.structure(0x1F42, {0x2422}, At(0x01, 1, 0x0E)).word(0x1F0A);
  }
  body.word(0x1F03).zero(16);
  Book book;
  book.text(0x00, body, 3)
      .text(0x03, Bytes().chars(30).zero(), 2)
      .text(0x01,
            Bytes()
                .chars(1500)
                .word(0x1F0A)
                .words({0x1F02})
                .chars(50)
                .words({0x1F03})
                .zero(),
            2)
      .data(0xF1, 1)
      .at_block(12);
  // Rows that name blocks of the graphic and sound files, not of this file.
  EntryFields graphic_rows = StartingAt(1);
  graphic_rows.block_count = 45;
  book.data(0xD2, 0).fields(graphic_rows);
  if (sound_header_row) {
    EntryFields header_row = StartingAt(20);
    header_row.block_count = 1;
    book.data(0xD8, 0).fields(header_row);
  }
  return book;
}

}  // namespace

void write_media_book(const std::string& directory) {
  CatalogSubbook one{"Media One", "MEDIA", "HONMON2", 0};
  one.graphic_file = "HONMONG";
  one.sound_file = "HONMONS";
  CatalogSubbook two{"Media Two", "MEDIA", "HONMON3", 0x11};
  two.graphic_file = "HONMONG";
  two.sound_file = "HONMONG";
  two.swap_media_fields = true;
  Catalog catalog{CatalogKind::kEpwing, 2, {one, two}};
  const std::string data = directory + "/MEDIA/DATA";
  std::filesystem::create_directories(data);
  write_bytes(directory + "/CATALOGS", catalog.bytes());

  // Inside the body, inside the removed 0x03, inside the moved 0x01, in
  // the gap, past the end of the text file.
  const std::vector<MediaRef> graphics = {
      {3, 0x10, 1}, {5, 0x100, 2}, {7, 0x20, 3}, {10, 0, 4}, {40, 0x30, 5}};
  const std::vector<MediaRef> sounds = {
      {4, 0x40, 11}, {8, 0x10, 12}, {11, 0x200, 13}, {42, 0, 14}};
  const std::vector<MediaRef> second_sounds = {{9, 0x80, 21}, {44, 0x10, 22}};
  std::vector<MediaPiece> graphic_pieces;
  for (const MediaRef& g : graphics) {
    graphic_pieces.push_back({g.block, g.offset, graphic_data(g.seed)});
  }
  for (const MediaRef& s : second_sounds) {
    graphic_pieces.push_back({s.block, s.offset, sound_data(s.seed, true)});
  }
  std::vector<MediaPiece> sound_pieces;
  for (size_t i = 0; i < sounds.size(); ++i) {
    sound_pieces.push_back(
        {sounds[i].block, sounds[i].offset, sound_data(sounds[i].seed, i > 0)});
  }
  // The header of the 0xD8 row: 28 bytes at byte 32 of its block.
  sound_pieces.push_back({20, 32, wave_header()});
  write_bytes(data + "/HONMONG", media_file(45, graphic_pieces));
  write_bytes(data + "/HONMONS", media_file(45, sound_pieces));
  media_text(graphics, sounds, true).write(data + "/HONMON2");
  media_text({graphics[0], graphics[2], graphics[4]}, second_sounds, false)
      .write(data + "/HONMON3.org");
  // What ebunzip leaves beside the file it wrote: the compressed original,
  // which readers no longer open.
  write_bytes(data + "/HONMON3", pattern(3000, 99));
}

}  // namespace bookbuilder
