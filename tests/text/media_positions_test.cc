// Colour graphic and sound positions into files of their own, as the
// catalog of a book of the later EPWING layout gives them: they are never
// translated through the text file's plan. A kept structure comes out byte
// for byte (also nested in a kept caption, also with a malformed position);
// a structure of a removed kind becomes a filler of its own length; the
// text file's rows 0xD2 and 0xD8, which name blocks of those files, stay in
// the new directory as they are or go, and are never copied. The positions
// lie inside, between and past the text file's components, where a
// translation through the plan would move or drop them.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include "driver/run.h"
#include "plan/run_options.h"
#include "text/text_fixture.h"

namespace {

using bookbuilder::Absolute;
using bookbuilder::EntryFields;
using bookbuilder::Ref;
using namespace text_testing;
using testing_support::ScratchDir;

// Text blocks: body 2-3, 0x03 (removed by default) 4-5, 0x01 6, gap 7-9,
// font 10.
const Ref kInsideBody = Absolute(3, 0x10);
const Ref kInsideRemoved = Absolute(4, 0x100);
const Ref kInsideMoved = Absolute(6, 0x20);
const Ref kInGap = Absolute(8, 0);
const Ref kPastEnd = Absolute(40, 0x30);

struct Expect {
  bool graphics_kept;
  bool sound_kept;
};

// The body with its media structures, and what the output body must hold.
struct Bodies {
  Bytes input;
  Bytes expected;
};

void graphic(Bodies& b, const Ref& where, bool kept) {
  Bytes g;
  g.words({0x1F4D, 0x0001, 0, 0, 0, 0, 0})
      .position(where)
      .chars(2)
      .word(0x1F6D);
  b.input.append(g);
  if (kept) {
    b.expected.append(g);
  } else {
    filler(b.expected, static_cast<uint32_t>(g.size() / 2));
  }
  b.input.chars(3);
  b.expected.chars(3);
}

void sound(Bodies& b, const Ref& start, bool kept, bool graphic_kept) {
  // Its caption holds a graphic, which goes with a removed sound.
  Bytes head;
  head.words({0x1F4A, 0x0000, 0x0001})
      .position(start)
      .position(Absolute(start.block, start.offset + 300))
      .chars(1);
  Bytes inner;
  inner.words({0x1F4D, 0x0001, 0, 0, 0, 0, 0})
      .position(kInGap)
      .chars(1)
      .word(0x1F6D);
  const uint32_t words =
      static_cast<uint32_t>((head.size() + inner.size()) / 2) + 1;
  b.input.append(head).append(inner).word(0x1F6A);
  if (!kept) {
    filler(b.expected, words);
  } else {
    b.expected.append(head);
    if (graphic_kept) {
      b.expected.append(inner);
    } else {
      filler(b.expected, static_cast<uint32_t>(inner.size() / 2));
    }
    b.expected.word(0x1F6A);
  }
  b.input.chars(3);
  b.expected.chars(3);
}

Bodies bodies(const Expect& e) {
  Bodies b;
  b.input.chars(5);
  b.expected.chars(5);
  for (const Ref& where :
       {kInsideBody, kInsideRemoved, kInsideMoved, kInGap, kPastEnd}) {
    graphic(b, where, e.graphics_kept);
  }
  for (const Ref& where : {kInsideBody, kInsideMoved, kPastEnd}) {
    sound(b, where, e.sound_kept, e.graphics_kept);
  }
  // A graphic whose block field holds a nibble above 9: counted, and kept
  // as it stands.
  Bytes odd;
  odd.words({0x1F4D, 0x0001, 0, 0, 0, 0, 0})
      .u32(0x0000000A)
      .u16(0)
      .chars(1)
      .word(0x1F6D);
  b.input.append(odd);
  if (e.graphics_kept) {
    b.expected.append(odd);
  } else {
    filler(b.expected, static_cast<uint32_t>(odd.size() / 2));
  }
  // A reference into the moved text is translated as ever.
  b.input.chars(2).structure(0x1F42, {0x2422}, At(0x01, 0, 0x10)).zero();
  b.expected.chars(2).structure(0x1F42, {0x2422}, At(0x01, 0, 0x10)).zero();
  return b;
}

Book media_book(const Bytes& body) {
  Book book;
  book.text(0x00, body, 2)
      .text(0x03, Bytes().chars(20).zero(), 2)
      .text(0x01, Bytes().chars(100).zero(), 1)
      .data(0xF1, 1)
      .at_block(10);
  EntryFields graphic_rows = bookbuilder::StartingAt(1);
  graphic_rows.block_count = 45;
  book.data(0xD2, 0).fields(graphic_rows);
  EntryFields sound_rows = bookbuilder::StartingAt(20);
  sound_rows.block_count = 1;
  book.data(0xD8, 0).fields(sound_rows);
  return book;
}

struct Case {
  const char* name;
  const char* removal;  // the "-d" list, or none for the default set
  Expect expect;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class MediaPositions : public testing::TestWithParam<Case> {};

TEST_P(MediaPositions, AreKeptAsTheyStandOrRemovedWithTheirKind) {
  const Case& c = GetParam();
  ScratchDir scratch;
  const Bodies b = bodies(c.expect);
  ASSERT_EQ(b.input.size(), b.expected.size());
  const Book input = media_book(b.input);
  input.write("in");
  trimbook::RunOptions options;
  if (c.removal != nullptr) {
    std::optional<trimbook::RemovalSet> removal =
        trimbook::RemovalSet::from_id_list(c.removal);
    ASSERT_TRUE(removal.has_value());
    options.removal = *removal;
  }
  options.line_removal = testing_support::line_removal_build();
  options.media.graphics_in_own_file = true;
  options.media.sound_in_own_file = true;
  ASSERT_TRUE(trimbook::trim_book("in", "out", options));

  BookView out = BookView::Read("out");
  // The expected output: the same text components, in the places the
  // removal gives them.
  Book want;
  want.text(0x00, b.expected, 2);
  if (c.removal != nullptr) want.text(0x03, Bytes().chars(20).zero(), 2);
  want.text(0x01, Bytes().chars(100).zero(), 1).data(0xF1, 1);
  BookView wanted(want.bytes());
  EXPECT_EQ(bookbuilder::hex_words(out.words(0x00)),
            bookbuilder::hex_words(wanted.words(0x00)));
  EXPECT_EQ(out.entry(0x01)->start_block, wanted.entry(0x01)->start_block);
  EXPECT_EQ(out.entry(0xF1)->start_block, wanted.entry(0xF1)->start_block);
  // No block of another file is copied into this one.
  EXPECT_EQ(out.block_count(), wanted.block_count());
  for (uint8_t id : {uint8_t{0xD2}, uint8_t{0xD8}}) {
    const bool kept = id == 0xD2 ? c.expect.graphics_kept : c.expect.sound_kept;
    std::optional<BookView::Entry> row = out.entry(id);
    ASSERT_EQ(row.has_value(), kept) << std::hex << int{id};
    if (kept) {
      EXPECT_EQ(row->raw, BookView(input.bytes()).entry(id)->raw);
    }
  }
}

const Case kCases[] = {
    {"DefaultSet", nullptr, {false, false}},
    {"KeepAll", "", {true, true}},
    {"NoColourGraphics", "D2", {false, true}},
    {"NoSound", "D8", {true, false}},
};

INSTANTIATE_TEST_SUITE_P(Removal, MediaPositions, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& case_info) {
                           return std::string(case_info.param.name);
                         });

}  // namespace
