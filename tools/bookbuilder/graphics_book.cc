#include "bookbuilder/graphics_book.h"

#include <filesystem>

#include "bookbuilder/book_files.h"

namespace bookbuilder {

namespace {

void append_le(std::vector<uint8_t>* out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) {
    out->push_back(static_cast<uint8_t>(value >> (8 * i)));
  }
}

// A picture of `bytes` bytes in all (header included) after "data" and its
// size: the BMP file and info headers, then a pattern.
std::vector<uint8_t> bmp(uint32_t width, uint32_t height, uint32_t bytes,
                         uint8_t seed) {
  std::vector<uint8_t> picture = {'B', 'M'};
  append_le(&picture, bytes, 4);
  append_le(&picture, 0, 4);
  append_le(&picture, 54, 4);
  append_le(&picture, 40, 4);
  append_le(&picture, width, 4);
  append_le(&picture, height, 4);
  while (picture.size() < bytes) {
    picture.push_back(static_cast<uint8_t>(seed + picture.size() * 13));
  }
  return picture;
}

// A JPEG: start of image, an APP0 segment, a baseline frame header with
// the height and width, then a pattern and the end of image.
std::vector<uint8_t> jpeg(uint32_t width, uint32_t height, uint32_t bytes,
                          uint8_t seed) {
  std::vector<uint8_t> picture = {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J',
                                  'F',  'I',  'F',  0,    1, 1,  0,
                                  0,    1,    0,    1,    0, 0};
  const std::vector<uint8_t> frame = {0xFF,
                                      0xC0,
                                      0,
                                      11,
                                      8,
                                      static_cast<uint8_t>(height >> 8),
                                      static_cast<uint8_t>(height),
                                      static_cast<uint8_t>(width >> 8),
                                      static_cast<uint8_t>(width),
                                      1,
                                      1,
                                      0x11,
                                      0};
  picture.insert(picture.end(), frame.begin(), frame.end());
  while (picture.size() + 2 < bytes) {
    picture.push_back(static_cast<uint8_t>(seed + picture.size() * 7));
  }
  picture.push_back(0xFF);
  picture.push_back(0xD9);
  return picture;
}

std::vector<uint8_t> with_data_header(const std::vector<uint8_t>& picture) {
  std::vector<uint8_t> bytes = {'d', 'a', 't', 'a'};
  append_le(&bytes, static_cast<uint32_t>(picture.size()), 4);
  bytes.insert(bytes.end(), picture.begin(), picture.end());
  return bytes;
}

// The pictures by name, in the order they lie in 0xD2.
enum Picture : size_t {
  kAccentA,  // 16x16 BMP, in line
  kAccentB,  // 24x24 BMP, in line and as a figure
  kPhoto,    // 320x240 JPEG, a figure whose caption holds kKanji
  kThumb,    // 40x30 JPEG, a figure
  kMap,      // 640x480 BMP, a figure of the menu
  kUnused,   // named by nothing
  kKanji,    // 16x16 JPEG, in line in a caption
  kPictures
};

constexpr uint32_t kGraphicBlocks = 12;

}  // namespace

std::vector<BookPicture> graphics_book_pictures() {
  struct Made {
    std::vector<uint8_t> picture;
    uint32_t width, height;
  };
  const Made made[kPictures] = {
      {bmp(16, 16, 822, 1), 16, 16},       {bmp(24, 24, 1782, 2), 24, 24},
      {jpeg(320, 240, 6100, 3), 320, 240}, {jpeg(40, 30, 900, 4), 40, 30},
      {bmp(640, 480, 5000, 5), 640, 480},  {bmp(100, 100, 3000, 6), 100, 100},
      {jpeg(16, 16, 300, 7), 16, 16},
  };
  std::vector<BookPicture> pictures;
  // One after another with a gap of 100 bytes, so that most cross a block
  // end and none starts at byte 0 of the component.
  uint32_t at = 100;
  for (const Made& m : made) {
    BookPicture picture{with_data_header(m.picture), m.width, m.height,
                        at / static_cast<uint32_t>(kBlockSize),
                        static_cast<uint16_t>(at % kBlockSize)};
    at += static_cast<uint32_t>(picture.bytes.size()) + 100;
    pictures.push_back(std::move(picture));
  }
  return pictures;
}

namespace {

// The graphics component's blocks: the pictures at their places, zeros
// between them.
std::vector<uint8_t> graphics_blocks(const std::vector<BookPicture>& pictures) {
  std::vector<uint8_t> graphics(kGraphicBlocks * kBlockSize, 0);
  for (const BookPicture& picture : pictures) {
    const size_t at = picture.block * kBlockSize + picture.offset;
    std::copy(picture.bytes.begin(), picture.bytes.end(),
              graphics.begin() + static_cast<std::ptrdiff_t>(at));
  }
  return graphics;
}

}  // namespace

Book graphics_text_file(bool graphic_file) {
  const std::vector<BookPicture> pictures = graphics_book_pictures();
  // In a graphic file of their own the blocks count from 1 of that file.
  auto where = [&pictures, graphic_file](size_t p) {
    return graphic_file ? Absolute(pictures[p].block + 1, pictures[p].offset)
                        : At(0xD2, pictures[p].block, pictures[p].offset);
  };
  auto in_line = [&where](Bytes* text, size_t p) {
    text->words({0x1F3C, 0x0000, 0, 0, 0, 0, 0})
        .position(where(p))
        .word(0x1F5C);
  };
  auto figure_start = [&where](Bytes* text, size_t p, bool jpeg) {
    text->words({0x1F4D, static_cast<uint16_t>(jpeg ? 0x0100 : 0x0000), 0, 0, 0,
                 0, 0})
        .position(where(p));
  };
  // A figure's caption ends at the first 0x1F6D, so no figure lies inside
  // one; a graphic drawn in line does.
  Bytes body;
  body.word(0x1F02).chars(10);
  in_line(&body, kAccentA);
  body.chars(5);
  in_line(&body, kAccentB);
  body.chars(5).word(0x1F0A);
  figure_start(&body, kPhoto, true);
  body.chars(3);
  in_line(&body, kKanji);
  body.chars(2).word(0x1F6D).word(0x1F0A);
  figure_start(&body, kThumb, true);
  body.chars(2).word(0x1F6D).word(0x1F0A).word(0x1F03);
  body.word(0x1F02).chars(12);
  in_line(&body, kAccentA);
  body.chars(4).word(0x1F0A).word(0x1F03).zero(16);

  Bytes menu;
  menu.word(0x1F02).chars(6).word(0x1F0A);
  figure_start(&menu, kMap, false);
  menu.chars(4).word(0x1F6D).word(0x1F0A);
  figure_start(&menu, kAccentB, false);
  menu.chars(3).word(0x1F6D).word(0x1F0A).word(0x1F03).zero(16);

  Book book;
  book.text(0x00, body, 2).text(0x01, menu, 1);
  if (graphic_file) {
    // The row stands for the graphic file's blocks, as publishers write it.
    EntryFields rows = StartingAt(1);
    rows.block_count = kGraphicBlocks;
    book.data(0xD2, 0).fields(rows);
  } else {
    book.text(0xD2, Bytes().raw(graphics_blocks(pictures)), kGraphicBlocks);
  }
  book.data(0xF1, 1);
  return book;
}

void write_graphics_book(const std::string& directory, bool graphic_file) {
  CatalogSubbook subbook{"Graphics", "GRAPHICS", "HONMON", 0};
  if (graphic_file) subbook.graphic_file = "HONMONG";
  Catalog catalog{CatalogKind::kEpwing,
                  graphic_file ? uint16_t{2} : uint16_t{1},
                  {subbook}};
  const std::string data = directory + "/GRAPHICS/DATA";
  std::filesystem::create_directories(data);
  write_bytes(directory + "/CATALOGS", catalog.bytes());
  graphics_text_file(graphic_file).write(data + "/HONMON");
  if (graphic_file) {
    write_bytes(data + "/HONMONG", graphics_blocks(graphics_book_pictures()));
  }
}

}  // namespace bookbuilder
