// The checker on books from the book builder: a sound book with every kind
// of position has no finding; each damage is found where it was made.
#include "check/book_check.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "bookio/block_reader.h"
#include "bookio/directory.h"
#include "test_support.h"

namespace {

using bookbuilder::Absolute;
using bookbuilder::At;
using bookbuilder::Book;
using bookbuilder::Bytes;
using bookbuilder::IndexPage;
using bookbuilder::Item;
using bookbuilder::MultiSearchGroup;
using testing_support::ScratchDir;
using trimbook::Finding;
using trimbook::Problem;

// The text of the sound book: a reference into itself, a colour graphic
// and a sound in the data, an end code that leads into the menu, and a
// structure of 1023 inner words.
Bytes sound_text() {
  Bytes text;
  text.chars(3).structure(0x1F42, {0x2422}, At(0x00, 0, 40)).chars(2);
  text.words({0x1F4D, 0, 0, 0, 0, 0, 0}).position(At(0xD2, 1, 0));
  text.chars(2).word(0x1F6D);
  text.words({0x1F4A, 0, 0})
      .position(At(0xD8, 0, 0))
      .position(At(0xD8, 0, 200));
  text.chars(1).word(0x1F6A);
  text.word(0x1F62).position(At(0x01, 0, 0));
  // The longest positional structure the rewriter takes whole.
  text.word(0x1F49).chars(1023).word(0x1F69).position(At(0x01, 0, 0));
  text.chars(4).zero();
  return text;
}

IndexPage sound_leaf() {
  IndexPage page = IndexPage::Leaf();
  page.entry(
      Bytes().key("ab").reference(At(0x00, 0, 6)).reference(At(0x01, 0, 2)));
  page.entry(
      Bytes().key("c").reference(At(0x00, 0, 0)).reference(Absolute(0, 0)));
  return page;
}

Book sound_book() {
  Book book;
  book.text(0x00, sound_text());
  book.text(0x01, Bytes().chars(5).zero());
  IndexPage upper = IndexPage::Upper(2);
  upper.entry(Bytes().raw(std::string("ab")).child(At(0x91, 1)));
  book.index(0x91, {upper, sound_leaf()});
  book.data(0xD2, 2).data(0xD8, 1).data(0xF1, 1);
  return book;
}

trimbook::CheckResult check_file(const std::string& path) {
  trimbook::BlockReader reader;
  EXPECT_TRUE(reader.open(path.c_str()));
  const std::optional<trimbook::BookDirectory> directory =
      trimbook::read_directory(reader, 1);
  return trimbook::check_book(reader, directory ? &*directory : nullptr);
}

trimbook::CheckResult check(const Book& book) {
  book.write("book");
  return check_file("book");
}

std::string describe(const Finding& f) {
  char text[96];
  std::snprintf(text, sizeof text, "problem %d id %02X at %lu:%u value %lu",
                static_cast<int>(f.problem), f.component_id,
                static_cast<unsigned long>(f.block), f.offset,
                static_cast<unsigned long>(f.value));
  return text;
}

TEST(BookCheck, SoundBookHasNoFinding) {
  ScratchDir scratch;
  Book book = sound_book();
  trimbook::CheckResult result = check(book);
  for (const Finding& f : result.findings) ADD_FAILURE() << describe(f);
  EXPECT_TRUE(result.sound());
  // The reference, the graphic, the sound's two, the end code and the long
  // structure.
  EXPECT_EQ(result.text_positions, 6u);
  // The child block and the four references.
  EXPECT_EQ(result.index_references, 5u);
  EXPECT_EQ(result.index_pages, 2u);
  EXPECT_EQ(testing_support::read_bytes("book"), book.bytes())
      << "the book is only read";
}

struct DamageCase {
  std::string name;
  std::function<Book()> book;
  // The expected finding; block and offset from the book's layout.
  std::function<Finding(const Book&)> finding;
  uint64_t count = 1;  // findings in all; the first is `finding`
};

// A position of the text at `offset` bytes into the component.
Finding in_text(const Book& book, Problem problem, uint8_t id, size_t offset,
                uint32_t value) {
  return Finding{problem, id,
                 book.start_of(id) + static_cast<uint32_t>(offset / 2048),
                 static_cast<uint16_t>(offset % 2048), value};
}

const std::vector<DamageCase>& damage_cases() {
  static const std::vector<DamageCase> cases = {
      {"a text reference moved into the blocks of a removed component",
       [] {
         // Blocks 30 and on held a component that is no longer listed.
         Book book;
         book.text(0x00, Bytes()
                             .chars(2)
                             .structure(0x1F42, {0x2422}, Absolute(30, 8))
                             .zero());
         book.data(0xF1, 1);
         return book;
       },
       [](const Book& book) {
         // Two characters, the code, one word, the end code: 10 bytes.
         return in_text(book, Problem::kTextPositionOutside, 0x00, 10, 30);
       }},
      {"a text that shares its start block with an entry of no known kind",
       [] {
         // From the fuzz target: the first entry of the two used to decide
         // how the blocks were read, and 0x64 has no structure.
         Book book;
         book.data(0x64, 1);
         book.text(0x01, Bytes()
                             .chars(2)
                             .structure(0x1F42, {0x2422}, Absolute(30, 8))
                             .zero())
             .at_block(2);
         book.data(0xF1, 1);
         return book;
       },
       [](const Book& book) {
         return in_text(book, Problem::kTextPositionOutside, 0x01, 10, 30);
       }},
      {"a component of another kind that reaches past one at its start",
       [] {
         // A trim copies the font apart from the text it starts with; the
         // text's positions would read on in the untranslated copy.
         Book book;
         book.text(0x00, Bytes().chars(4).zero());
         book.data(0xF1, 3).at_block(2);
         return book;
       },
       [](const Book&) {
         return Finding{Problem::kComponentsOverlap, 0xF1, 2, 0, 0x00};
       }},
      {"a text within the blocks of a font at its start",
       [] {
         // A trim copies the text apart from the font, and the font's copy
         // of the block keeps the text's untranslated positions.
         Book book;
         book.data(0xF1, 3);
         book.text(0x01, Bytes().chars(1020).zero(8), 1).at_block(2);
         return book;
       },
       [](const Book&) {
         return Finding{Problem::kComponentsOverlap, 0x01, 2, 0, 0xF1};
       }},
      {"a text reference into the block of the multi-search table",
       [] {
         // A trim writes the table afresh in a block of its own and
         // translates no position to it: the reference becomes padding.
         Book book;
         MultiSearchGroup group;
         group.items = {Item(0x00)};
         book.multi_search({group});
         book.text(0x00, Bytes()
                             .chars(2)
                             .structure(0x1F42, {0x2422}, At(0xFF, 0, 16))
                             .zero());
         return book;
       },
       [](const Book& book) {
         return in_text(book, Problem::kTextPositionOutside, 0x00, 10,
                        book.start_of(0xFF));
       }},
      {"an index reference into the directory block",
       [] {
         Book book;
         book.text(0x00, Bytes().chars(4).zero());
         IndexPage page = IndexPage::Leaf();
         page.entry(Bytes()
                        .key("a")
                        .reference(Absolute(1, 16))
                        .reference(At(0x00, 0, 0)));
         book.index(0x91, {page});
         return book;
       },
       [](const Book& book) {
         return Finding{Problem::kIndexReferenceOutside, 0x91,
                        book.start_of(0x91), 6, 1};
       }},
      {"an empty component at block 0",
       [] {
         // The book has no menu; a trim would give the entry the start
         // block of what follows, where a reader would take that for it.
         Book book;
         book.text(0x00, Bytes().chars(4).zero());
         book.text(0x01, Bytes()).fields(bookbuilder::StartingAt(0));
         return book;
       },
       [](const Book&) {
         return Finding{Problem::kComponentOutside, 0x01, 1, 16 + 16, 0};
       }},
      {"an empty component at the directory block",
       [] {
         // A reader would take the directory for the menu's first block.
         Book book;
         book.text(0x00, Bytes().chars(4).zero());
         book.text(0x01, Bytes()).fields(bookbuilder::StartingAt(1));
         return book;
       },
       [](const Book&) {
         return Finding{Problem::kComponentOutside, 0x01, 1, 16 + 16, 0};
       }},
      {"a code whose operand the end of the file cuts off",
       [] {
         // The last word of the file is 0x1F1A, whose operand would follow.
         Book book;
         book.data(0xF1, 1);
         book.text(0x00, Bytes().chars(1023).word(0x1F1A), 1);
         return book;
       },
       [](const Book& book) {
         return in_text(book, Problem::kTextEndsWithFile, 0x00, 2048, 0);
       }},
      {"an index reference moved into the blocks of a removed component",
       [] {
         Book book;
         book.text(0x00, Bytes().chars(4).zero());
         IndexPage page = IndexPage::Leaf();
         page.entry(Bytes()
                        .key("a")
                        .reference(At(0x00, 0, 0))
                        .reference(Absolute(40, 4)));
         book.index(0x91, {page});
         return book;
       },
       [](const Book& book) {
         // Header 4, key length 1, key 1, first reference 6.
         return Finding{Problem::kIndexReferenceOutside, 0x91,
                        book.start_of(0x91), 12, 40};
       }},
      {"an index page cut: its entry count runs past its block",
       [] {
         Book book;
         book.text(0x00, Bytes().chars(4).zero());
         IndexPage page = IndexPage::Leaf();
         page.entry(Bytes()
                        .key("a")
                        .reference(At(0x00, 0, 0))
                        .reference(At(0x00, 0, 2)));
         page.entry_count = 200;
         book.index(0x91, {page});
         return book;
       },
       [](const Book& book) {
         // After the 14-byte entry the zero bytes read as empty entries of
         // 13 bytes each; entry 157 (from 0) is the first that does not fit.
         return Finding{Problem::kIndexEntryPastPage, 0x91, book.start_of(0x91),
                        4 + 14 + 13 * 156, 157};
       }},
      {"a directory count past the end of the directory block",
       [] {
         Book book = sound_book();
         book.component_count = 200;
         return book;
       },
       [](const Book&) {
         return Finding{Problem::kDirectoryTooLong, 0, 1, 0, 200};
       }},
      {"a directory count two past its entries",
       [] {
         Book book;
         book.text(0x00, Bytes().chars(4).zero()).data(0xF1, 1);
         book.component_count = 4;
         return book;
       },
       [](const Book&) {
         // Entry 2 is the trailing record, entry 3 zero bytes: neither
         // names a block of the book.
         return Finding{Problem::kComponentOutside, 0, 1, 16 + 16 * 2, 0};
       },
       2},
      {"a component whose blocks run past the end of the file",
       [] {
         Book book;
         book.text(0x00, Bytes().chars(4).zero());
         book.data(0xF1, 1).fields(bookbuilder::EntryFields{
             0, 0, 0, {0, 0}, std::nullopt, uint32_t{9}});
         return book;
       },
       [](const Book&) {
         return Finding{Problem::kComponentOutside, 0xF1, 1, 16 + 16, 9};
       }},
      {"a multi-search item outside the file",
       [] {
         Book book;
         book.text(0x00, Bytes().chars(4).zero());
         bookbuilder::MultiSearchItem item = Item(0x00);
         item.start_block = 500;
         item.block_count = 1;
         MultiSearchGroup group;
         group.items = {Item(0x00), item};
         book.multi_search({group});
         return book;
       },
       [](const Book& book) {
         // Table header 16, group header 32, one item 16.
         return Finding{Problem::kItemOutside, 0xFF, book.start_of(0xFF),
                        16 + 32 + 16, 0x00};
       }},
      {"a text structure without its end code",
       [] {
         Book book;
         book.text(0x00, Bytes().chars(2).words({0x1F44, 0x0001, 0x2422}));
         book.data(0xF1, 1);
         return book;
       },
       [](const Book& book) {
         return in_text(book, Problem::kTextStructureUnended, 0x00, 4, 0x1F44);
       }},
      {"a text position that runs into the next component",
       [] {
         Book book;
         book.text(0x00,
                   Bytes().chars(1021).word(0x1F62).position(At(0x01, 0, 0)),
                   1);
         book.text(0x01, Bytes().chars(4).zero());
         return book;
       },
       [](const Book& book) {
         // Its last two bytes are the first of 0x01: the rewriter of 0x00
         // would write them past its component.
         return in_text(book, Problem::kTextRunsPastEnd, 0x00, 2048 + 2, 0);
       }},
      {"a positional structure of more than 1023 inner words",
       [] {
         // From the fuzz target: the rewriter's structure buffer holds the
         // start code and 1023 words, so the trim cut this one apart.
         Book book;
         Bytes text;
         text.chars(1).word(0x1F49).chars(1024).word(0x1F69).position(
             At(0x00, 0, 0));
         book.text(0x00, text.zero());
         return book;
       },
       [](const Book& book) {
         return in_text(book, Problem::kTextStructureTooLong, 0x00, 2, 0x1F49);
       }},
      {"a text that ends with a graphic structure",
       [] {
         // From the fuzz target: with the graphic removed, the rewriter
         // reads the word after it, past the component.
         Book book;
         book.text(0x00,
                   Bytes()
                       .chars(1018)
                       .words({0x1F44, 0x0001})
                       .word(0x1F64)
                       .position(At(0xD2, 0, 0)),
                   1);
         book.data(0xD2, 1);
         return book;
       },
       [](const Book& book) {
         return in_text(book, Problem::kTextRunsPastEnd, 0x00, 2048, 0x1F44);
       }},
      {"a text position with a digit above 9",
       [] {
         Book book;
         book.text(0x00, Bytes()
                             .chars(1)
                             .words({0x1F62})
                             .u32(0x0000001A)
                             .u16(0x0000)
                             .zero());
         return book;
       },
       [](const Book& book) {
         return in_text(book, Problem::kTextPositionMalformed, 0x00, 4,
                        0xFFFFFFFF);
       }},
      {"a group marker that no layout has",
       [] {
         Book book;
         book.text(0x00, Bytes().chars(4).zero());
         IndexPage page = IndexPage::Leaf(/*group_markers=*/true);
         page.entry(Bytes()
                        .u8(0x00)
                        .key("a")
                        .reference(At(0x00, 0, 0))
                        .reference(At(0x00, 0, 0)));
         page.entry(Bytes().u8(0x40).key("b"));
         book.index(0x91, {page});
         return book;
       },
       [](const Book& book) {
         return Finding{Problem::kIndexBadMarker, 0x91, book.start_of(0x91),
                        4 + 15, 0x40};
       }},
      {"an upper page whose child lies outside its index",
       [] {
         Book book;
         book.text(0x00, Bytes().chars(4).zero());
         IndexPage upper = IndexPage::Upper(1);
         upper.entry(Bytes().raw(std::string("a")).child(At(0x00, 0)));
         book.index(0x91, {upper});
         return book;
       },
       [](const Book& book) {
         return Finding{Problem::kIndexChildOutside, 0x91, book.start_of(0x91),
                        4 + 1, book.start_of(0x00)};
       }},
      {"an index reference offset of 2048",
       [] {
         Book book;
         book.text(0x00, Bytes().chars(4).zero());
         IndexPage page = IndexPage::Leaf();
         page.entry(Bytes()
                        .key("")
                        .reference(At(0x00, 0, 2048))
                        .reference(At(0x00, 0, 0)));
         book.index(0x91, {page});
         return book;
       },
       [](const Book& book) {
         return Finding{Problem::kIndexOffsetTooLarge, 0x91,
                        book.start_of(0x91), 5, 2048};
       }},
  };
  return cases;
}

TEST(BookCheck, EachDamageIsFoundWhereItWasMade) {
  for (const DamageCase& c : damage_cases()) {
    SCOPED_TRACE(c.name);
    ScratchDir scratch;
    Book book = c.book();
    trimbook::CheckResult result = check(book);
    Finding want = c.finding(book);
    ASSERT_EQ(result.findings.size(), c.count)
        << (result.findings.empty() ? "none"
                                    : describe(result.findings.back()));
    EXPECT_EQ(describe(result.findings[0]), describe(want));
    EXPECT_EQ(result.problem_count, c.count);
  }
}

// Books that a trim copies whole and the format's readers read as they
// stand.
TEST(BookCheck, BooksThatATrimKeepsWholeAreSound) {
  struct Case {
    std::string name;
    std::function<Book()> book;
  };
  // A text that fills its block, the last of the file, ending in `tail`:
  // reading on past it, the rewriter meets the end of the file with every
  // word written.
  auto ending_with_the_file = [](const Bytes& tail) {
    Book book;
    book.data(0xD2, 1).data(0xF1, 1);
    book.text(0x00, Bytes().chars(1024 - tail.size() / 2).append(tail), 1);
    return book;
  };
  const std::vector<Case> cases = {
      {"a component within the one whose start it shares",
       [] {
         Book book;
         book.text(0x00, Bytes().chars(4).zero());
         book.data(0xF2, 6);
         book.data(0xF1, 3).at_block(book.start_of(0xF2));
         return book;
       }},
      {"a component with more blocks than the one whose start it shares",
       [] {
         // A trim places positions into either in the copy of the longer.
         Book book;
         book.text(0x00, Bytes().chars(4).zero());
         book.data(0xF1, 3);
         book.data(0xF2, 6).at_block(3);
         return book;
       }},
      {"a text ending with the file in a run of characters",
       [=] { return ending_with_the_file(Bytes().chars(3)); }},
      {"a text ending with the file in a removed graphic",
       [=] {
         return ending_with_the_file(
             Bytes().structure(0x1F44, {0x0001}, At(0xD2, 0, 0)));
       }},
      {"a text ending with the file in a removed graphic and a newline",
       [=] {
         return ending_with_the_file(
             Bytes().structure(0x1F44, {0x0001}, At(0xD2, 0, 0)).word(0x1F0A));
       }},
      {"a text ending with the file in 0x1F09 0x1F10",
       [=] {
         return ending_with_the_file(Bytes().words({0x1F09, 0x1F10}));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir scratch;
    trimbook::CheckResult result = check(c.book());
    for (const Finding& f : result.findings) ADD_FAILURE() << describe(f);
    EXPECT_TRUE(result.sound());
  }
}

// A text that fills the last block of the file, ending in each of these
// tails: the check finds a problem exactly where the trim says it cut a
// structure off at the end of the file, and the trim ends with status 0
// either way.
TEST(BookCheck, TheCheckAndTheTrimAgreeOnTextsThatEndWithTheFile) {
  struct Case {
    std::string name;
    Bytes tail;
    bool cut;
  };
  const std::vector<Case> cases = {
      {"a run of characters", Bytes().chars(3), false},
      {"a removed graphic", Bytes().structure(0x1F44, {0x0001}, At(0xD2, 0, 0)),
       false},
      {"a removed graphic and a newline",
       Bytes().structure(0x1F44, {0x0001}, At(0xD2, 0, 0)).word(0x1F0A), false},
      {"0x1F09 0x1F10", Bytes().words({0x1F09, 0x1F10}), false},
      {"0x1F15 without its optional operand", Bytes().word(0x1F15), false},
      {"a code without its operand", Bytes().word(0x1F1A), true},
      {"0x1F09 without its operand", Bytes().word(0x1F09), true},
      {"a reference without its end code", Bytes().words({0x1F42, 0x2422}),
       true},
      {"a removed sound without its end code",
       Bytes()
           .words({0x1F4A, 0, 0})
           .position(At(0xD2, 0, 0))
           .position(At(0xD2, 0, 4))
           .chars(1),
       true},
  };
  const std::string cut_message =
      testing_support::sjis("ファイルの終わりで途切れています");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir scratch;
    Book book;
    book.data(0xD2, 1).data(0xF1, 1);
    book.text(0x00, Bytes().chars(1024 - c.tail.size() / 2).append(c.tail), 1);
    trimbook::CheckResult result = check(book);
    EXPECT_EQ(result.sound(), !c.cut)
        << (result.findings.empty() ? "none" : describe(result.findings[0]));
    testing_support::RunResult run =
        testing_support::run_trimbook({"book", "out"});
    EXPECT_EQ(run.status, 0) << run.stderr_text;
    EXPECT_EQ(run.stderr_text.find(cut_message) != std::string::npos, c.cut)
        << run.stderr_text;
  }
}

TEST(BookCheck, FindingsAreKeptUpToTheLimitAndAllCounted) {
  ScratchDir scratch;
  Bytes text;
  for (int i = 0; i < 1200; ++i) text.word(0x1F62).position(Absolute(90, 0));
  text.zero();
  Book book;
  book.text(0x00, text);
  trimbook::CheckResult result = check(book);
  EXPECT_EQ(result.findings.size(), trimbook::kMaxFindings);
  EXPECT_EQ(result.problem_count, 1200u);
}

TEST(BookCheck, TheEndCodeOfATrimmedReferenceIsEmpty) {
  // A trim gives a 0x1F62 whose target went block 0 and keeps its offset.
  ScratchDir scratch;
  Book book;
  book.text(0x00,
            Bytes().chars(1).word(0x1F62).position(Absolute(0, 0x24)).zero());
  EXPECT_TRUE(check(book).sound());
}

}  // namespace
