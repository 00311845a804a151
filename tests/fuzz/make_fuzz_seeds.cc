// Writes the seed corpus of the fuzz targets with the book builder, so that
// no binary seed is ever kept in the repository. Usage: make_fuzz_seeds DIR;
// it fills DIR/run, DIR/check, DIR/text, DIR/index and DIR/directory.
//
// The seeds cover every display control code of the text table (kept and
// removed targets, the media newline cases, a reference line for "-r",
// malformed positions and unknown words), every index layout (upper pages,
// leaf pages with and without group markers, every marker, IndexType 1 to
// 4), multi-search tables, shared and overlapping components (a shared start
// whose first component is cut short of the second), and books whose text
// runs past its component.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bookbuilder/book_builder.h"
#include "bookbuilder/book_files.h"
#include "bookbuilder/epwing_pack.h"

namespace {

using bookbuilder::Absolute;
using bookbuilder::At;
using bookbuilder::Book;
using bookbuilder::Bytes;
using bookbuilder::IndexPage;
using bookbuilder::kBlockSize;
using bookbuilder::MultiSearchGroup;
using bookbuilder::MultiSearchItem;
using bookbuilder::Ref;

std::filesystem::path g_root;

void save(const std::string& target, const std::string& name,
          const std::vector<uint8_t>& bytes) {
  std::filesystem::path folder = g_root / target;
  std::filesystem::create_directories(folder);
  std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> with_prefix(uint8_t prefix,
                                 const std::vector<uint8_t>& bytes) {
  // Sized once and copied into: growing a one-byte vector by insert makes
  // GCC 12 warn of a copy out of bounds that never happens (-Warray-bounds).
  std::vector<uint8_t> out(bytes.size() + 1);
  out[0] = prefix;
  std::copy(bytes.begin(), bytes.end(), out.begin() + 1);
  return out;
}

// A text that uses every code of the text table once or more. `kept` lies
// in a component that stays, `removed` in one that goes, `self` in the text
// itself.
Bytes every_code(const Ref& kept, const Ref& removed, const Ref& self) {
  Bytes t;
  t.words({0x1F02, 0x1F03, 0x1F04}).chars(3).words({0x1F05, 0x1F06});
  t.chars(2).words({0x1F07, 0x1F0A, 0x1F0E, 0x1F0F, 0x1F10, 0x1F11});
  t.words({0x1F12, 0x1F13, 0x1F0A});
  // Paragraph swap and a plain operand.
  t.words({0x1F09, 0x1F10, 0x0003, 0x1F09, 0x0002});
  // Runs of 0x1Exx words.
  t.words({0x1F14, 0x1E21, 0x1E22}).chars(1).words({0x1F67, 0x1E30});
  t.word(0x1F34);
  // Optional operand: present, then absent before a code.
  t.words({0x1F15, 0x0010, 0x1F15, 0x1F0A});
  // One operand each.
  for (uint16_t code : std::initializer_list<uint16_t>{
           0x1F1A, 0x1F1B, 0x1F1C, 0x1F1D, 0x1F1E, 0x1F1F, 0x1F41, 0x1F45,
           0x1FE0, 0x1FE2}) {
    t.words({code, 0x0001});
  }
  t.words({0x1F61, 0x1FE1, 0x1FE3});
  // Positional structures to kept and removed targets, with inner words.
  for (uint16_t code : std::initializer_list<uint16_t>{
           0x1F31, 0x1F32, 0x1F42, 0x1F44, 0x1F46, 0x1F49, 0x1F4B, 0x1F4C,
           0x1F4E, 0x1F4F}) {
    t.chars(1).structure(code, {0x2422, 0x1F0A}, kept);
    t.structure(code, {}, removed);
  }
  t.structure(0x1F42, {0x2424}, self);
  // Always removed structures.
  t.words({0x1F33, 0x2422, 0x1F53, 0x0001}).bcd(123456, 3).bcd(7890, 3);
  t.words({0x1F3C, 0x2423, 0x2424, 0x1F5C});
  t.words({0x1F48, 0x2425, 0x1F68});
  // Sound: both positions kept; one removed.
  t.words({0x1F4A, 0x0001, 0x0002}).position(kept).position(kept);
  t.chars(2).word(0x1F6A);
  t.words({0x1F4A, 0x0001, 0x0002}).position(kept).position(removed);
  t.chars(2).word(0x1F6A);
  // Colour graphic: kept, removed.
  t.words({0x1F4D, 1, 2, 3, 4, 5, 6}).position(kept).chars(1).word(0x1F6D);
  t.words({0x1F4D, 1, 2, 3, 4, 5, 6}).position(removed).chars(1);
  t.word(0x1F6D);
  // Position end codes.
  t.word(0x1F62).position(kept).word(0x1F63).position(removed);
  // Media newline rule: removed graphic, newline, sound; and the same kind.
  t.structure(0x1F44, {}, removed).words({0x1F0A, 0x1F4A, 0, 0});
  t.position(removed).position(removed).word(0x1F6A);
  t.structure(0x1F44, {}, removed).word(0x1F0A);
  t.structure(0x1F44, {}, removed);
  // A reference line for "-r".
  t.chars(1).word(0x1F42).chars(1).word(0x1F62).position(kept).chars(1);
  t.word(0x1F0A).chars(1);
  // Malformed positions and unknown words.
  t.words({0x1F42, 0x1F62}).raw(std::vector<uint8_t>{0, 0, 0, 0x1A, 0, 0});
  t.words({0x1F42, 0x1F62}).bcd(2, 4).bcd(4096, 2);
  t.words({0x0001, 0x1E20, 0x2120, 0x7E7F, 0xFE7F});
  t.zero(4);
  return t;
}

// Structures inside the captions and opaque words of others, as FreePWING
// writes them and beyond: each kind inside each other, two deep, inner
// targets kept and removed, and structures cut by the caption's end;
// after `lead` characters.
Bytes nested_structures(const Ref& kept, const Ref& removed, size_t lead) {
  Bytes t;
  t.chars(lead);
  auto graphic_head = [&t](const Ref& where) {
    t.words({0x1F4D, 0x0009, 0x0001, 0, 0, 0, 0}).position(where);
  };
  auto sound_head = [&t](const Ref& where) {
    t.words({0x1F4A, 0x0000, 0x0001}).position(where).position(where);
  };
  // A reference inside a graphic, kept and removed.
  for (const Ref* inner : {&kept, &removed}) {
    graphic_head(kept);
    t.chars(1).word(0x1F42).chars(2).word(0x1F62).position(*inner);
    t.word(0x1F6D);
  }
  // A graphic inside a reference, kept and removed, then a newline.
  for (const Ref* inner : {&kept, &removed}) {
    t.word(0x1F42).chars(1);
    graphic_head(*inner);
    t.chars(1).word(0x1F6D).word(0x1F62).position(kept).word(0x1F0A);
  }
  // A sound with a reference and a graphic with a sound; two deep.
  sound_head(kept);
  t.word(0x1F42).chars(1).word(0x1F62).position(removed).word(0x1F6A);
  graphic_head(kept);
  sound_head(removed);
  t.chars(1).word(0x1F6A).word(0x1F6D);
  sound_head(kept);
  t.word(0x1F42);
  graphic_head(kept);
  t.chars(1).word(0x1F6D).word(0x1F62).position(kept).word(0x1F6A);
  // Inside a removed outer structure.
  graphic_head(removed);
  t.word(0x1F42).chars(1).word(0x1F62).position(kept).word(0x1F6D);
  // Cut by the caption's end: a position, an operand, 0x1F09 0x1F10.
  graphic_head(kept);
  t.words({0x1F42, 0x2422, 0x1F62, 0x0000, 0x1F6D});
  graphic_head(kept);
  t.words({0x1F41, 0x1F6D});
  graphic_head(kept);
  t.words({0x1F09, 0x1F10, 0x1F6D});
  // Other codes inside a monochrome graphic: always removed, the paragraph
  // swap, a position end code; inside a reference, a removed graphic, a
  // newline and a sound.
  t.word(0x1F44).words({0x1F48, 0x2422, 0x1F68, 0x1F09, 0x1F10, 0x2423});
  t.word(0x1F63).position(removed).word(0x1F64).position(kept);
  t.word(0x1F42).structure(0x1F44, {}, removed);
  t.words({0x1F0A, 0x1F4A, 0, 0}).position(kept).position(kept);
  t.words({0x1F6A, 0x1F62}).position(kept);
  t.zero(4);
  return t;
}

Book typical_book() {
  Book book;
  book.text(0x00,
            every_code(At(0xF1, 1, 0x20), At(0xD2, 0, 0x10), At(0x01, 0, 0)));
  book.text(0x01,
            Bytes().chars(30).structure(0x1F42, {}, At(0x00, 0, 2)).zero(2));
  IndexPage leaf = IndexPage::Leaf();
  leaf.entry(
      Bytes().key("AB").reference(At(0x00, 0, 4)).reference(At(0x01, 0, 0)));
  leaf.entry(
      Bytes().key("CD").reference(At(0xD2, 1, 0)).reference(At(0x00, 0, 8)));
  book.index(0x91, {leaf});
  book.data(0xD2, 2);
  book.data(0xF1, 2);
  return book;
}

// Pages of every layout for one IndexType; references point at `kept`,
// `removed` and the index itself.
std::vector<IndexPage> index_pages(int index_type, const Ref& kept,
                                   const Ref& removed, uint8_t self) {
  IndexPage upper = IndexPage::Upper(4);
  upper.entry(Bytes().raw(std::string("ABCD")).child(At(self, 1)));
  upper.entry(Bytes().raw(std::string("EFGH")).child(removed));
  const bool two = index_type != 1;
  auto references = [&](Bytes fields, const Ref& first) {
    fields.reference(first);
    if (two) fields.reference(kept);
    return fields;
  };
  IndexPage plain = IndexPage::Leaf();
  plain.entry(references(Bytes().key("AB"), kept));
  plain.entry(references(Bytes().key("C"), removed));
  IndexPage grouped = IndexPage::Leaf(true);
  grouped.entry(references(Bytes().u8(0x00).key("SINGLE"), kept));
  Bytes head = Bytes().u8(0x80).u8(4);
  if (index_type == 3 || index_type == 4) {
    head.u16(0x0102).u16(0x0304).raw(std::string("HEAD"));
    if (index_type == 3) head.reference(kept);
  } else {
    head.u16(0x0102).raw(std::string("HEAD"));
  }
  grouped.entry(head);
  if (index_type == 1 || index_type == 2) {
    grouped.entry(references(Bytes().u8(0xC0).key("MEMBER"), removed));
  } else if (index_type == 3) {
    grouped.entry(Bytes().u8(0xC0).reference(removed));
  } else {
    grouped.entry(Bytes().u8(0xC0).reference(kept).reference(removed));
  }
  IndexPage empty = IndexPage::Leaf();
  return {upper, plain, grouped, empty};
}

uint8_t index_id(int index_type) {
  switch (index_type) {
    case 1:
      return 0x30;
    case 2:
      return 0x70;
    case 3:
      return 0x80;
    default:
      return 0xA0;
  }
}

Book index_book() {
  Book book;
  book.text(0x00, Bytes().chars(10).zero(1));
  for (int type = 1; type <= 4; ++type) {
    book.index(index_id(type), index_pages(type, At(0x00, 0, 2), At(0xD0, 0, 4),
                                           index_id(type)));
  }
  book.data(0xD0, 1);
  return book;
}

Book multi_search_book() {
  Book book;
  book.text(0x00,
            Bytes().chars(8).structure(0x1F42, {}, At(0x01, 0, 0)).zero(1));
  book.text(0x01, Bytes().chars(4).zero(1));
  MultiSearchGroup group;
  group.items.push_back(MultiSearchItem{0x91, {}, {}, 1, {1, 2, 3, 4, 5, 6}});
  group.items.push_back(MultiSearchItem{0xF1, {}, {}, 0, {}});
  group.carried_1 = 7;
  MultiSearchGroup second;
  second.items.push_back(MultiSearchItem{0x00, {}, {}, 0, {}});
  book.multi_search({group, second, MultiSearchGroup{}});
  IndexPage leaf = IndexPage::Leaf();
  leaf.entry(
      Bytes().key("K").reference(At(0x00, 0, 0)).reference(At(0x01, 0, 2)));
  book.index(0x91, {leaf});
  book.data(0xF1, 1);
  return book;
}

Book shared_and_overlapping_book() {
  Book book;
  book.text(0x00,
            Bytes().chars(20).structure(0x1F44, {}, At(0xF1, 0, 0)).zero(1));
  book.alias(0x01, 0x00);
  book.data(0xF1, 3);
  book.data(0xF2, 2).at_block(3);  // inside 0xF1
  return book;
}

// Headings under two IDs at one start block, the first listed cut two
// blocks short of the second; a heading crosses the end of the first one's
// block, and the body text leads to it.
Book shared_start_cut_book() {
  Book book;
  Bytes headings;
  headings.chars(kBlockSize / 2 - 2).chars(4).zero(1);
  bookbuilder::EntryFields cut;
  cut.block_count = 1;
  book.text(0x05, headings, 3).fields(cut);
  bookbuilder::EntryFields whole;
  whole.block_count = 3;
  book.alias(0x07, 0x05).fields(whole);
  book.text(
      0x00,
      Bytes().chars(2).structure(0x1F42, {0x2422}, At(0x05, 0, 2044)).zero(1));
  return book;
}

Book text_running_past_its_end_book() {
  Book book;
  Bytes text;
  text.chars(kBlockSize / 2 - 1).word(0x1F42);  // the structure crosses
  text.chars(2).word(0x1F62).position(At(0x01, 0, 0)).chars(3).zero(1);
  book.text(0x00, text, 1);
  book.text(0x01, Bytes().chars(5).zero(1));
  return book;
}

void save_book(const std::string& name, const Book& book,
               std::initializer_list<uint8_t> option_bytes) {
  std::vector<uint8_t> bytes = book.bytes();
  save("directory", name, bytes);
  for (uint8_t option : option_bytes) {
    char suffix[8];
    std::snprintf(suffix, sizeof suffix, "-%02x", option);
    save("run", name + suffix, with_prefix(option, bytes));
    // The checker target reads the same option byte and book, but only its
    // list bits: a byte with others set would be a copy there.
    if ((option & 0xF0) == 0) {
      save("check", name + suffix, with_prefix(option, bytes));
    }
  }
}

// The layout of the text and index targets: 0xD0 at blocks 2-3 (removed),
// 0xF1 at 4-5 (kept), the component under test from block 6 on.
std::vector<uint8_t> component_blocks(Book& book) {
  std::vector<uint8_t> bytes = book.bytes();
  return std::vector<uint8_t>(bytes.begin() + 5 * kBlockSize, bytes.end());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_fuzz_seeds DIR\n");
    return 1;
  }
  g_root = argv[1];

  // The ebzip reader: one book at every level, and one of several slices
  // whose last slice is short.
  for (int level = 0; level <= 5; ++level) {
    save("ebzip", "typical-level-" + std::to_string(level),
         bookbuilder::ebzip(typical_book().bytes(), level));
  }
  {
    Book long_book;
    long_book.data(0xD0, 9).data(0xF1, 4);
    save("ebzip", "many-slices", bookbuilder::ebzip(long_book.bytes(), 1));
  }
  // The EPWING reader: a first byte of 0 for the form up to the fifth
  // version, 1 for the sixth; a book of one group and one of several whose
  // last group is short.
  {
    Book long_book;
    long_book.text(0x00, bookbuilder::Bytes().chars(4000)).data(0xD0, 20);
    const bookbuilder::PackVersion versions[] = {
        bookbuilder::PackVersion::kEpwing, bookbuilder::PackVersion::kEpwing6};
    for (uint8_t v = 0; v < 2; ++v) {
      const char* name = v == 0 ? "epwing" : "epwing6";
      save("epwing", std::string(name) + "-typical",
           with_prefix(v, bookbuilder::epwing_pack(typical_book().bytes(),
                                                   versions[v])));
      save("epwing", std::string(name) + "-groups",
           with_prefix(
               v, bookbuilder::epwing_pack(long_book.bytes(), versions[v])));
    }
  }
  // The catalog reader: EPWING (first byte even) and EB (odd).
  {
    bookbuilder::Catalog epwing{
        bookbuilder::CatalogKind::kEpwing,
        1,
        {{"Dictionary", "DICT", "", 0}, {"Other", "OTHER", "", 0}}};
    save("catalog", "epwing-v1", with_prefix(0, epwing.bytes()));
    epwing.version = 2;
    epwing.subbooks[1].text_file = "HONMON2";
    epwing.subbooks[1].storage = 0x11;
    save("catalog", "epwing-v2", with_prefix(0, epwing.bytes()));
    // Graphic and sound files of their own in both name fields, fonts.
    epwing.subbooks[0].text_file = "HONMON2";
    epwing.subbooks[0].graphic_file = "HONMONG";
    epwing.subbooks[0].sound_file = "HONMONS";
    epwing.subbooks[0].sound_storage = 0x11;
    epwing.subbooks[0].wide_fonts = {"GA16FULL", "GA24FULL"};
    epwing.subbooks[0].narrow_fonts = {"GA16HALF"};
    epwing.subbooks[1].graphic_file = "HONMONM";
    epwing.subbooks[1].sound_file = "HONMONM";
    epwing.subbooks[1].swap_media_fields = true;
    save("catalog", "epwing-v2-media", with_prefix(0, epwing.bytes()));
    bookbuilder::Catalog eb{
        bookbuilder::CatalogKind::kEb, 0, {{"EB Book", "EBBOOK", "", 0}}};
    save("catalog", "eb", with_prefix(1, eb.bytes()));
  }

  // Whole runs: default set, keep-all "-d", other lists, and "-r"; with
  // bits 4-6, against a run with "-l" (0x10: level 0 ... 0x60: level 5),
  // bit 7 giving that run three threads.
  save_book("typical", typical_book(),
            {0x00, 0x01, 0x03, 0x08, 0x09, 0x10, 0x61, 0xB3, 0xE8});
  save_book("indexes", index_book(), {0x00, 0x01, 0x02});
  save_book("multi-search", multi_search_book(), {0x00, 0x01, 0x06, 0xA6});
  save_book("shared", shared_and_overlapping_book(), {0x00, 0x01});
  save_book("shared-start-cut", shared_start_cut_book(), {0x00, 0x01});
  {
    // Structures inside others, in a body text before graphics and a font
    // that the default set removes and keeps.
    Book nested;
    nested
        .text(0x00, nested_structures(At(0xF1, 0, 0x20), At(0xD2, 0, 0x10),
                                      kBlockSize / 2 - 7))
        .data(0xD2, 1)
        .data(0xF1, 1);
    save_book("nested", nested, {0x00, 0x01, 0x08});
  }
  save_book("past-the-end", text_running_past_its_end_book(),
            {0x00, 0x08, 0x20, 0xC8});

  // The text rewriter.
  {
    Book book;
    book.data(0xD0, 2).data(0xF1, 2);
    book.text(0x00,
              every_code(At(0xF1, 1, 0x20), At(0xD0, 0, 0x10), At(0x00, 0, 6)));
    std::vector<uint8_t> words = component_blocks(book);
    for (uint8_t option :
         std::initializer_list<uint8_t>{0x08, 0x09, 0x0A, 0x00, 0x88, 0xC9}) {
      char name[16];
      std::snprintf(name, sizeof name, "every-code-%02x", option);
      save("text", name, with_prefix(option, words));
    }
    // Structures inside others; the same with a block end running
    // through them.
    for (size_t lead : {size_t{0}, kBlockSize / 2 - 7}) {
      Book nested;
      nested.data(0xD0, 2).data(0xF1, 2);
      nested.text(
          0x00, nested_structures(At(0xF1, 1, 0x20), At(0xD0, 0, 0x10), lead));
      for (uint8_t option :
           std::initializer_list<uint8_t>{0x08, 0x09, 0x88, 0x89}) {
        char name[32];
        std::snprintf(name, sizeof name, "nested-%s-%02x",
                      lead == 0 ? "start" : "block-end", option);
        save("text", name, with_prefix(option, component_blocks(nested)));
      }
    }
    Book crossing;
    crossing.data(0xD0, 2).data(0xF1, 2);
    crossing.text(0x00, Bytes()
                            .chars(kBlockSize / 2 - 3)
                            .structure(0x1F4E, {}, At(0xF1, 0, 0))
                            .zero(2));
    save("text", "crossing-08", with_prefix(0x08, component_blocks(crossing)));
    // Kept from a finding: a removed structure that ends the text becomes
    // the two-word marker, a run of characters at the component's end that
    // a second pass follows past it.
    Book marker;
    marker.data(0xD0, 2).data(0xF1, 2);
    marker.text(0x00,
                Bytes().chars(kBlockSize / 2 - 2).words({0x1F3C, 0x1F5C}));
    save("text", "marker-at-the-end-08",
         with_prefix(0x08, component_blocks(marker)));
    Book marker_book;
    marker_book.text(0x00,
                     Bytes().chars(kBlockSize / 2 - 2).words({0x1F3C, 0x1F5C}));
    save_book("marker-at-the-end", marker_book, {0x00, 0x50});
  }

  // The index rewriter: each IndexType on its own pages.
  for (int type = 1; type <= 4; ++type) {
    Book book;
    book.data(0xD0, 2).data(0xF1, 2);
    book.index(0x91, index_pages(type, At(0xF1, 1, 8), At(0xD0, 0, 4), 0x91));
    char name[16];
    std::snprintf(name, sizeof name, "type-%d", type);
    save("index", name,
         with_prefix(static_cast<uint8_t>(0x10 | (type - 1)),
                     component_blocks(book)));
  }
  return 0;
}
