// A book from the book builder whose text draws colour graphics in line
// (0x1F3C) and as figures (0x1F4D): BMP and JPEG pictures of several sizes
// in the colour graphics component 0xD2 of its text file, named from the
// body text, the menu and a figure's caption, one picture drawn in line
// and as a figure, one that no structure names. Pictures cross block ends.
//
// CATALOGS names the one subbook GRAPHICS with the text file DATA/HONMON:
// EPWING version 1 with the graphics in the text file's 0xD2, or version 2
// with the graphic file DATA/HONMONG of their own, whose blocks 1 to 12 are
// what 0xD2 would hold.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bookbuilder/book_builder.h"

namespace bookbuilder {

// One picture of the book: its bytes from the "data" header on, its width
// and height, where it lies in the graphics component.
struct BookPicture {
  std::vector<uint8_t> bytes;
  uint32_t width;
  uint32_t height;
  uint32_t block;  // from 0 inside 0xD2
  uint16_t offset;
};

// The pictures of the graphics book, in component order.
std::vector<BookPicture> graphics_book_pictures();

// The text file of the graphics book.
Book graphics_text_file(bool graphic_file = false);

// Writes the book into `directory` (made if missing).
void write_graphics_book(const std::string& directory,
                         bool graphic_file = false);

}  // namespace bookbuilder
