// Which form the messages take: UTF-8 where the locale says UTF-8, on a
// terminal, a pipe or a file; the Shift_JIS bytes under any other locale;
// the run log always Shift_JIS.
#include "console/text_form.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "messages.h"
#include "test_support.h"

namespace {

using bookbuilder::At;
using bookbuilder::Book;
using bookbuilder::Bytes;
using bookbuilder::IndexPage;
using testing_support::read_file;
using testing_support::run_program;
using testing_support::RunResult;
using testing_support::RunSetup;
using testing_support::ScratchDir;
using testing_support::Sink;
using testing_support::sjis;
using trimbook::TextForm;

// The locale's character set decides; where the locale could not be set,
// its name does.
TEST(TextForm, TheLocaleCharacterSetOrElseItsNameDecides) {
  struct Case {
    const char* codeset;
    const char* name;
    TextForm form;
  } cases[] = {
      {"UTF-8", "C.UTF-8", TextForm::kUtf8},
      {"utf8", nullptr, TextForm::kUtf8},
      {"ANSI_X3.4-1968", "ja_JP.UTF-8", TextForm::kShiftJis},
      {"SHIFT_JIS", nullptr, TextForm::kShiftJis},
      {"UTF-16", nullptr, TextForm::kShiftJis},
      {nullptr, "ja_JP.UTF-8", TextForm::kUtf8},
      {nullptr, "ja_JP.utf8", TextForm::kUtf8},
      {nullptr, "de_DE.UTF-8@euro", TextForm::kUtf8},
      {nullptr, "ja_JP.eucJP", TextForm::kShiftJis},
      {nullptr, "ja_JP", TextForm::kShiftJis},
      {nullptr, "UTF-8", TextForm::kShiftJis},
      {nullptr, "ja_JP.UTF-16", TextForm::kShiftJis},
      {nullptr, nullptr, TextForm::kShiftJis},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(trimbook::text_form_for(c.codeset, c.name), c.form)
        << (c.codeset ? c.codeset : "(none)") << " "
        << (c.name ? c.name : "(none)");
  }
}

TEST(TextForm, EveryMessageHasItsUtf8Twin) {
  for (const trimbook::MessageForms& message : trimbook::kMessageForms) {
    // The table's two forms are the same text.
    EXPECT_EQ(sjis(message.utf8), message.sjis) << message.utf8;
    // Found by content too: another translation unit's copy of the literal
    // need not share its address.
    std::string copy = message.sjis;
    EXPECT_STREQ(trimbook::message_in(TextForm::kUtf8, copy.c_str()),
                 message.utf8);
    EXPECT_EQ(trimbook::message_in(TextForm::kShiftJis, message.sjis),
              message.sjis);
  }
  const char* other = "\r";
  EXPECT_EQ(trimbook::message_in(TextForm::kUtf8, other), other);
}

// Every kind of message of a run: the file name lines and the plan, the
// start lines of a text, an index and a data component, both summaries, the
// progress and the closing message. The input's name is Shift_JIS bytes
// (表 holds the trail byte 0x5C), which reach the terminal unchanged.
class RunMessages : public testing::Test {
 protected:
  void SetUp() override {
    Book book;
    book.text(0x00, Bytes()
                        .chars(4)
                        .structure(0x1F44, {0x0001}, At(0xD2, 0, 0))
                        .word(0x0001)
                        .zero());
    IndexPage page = IndexPage::Leaf();
    page.entry(
        Bytes().key("a").reference(At(0x00, 0, 0)).reference(At(0xD2, 0, 4)));
    book.index(0x91, {page});
    book.data(0xD2, 2).data(0xF1, 1);
    book.write(input_name_);
  }

  RunResult run(Sink sink, const std::string& locale,
                std::vector<std::string> environment = {}) {
    RunSetup setup;
    setup.stdout_to = Sink::kNull;
    setup.stderr_to = sink;
    setup.locale = locale;
    setup.environment = std::move(environment);
    return run_program(testing_support::trimbook_exe(), {input_name_, "out"},
                       setup);
  }

  ScratchDir scratch_;
  const std::string input_name_ = sjis("表") + ".book";
  // Everything but the input's name, as the user reads it.
  const std::string plan_ =
      "出力ファイル = out\n\n"
      "《再配置プラン》\n\n"
      "ID 開始ブロック 終了ブロック    サイズ  再配置先\n"
      "00            2            2         1         2\n"
      "91            3            3         1         3\n"
      "F1            6            6         1         4\n"
      "\n";
  const std::string terminal_run_ =
      "処理中です(0%)"
      "\rID=00, 種別=テキスト, 開始ブロック=2, ブロック数=1\n"
      "\r処理中です(50%)\n"
      "未知の表示制御構造がありました(個数=1, 最終位置=2:22)\n"
      "\rID=91, 種別=インデックス, 開始ブロック=3, ブロック数=1\n"
      "\r処理中です(75%)\n"
      "参照先のないインデックスがあります(個数=1, 最終位置=3:18)\n"
      "\rID=F1, 種別=データ, 開始ブロック=6, ブロック数=1\n"
      "\r処理中です(100%)"
      "\r終了しました    \n";
  const std::string piped_run_ =
      "ID=00, 種別=テキスト, 開始ブロック=2, ブロック数=1\n"
      "未知の表示制御構造がありました(個数=1, 最終位置=2:22)\n"
      "ID=91, 種別=インデックス, 開始ブロック=3, ブロック数=1\n"
      "参照先のないインデックスがあります(個数=1, 最終位置=3:18)\n"
      "ID=F1, 種別=データ, 開始ブロック=6, ブロック数=1\n"
      "終了しました\n";

  std::string in_utf8() const { return "入力ファイル = " + input_name_ + "\n"; }
  std::string in_sjis() const {
    return sjis("入力ファイル = ") + input_name_ + "\n";
  }
};

// Standard error follows the locale on a terminal, a pipe and a file alike.
// A locale that is not installed (setlocale fails) is read by its name.
TEST_F(RunMessages, EveryStreamGetsTheFormOfTheLocale) {
  struct Case {
    const char* locale;                    // LC_ALL; empty: none at all
    std::vector<std::string> environment;  // more of the environment
    bool utf8;
  } locales[] = {
      {"C.UTF-8", {}, true},
      {"C", {}, false},
      {"", {}, false},
      {"xx_XX.UTF-8", {}, true},
      {"xx_XX.eucJP", {}, false},
      {"", {"LANG=xx_XX.utf8"}, true},
      {"", {"LC_CTYPE=C", "LANG=xx_XX.UTF-8"}, false},
  };
  for (Sink sink : {Sink::kTerminal, Sink::kPipe, Sink::kFile}) {
    const bool terminal = sink == Sink::kTerminal;
    const std::string rest = plan_ + (terminal ? terminal_run_ : piped_run_);
    for (const Case& c : locales) {
      RunResult result = run(sink, c.locale, c.environment);
      const std::string where =
          std::string(terminal ? "terminal" : "") +
          (sink == Sink::kPipe ? "pipe" : "") +
          (sink == Sink::kFile ? "file" : "") + ", " + c.locale +
          (c.environment.empty() ? "" : c.environment.back());
      EXPECT_EQ(result.status, 0) << where;
      EXPECT_EQ(result.stderr_text,
                c.utf8 ? in_utf8() + rest : in_sjis() + sjis(rest))
          << where;
      // trimbook-info's messages on standard error the same way.
      RunSetup setup;
      setup.stdout_to = Sink::kNull;
      setup.stderr_to = sink;
      setup.locale = c.locale;
      setup.environment = c.environment;
      const RunResult info =
          run_program(testing_support::trimbook_info_exe(), {"-x"}, setup);
      const std::string refused = "trimbook-info: 不明なオプションです: -x\n";
      const std::string expected = c.utf8 ? refused : sjis(refused);
      EXPECT_EQ(info.stderr_text.substr(0, expected.size()), expected) << where;
    }
  }
}

// Makes the locale ja_JP.<charmap> in the folder "locales" (for LOCPATH);
// false when localedef cannot. localedef warns that Shift_JIS is not ASCII
// compatible and, told to go on (-c), makes that locale all the same.
bool make_locale(const std::string& charmap) {
  std::filesystem::create_directory("locales");
  const std::string name = "locales/ja_JP." + charmap;
  const std::string command =
      "localedef -c -f " + charmap + " -i ja_JP " + name + " >/dev/null 2>&1";
  return std::system(command.c_str()) != -1 &&
         std::filesystem::exists(name + "/LC_CTYPE");
}

// A terminal whose locale really reads Shift_JIS gets the bytes of the
// table. Such a locale is seldom installed, so the test makes one; the
// UTF-8 locale made beside it shows that the program finds them.
TEST_F(RunMessages, AShiftJisTerminalGetsTheShiftJisBytes) {
  if (!make_locale("SHIFT_JIS") || !make_locale("UTF-8")) {
    GTEST_SKIP() << "localedef cannot make the locales here";
  }
  const std::vector<std::string> locale_path = {
      "LOCPATH=" + std::filesystem::absolute("locales").string()};
  RunResult sjis_run = run(Sink::kTerminal, "ja_JP.SHIFT_JIS", locale_path);
  EXPECT_EQ(sjis_run.status, 0);
  EXPECT_EQ(sjis_run.stderr_text, in_sjis() + sjis(plan_ + terminal_run_));
  RunResult utf8_run = run(Sink::kTerminal, "ja_JP.UTF-8", locale_path);
  EXPECT_EQ(utf8_run.status, 0);
  EXPECT_EQ(utf8_run.stderr_text, in_utf8() + plan_ + terminal_run_);
  // trimbook-info's report follows the locale through a pipe as well.
  for (const char* locale : {"ja_JP.SHIFT_JIS", "ja_JP.UTF-8"}) {
    RunSetup setup;
    setup.stdout_to = Sink::kPipe;
    setup.locale = locale;
    setup.environment = locale_path;
    RunResult report =
        run_program(testing_support::trimbook_info_exe(), {input_name_}, setup);
    const std::string file_line =
        std::string(locale) == "ja_JP.UTF-8"
            ? "書籍ファイル = " + input_name_ + "\n"
            : sjis("書籍ファイル = ") + input_name_ + "\n";
    EXPECT_EQ(report.stdout_text.find(file_line), 0u)
        << locale << ": " << report.stdout_text;
  }
}

TEST_F(RunMessages, TheRunLogStaysShiftJisOnAUtf8Terminal) {
  run(Sink::kTerminal, "C.UTF-8");
  std::string log =
      testing_support::log_without_dates(read_file("trimbook.log"));
  std::string piped = piped_run_;
  // The closing message of a terminal is not logged.
  piped.resize(piped.size() - std::strlen("終了しました\n"));
  EXPECT_EQ(log, sjis("処理開始: ") + "<date>\n\n" + in_sjis() +
                     sjis(plan_ + piped) + "\n" + sjis("処理終了: ") +
                     "<date>\n\n");
}

// The usage text and the line before it follow the locale too.
TEST(UsageText, InTheFormOfTheLocale) {
  ScratchDir scratch;
  const std::string name =
      testing_support::line_removal_build() ? "trimbook" : "trimbook-marked";
  const std::string refused =
      name + ": 書籍ファイル(またはブックのディレクトリ)の指定が足りません\n" +
      testing_support::trimbook_usage();
  RunResult on_terminal =
      testing_support::run_trimbook_on_terminal({}, "C.UTF-8");
  EXPECT_EQ(on_terminal.status, 1);
  EXPECT_EQ(on_terminal.stderr_text, refused);
  RunSetup piped;
  piped.stderr_to = Sink::kPipe;
  for (const char* locale : {"C.UTF-8", "C"}) {
    piped.locale = locale;
    RunResult through_pipe =
        run_program(testing_support::trimbook_exe(), {}, piped);
    EXPECT_EQ(through_pipe.stderr_text,
              std::string(locale) == "C" ? sjis(refused) : refused)
        << locale;
  }
}

}  // namespace
