// The index rewriter end to end: every page layout of every IndexType, dead
// references, damaged pages, and the messages of the run.
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <tuple>

#include "test_support.h"

namespace {

using bookbuilder::Absolute;
using bookbuilder::At;
using bookbuilder::Book;
using bookbuilder::BookView;
using bookbuilder::Bytes;
using bookbuilder::IndexPage;
using bookbuilder::Ref;
using testing_support::read_bytes;
using testing_support::run_trimbook;
using testing_support::RunResult;
using testing_support::ScratchDir;
using testing_support::sjis;

// The index's ID for each IndexType; "-dD2" keeps them all and removes the
// colour graphics 0xD2 that dead references point into.
uint8_t index_id(int index_type) {
  const uint8_t ids[] = {0, 0x30, 0x91, 0x80, 0xA0};
  return ids[index_type];
}

// Input: text 0x00, graphics 0xD2 (removed), headings 0x05, the index.
Book input_book(uint8_t id, const std::vector<IndexPage>& pages) {
  Book book;
  book.text(0x00, Bytes().chars(1024))
      .data(0xD2, 2)
      .text(0x05, Bytes().chars(1024))
      .index(id, pages);
  return book;
}

// The kept components in the same order: the output's layout.
Book expected_book(uint8_t id, const std::vector<IndexPage>& pages) {
  Book book;
  book.text(0x00, Bytes().chars(1024))
      .text(0x05, Bytes().chars(1024))
      .index(id, pages);
  return book;
}

// Describes pages once for the input and once for the expected output: a
// position into 0xD2 is the empty position 0:0 in the output.
struct PageWriter {
  bool expected;
  Ref to(const Ref& where) const {
    if (expected && where.component == uint8_t{0xD2}) return Absolute(0, 0);
    return where;
  }
  Bytes& ref(Bytes& bytes, const Ref& where) const {
    return bytes.reference(to(where));
  }
};

struct IndexCase {
  std::string name;
  int index_type;
  std::function<std::vector<IndexPage>(const PageWriter&)> pages;
  int dead_entries;
};

const Ref kText = At(0x00, 0, 0x10);
const Ref kHeading = At(0x05, 0, 0x7FF);
const Ref kGone = At(0xD2, 1, 0x44);

std::vector<IndexCase> layout_cases() {
  std::vector<IndexCase> cases;
  for (int type = 1; type <= 4; ++type) {
    const bool two = type != 1;
    // Leaf entry: key, then one or two references.
    auto leaf_refs = [two](const PageWriter& w, Bytes& e, const Ref& first,
                           const Ref& second) -> Bytes& {
      w.ref(e, first);
      if (two) w.ref(e, second);
      return e;
    };
    cases.push_back({"plain leaf", type,
                     [=](const PageWriter& w) {
                       IndexPage page = IndexPage::Leaf();
                       Bytes a, b, c;
                       page.entry(
                           leaf_refs(w, a.key("alpha"), kText, kHeading));
                       page.entry(leaf_refs(w, b.key("beta"), kGone, kHeading));
                       page.entry(leaf_refs(w, c.key(""), kGone, kGone));
                       return std::vector<IndexPage>{page};
                     },
                     2});
    cases.push_back(
        {"upper page", type,
         [=](const PageWriter& w) {
           IndexPage upper = IndexPage::Upper(4);
           Bytes a, b;
           a.raw(std::string("abcd")).child(w.to(At(index_id(type), 1)));
           b.raw(std::string("wxyz")).child(w.to(At(0xD2, 0)));
           upper.entry(a).entry(b);
           upper.flags = 0x10;  // the group bit means nothing on upper pages
           IndexPage leaf = IndexPage::Leaf();
           Bytes e;
           leaf.entry(leaf_refs(w, e.key("k"), kText, kText));
           return std::vector<IndexPage>{upper, leaf};
         },
         1});
    cases.push_back(
        {"group-marked leaf", type,
         [=](const PageWriter& w) {
           IndexPage page = IndexPage::Leaf(/*group_markers=*/true);
           page.key_length = 0x5A;  // not interpreted on leaf pages
           Bytes single;
           single.u8(0x00).key("one");
           page.entry(leaf_refs(w, single, kGone, kText));
           Bytes head;
           head.u8(0x80).u8(4);
           if (type == 1 || type == 2) {
             head.u16(0x1234).raw(std::string("head"));
           } else {
             head.u16(0x1234).u16(0x5678).raw(std::string("head"));
             if (type == 3) w.ref(head, kGone);
           }
           page.entry(head);
           Bytes member;
           member.u8(0xC0);
           if (type == 1 || type == 2) member.key("member");
           // The keyword index's members hold one reference only.
           if (type == 3) {
             w.ref(member, kGone);
           } else {
             leaf_refs(w, member, kHeading, kGone);
           }
           page.entry(member);
           // A second member after it must be read from the right place.
           Bytes next = Bytes().u8(0xC0);
           if (type == 1 || type == 2) next.key("next");
           if (type == 3) {
             w.ref(next, kText);
           } else {
             leaf_refs(w, next, kText, kHeading);
           }
           page.entry(next);
           return std::vector<IndexPage>{page};
         },
         // single and member always lose a target; the type 3 head too.
         type == 3 ? 3 : (two ? 2 : 1)});
  }
  return cases;
}

// The first leaf page of `pages` with live entries put in front of its own,
// so that its last entry ends `words_left` words before the end of its
// block: the case's entries then end at or just before a block end.
std::vector<IndexPage> near_block_end(std::vector<IndexPage> pages,
                                      int index_type, size_t words_left) {
  for (IndexPage& page : pages) {
    if ((page.flags & 0x80) == 0) continue;
    const bool markers = (page.flags & 0x10) != 0;
    const size_t references = index_type == 1 ? 1 : 2;
    const size_t smallest = (markers ? 1 : 0) + 1 + 6 * references;
    const size_t largest = smallest + 255;
    size_t left = 2048 - 4 - page.entries.size() - 2 * words_left;
    IndexPage moved = page;
    moved.entries = Bytes();
    moved.pending.clear();
    moved.entry_count = 0;
    while (left > 0) {
      size_t size = left;
      if (size > largest)
        size = left - largest >= smallest ? largest : left - smallest;
      Bytes padding;
      if (markers) padding.u8(0x00);
      padding.key(std::string(size - smallest, 'p'));
      for (size_t i = 0; i < references; ++i) padding.reference(kText);
      moved.entry(padding);
      left -= size;
    }
    const size_t base = moved.entries.size();
    moved.entries.raw(page.entries.data());
    for (const Bytes::Fixup& fixup : page.pending) {
      moved.pending.push_back({base + fixup.at, fixup.kind, fixup.where});
    }
    moved.entry_count =
        static_cast<uint16_t>(moved.entry_count + page.entry_count);
    page = moved;
    break;
  }
  return pages;
}

// Every layout case as it stands (kUnshifted) and with its entries ending 0
// to 14 words before the end of their page's block.
constexpr size_t kUnshifted = 15;

class IndexLayoutTest
    : public testing::TestWithParam<std::tuple<size_t, size_t>> {};

TEST_P(IndexLayoutTest, RewritesEveryPage) {
  static const std::vector<IndexCase> cases = layout_cases();
  const IndexCase& c = cases.at(std::get<0>(GetParam()));
  const size_t words_left = std::get<1>(GetParam());
  auto pages = [&](bool expected) {
    std::vector<IndexPage> made = c.pages(PageWriter{expected});
    if (words_left == kUnshifted) return made;
    return near_block_end(made, c.index_type, words_left);
  };
  {
    ScratchDir scratch;
    uint8_t id = index_id(c.index_type);
    Book book = input_book(id, pages(false));
    book.write("in");
    RunResult result = run_trimbook({"-dD2", "in", "out"});
    ASSERT_EQ(result.status, 0) << result.stderr_text;
    BookView want(expected_book(id, pages(true)).bytes());
    EXPECT_EQ(BookView::Read("out").component(id), want.component(id));
    std::string summary = sjis("参照先のないインデックスがあります(個数=" +
                               std::to_string(c.dead_entries) + ", 最終位置=");
    EXPECT_NE(result.stderr_text.find(summary), std::string::npos)
        << c.dead_entries << " dead entries";
    // Trimming the output again changes no page.
    ASSERT_EQ(run_trimbook({"-dD2", "out", "again"}).status, 0);
    EXPECT_EQ(BookView::Read("again").component(id), want.component(id));
  }
}

std::string layout_test_name(
    const testing::TestParamInfo<std::tuple<size_t, size_t>>& info) {
  static const std::vector<IndexCase> cases = layout_cases();
  const IndexCase& c = cases.at(std::get<0>(info.param));
  const size_t words_left = std::get<1>(info.param);
  std::string name = c.name + " type " + std::to_string(c.index_type);
  for (char& ch : name) {
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  }
  return name + (words_left == kUnshifted ? std::string("_unshifted")
                                          : "_" + std::to_string(words_left) +
                                                "_words_before_block_end");
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, IndexLayoutTest,
    testing::Combine(testing::Range<size_t>(0, layout_cases().size()),
                     testing::Range<size_t>(0, kUnshifted + 1)),
    layout_test_name);

TEST(IndexRewriter, EmptyPagesAndBytesAfterTheEntries) {
  ScratchDir scratch;
  IndexPage empty = IndexPage::Leaf();
  empty.tail = {0xEE, 0xEE, 0xEE};
  IndexPage one = IndexPage::Leaf();
  one.entry(Bytes().key("a").reference(kText).reference(kText));
  one.tail = std::vector<uint8_t>(100, 0xEE);
  input_book(0x91, {empty, one}).write("in");
  ASSERT_EQ(run_trimbook({"in", "out"}).status, 0);
  IndexPage clean_empty = IndexPage::Leaf();
  IndexPage clean_one = IndexPage::Leaf();
  clean_one.entry(Bytes().key("a").reference(kText).reference(kText));
  BookView want(expected_book(0x91, {clean_empty, clean_one}).bytes());
  EXPECT_EQ(BookView::Read("out").component(0x91), want.component(0x91));
}

TEST(IndexRewriter, DeadPositionIsJustAfterTheLastDeadEntry) {
  ScratchDir scratch;
  // Seven entries of 268 bytes and one of 168 fill the page exactly.
  IndexPage page = IndexPage::Leaf();
  for (int i = 0; i < 7; ++i) {
    page.entry(
        Bytes().key(std::string(255, 'k')).reference(kGone).reference(kText));
  }
  page.entry(
      Bytes().key(std::string(155, 'z')).reference(kText).reference(kGone));
  IndexPage second = IndexPage::Leaf();
  second.entry(Bytes().key("fine").reference(kText).reference(kHeading));
  Book book = input_book(0x91, {page, second});
  book.write("in");
  RunResult result = run_trimbook({"in", "out"});
  ASSERT_EQ(result.status, 0);
  std::string summary =
      sjis("参照先のないインデックスがあります(個数=8, 最終位置=" +
           std::to_string(book.start_of(0x91)) + ":2048)\n");
  EXPECT_NE(result.stderr_text.find(summary), std::string::npos);
}

TEST(IndexRewriter, DamagedPagesStopTheRun) {
  struct Case {
    std::string name;
    IndexPage bad_page;
  };
  std::vector<Case> cases;
  for (uint16_t offset : std::initializer_list<uint16_t>{2048, 32768, 65535}) {
    IndexPage page = IndexPage::Leaf();
    page.entry(
        Bytes().key("x").reference(At(0x00, 0, offset)).reference(kText));
    page.entry(Bytes().key("y").reference(kText).reference(kText));
    cases.push_back({"offset " + std::to_string(offset), page});
  }
  {
    IndexPage page = IndexPage::Leaf(true);
    page.entry(Bytes().u8(0x40).key("x").reference(kText).reference(kText));
    page.entry_count = 60000;  // the rest of the page is never read
    cases.push_back({"group marker 0x40", page});
  }
  {
    IndexPage page = IndexPage::Leaf();
    page.entry(Bytes().key("x").reference(kText).reference(kText));
    page.entry_count = 200;  // entries would run past the page's block
    cases.push_back({"entries past the end of the page", page});
  }
  {
    IndexPage page = IndexPage::Upper(255);
    page.entry_count = 9;
    cases.push_back({"upper keys past the end of the page", page});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir scratch;
    IndexPage good = IndexPage::Leaf();
    good.entry(Bytes().key("ok").reference(kText).reference(kText));
    IndexPage offset_2047 = IndexPage::Leaf();
    offset_2047.entry(
        Bytes().key("ok").reference(At(0x00, 0, 2047)).reference(kText));
    Book book = input_book(0x91, {good, offset_2047, c.bad_page, good});
    book.write("in");
    RunResult result = run_trimbook({"in", "out"});
    EXPECT_EQ(result.status, 1);
    std::string message = sjis("インデックス構造に不整合があります(ブロック=" +
                               std::to_string(book.start_of(0x91) + 2) +
                               ")\n書籍ファイルの再構成を中止しました\n");
    ASSERT_GE(result.stderr_text.size(), message.size());
    EXPECT_EQ(testing_support::last_bytes(result.stderr_text, message.size()),
              message);
    // The two good pages were written; the damaged one was not.
    BookView want(expected_book(0x91, {good, offset_2047}).bytes());
    BookView out = BookView::Read("out");
    ASSERT_EQ(out.block_count(), want.block_count());
    for (uint32_t block = 2; block <= want.block_count(); ++block) {
      EXPECT_EQ(out.block(block), want.block(block)) << "block " << block;
    }
  }
}

TEST(IndexRewriter, ComponentsWithoutPagesAndAtTheEndOfTheFile) {
  ScratchDir scratch;
  IndexPage page = IndexPage::Leaf();
  page.entry(Bytes().key("a").reference(kText).reference(kHeading));
  Book book = input_book(0x91, {page});
  // A start of its own inside the removed 0xD2, and no blocks.
  bookbuilder::EntryFields no_blocks = bookbuilder::StartingAt(3);
  no_blocks.block_count = 0;
  book.index(0x71, {}).fields(no_blocks);
  book.write("in");
  RunResult result = run_trimbook({"in", "out"});
  ASSERT_EQ(result.status, 0) << result.stderr_text;
  EXPECT_NE(result.stderr_text.find(sjis(
                "ID=71, 種別=インデックス, 開始ブロック=3, ブロック数=0\n")),
            std::string::npos);
  // 0x91's one page is the last block of the file.
  EXPECT_EQ(book.start_of(0x91),
            testing_support::read_bytes("in").size() / 2048);
}

TEST(IndexRewriter, InputEndingBeforeTheLastPageFailsTheComponent) {
  ScratchDir scratch;
  IndexPage page = IndexPage::Leaf();
  page.entry(Bytes().key("a").reference(kText).reference(kHeading));
  std::vector<uint8_t> bytes = input_book(0x91, {page, page, page}).bytes();
  bytes.resize(bytes.size() - 2048);
  testing_support::write_bytes("in", bytes);
  RunResult result = run_trimbook({"in", "out"});
  EXPECT_EQ(result.status, 1);
  std::string message = sjis(
      "ファイルの読み込みに失敗しました\n"
      "書籍ファイルの再構成を中止しました\n");
  EXPECT_EQ(testing_support::last_bytes(result.stderr_text, message.size()),
            message);
}

}  // namespace
