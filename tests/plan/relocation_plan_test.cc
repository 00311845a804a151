// The relocation plan: where retained components go, shared and overlapping
// components, multi-search items, and the translation of block numbers.
#include "plan/relocation_plan.h"

#include <gtest/gtest.h>

#include <optional>
#include <utility>

#include "bookio/block_reader.h"
#include "bookio/directory.h"
#include "plan/kind_table.h"
#include "test_support.h"

namespace trimbook {
namespace {

using bookbuilder::Book;
using bookbuilder::EntryFields;
using bookbuilder::MultiSearchGroup;
using bookbuilder::MultiSearchItem;

class RelocationPlanTest : public ::testing::Test {
 protected:
  // Reads the book's directory and builds the plan from it.
  void plan(const Book& book, const char* removal_list = nullptr) {
    book.write(scratch_.file("in"));
    BlockReader reader;
    ASSERT_TRUE(reader.open(scratch_.file("in").c_str()));
    input_ = read_directory(reader, 1);
    ASSERT_TRUE(input_.has_value());
    RemovalSet removal;
    if (removal_list != nullptr) {
      std::optional<RemovalSet> listed = RemovalSet::from_id_list(removal_list);
      ASSERT_TRUE(listed.has_value());
      removal = *listed;
    }
    planned_ = build_plan(*input_, removal);
    output_ = planned_ ? &planned_->output : nullptr;
  }
  uint32_t translate_block(uint32_t block) const {
    return planned_->plan.translate_block(block);
  }
  struct Row {
    unsigned id;
    uint32_t old_first, old_last, count, new_first;
    bool operator==(const Row&) const = default;
  };
  std::vector<Row> rows() const {
    std::vector<Row> rows;
    for (const RelocationEntry& r : planned_->plan.rows()) {
      rows.push_back({r.component_id, r.old_first_block, r.old_last_block,
                      r.block_count, r.new_first_block});
    }
    return rows;
  }

  testing_support::ScratchDir scratch_;
  std::optional<BookDirectory> input_;
  std::optional<PlannedBook> planned_;
  BookDirectory* output_ = nullptr;
};

TEST_F(RelocationPlanTest, RetainedComponentsMoveUpWithoutGaps) {
  Book book;
  book.data(0xD2, 3).data(0xF1, 2).data(0xD8, 1).data(0xF2, 4);
  plan(book);
  ASSERT_NE(output_, nullptr);
  EXPECT_EQ(rows(),
            (std::vector<Row>{{0xF1, 5, 6, 2, 2}, {0xF2, 8, 11, 4, 4}}));
  ASSERT_EQ(output_->entries.size(), 2u);
  EXPECT_EQ(output_->entries[0].start_block, 2u);
  EXPECT_EQ(output_->entries[1].start_block, 4u);
  EXPECT_EQ(output_->entries[1].block_count, 4u);
  EXPECT_EQ(input_->entries[1].start_block, 5u) << "the input is untouched";

  struct Case {
    uint32_t old_block, new_block;
  };
  for (Case c : {Case{1, 0}, Case{2, 0}, Case{4, 0}, Case{5, 2}, Case{6, 3},
                 Case{7, 0}, Case{8, 4}, Case{11, 7}, Case{12, 0}}) {
    EXPECT_EQ(translate_block(c.old_block), c.new_block) << c.old_block;
  }
}

TEST_F(RelocationPlanTest, SharedStartBlocksShareOneRow) {
  Book book;
  book.data(0xF1, 2).alias(0xF2, 0xF1).data(0xF4, 1).data(0xF3, 0);
  plan(book);
  ASSERT_NE(output_, nullptr);
  EXPECT_EQ(rows(),
            (std::vector<Row>{
                {0xF1, 2, 3, 2, 2}, {0xF4, 4, 4, 1, 4}, {0xF3, 5, 4, 0, 5}}));
  EXPECT_EQ(output_->entries[1].start_block, 2u);
  EXPECT_EQ(translate_block(5), 0u) << "a row of 0 blocks holds no block";
}

TEST_F(RelocationPlanTest, SharedStartsShareARowOnlyWhereNoBlockIsLost) {
  struct Case {
    const char* name;
    Book book;
    std::vector<Row> rows;
    std::vector<uint32_t> new_starts;  // of the output entries, in order
    // Input blocks and the output blocks they translate to.
    std::vector<std::pair<uint32_t, uint32_t>> translations = {};
    const char* removal_list = nullptr;
  };
  bookbuilder::EntryFields empty_at_10 = bookbuilder::StartingAt(10);
  empty_at_10.block_count = 0;
  std::vector<Case> cases;
  {
    // An empty component and one with blocks at its start: the second must
    // be copied, so it gets a row of its own.
    Book book;
    book.data(0xF1, 0).data(0xF2, 2).at_block(2);
    cases.push_back({"empty, then one with blocks at the same start",
                     book,
                     {{0xF1, 2, 1, 0, 2}, {0xF2, 2, 3, 2, 2}},
                     {2, 2}});
  }
  {
    Book book;
    book.data(0xF1, 0).fields(empty_at_10).data(0xF2, 2).at_block(2);
    book.data(0xF3, 0).fields(empty_at_10);
    cases.push_back({"empty, then empty at the same start: one row",
                     book,
                     {{0xF1, 10, 9, 0, 2}, {0xF2, 2, 3, 2, 2}},
                     {2, 2, 2}});
  }
  {
    Book book;
    book.data(0xF1, 2).data(0xF2, 0).at_block(2).data(0xF3, 1);
    cases.push_back({"one with blocks, then empty at the same start: shared",
                     book,
                     {{0xF1, 2, 3, 2, 2}, {0xF3, 4, 4, 1, 4}},
                     {2, 2, 4}});
  }
  {
    // The row of the first takes the longer one's length: the blocks at the
    // start lie in one copy, where the blocks that follow
    // them in the input follow them, so a heading in block 3 that goes on
    // into block 4 reads on there (a row of the first's two blocks would be
    // followed by other blocks in the output).
    Book book;
    book.data(0xF1, 2).data(0xF2, 4).at_block(2);
    cases.push_back({"one with blocks, then a longer one at the same start",
                     book,
                     {{0xF1, 2, 5, 4, 2}},
                     {2, 2},
                     {{2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 0}}});
  }
  {
    Book book;
    book.data(0xF1, 2).data(0xF2, 4).at_block(2).data(0xF3, 3).at_block(2);
    cases.push_back({"longer ones at the same start share the longest row",
                     book,
                     {{0xF1, 2, 5, 4, 2}},
                     {2, 2, 2}});
  }
  {
    // The shared start's row takes its blocks before an overlapping
    // component met earlier; that one keeps the rest of its own.
    Book book;
    book.data(0xF3, 3).data(0xF1, 2).at_block(4).data(0xF2, 4).at_block(4);
    cases.push_back({"a shared start inside an earlier component",
                     book,
                     {{0xF3, 2, 4, 3, 2}, {0xF1, 4, 7, 4, 5}},
                     {2, 5, 5},
                     {{3, 3}, {4, 5}, {5, 6}, {7, 8}}});
  }
  {
    // A text and a longer font at one start are not read alike: each keeps
    // its own row and way of copying; positions go to the longer copy,
    // which reads on.
    Book book;
    book.text(0x01, bookbuilder::Bytes().chars(4).zero(), 2)
        .data(0xF1, 4)
        .at_block(2);
    cases.push_back({"a longer component of another kind at the same start",
                     book,
                     {{0x01, 2, 3, 2, 2}, {0xF1, 2, 5, 4, 4}},
                     {2, 4},
                     {{2, 4}, {3, 5}, {5, 7}}});
  }
  // Components of other kinds or IndexTypes at one start block are never
  // copied as one another: each reading has its row, as long as the longest
  // read that way, shared by the others read alike. Positions go to the
  // longest row, the first made of rows as long.
  const bookbuilder::Bytes text = bookbuilder::Bytes().chars(4).zero();
  {
    Book book;
    book.data(0xF1, 1).text(0x01, text, 3).at_block(2);
    book.data(0xF2, 2).at_block(2);
    cases.push_back({"data, a longer text, a data between them",
                     book,
                     {{0xF1, 2, 3, 2, 2}, {0x01, 2, 4, 3, 4}},
                     {2, 4, 2},
                     {{2, 4}, {3, 5}, {4, 6}}});
  }
  {
    Book book;
    book.data(0xF1, 3).text(0x01, text, 1).at_block(2);
    cases.push_back({"data, then a shorter text",
                     book,
                     {{0xF1, 2, 4, 3, 2}, {0x01, 2, 2, 1, 5}},
                     {2, 5},
                     {{2, 2}, {4, 4}}});
  }
  {
    Book book;
    book.text(0x01, text, 2).data(0xF1, 4).at_block(2);
    book.text(0x02, text, 1).at_block(2);
    cases.push_back({"text, longer data, a shorter text",
                     book,
                     {{0x01, 2, 3, 2, 2}, {0xF1, 2, 5, 4, 4}},
                     {2, 4, 2},
                     {{2, 4}, {5, 7}}});
  }
  {
    Book book;
    book.data(0xF1, 2).text(0x01, text, 4).at_block(2);
    book.text(0x02, text, 6).at_block(2);
    cases.push_back({"data, then two longer texts: one row for both",
                     book,
                     {{0xF1, 2, 3, 2, 2}, {0x01, 2, 7, 6, 4}},
                     {2, 4, 4},
                     {{2, 4}, {7, 9}}});
  }
  {
    // 0x91 has the word-index pages of type 2, 0x81 those of type 3.
    Book book;
    book.data(0x91, 3).data(0x81, 1).at_block(2).data(0x90, 2).at_block(2);
    cases.push_back({"indexes of two page layouts",
                     book,
                     {{0x91, 2, 4, 3, 2}, {0x81, 2, 2, 1, 5}},
                     {2, 5, 2},
                     {{2, 2}, {4, 4}},
                     "D2"});
  }
  {
    Book book;
    book.data(0xF1, 4).data(0xF2, 2).at_block(2);
    cases.push_back({"one with blocks, then a shorter one at the same start",
                     book,
                     {{0xF1, 2, 5, 4, 2}},
                     {2, 2}});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    plan(c.book, c.removal_list);
    ASSERT_NE(output_, nullptr);
    EXPECT_EQ(rows(), c.rows);
    std::vector<uint32_t> starts;
    for (const ComponentEntry& entry : output_->entries) {
      starts.push_back(entry.start_block);
    }
    EXPECT_EQ(starts, c.new_starts);
    for (const auto& [old_block, new_block] : c.translations) {
      EXPECT_EQ(translate_block(old_block), new_block) << old_block;
    }
  }
}

TEST_F(RelocationPlanTest, OverlappingComponentsGetRowsOfTheirOwn) {
  Book book;
  book.data(0xF1, 4).data(0xF2, 2).at_block(3);
  plan(book);
  ASSERT_NE(output_, nullptr);
  EXPECT_EQ(rows(), (std::vector<Row>{{0xF1, 2, 5, 4, 2}, {0xF2, 3, 4, 2, 6}}));
  EXPECT_EQ(translate_block(3), 3u) << "the first row in plan order wins";
}

TEST_F(RelocationPlanTest, TranslatorThatRemembersGivesThePlansAnswers) {
  // Overlapping rows, a gap and a removed component: every block, in an
  // order that jumps between the segments, as the plan itself answers.
  Book book;
  book.data(0xF1, 4).data(0xD2, 2).data(0xF2, 3).data(0xF3, 2).at_block(3);
  plan(book);
  ASSERT_NE(output_, nullptr);
  BlockTranslator translate(planned_->plan);
  // Gaps are remembered too: the blocks before the first segment, between
  // two and after the last come back in turn.
  const uint32_t blocks[] = {
      3,          9,  2,  4, 10,         3,          12, 8, 0, 5, 4,
      9,          1,  11, 2, 0xFFFFFFFF, 3,          7,  6, 9, 0, 1,
      0xFFFFFFFF, 13, 7,  1, 14,         0x80000000, 6,  0, 7, 2};
  for (uint32_t block : blocks) {
    EXPECT_EQ(translate(block), translate_block(block)) << block;
  }
  EXPECT_EQ(translate_block(3), 3u) << "0xF1 holds block 3, not 0xF3";
  EXPECT_EQ(translate_block(7), 0u) << "0xD2 is removed";
}

TEST_F(RelocationPlanTest,
       MultiSearchTablesGetBlocksFromTwoOnAndAllItemsArePlaced) {
  Book book;
  MultiSearchGroup group;
  group.items = {bookbuilder::Item(0x73), bookbuilder::Item(0xF1)};
  book.data(0xF1, 2).data(0x73, 3).multi_search({group}, 2);
  plan(book, "73");
  ASSERT_NE(output_, nullptr);
  // 0x73 is removed as an entry but placed as an item of the kept table.
  EXPECT_EQ(rows(), (std::vector<Row>{{0xF1, 2, 3, 2, 3}, {0x73, 4, 6, 3, 5}}));
  ASSERT_EQ(output_->entries.size(), 2u);
  const ComponentEntry& multi = output_->entries[1];
  EXPECT_EQ(multi.start_block, 2u);
  EXPECT_EQ(multi.block_count, 2u) << "the entry keeps its block count";
  ASSERT_TRUE(multi.multi_search.has_value());
  EXPECT_EQ(multi.multi_search->groups[0].items[0].start_block, 5u);
  EXPECT_EQ(multi.multi_search->groups[0].items[1].start_block, 3u);
}

TEST_F(RelocationPlanTest, NothingRetainedGivesNoPlan) {
  Book book;
  book.data(0xD2, 1);
  plan(book);
  EXPECT_EQ(output_, nullptr);
}

TEST_F(RelocationPlanTest, CheckPlanRefusesUnknownStructures) {
  Book book;
  MultiSearchGroup group;
  group.items = {bookbuilder::Item(0xC5), bookbuilder::Item(0xF1)};
  book.data(0xF1, 1).data(0xB5, 1).multi_search({group});
  using Kind = PlanProblem::Kind;
  auto problems = [this] {
    std::vector<std::pair<Kind, unsigned>> found;
    for (const PlanProblem& p : check_plan(planned_->plan)) {
      found.push_back({p.kind, p.component_id});
    }
    return found;
  };
  plan(book, "");
  ASSERT_NE(output_, nullptr);
  EXPECT_EQ(problems(),
            (std::vector<std::pair<Kind, unsigned>>{
                {Kind::kUnknownIndex, 0xB5}, {Kind::kUnknownComponent, 0xC5}}));
  plan(book, "B5,C5");
  ASSERT_NE(output_, nullptr);
  EXPECT_EQ(
      problems(),
      (std::vector<std::pair<Kind, unsigned>>{{Kind::kUnknownComponent, 0xC5}}))
      << "items are placed whatever their flags";
  Book known;
  known.data(0xF1, 1);
  plan(known);
  EXPECT_TRUE(problems().empty());
}

}  // namespace
}  // namespace trimbook
