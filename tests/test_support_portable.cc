// The test helpers of test_support.h that need no system call of their
// own, for the POSIX and the Windows test support alike.
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "fileio/thread_start.h"
#include "test_support.h"

namespace testing_support {

bool line_removal_build() {
  // The variable is read once and the answer kept, so later changes to the environment have no
  // effect. If the lambda throws, nothing is kept and the next call tries again.
  static const bool on = [] {
    const char* build = std::getenv("TRIMBOOK_TEST_BUILD");
    if (build == nullptr || std::strcmp(build, "line_removal") == 0) {
      return true;
    }
    if (std::strcmp(build, "no_line_removal") == 0) return false;
    throw std::runtime_error(std::string("unknown TRIMBOOK_TEST_BUILD ") +
                             build);
  }();
  return on;
}

std::string trimbook_usage() {
  const bool r = line_removal_build();
  const std::string name = r ? "trimbook" : "trimbook-marked";
  const std::string option_r = r ? " [-r]" : "";
  return std::string("電子ブック/EPWING 書籍軽量化 Ver.") + TRIMBOOK_VERSION +
         " (1999/01/12)\n"
         "    作成: trimbook 開発チーム\n\n"
         "使用法: " +
         name + " [-d<削除IDリスト>] [-l<0-5>] [-j<数>] [-F<高さ>,...]" +
         option_r +
         "\n          [-G<図版>,...] [-e|-e6] <入力書籍ファイル> "
         "<出力書籍ファイル>\n"
         "        " +
         name + " [-d<削除IDリスト>] [-l<0-5>] [-j<数>] [-S<副本>,...]" +
         option_r +
         "\n          [-F<高さ>,...] [-G<図版>,...]\n"
         "          <入力ブックのディレクトリ> <出力ブックのディレクトリ>\n"
         "        " +
         name +
         " --help | --version\n\n"
         "オプション:\n"
         "    -d: 指定IDの構成要素を取り除く\n"
         "    -S: 指定した副本だけを残す(ブックのディレクトリ、例 "
         "-SSUBONE,SUBTWO)\n"
         "    -F: 指定した高さの外字だけを残す(16,24,30,48、例 -F16)\n"
         "    -G: "
         "カラー図版のうち、行中に描かれるもの(i)と指定の大きさ(バイト数、\n"
         "        または 幅x高さ)以下のものだけを残し、詰めて書く(例 -Gi,4096、"
         "-G64x64)\n"
         "    -l<0-5>: 出力を ebzip の圧縮レベル 0-5 で圧縮する\n"
         "    -j<数>: 使うスレッドの数(既定: コア数)\n"
         "    -e, -e6: 入力書籍ファイルは EPWING (-e6 は EPWING V6) "
         "の圧縮形式で圧縮されている\n" +
         (r ? "    -r: 参照(1F42)をその行の残りとともに取り除く\n" : "") +
         "    --help: この説明を表示する\n"
         "    --version: 版を表示する\n";
}

std::string read_file(const std::string& path) {
  // Binary mode keeps line ends as they are. A file that cannot be opened reads as an empty
  // string.
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)),
                     std::istreambuf_iterator<char>());
}

std::vector<uint8_t> read_bytes(const std::string& path) {
  std::string text = read_file(path);
  return std::vector<uint8_t>(text.begin(), text.end());
}

void write_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

std::string last_bytes(const std::string& text, size_t n) {
  // The size test comes first because text.size() - n would wrap around for a larger n.
  return n >= text.size() ? text : text.substr(text.size() - n);
}

bool ends_with(const std::string& text, const std::string& tail) {
  // A tail longer than the text compares with the whole text and is unequal; an empty tail
  // matches.
  return last_bytes(text, tail.size()) == tail;
}

std::atomic<int> threads_allowed{0};

bool start_thread_while_allowed(std::thread& thread, void (*body)(void*),
                                void* context) {
  if (threads_allowed.fetch_sub(1) <= 0) return false;
  return trimbook::start_system_thread(thread, body, context);
}

}  // namespace testing_support
