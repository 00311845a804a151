// The text rewriter end to end: each case is a body text and the body the
// output must hold, word for word, with the messages of the run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <tuple>

#include "text/text_fixture.h"

namespace {

using bookbuilder::Absolute;
using namespace text_testing;
using testing_support::read_bytes;
using testing_support::run_trimbook;
using testing_support::RunResult;
using testing_support::ScratchDir;
using testing_support::sjis;

struct TextCase {
  std::string name;
  Bytes input;
  Bytes expected;
  // The unknown-structure line: how many, and the body bytes before the
  // input position just after the last one; no line when the count is 0.
  int unknown_count = 0;
  size_t unknown_after = 0;
  std::vector<std::string> options = {};
};

// Character words put in front of a case so that its first word stands
// `words_before_end` words before the end of the body's first block (0: no
// shift). Positions, operands and end codes then straddle the block end, in
// the reader and in the writer.
Bytes shift_prefix(size_t words_before_end) {
  Bytes prefix;
  if (words_before_end > 0) prefix.chars(1024 - words_before_end);
  return prefix;
}

// The words up to the last nonzero one, as hex text for readable failures.
std::string body_words(std::vector<uint16_t> words) {
  while (!words.empty() && words.back() == 0) words.pop_back();
  return bookbuilder::hex_words(words);
}

// Trims the body, shifted toward a block end, and checks the output text and
// the summary line.
void check_case(const TextCase& c, size_t words_before_end) {
  ScratchDir scratch;
  Bytes input = shift_prefix(words_before_end);
  Bytes expected = input;
  const size_t shift = input.size();
  input.append(c.input);
  expected.append(c.expected);
  input.zero();
  expected.zero();
  ASSERT_EQ(input.size(), expected.size()) << "the case keeps the length";
  Book book = input_book(input);
  book.write("in");
  std::vector<std::string> arguments = c.options;
  arguments.insert(arguments.end(), {"in", "out"});
  RunResult result = run_trimbook(arguments);
  if (!testing_support::line_removal_build() &&
      std::find(c.options.begin(), c.options.end(), "-r") != c.options.end()) {
    EXPECT_EQ(result.status, 1) << "-r is refused with LINE_REMOVAL off";
    return;
  }
  ASSERT_EQ(result.status, 0) << result.stderr_text;
  BookView out = BookView::Read("out");
  BookView want(expected_book(expected, book.blocks_of(0x00)).bytes());
  EXPECT_EQ(out.words(0x00).size(), want.words(0x00).size());
  EXPECT_EQ(body_words(out.words(0x00)), body_words(want.words(0x00)));
  EXPECT_EQ(out.component(0x01), want.component(0x01));
  EXPECT_EQ(out.component(0xF1), want.component(0xF1));
  std::string unknown = sjis("未知の表示制御構造");
  if (c.unknown_count == 0) {
    EXPECT_EQ(result.stderr_text.find(unknown), std::string::npos);
  } else {
    std::string summary = unknown_summary(
        c.unknown_count, position_after(shift + c.unknown_after));
    EXPECT_NE(result.stderr_text.find(summary), std::string::npos)
        << "no " << summary;
  }
}

std::vector<TextCase> cases() {
  std::vector<TextCase> all;
  auto add = [&](std::string name, std::function<void(Bytes&, Bytes&)> make,
                 std::function<size_t(const Bytes&)> one_unknown_after =
                     nullptr) {
    TextCase c{name, Bytes(), Bytes()};
    make(c.input, c.expected);
    if (one_unknown_after) {
      c.unknown_count = 1;
      c.unknown_after = one_unknown_after(c.input);
    }
    all.push_back(c);
  };
  auto same = [](std::function<void(Bytes&)> body) {
    return [body](Bytes& in, Bytes& out) {
      body(in);
      body(out);
    };
  };

  add("characters and zero words",
      same([](Bytes& b) { b.chars(10).zero(3).chars(2, 0xA121); }));
  {
    TextCase c{"word classes: whole words are compared", {}, {}};
    for (Bytes* b : {&c.input, &c.expected}) {
      b->words({0x2121, 0x7E7E, 0xA121, 0xFE7E, 0x217F, 0x3000});
      b->words({0x2120, 0x7E7F, 0xA120, 0xFE7F});
    }
    c.unknown_count = 4;
    c.unknown_after = c.input.size();
    c.input.chars(3);
    c.expected.chars(3);
    all.push_back(c);
  }
  add("kept reference: block translated, inner words untouched",
      same([](Bytes& b) {
        b.chars(3)
            .structure(0x1F42, {0x2422, 0x1F44, 0x0001, 0x1F63},
                       At(0x01, 0, 0x20))
            .chars(2);
      }));
  add("every positional code keeps its structure", same([](Bytes& b) {
        for (uint16_t code : std::initializer_list<uint16_t>{
                 0x1F31, 0x1F32, 0x1F42, 0x1F44, 0x1F46, 0x1F49, 0x1F4B, 0x1F4C,
                 0x1F4E, 0x1F4F}) {
          b.structure(code, {0x0001}, At(0x01, 0, 0x10)).word(0x1F0A);
        }
      }));
  add("reference into a removed component becomes a filler of k + 5 words",
      [](Bytes& in, Bytes& out) {
        in.structure(0x1F42, {0x2422, 0x2423}, At(0xD2, 1, 0)).chars(2);
        filler(out, 7).chars(2);
      });
  add("block 0 and block 1 point nowhere", [](Bytes& in, Bytes& out) {
    in.structure(0x1F42, {}, Absolute(0, 0))
        .structure(0x1F46, {0x0001}, Absolute(1, 4));
    filler(out, 5);
    filler(out, 6);
  });
  add(
      "malformed block: removed and counted",
      [](Bytes& in, Bytes& out) {
        in.words({0x1F4F, 0x2422, 0x1F6F})
            .raw(std::vector<uint8_t>{0x00, 0x00, 0x0A, 0x02, 0x00, 0x10});
        filler(out, 6);
      },
      [](const Bytes& in) { return in.size(); });
  add(
      "offset of 2048 is malformed but the structure stays",
      [](Bytes& in, Bytes& out) {
        in.structure(0x1F42, {}, At(0x01, 0, 2048));
        out.structure(0x1F42, {}, At(0x01, 0, 2048));
      },
      [](const Bytes& in) { return in.size(); });
  add("0x1F62 into a removed component: block 0, offset kept",
      [](Bytes& in, Bytes& out) {
        in.word(0x1F62)
            .position(At(0xD2, 0, 123))
            .word(0x1F63)
            .position(At(0x01, 0, 0x10));
        out.word(0x1F62).bcd(0, 4).bcd(123, 2).word(0x1F63).position(
            At(0x01, 0, 0x10));
      });
  add(
      "0x1F63 with an invalid offset nibble",
      [](Bytes& in, Bytes& out) {
        in.word(0x1F63).bcd(0, 4).raw(std::vector<uint8_t>{0x00, 0x1B});
        out.word(0x1F63).bcd(0, 4).raw(std::vector<uint8_t>{0x72, 0x95});
      },
      [](const Bytes& in) { return in.size(); });
  add("0x1F09 0x1F10 X becomes 0x1F09 X 0x1F10", [](Bytes& in, Bytes& out) {
    in.words({0x1F09, 0x1F10, 0x2422, 0x1F09, 0x0003, 0x2423});
    out.words({0x1F09, 0x2422, 0x1F10, 0x1F09, 0x0003, 0x2423});
  });
  add(
      "0x1Exx words only after 0x1F14 and 0x1F67",
      [](Bytes& in, Bytes& out) {
        for (Bytes* b : {&in, &out}) {
          b->words({0x1F14, 0x1E01, 0x1E02, 0x2422, 0x1F67, 0x1E10, 0x1F0A});
          b->words({0x1E05, 0x2422});
        }
      },
      [](const Bytes& in) { return in.size() - 2; });
  add("0x1F15 takes an operand unless a control code follows",
      same([](Bytes& b) {
        b.words({0x1F15, 0x1F0A, 0x2422, 0x1F15, 0x0003, 0x2423});
      }));
  add("one-operand codes copy their operand unread", same([](Bytes& b) {
        for (uint16_t code : std::initializer_list<uint16_t>{
                 0x1F1A, 0x1F1B, 0x1F1C, 0x1F1D, 0x1F1E, 0x1F1F, 0x1F41, 0x1F45,
                 0x1FE0, 0x1FE2}) {
          b.words({code, 0x0005});
        }
        b.words({0x1F41, 0x1F53, 0x1FE0, 0x1F62});
      }));
  add("codes without operands are copied", same([](Bytes& b) {
        b.words({0x1F00, 0x1F02, 0x1F03, 0x1F04, 0x1F05, 0x1F06, 0x1F07, 0x1F0A,
                 0x1F10, 0x1F11, 0x1F61, 0x1FE1, 0x1FFF});
      }));
  add("0x1F33, 0x1F3C and 0x1F48 are always removed",
      [](Bytes& in, Bytes& out) {
        in.words({0x1F33, 0x2422, 0x1F53, 0x0001}).bcd(123456, 3).bcd(1, 3);
        filler(out, 7);
        in.words({0x1F3C, 0x2422, 0x2423, 0x1F5C});
        filler(out, 4, /*marked=*/true);
        in.words({0x1F48, 0x2422, 0x1F68});
        filler(out, 3);
      });
  add(
      "0x1F33 with an invalid field is counted",
      [](Bytes& in, Bytes& out) {
        in.words({0x1F33, 0x1F53, 0x0001})
            .bcd(1, 3)
            .raw(std::vector<uint8_t>{0xFF, 0x00, 0x00});
        filler(out, 6);
      },
      [](const Bytes& in) { return in.size(); });
  add("sound with both positions kept is translated", same([](Bytes& b) {
        b.words({0x1F4A, 0x0000, 0x0001})
            .position(At(0xF1, 0, 0x10))
            .position(At(0x01, 0, 0x20))
            .words({0x2422, 0x1F62, 0x1F6A})
            .chars(2);
      }));
  add("sound with one removed position is removed whole",
      [](Bytes& in, Bytes& out) {
        in.words({0x1F4A, 0x0000, 0x0001})
            .position(At(0x01, 0, 0))
            .position(At(0xD8, 1, 0))
            .chars(2)
            .word(0x1F6A)
            .chars(1);
        filler(out, 12).chars(1);
      });
  add("colour graphic kept and removed", [](Bytes& in, Bytes& out) {
    for (uint8_t id : {uint8_t{0xF1}, uint8_t{0xD2}}) {
      in.words({0x1F4D, 1, 2, 3, 4, 5, 6})
          .position(At(id, 0, 0x10))
          .chars(2)
          .word(0x1F6D);
    }
    out.words({0x1F4D, 1, 2, 3, 4, 5, 6})
        .position(At(0xF1, 0, 0x10))
        .chars(2)
        .word(0x1F6D);
    filler(out, 13);
  });
  add("newline between removed media structures", [](Bytes& in, Bytes& out) {
    in.structure(0x1F44, {0x0001}, At(0xD2, 0, 0)).word(0x1F0A);
    in.words({0x1F4A, 0, 0})
        .position(At(0xD8, 0, 0))
        .position(At(0xD8, 1, 0))
        .word(0x1F6A);
    in.word(0x1F0A);
    in.structure(0x1F44, {0x0001}, At(0xD2, 0, 0)).word(0x1F0A);
    in.structure(0x1F44, {0x0001}, At(0xD2, 0, 0)).chars(1);
    // With LINE_REMOVAL on, a newline that only separated two removed
    // media of different kinds goes too; between two of one kind it stays.
    const uint16_t between =
        testing_support::line_removal_build() ? 0x1F01 : 0x1F0A;
    filler(out, 6).word(between);
    filler(out, 10).word(between);
    filler(out, 6).word(0x1F0A);
    filler(out, 6).chars(1);
  });
  add("removed colour graphic, newline, removed graphic",
      [](Bytes& in, Bytes& out) {
        in.words({0x1F4D, 1, 2, 3, 4, 5, 6})
            .position(At(0xD2, 0, 0))
            .word(0x1F6D)
            .word(0x1F0A)
            .structure(0x1F44, {}, At(0xF1, 0, 0));
        filler(out, 11)
            .word(testing_support::line_removal_build() ? 0x1F01 : 0x1F0A)
            .structure(0x1F44, {}, At(0xF1, 0, 0));
      });
  {
    // Only the build with LINE_REMOVAL on has "-r" (check_case).
    TextCase c{"-r removes a reference and the rest of its line", {}, {}};
    c.options = {"-r"};
    c.input.words({0x2422, 0x1F42, 0x2423, 0x1F62})
        .position(At(0x01, 0, 0))
        .words({0x2424, 0x1F0A, 0x2425});
    c.expected.word(0x2422);
    filler(c.expected, 8).word(0x2425);
    all.push_back(c);
  }
  {
    TextCase c{
        "a structure longer than its buffer is kept as it stands", {}, {}};
    for (Bytes* b : {&c.input, &c.expected}) {
      b->word(0x1F42).chars(1023);
    }
    c.unknown_count = 1;
    c.unknown_after = c.input.size() + 2;
    c.input.chars(5).word(0x1F62).position(At(0x01, 0, 0x10));
    c.expected.chars(5).word(0x1F62).position(At(0x01, 0, 0x10));
    all.push_back(c);
  }
  return all;
}

// Every case of the table, as it stands (shift 0) and with its first word 1
// to 14 words before the end of a block.
class TextCaseTest : public testing::TestWithParam<std::tuple<size_t, size_t>> {
};

TEST_P(TextCaseTest, RewritesAsExpected) {
  static const std::vector<TextCase> all = cases();
  const auto [index, words_before_end] = GetParam();
  check_case(all.at(index), words_before_end);
}

std::string case_test_name(
    const testing::TestParamInfo<std::tuple<size_t, size_t>>& info) {
  static const std::vector<TextCase> all = cases();
  return text_testing::shifted_case_name(all.at(std::get<0>(info.param)).name,
                                         std::get<1>(info.param));
}

INSTANTIATE_TEST_SUITE_P(
    CodeTable, TextCaseTest,
    testing::Combine(testing::Range<size_t>(0, cases().size()),
                     testing::Range<size_t>(0, 15)),
    case_test_name);

TEST(TextRewriter, TrimmingTheOutputAgainChangesNothing) {
  // Every case without unknown words and options: the fillers and the
  // translated positions must read back as known codes and characters.
  ScratchDir scratch;
  std::vector<TextCase> clean;
  for (TextCase& c : cases()) {
    if (c.unknown_count == 0 && c.options.empty()) clean.push_back(c);
  }
  for (const TextCase& c : clean) {
    SCOPED_TRACE(c.name);
    Bytes input = c.input;
    input.zero();
    input_book(input).write("in");
    ASSERT_EQ(run_trimbook({"in", "once"}).status, 0);
    RunResult again = run_trimbook({"once", "twice"});
    ASSERT_EQ(again.status, 0);
    EXPECT_EQ(again.stderr_text.find(sjis("未知")), std::string::npos);
    EXPECT_EQ(read_bytes("once"), read_bytes("twice"));
  }
}

TEST(TextRewriter, ComponentOfNoBlocksReportsOnlyItsStartLine) {
  ScratchDir scratch;
  Book book;
  book.text(0x00, Bytes().chars(4).zero())
      .fields([] {
        bookbuilder::EntryFields fields;
        fields.block_count = 0;
        return fields;
      }())
      .data(0xF1, 1);
  book.write("in");
  RunResult result = run_trimbook({"in", "out"});
  ASSERT_EQ(result.status, 0);
  std::string lines = sjis(
      "ID=00, 種別=テキスト, 開始ブロック=2, ブロック数=0\n"
      "ID=F1, 種別=データ, 開始ブロック=3, ブロック数=1\n");
  EXPECT_NE(result.stderr_text.find(lines), std::string::npos);
  EXPECT_EQ(BookView::Read("out").block_count(), 2u);
}

// The run is followed to its end, so the word after it is read as the text
// reads it (here an unknown word, counted at its place in the next block),
// but nothing past the component's own block is written: the new book ends
// with the row.
TEST(TextRewriter, RunOfCharactersIsFollowedPastTheLastBlock) {
  ScratchDir scratch;
  // 0x00 has one block but its last run goes on into the next one, which
  // belongs to the removed text 0x0C.
  Bytes body;
  body.chars(1024).chars(6, 0x2522).word(0x2120).zero();
  Book book;
  book.text(0x00, body, 1).text(0x0C, Bytes().zero(4)).at_block(4);
  book.write("in");
  RunResult result = run_trimbook({"in", "out"});
  ASSERT_EQ(result.status, 0) << result.stderr_text;
  EXPECT_NE(result.stderr_text.find(sjis(
                "未知の表示制御構造がありました(個数=1, 最終位置=3:14)\n")),
            std::string::npos)
      << result.stderr_text;
  BookView out = BookView::Read("out");
  ASSERT_EQ(out.block_count(), 2u) << "nothing is written past the row";
  std::vector<uint8_t> text = out.block(2);
  EXPECT_TRUE(std::equal(text.begin(), text.end(), body.data().begin()));
}

// The last Text component fills its last block, which is the last block of
// the file; the scan looks one word past it (a run of characters, the media
// rule after a removed structure, an end code search) and meets the end of
// the file. Every block was read whole: the component is copied.
TEST(TextRewriter, TextEndingAtTheEndOfTheFileIsCopied) {
  struct Case {
    std::string name;
    Bytes tail;      // the last words of the block
    Bytes expected;  // what the output holds in their place
    // Where the run says the end of the file cut a structure off, as
    // "block:offset" of the input, if it does.
    std::string cut_at = "";
  };
  const uint16_t between =
      testing_support::line_removal_build() ? 0x1F01 : 0x1F0A;
  Bytes sound_filler;
  filler(sound_filler, 10);
  std::vector<Case> cases;
  cases.push_back({"run of characters", Bytes().chars(4), Bytes().chars(4)});
  {
    Case c{"removed monochrome graphic", {}, {}};
    c.tail.structure(0x1F44, {0x0001}, At(0xD2, 0, 0));
    filler(c.expected, 6);
    cases.push_back(c);
  }
  {
    Case c{"newline and removed sound", {}, {}};
    c.tail.structure(0x1F44, {0x0001}, At(0xD2, 0, 0))
        .word(0x1F0A)
        .words({0x1F4A, 0, 0})
        .position(At(0xD2, 0, 0))
        .position(At(0xD2, 0, 4))
        .word(0x1F6A);
    filler(c.expected, 6).word(between);
    filler(c.expected, 10);
    cases.push_back(c);
  }
  {
    Case c{"removed colour graphic", {}, {}};
    c.tail.words({0x1F4D, 1, 2, 3, 4, 5, 6})
        .position(At(0xD2, 0, 0))
        .word(0x1F6D);
    filler(c.expected, 11);
    cases.push_back(c);
  }
  {
    // Nothing follows the newline, so it stays in both builds.
    Case c{"removed graphic and a newline", {}, {}};
    c.tail.structure(0x1F44, {0x0001}, At(0xD2, 0, 0)).word(0x1F0A);
    filler(c.expected, 6).word(0x1F0A);
    cases.push_back(c);
  }
  {
    // There is no word to swap with: the code and its operand stay.
    Case c{"0x1F09 0x1F10", Bytes().words({0x1F09, 0x1F10}),
           Bytes().words({0x1F09, 0x1F10})};
    cases.push_back(c);
  }
  {
    // The same two endings inside the caption of a kept colour graphic
    // that ends the text.
    Case c{"caption ending in a removed graphic, a newline and 0x1F09 0x1F10",
           {},
           {}};
    auto graphic = [](Bytes& bytes, const Bytes& caption) {
      bytes.words({0x1F4D, 1, 2, 3, 4, 5, 6})
          .position(At(0xF1, 0, 0))
          .append(caption)
          .word(0x1F6D);
    };
    Bytes caption;
    caption.structure(0x1F44, {0x0001}, At(0xD2, 0, 0))
        .word(0x1F0A)
        .words({0x1F09, 0x1F10});
    graphic(c.tail, caption);
    Bytes kept;
    filler(kept, 6).word(0x1F0A).words({0x1F09, 0x1F10});
    graphic(c.expected, kept);
    cases.push_back(c);
  }
  {
    // The end code lies beyond the file: the structure cannot be handled
    // and is not written; the block keeps zeros there, and the run says so.
    Case c{"structure cut off by the end of the file", {}, {}};
    c.tail.words({0x1F42, 0x2422, 0x2423});
    c.expected.zero(3);
    c.cut_at = "4:2042";
    cases.push_back(c);
  }
  {
    Case c{"operand cut off by the end of the file", Bytes().word(0x1F1A),
           Bytes().word(0x1F1A)};
    c.cut_at = "4:2048";
    cases.push_back(c);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir scratch;
    auto book_of = [](const Bytes& tail, bool removed) {
      Bytes text = Bytes().chars(1024 - tail.size() / 2).append(tail);
      Book book;
      if (removed) book.data(0xD2, 1);
      book.data(0xF1, 1).text(0x00, text, 1);
      return book;
    };
    Book book = book_of(c.tail, true);
    book.write("in");
    ASSERT_EQ(testing_support::read_bytes("in").size(), 4 * 2048u);
    RunResult result = run_trimbook({"in", "out"});
    ASSERT_EQ(result.status, 0) << result.stderr_text;
    EXPECT_EQ(result.stderr_text.find(sjis("ファイルの読み込み")),
              std::string::npos);
    const std::string cut = sjis("ファイルの終わりで途切れています");
    if (c.cut_at.empty()) {
      EXPECT_EQ(result.stderr_text.find(cut), std::string::npos)
          << result.stderr_text;
    } else {
      EXPECT_NE(
          result.stderr_text.find(sjis(
              "本文の表示制御構造がファイルの終わりで途切れています(位置=" +
              c.cut_at + ")\n")),
          std::string::npos)
          << result.stderr_text;
    }
    BookView want(book_of(c.expected, false).bytes());
    BookView out = BookView::Read("out");
    ASSERT_EQ(out.block_count(), want.block_count());
    for (uint32_t block = 2; block <= want.block_count(); ++block) {
      EXPECT_EQ(out.block(block), want.block(block)) << "block " << block;
    }
    // Trimming the output again gives the same bytes.
    ASSERT_EQ(run_trimbook({"out", "again"}).status, 0);
    EXPECT_EQ(read_bytes("again"), read_bytes("out"));
  }
}

// A structure that starts in one block and whose end code the end of the
// file cuts off after the last block (an always removed 0x1F48 has no
// length limit): the output still holds every block of the text, zeros from
// the structure on.
TEST(TextRewriter, StructureCutOffByTheEndOfTheFileKeepsEveryBlock) {
  ScratchDir scratch;
  Book book;
  book.data(0xF1, 1).text(0x00, Bytes().chars(1023).word(0x1F48).chars(1024),
                          2);
  book.write("in");
  RunResult result = run_trimbook({"in", "out"});
  ASSERT_EQ(result.status, 0) << result.stderr_text;
  Book want;
  want.data(0xF1, 1).text(0x00, Bytes().chars(1023).zero(1025), 2);
  BookView out = BookView::Read("out");
  BookView expected(want.bytes());
  ASSERT_EQ(out.block_count(), expected.block_count());
  for (uint32_t block = 2; block <= expected.block_count(); ++block) {
    EXPECT_EQ(out.block(block), expected.block(block)) << "block " << block;
  }
}

// A book cut short inside a Text component is not written out as if it were
// whole.
TEST(TextRewriter, InputEndingBeforeTheLastBlockFailsTheRun) {
  ScratchDir scratch;
  Book book;
  book.data(0xF1, 1).text(0x00, Bytes().chars(2048), 2);
  std::vector<uint8_t> bytes = book.bytes();
  bytes.resize(3 * 2048);  // the text's first block only
  testing_support::write_bytes("in", bytes);
  RunResult result = run_trimbook({"in", "out"});
  EXPECT_EQ(result.status, 1);
  std::string tail = sjis(
      "ファイルの読み込みに失敗しました\n"
      "書籍ファイルの再構成を中止しました\n");
  EXPECT_EQ(testing_support::last_bytes(result.stderr_text, tail.size()), tail);
}

}  // namespace
