// Ctrl+Break on the console of a book-mode run: the run ends itself as it
// does on a POSIX signal, with status 1, its message, no new book and no
// staging folder left, and the log's end line.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bookbuilder/book_builder.h"
#include "bookbuilder/book_files.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using bookbuilder::At;
using bookbuilder::Book;
using bookbuilder::Bytes;
using testing_support::read_file;
using testing_support::ScratchDir;
using testing_support::sjis;
using testing_support::write_bytes;

bool staging_left() {
  for (const fs::directory_entry& entry : fs::directory_iterator(".")) {
    if (entry.path().filename().string().find(".trimbook-") !=
        std::string::npos) {
      return true;
    }
  }
  return false;
}

TEST(WindowsInterruption, CtrlBreakLeavesNoNewBookAndEndsTheLog) {
  // The event goes to the processes of a console this process shares.
  if (::GetConsoleWindow() == nullptr) ::AllocConsole();
  ScratchDir scratch;
  fs::create_directories("in/SUB/DATA");
  bookbuilder::Catalog catalog{
      bookbuilder::CatalogKind::kEpwing, 1, {{"Sub", "SUB", "", 0}}};
  write_bytes("in/CATALOGS", catalog.bytes());
  // A text long enough that the run is still in it when the event comes.
  Book book;
  Bytes text;
  for (int i = 0; i < 20000; ++i) {
    text.chars(900).structure(0x1F44, {0x0001}, At(0xF1, 0, 0x10));
  }
  book.text(0x00, text).data(0xF1, 1);
  write_bytes("in/SUB/DATA/HONMON", book.bytes());

  std::string command =
      std::string("\"") + testing_support::trimbook_exe() + "\" in out";
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE capture = ::CreateFileA("stderr.txt", GENERIC_WRITE, FILE_SHARE_READ,
                                 &inherit, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(capture, INVALID_HANDLE_VALUE);
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = capture;
  startup.hStdError = capture;
  PROCESS_INFORMATION process = {};
  std::vector<char> line(command.begin(), command.end());
  line.push_back('\0');
  ASSERT_TRUE(::CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE,
                               CREATE_NEW_PROCESS_GROUP, nullptr, nullptr,
                               &startup, &process));
  ::CloseHandle(capture);
  // Once the staging folder is there, the run is past its start.
  for (int waited = 0; waited < 10000 && !staging_left(); ++waited) {
    ::Sleep(1);
  }
  EXPECT_TRUE(staging_left());
  const bool sent =
      ::GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, process.dwProcessId) != 0;
  const DWORD send_error = ::GetLastError();
  ASSERT_EQ(::WaitForSingleObject(process.hProcess, 60000), WAIT_OBJECT_0);
  if (!sent) {
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    // Wine gives a process without a console window no control events.
    GTEST_SKIP() << "no console control event can be sent here (error "
                 << send_error << ")";
  }
  DWORD code = 0;
  ::GetExitCodeProcess(process.hProcess, &code);
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);

  std::string errors = read_file("stderr.txt");
  EXPECT_EQ(code, 1u) << errors;
  EXPECT_NE(errors.find(sjis("中断されました")), std::string::npos) << errors;
  EXPECT_NE(errors.find(sjis("新しいブックは作成しませんでした")),
            std::string::npos);
  EXPECT_FALSE(fs::exists("out"));
  EXPECT_FALSE(staging_left());
  std::string log = read_file("trimbook.log");
  EXPECT_NE(log.find(sjis("中断されました")), std::string::npos);
  EXPECT_NE(log.find(sjis("処理終了")), std::string::npos);
}

}  // namespace
