// Structures inside the inner words of a kept structure: a reference in the
// caption of a colour graphic or a sound, a graphic in the opaque words of
// a reference, and so on. The inner words follow the rules of the text
// around them within their bounds; the outer structure keeps its extent.
// Each case is a body and the body the output must hold, word for word;
// the output trimmed again must come back unchanged.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <tuple>

#include "text/text_fixture.h"

namespace {

using bookbuilder::Absolute;
using bookbuilder::Ref;
using namespace text_testing;
using testing_support::read_bytes;
using testing_support::run_trimbook;
using testing_support::RunResult;
using testing_support::ScratchDir;
using testing_support::sjis;

using Inner = std::function<void(Bytes&)>;

// A reference: 0x1F42, its caption, 0x1F62 and the position.
Bytes& reference(Bytes& b, const Ref& where, const Inner& caption) {
  b.word(0x1F42);
  caption(b);
  return b.word(0x1F62).position(where);
}

// A colour graphic: the code, six words, the position, the caption and
// 0x1F6D.
Bytes& graphic(Bytes& b, const Ref& where, const Inner& caption) {
  b.words({0x1F4D, 0x0009, 0x0001, 0, 0, 0, 0}).position(where);
  caption(b);
  return b.word(0x1F6D);
}

// A sound: the code, two words, the start and the end position, the
// caption and 0x1F6A.
Bytes& sound(Bytes& b, const Ref& start, const Ref& end, const Inner& caption) {
  b.words({0x1F4A, 0x0000, 0x0001}).position(start).position(end);
  caption(b);
  return b.word(0x1F6A);
}

Inner chars(size_t n) {
  return [n](Bytes& b) { b.chars(n); };
}

// The kept targets, and one in each removed component.
const Ref kText = At(0x01, 0, 0x20);
const Ref kPicture = At(0xF1, 0, 0x10);
const Ref kGonePicture = At(0xD2, 1, 0x40);
const Ref kGoneSound = At(0xD8, 0, 0x10);
// Positions as they stand, for inner words that must come out unchanged
// (blocks of the removed 0xD2 and 0xD8 when the body has one block).
const Ref kStalePicture = Absolute(3, 0x40);
const Ref kStaleSound = Absolute(5, 0x10);

struct NestedCase {
  std::string name;
  Bytes input;
  Bytes expected;
  std::vector<std::string> options = {};
};

// "" when the words agree up to the last nonzero one; otherwise where they
// first differ, with some words of each around it.
std::string difference(const std::vector<uint16_t>& got,
                       const std::vector<uint16_t>& want) {
  size_t end = std::max(got.size(), want.size());
  while (end > 0 && (end > got.size() || got[end - 1] == 0) &&
         (end > want.size() || want[end - 1] == 0)) {
    --end;
  }
  size_t at = 0;
  while (at < end && at < got.size() && at < want.size() &&
         got[at] == want[at]) {
    ++at;
  }
  if (at == end) return "";
  auto window = [at](const std::vector<uint16_t>& words) {
    size_t from = at < 4 ? 0 : at - 4;
    size_t to = std::min(words.size(), at + 12);
    return bookbuilder::hex_words(std::vector<uint16_t>(
        words.begin() + static_cast<ptrdiff_t>(std::min(from, to)),
        words.begin() + static_cast<ptrdiff_t>(to)));
  };
  return "at word " + std::to_string(at) + ": got ..." + window(got) +
         ", want ..." + window(want);
}

// Trims the body, its first word `words_before_end` words before the end
// of the body's first block (0: at its start), and trims the output again.
void check_case(const NestedCase& c, size_t words_before_end) {
  ScratchDir scratch;
  Bytes input;
  if (words_before_end > 0) input.chars(1024 - words_before_end);
  Bytes expected = input;
  input.append(c.input).zero();
  expected.append(c.expected).zero();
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
  EXPECT_EQ(result.stderr_text.find(sjis("未知の表示制御構造")),
            std::string::npos)
      << "inner words are never counted as unknown: " << result.stderr_text;
  BookView out = BookView::Read("out");
  BookView want(expected_book(expected, book.blocks_of(0x00)).bytes());
  EXPECT_EQ(out.words(0x00).size(), want.words(0x00).size());
  EXPECT_EQ(difference(out.words(0x00), want.words(0x00)), "");
  EXPECT_EQ(out.component(0x01), want.component(0x01));

  // The output holds no position into a removed component and only
  // translated ones: trimmed again, it comes back byte for byte.
  arguments = c.options;
  arguments.insert(arguments.end(), {"out", "again"});
  RunResult again = run_trimbook(arguments);
  ASSERT_EQ(again.status, 0) << again.stderr_text;
  EXPECT_EQ(again.stderr_text.find(sjis("未知")), std::string::npos);
  EXPECT_EQ(read_bytes("out"), read_bytes("again"));
}

std::vector<NestedCase> nested_cases() {
  std::vector<NestedCase> all;
  auto add = [&](std::string name, std::function<void(Bytes&, Bytes&)> make,
                 std::vector<std::string> options = {}) {
    NestedCase c{name, Bytes(), Bytes(), options};
    make(c.input, c.expected);
    all.push_back(c);
  };
  // Cases whose output is the input laid out anew: every position
  // translated, nothing removed.
  auto translated = [](std::function<void(Bytes&)> body) {
    return [body](Bytes& in, Bytes& out) {
      body(in);
      body(out);
    };
  };

  add("reference in a graphic caption is translated", translated([](Bytes& b) {
        b.chars(2);
        graphic(b, kPicture, [](Bytes& c) {
          c.chars(1);
          reference(c, kText, chars(2));
          c.chars(1);
        });
        b.chars(1);
      }));
  add("reference in a graphic caption, its target removed",
      [](Bytes& in, Bytes& out) {
        graphic(in, kPicture, [](Bytes& c) {
          c.chars(1);
          reference(c, kGonePicture, chars(2));
        });
        graphic(out, kPicture, [](Bytes& c) {
          c.chars(1);
          filler(c, 2 + 5);
        });
      });
  add("graphic in a reference caption is translated", translated([](Bytes& b) {
        reference(b, kText, [](Bytes& c) {
          c.chars(1);
          graphic(c, kPicture, chars(2));
        });
      }));
  add("graphic in a reference caption, its data removed",
      [](Bytes& in, Bytes& out) {
        // The media newline rule looks no further than the caption.
        reference(in, kText, [](Bytes& c) {
          c.chars(1);
          graphic(c, kGonePicture, chars(2));
        });
        in.word(0x1F0A);
        sound(in, At(0xF1, 0, 0), At(0xF1, 0, 0x80), chars(1));
        reference(out, kText, [](Bytes& c) {
          c.chars(1);
          filler(c, 11 + 2);
        });
        out.word(0x1F0A);
        sound(out, At(0xF1, 0, 0), At(0xF1, 0, 0x80), chars(1));
      });
  add("sound caption with a reference", translated([](Bytes& b) {
        sound(b, At(0xF1, 0, 0), At(0xF1, 0, 0x80), [](Bytes& c) {
          c.chars(1);
          reference(c, kText, chars(1));
          reference(c, At(0x00, 0, 0x04), chars(1));
        });
      }));
  add("sound caption with a reference into a removed component",
      [](Bytes& in, Bytes& out) {
        sound(in, At(0xF1, 0, 0), At(0xF1, 0, 0x80), [](Bytes& c) {
          reference(c, kGoneSound, chars(3));
          reference(c, kText, chars(1));
        });
        sound(out, At(0xF1, 0, 0), At(0xF1, 0, 0x80), [](Bytes& c) {
          filler(c, 3 + 5);
          reference(c, kText, chars(1));
        });
      });
  add("removed sound with a reference inside stays one filler",
      [](Bytes& in, Bytes& out) {
        sound(in, kGoneSound, At(0xD8, 0, 0x80),
              [](Bytes& c) { reference(c, kText, chars(1)); });
        in.chars(1);
        filler(out, 10 + 6).chars(1);
      });
  add("removed graphic with a reference inside stays one filler",
      [](Bytes& in, Bytes& out) {
        graphic(in, kGonePicture, [](Bytes& c) {
          c.chars(2);
          reference(c, kText, chars(1));
        });
        filler(out, 11 + 2 + 6);
      });
  add("removed reference with a graphic inside stays one filler",
      [](Bytes& in, Bytes& out) {
        reference(in, At(0xD2, 0, 0),
                  [](Bytes& c) { graphic(c, kPicture, chars(1)); });
        filler(out, 5 + 12);
      });
  add("nesting two deep, everything kept", translated([](Bytes& b) {
        sound(b, At(0xF1, 0, 0), At(0xF1, 0, 0x80), [](Bytes& c) {
          reference(c, kText, [](Bytes& r) {
            r.chars(1);
            graphic(r, kPicture, chars(1));
          });
        });
        reference(b, kText, [](Bytes& r) {
          graphic(r, kPicture, [](Bytes& g) {
            g.chars(1);
            sound(g, At(0xF1, 0, 0x20), At(0xF1, 0, 0x30), chars(1));
          });
        });
      }));
  add("nesting two deep, the innermost removed", [](Bytes& in, Bytes& out) {
    sound(in, At(0xF1, 0, 0), At(0xF1, 0, 0x80), [](Bytes& c) {
      reference(c, kText, [](Bytes& r) {
        r.chars(1);
        graphic(r, kGonePicture, chars(1));
      });
    });
    sound(out, At(0xF1, 0, 0), At(0xF1, 0, 0x80), [](Bytes& c) {
      reference(c, kText, [](Bytes& r) {
        r.chars(1);
        filler(r, 12);
      });
    });
  });
  add("a second start code of the outer kind ends with the outer one",
      translated([](Bytes& b) {
        // The outer reference ends at the first 0x1F62: the inner 0x1F42
        // has no end code inside it and stands as it is.
        reference(b, kText, [](Bytes& c) { c.word(0x1F42).chars(1); });
        // The same for a graphic inside a graphic: the inner one's position
        // is left alone, the rest after the first 0x1F6D is text again.
        graphic(b, kPicture, [](Bytes& c) {
          c.words({0x1F4D, 0x0009, 0x0001, 0, 0, 0, 0})
              .position(kStalePicture)
              .chars(1);
        });
        b.chars(1).word(0x1F6D);
      }));
  add("fragments at the caption end stay as they stand",
      translated([](Bytes& b) {
        // A reference whose position is cut by the caption end.
        graphic(b, kPicture, [](Bytes& c) {
          c.words({0x1F42, 0x2422, 0x1F62}).bcd(0, 4);
        });
        // A one-operand code, a code with a position, 0x1F09 0x1F10 and
        // 0x1F15 without what they take.
        graphic(b, kPicture, [](Bytes& c) { c.chars(1).word(0x1F41); });
        graphic(b, kPicture, [](Bytes& c) { c.word(0x1F63).bcd(0, 2); });
        graphic(b, kPicture, [](Bytes& c) { c.words({0x1F09, 0x1F10}); });
        graphic(b, kPicture, [](Bytes& c) { c.words({0x2422, 0x1F15}); });
        // A sound in a reference caption whose end code is not in it.
        reference(b, kText, [](Bytes& c) {
          c.words({0x1F4A, 0x0000, 0x0001})
              .position(kStaleSound)
              .position(kStaleSound);
        });
      }));
  add("unknown words and malformed positions inside are not counted",
      [](Bytes& in, Bytes& out) {
        graphic(in, kPicture, [](Bytes& c) {
          c.word(0x2120).word(0x1E01);
          c.words({0x1F42, 0x2422, 0x1F62})
              .raw(std::vector<uint8_t>{0x00, 0x00, 0x0A, 0x02, 0x00, 0x10});
        });
        graphic(out, kPicture, [](Bytes& c) {
          c.word(0x2120).word(0x1E01);
          filler(c, 6);
        });
      });
  {
    // Inner structures at the end of the body's first and second block:
    // with a lead of 1009 characters the position of the reference in the
    // graphic lies on both sides of the first block end, with 1012 its
    // 0x1F42 is the block's last word; the position of the graphic in the
    // reference always crosses the second block end.
    for (size_t lead : {size_t{1009}, size_t{1012}}) {
      NestedCase c{
          "inner structure across a block end, lead " + std::to_string(lead),
          {},
          {}};
      for (Bytes* b : {&c.input, &c.expected}) {
        b->chars(lead);
        graphic(*b, kPicture, [](Bytes& g) {
          g.chars(1);
          reference(g, kText, chars(1));
        });
        // Short of the second block end, so that the reference stays
        // within what a structure may hold.
        b->chars(lead == 1009 ? 1011 : 1008);
        reference(*b, kText, [](Bytes& r) {
          r.chars(1);
          graphic(r, kPicture, chars(1));
        });
      }
      c.input.chars(1);
      c.expected.chars(1);
      all.push_back(c);
    }
  }
  add("always removed structures inside a caption", [](Bytes& in, Bytes& out) {
    graphic(in, kPicture, [](Bytes& c) {
      c.chars(1).words({0x1F48, 0x2422, 0x1F68}).chars(1);
    });
    graphic(out, kPicture, [](Bytes& c) {
      c.chars(1);
      filler(c, 3).chars(1);
    });
  });
  // Only the build with LINE_REMOVAL on has "-r" (check_case). Reference
  // line removal takes a reference up to the end of its line, which lies
  // beyond any caption: one inside a caption is translated.
  add("-r: a reference inside a caption is translated",
      [](Bytes& in, Bytes& out) {
        for (Bytes* b : {&in, &out}) {
          graphic(*b, kPicture, [](Bytes& c) {
            c.chars(1);
            reference(c, kText, chars(1));
          });
          b->word(0x1F0A);
        }
        reference(in, kText, [](Bytes& c) { graphic(c, kPicture, chars(1)); });
        in.chars(1).word(0x1F0A).chars(1);
        filler(out, 5 + 12 + 2).chars(1);
      },
      {"-r"});
  return all;
}

// Every case at the start of the body and with its first word 1 to 24
// words before a block end, so that each of its structures, inner ones
// included, crosses the block end somewhere.
class NestedCaseTest
    : public testing::TestWithParam<std::tuple<size_t, size_t>> {};

TEST_P(NestedCaseTest, InnerWordsFollowTheRulesOfTheText) {
  static const std::vector<NestedCase> all = nested_cases();
  const auto [index, words_before_end] = GetParam();
  check_case(all.at(index), words_before_end);
}

std::string case_name(
    const testing::TestParamInfo<std::tuple<size_t, size_t>>& info) {
  static const std::vector<NestedCase> all = nested_cases();
  return text_testing::shifted_case_name(all.at(std::get<0>(info.param)).name,
                                         std::get<1>(info.param));
}

INSTANTIATE_TEST_SUITE_P(
    Nested, NestedCaseTest,
    testing::Combine(testing::Range<size_t>(0, nested_cases().size()),
                     testing::Range<size_t>(0, 25)),
    case_name);

// A kept graphic whose caption the end of the file cuts off, in a text
// that ends the file: what was read of the caption is copied as it
// stands, and the text's one block is whole.
TEST(NestedStructures, CaptionCutOffByTheEndOfTheFileIsCopiedAsRead) {
  ScratchDir scratch;
  auto book_of = [](const Bytes& end, bool removed) {
    Bytes text = Bytes().chars(1024 - end.size() / 2).append(end);
    Book book;
    if (removed) book.data(0xD2, 1);
    book.data(0xF1, 1).text(0x00, text, 1);
    return book;
  };
  // The graphic without its 0x1F6D: the caption is read up to the end of
  // the file, which is the end of the text's block.
  Bytes open_caption;
  open_caption.words({0x1F4D, 0x0009, 0x0001, 0, 0, 0, 0}).position(kPicture);
  open_caption.chars(2).words({0x1F04, 0x2422, 0x1F05});
  Book book = book_of(open_caption, true);
  book.write("in");
  RunResult result = run_trimbook({"in", "out"});
  ASSERT_EQ(result.status, 0) << result.stderr_text;
  BookView want(book_of(open_caption, false).bytes());
  BookView out = BookView::Read("out");
  ASSERT_EQ(out.block_count(), want.block_count());
  EXPECT_EQ(difference(out.words(0x00), want.words(0x00)), "");
}

}  // namespace
