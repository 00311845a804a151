// Writes a small sample book: a body text with references, graphics and
// sounds, a heading text, a word index that points into both, a keyword
// index, colour graphic and sound data and a font. Used by the demo.
//
//   mkbook OUTPUT
//   mkbook --eb-book DIRECTORY
//   mkbook --media-book DIRECTORY
//   mkbook --graphics-book DIRECTORY
//   mkbook --graphic-file-book DIRECTORY
//   mkbook --font-files DIRECTORY
//   mkbook --read-on-book DIRECTORY
//
// The second form writes a whole EB book directory: a CATALOG naming two
// subbooks, SAMPLE1 and SAMPLE2, each with the sample book as its START.
//
// The third writes the media book of bookbuilder/media_book.h, the fourth
// and fifth the graphics book of bookbuilder/graphics_book.h, with its
// graphics in the text file or in a graphic file of their own.
//
// The sixth writes EPWING font files of 24 and 48 dots into a GAIJI
// directory: GAI24F and GAI48F (wide), GAI24H and GAI48H (narrow), each with
// the characters 0xA121 to 0xA123, for a catalog to name beside a book's
// 16-dot fonts.
//
// The fifth writes an EB book of one subbook, SAMPLE1, whose body text is
// the last component and reads on one block past it (see sample_book).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>

#include "bookbuilder/book_builder.h"
#include "bookbuilder/book_files.h"
#include "bookbuilder/graphics_book.h"
#include "bookbuilder/media_book.h"

using bookbuilder::At;
using bookbuilder::Book;
using bookbuilder::Bytes;
using bookbuilder::IndexPage;

namespace {

// With read_on, the body text comes last and its last run of characters
// reads on past the component into a block that lies outside every
// component, as a text whose directory entry is one block short does.
Book sample_book(bool read_on = false) {
  Bytes body;
  Bytes headings;
  std::vector<IndexPage> words(2, IndexPage::Leaf());
  IndexPage keywords = IndexPage::Leaf();
  for (uint16_t entry = 0; entry < 120; ++entry) {
    uint16_t entry_offset = static_cast<uint16_t>(body.size() % 2048);
    uint32_t entry_block = static_cast<uint32_t>(body.size() / 2048);
    uint16_t heading_offset = static_cast<uint16_t>(headings.size() % 2048);
    uint32_t heading_block = static_cast<uint32_t>(headings.size() / 2048);
    headings.chars(6, static_cast<uint16_t>(0x3021 + entry % 60)).word(0x1F0A);
    body.words({0x1F09, 0x0001}).chars(12).word(0x1F0A);
    body.chars(30, 0x2422);
    // A cross reference to the next entry's heading.
    body.structure(0x1F42, {0x2422, 0x2424}, At(0x05, heading_block, 0));
    body.chars(20, 0x2522).word(0x1F0A);
    if (entry % 3 == 0) {
      body.structure(0x1F44, {0x0001, 0x0020, 0x0020}, At(0xD2, entry % 4, 0))
          .word(0x1F0A);
    }
    if (entry % 5 == 0) {
      body.words({0x1F4A, 0x0000, 0x0001})
          .position(At(0xD8, 0, 0))
          .position(At(0xD8, 1, 0))
          .chars(3)
          .word(0x1F6A);
    }
    body.word(0x1F0A);
    std::string key = "w" + std::to_string(1000 + entry);
    words[entry / 60].entry(
        Bytes()
            .key(key)
            .reference(At(0x00, entry_block, entry_offset))
            .reference(At(0x05, heading_block, heading_offset)));
    if (entry % 2 == 0) {
      keywords.entry(Bytes()
                         .key(key)
                         .reference(At(0x00, entry_block, entry_offset))
                         .reference(At(0x05, heading_block, heading_offset)));
    }
  }
  body.zero(64);
  headings.zero(16);
  Book book;
  if (read_on) {
    // The run ends 40 words into the block after the component's last one;
    // zeros fill that block.
    const size_t words_left = (2048 - body.size() % 2048) / 2;
    body.chars(words_left + 40).zero(2048 / 2 - 40);
  } else {
    book.text(0x00, body);
  }
  book.text(0x05, headings)
      .alias(0x07, 0x05)
      .index(0x91, words)
      .index(0x80, {keywords})
      .data(0xD2, 4)
      .data(0xD8, 2)
      .data(0xF1, 3);
  if (read_on) {
    book.text(0x00, body, static_cast<uint32_t>(body.size() / 2048 - 1));
  }
  return book;
}

}  // namespace

void write_eb_book(const std::string& directory) {
  bookbuilder::Catalog catalog{
      bookbuilder::CatalogKind::kEb,
      0,
      {{"Sample One", "SAMPLE1", "", 0}, {"Sample Two", "SAMPLE2", "", 0}}};
  std::filesystem::create_directories(directory);
  bookbuilder::write_bytes(directory + "/CATALOG", catalog.bytes());
  for (const char* subbook : {"SAMPLE1", "SAMPLE2"}) {
    std::filesystem::create_directories(directory + "/" + subbook);
    sample_book().write(directory + "/" + subbook + "/START");
  }
}

// An EB book of one subbook whose START has the read-on body text.
void write_read_on_book(const std::string& directory) {
  bookbuilder::Catalog catalog{
      bookbuilder::CatalogKind::kEb, 0, {{"Read On", "SAMPLE1", "", 0}}};
  std::filesystem::create_directories(directory + "/SAMPLE1");
  bookbuilder::write_bytes(directory + "/CATALOG", catalog.bytes());
  sample_book(true).write(directory + "/SAMPLE1/START");
}

void write_font_files(const std::string& directory) {
  std::filesystem::create_directories(directory);
  for (const uint8_t height : {uint8_t{24}, uint8_t{48}}) {
    const std::string size = std::to_string(height);
    bookbuilder::write_bytes(
        directory + "/GAI" + size + "F",
        bookbuilder::font_file(height, height, 0xA121, 3, 0x55));
    bookbuilder::write_bytes(
        directory + "/GAI" + size + "H",
        bookbuilder::font_file(static_cast<uint8_t>(height / 2), height, 0xA121,
                               3, 0xAA));
  }
}

int main(int argc, char** argv) {
  bool eb_book = argc == 3 && std::strcmp(argv[1], "--eb-book") == 0;
  bool media_book = argc == 3 && std::strcmp(argv[1], "--media-book") == 0;
  bool font_files = argc == 3 && std::strcmp(argv[1], "--font-files") == 0;
  bool read_on = argc == 3 && std::strcmp(argv[1], "--read-on-book") == 0;
  bool graphics_book =
      argc == 3 && std::strcmp(argv[1], "--graphics-book") == 0;
  bool graphic_file_book =
      argc == 3 && std::strcmp(argv[1], "--graphic-file-book") == 0;
  if (argc != 2 && !eb_book && !media_book && !font_files && !read_on &&
      !graphics_book && !graphic_file_book) {
    std::fprintf(stderr,
                 "usage: mkbook OUTPUT | mkbook --eb-book DIR | "
                 "mkbook --media-book DIR | mkbook --font-files DIR | "
                 "mkbook --read-on-book DIR | mkbook --graphics-book DIR | "
                 "mkbook --graphic-file-book DIR\n");
    return 1;
  }
  try {
    if (font_files) {
      write_font_files(argv[2]);
    } else if (read_on) {
      write_read_on_book(argv[2]);
    } else if (graphics_book || graphic_file_book) {
      bookbuilder::write_graphics_book(argv[2], graphic_file_book);
    } else if (media_book) {
      bookbuilder::write_media_book(argv[2]);
    } else if (eb_book) {
      write_eb_book(argv[2]);
    } else {
      sample_book().write(argv[1]);
    }
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "mkbook: %s\n", failure.what());
    return 1;
  }
  return 0;
}
