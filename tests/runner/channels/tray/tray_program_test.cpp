// ZOLMEN.exe itself, twice: the application switches the tray on and the
// window is closed into the tray; a second start brings the first window
// back and leaves; the icon menu's exit command ends the program with 0.
#include <gtest/gtest.h>

#include <windows.h>

#include <fstream>
#include <functional>
#include <string>

#include "channels/windows_tray_icon.h"
#include "zolmen/unique_handle.h"
#include "window_test_support.h"

namespace zolmen::channels {
namespace {

using test_support::BinFolder;
using test_support::MainWindowOf;

// Holds the process handle, and the id used to find its main window. If the start failed, the
// handle stays empty and the id stays 0.
struct Program {
  unique_kernel_handle process;
  DWORD id = 0;
};

// CreateProcessW may write into its command-line buffer, so a mutable copy is passed. The path is
// quoted so that spaces in the folder survive. The thread handle is closed at once and only the
// process handle is kept. On failure the caller reads GetLastError.
Program Start(const std::wstring& executable) {
  std::wstring command = L"\"" + executable + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info{};
  Program program;
  if (!CreateProcessW(executable.c_str(), &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
    return program;
  }
  CloseHandle(info.hThread);
  program.process.reset(info.hProcess);
  program.id = info.dwProcessId;
  return program;
}

// Ten seconds by default for every wait in this file.
bool WaitFor(const std::function<bool()>& condition, DWORD timeout_ms = 10000) {
  return test_support::WaitFor(condition, timeout_ms);
}

// Reads the whole file as bytes and searches for a substring. A missing or half-written file gives
// no match, so the polling loops simply try again.
bool TranscriptHas(const std::wstring& path, const std::string& text) {
  std::ifstream file(path.c_str(), std::ios::binary);
  const std::string content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  return content.find(text) != std::string::npos;
}

class TrayProgramTest : public ::testing::Test {
 protected:
  // The environment variables are set before any Start because the child processes inherit them.
  // The old transcript is deleted first, so that a previous run's "script finished" cannot end the
  // wait early.
  void SetUp() override {
    executable_ = BinFolder() + L"\\ZOLMEN.exe";
    if (GetFileAttributesW(executable_.c_str()) == INVALID_FILE_ATTRIBUTES) {
      GTEST_SKIP() << "ZOLMEN.exe is not built";
    }
    script_ = BinFolder() + L"\\tray_program_test.script";
    transcript_ = BinFolder() + L"\\tray_program_test.transcript";
    std::ofstream(script_.c_str(), std::ios::binary)
        << "# Drawn first, then the tray switched on and the window closed into it.\n"
           "wait 300\n"
           "call de.dizurarozu.ruviderar/windows_tray setEnabled true\n"
           "close\n";
    DeleteFileW(transcript_.c_str());
    SetEnvironmentVariableW(L"ZOLMEN_STANDIN_SCRIPT", script_.c_str());
    SetEnvironmentVariableW(L"ZOLMEN_STANDIN_TRANSCRIPT", transcript_.c_str());
  }

  // If an assertion stopped the test early, the first instance would still run. It is killed with
  // code 99 and waited for up to five seconds, so it cannot linger and answer the next start.
  void TearDown() override {
    SetEnvironmentVariableW(L"ZOLMEN_STANDIN_SCRIPT", nullptr);
    SetEnvironmentVariableW(L"ZOLMEN_STANDIN_TRANSCRIPT", nullptr);
    if (first_.process && WaitForSingleObject(first_.process.get(), 0) == WAIT_TIMEOUT) {
      TerminateProcess(first_.process.get(), 99);
      WaitForSingleObject(first_.process.get(), 5000);
    }
  }

  std::wstring executable_;
  std::wstring script_;
  std::wstring transcript_;
  Program first_;
};

TEST_F(TrayProgramTest, SecondStartShowsTheHiddenWindowAndTheMenuExitEndsWithZero) {
  first_ = Start(executable_);
  ASSERT_TRUE(first_.process) << GetLastError();
  HWND window = nullptr;
  ASSERT_TRUE(WaitFor([&] {
    window = MainWindowOf(first_.id);
    return window != nullptr && TranscriptHas(transcript_, "script finished");
  })) << "the first instance did not play its script";
  ASSERT_TRUE(TranscriptHas(transcript_, "setEnabled true"));
  ASSERT_TRUE(WaitFor([&] { return IsWindowVisible(window) == FALSE; })) << "not hidden on close";
  EXPECT_TRUE(IsWindow(window)) << "closing while enabled must not destroy the window";

  // Without the script variable the second start plays no script. The test expects it to hand over
  // to the first instance, exit with 0 and show no window.
  SetEnvironmentVariableW(L"ZOLMEN_STANDIN_SCRIPT", nullptr);
  Program second = Start(executable_);
  ASSERT_TRUE(second.process);
  ASSERT_EQ(WaitForSingleObject(second.process.get(), 10000), WAIT_OBJECT_0);
  DWORD second_code = 1;
  GetExitCodeProcess(second.process.get(), &second_code);
  EXPECT_EQ(second_code, 0u);
  EXPECT_EQ(MainWindowOf(second.id), nullptr);
  // The second start brings the first instance's hidden window back and in front.
  EXPECT_TRUE(WaitFor([&] { return IsWindowVisible(window) != FALSE; })) << "not shown again";
  EXPECT_TRUE(WaitFor([&] { return GetForegroundWindow() == window; })) << "not in the foreground";

  // Right click on the icon, then "Выйти": two steps down past the separator.
  ASSERT_TRUE(PostMessageW(window, kTrayCallbackMessage, 0, MAKELPARAM(WM_CONTEXTMENU, 1)));
  HWND menu = nullptr;
  // FindWindowW returns the first menu window it finds; the only menu expected here is the one
  // this post opened.
  ASSERT_TRUE(WaitFor([&] { return (menu = FindWindowW(L"#32768", nullptr)) != nullptr; })) << "no context menu";
  PostMessageW(menu, WM_KEYDOWN, VK_DOWN, 0);
  PostMessageW(menu, WM_KEYDOWN, VK_DOWN, 0);
  PostMessageW(menu, WM_KEYDOWN, VK_RETURN, 0);
  // Enter on the exit item must end the first instance within ten seconds, with code 0 rather than
  // TearDown's 99.
  ASSERT_EQ(WaitForSingleObject(first_.process.get(), 10000), WAIT_OBJECT_0);
  DWORD code = 1;
  GetExitCodeProcess(first_.process.get(), &code);
  EXPECT_EQ(code, 0u);
}

}  // namespace
}  // namespace zolmen::channels
