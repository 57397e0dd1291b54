// ZOLMEN.exe end to end: the real program started from the same folder, with
// the stand-in engine playing a script and writing a transcript.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "channels/access_link_hosts.h"
#include "host_process.h"
#include "window_test_support.h"

namespace {

using zolmen::test_support::HostProcess;
using zolmen::test_support::kStartTimeoutMs;

using zolmen::test_support::BinFolder;

// A fresh folder under the temporary folder, removed (flat) at the end.
class TempFolder {
 public:
  // The process id and tick count in the name keep parallel runs and successive folders apart.
  // Failures of these calls are not checked.
  TempFolder() {
    wchar_t base[MAX_PATH] = {};
    ::GetTempPathW(MAX_PATH, base);
    path_ = std::wstring(base) + L"zolmen-host-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
            std::to_wstring(::GetTickCount64());
    ::CreateDirectoryW(path_.c_str(), nullptr);
  }
  // Deletes only the files at the top level, then the folder itself; a subfolder would make
  // RemoveDirectoryW fail.
  ~TempFolder() {
    WIN32_FIND_DATAW entry;
    const HANDLE find = ::FindFirstFileW((path_ + L"\\*").c_str(), &entry);
    if (find != INVALID_HANDLE_VALUE) {
      do {
        ::DeleteFileW((path_ + L"\\" + entry.cFileName).c_str());
      } while (::FindNextFileW(find, &entry));
      ::FindClose(find);
    }
    ::RemoveDirectoryW(path_.c_str());
  }
  std::wstring File(const std::wstring& name) const { return path_ + L"\\" + name; }
  const std::wstring& path() const { return path_; }

 private:
  std::wstring path_;
};

// Binary mode writes the text byte for byte, with no newline translation. The
// std::filesystem::path carries the wide name.
void WriteText(const std::wstring& path, const std::string& text) {
  std::ofstream out(std::filesystem::path(path), std::ios::binary);
  out << text;
}

bool Exists(const std::wstring& path) { return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Binary mode keeps a trailing carriage return as part of the line. A missing file gives an empty
// list.
std::vector<std::string> ReadLines(const std::wstring& path) {
  std::ifstream in(std::filesystem::path(path), std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool WaitFor(const std::function<bool()>& done, DWORD timeout_ms = kStartTimeoutMs) {
  return zolmen::test_support::WaitFor(done, timeout_ms);
}

// Whole-line equality, not a substring test.
bool HasLine(const std::wstring& transcript, const std::string& wanted) {
  const auto lines = ReadLines(transcript);
  return std::find(lines.begin(), lines.end(), wanted) != lines.end();
}

std::wstring ZolmenExe() { return BinFolder() + L"\\ZOLMEN.exe"; }

// The wide string is built byte by byte from the narrow one, which is only correct for ASCII text.
std::wstring AccessLink(const std::string_view host) {
  const std::string link = "https://" + std::string(host) +
                           "/r/3f0c2b1a-9d8e-4f7a-8b6c-5d4e3f2a1b0c#AbCdEfGhIjKlMnOpQrStUvWxYz0123456789-_xyzAB";
  return std::wstring(link.begin(), link.end());
}

TEST(HostProcess, LinkLikeArgumentsNeverReachTheApplicationAndClosingExitsWithZero) {
  TempFolder temp;
  WriteText(temp.File(L"script.txt"), "close\n");
  const std::wstring transcript = temp.File(L"transcript.txt");

  // A lone high surrogate cannot become UTF-8: it arrives as an empty string
  // in its place.
  const std::wstring lone_surrogate(1, static_cast<wchar_t>(0xD800));
  // Seven arguments go in. Removing the two links leaves five: alpha, "two words" as one quoted
  // argument, U+0436, the lone surrogate and omega.
  const std::wstring arguments = L"alpha " + AccessLink(zolmen::channels::kPrimaryInviteHost) +
                                 L" \"two words\" \x0436 " + lone_surrogate + L" " +
                                 AccessLink(zolmen::channels::kJoinHost) + L" omega";
  HostProcess host(ZolmenExe(), arguments, temp.File(L"script.txt"), transcript);
  ASSERT_TRUE(host.started());
  const std::optional<DWORD> exit_code = host.WaitExit();
  ASSERT_TRUE(exit_code.has_value()) << "the program did not end after its window was closed";
  EXPECT_EQ(*exit_code, 0u);

  const std::vector<std::string> lines = ReadLines(transcript);
  std::vector<std::string> argument_lines;
  for (const std::string& line : lines) {
    // rfind with position 0 is a prefix test. It also catches the "arguments" count line.
    if (line.rfind("argument", 0) == 0) argument_lines.push_back(line);
    EXPECT_EQ(line.find("zolmen.app"), std::string::npos) << line;
  }
  // U+0436 arrives as its two UTF-8 bytes, which the transcript writes as escapes; the surrogate
  // becomes an empty argument.
  EXPECT_EQ(argument_lines,
            (std::vector<std::string>{"arguments 5", "argument \"alpha\"", "argument \"two words\"",
                                      "argument \"\\xd0\\xb6\"", "argument \"\"", "argument \"omega\""}));
  EXPECT_TRUE(HasLine(transcript, "close posted"));
}

TEST(HostProcess, SecondStartSignalsTheFirstAndExitsWithZeroWithoutAWindow) {
  TempFolder temp;
  // The 60-second wait keeps the first instance running while the second starts.
  WriteText(temp.File(L"first.txt"), "wait 60000\n");
  const std::wstring first_transcript = temp.File(L"first-transcript.txt");
  HostProcess first(ZolmenExe(), L"", temp.File(L"first.txt"), first_transcript);
  ASSERT_TRUE(first.started());

  HWND window = nullptr;
  ASSERT_TRUE(WaitFor([&] {
    window = first.MainWindow();
    return window != nullptr && ::IsWindowVisible(window);
  })) << "the first instance never showed its window";

  // Put the window away, as the tray would, so its return can be seen.
  ::ShowWindow(window, SW_HIDE);
  ASSERT_FALSE(::IsWindowVisible(window));

  const std::wstring second_transcript = temp.File(L"second-transcript.txt");
  // The same script is passed to the second instance on purpose: its missing transcript shows it
  // never ran it.
  HostProcess second(ZolmenExe(), L"", temp.File(L"first.txt"), second_transcript);
  ASSERT_TRUE(second.started());
  const std::optional<DWORD> second_exit = second.WaitExit();
  ASSERT_TRUE(second_exit.has_value());
  EXPECT_EQ(*second_exit, 0u);
  // The second instance never started an engine, so it wrote nothing.
  EXPECT_FALSE(Exists(second_transcript));
  EXPECT_EQ(second.MainWindow(), nullptr);

  EXPECT_TRUE(WaitFor([&] { return ::IsWindowVisible(window) != FALSE; }, 5000))
      << "the first instance did not bring its window back";

  ::PostMessageW(window, WM_CLOSE, 0, 0);
  const std::optional<DWORD> first_exit = first.WaitExit();
  ASSERT_TRUE(first_exit.has_value());
  EXPECT_EQ(*first_exit, 0u);
}

TEST(HostProcess, MissingApplicationFilesEndStartUpWithExitCodeOne) {
  // The program and its libraries, without the data folder.
  TempFolder temp;
  const std::wstring bin = BinFolder();
  WIN32_FIND_DATAW entry;
  const HANDLE find = ::FindFirstFileW((bin + L"\\*.dll").c_str(), &entry);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  do {
    // Only the libraries and the executable are copied, so the data folder is missing from the
    // copy.
    ASSERT_TRUE(::CopyFileW((bin + L"\\" + entry.cFileName).c_str(), temp.File(entry.cFileName).c_str(), FALSE));
  } while (::FindNextFileW(find, &entry));
  ::FindClose(find);
  const std::wstring exe = temp.File(L"ZOLMEN.exe");
  ASSERT_TRUE(::CopyFileW(ZolmenExe().c_str(), exe.c_str(), FALSE));

  const std::wstring transcript = temp.File(L"transcript.txt");
  // The script file does not exist either. The start must fail with 1 before any transcript is
  // written.
  HostProcess host(exe, L"", temp.File(L"none.txt"), transcript);
  ASSERT_TRUE(host.started());
  const std::optional<DWORD> exit_code = host.WaitExit();
  ASSERT_TRUE(exit_code.has_value());
  EXPECT_EQ(*exit_code, 1u);
  EXPECT_FALSE(Exists(transcript));
}

// True when some line starts with `start` and ends with `end`.
bool HasLineLike(const std::wstring& transcript, const std::string& start, const std::string& end) {
  for (const std::string& line : ReadLines(transcript)) {
    // The length check keeps start and end from overlapping. For example, "ab" with start "ab" and
    // end "b" is rejected.
    if (line.size() >= start.size() + end.size() && line.compare(0, start.size(), start) == 0 &&
        line.compare(line.size() - end.size(), end.size(), end) == 0) {
      return true;
    }
  }
  return false;
}

TEST(HostProcess, TheUpdaterAnswersFromItsDeliveredComposition) {
  TempFolder temp;
  const std::string channel = "app.zolmen.dizozuzazez/windows_website_update_v1";
  // Every update call of the demo script, whose arguments are well formed,
  // then the cases the demo does not make.
  std::string script;
  // Keeps only the demo script's lines that call this channel; the prefix length is 5 for "call ",
  // plus the channel name, plus one space.
  for (const std::string& line : ReadLines(BinFolder() + L"\\data\\flutter_assets\\ZOLMEN.script")) {
    if (line.compare(0, 5 + channel.size() + 1, "call " + channel + " ") == 0) script += line + "\n";
  }
  // An empty selection would let every check below pass on no calls at all.
  ASSERT_FALSE(script.empty());
  // An empty map for readHighWater must be refused as invalid arguments.
  script += "call " + channel + " readHighWater {}\n";
  // checkForUpdates is not implemented, whatever its argument.
  script += "call " + channel + " checkForUpdates {\"manifest_uri\": \"x\"}\n";
  script += "close\n";
  WriteText(temp.File(L"script.txt"), script);
  const std::wstring transcript = temp.File(L"transcript.txt");
  HostProcess host(ZolmenExe(), L"", temp.File(L"script.txt"), transcript);
  ASSERT_TRUE(host.started());
  const std::optional<DWORD> exit_code = host.WaitExit();
  ASSERT_TRUE(exit_code.has_value());
  EXPECT_EQ(*exit_code, 0u);

  const std::string call = "call " + channel + " ";
  // The common ending of every call the updater turns down as unavailable.
  const std::string unavailable = " => error \"unavailable\" \"Windows update operation rejected.\" null";
  EXPECT_TRUE(HasLine(transcript, call +
                                      "capabilities null => success {\"compiled\": true, "
                                      "\"external_anti_rollback_composed\": false, \"native_harness_passed\": false, "
                                      "\"runtime_configured\": false, \"schema_version\": 1, "
                                      "\"win10_harness_passed\": false, \"win11_harness_passed\": false, "
                                      "\"wipe_hook_composed\": false}"));
  EXPECT_TRUE(HasLine(transcript, call +
                                      "publicCapabilities null => success {\"configured\": false, "
                                      "\"external_anti_rollback_composed\": false, "
                                      "\"global_freshness_established\": false, "
                                      "\"profile\": \"public-signed-os-installed-floor-v1\", \"schema_version\": 1}"));
  // Queued methods complete through the completion message; the cancels
  // answer in the handler.
  for (const char* method : {"publicDownloadAndVerify", "publicPresentInstaller", "fetchManifest", "readHighWater",
                             "compareAndAdvanceHighWater", "recover", "downloadAndVerify", "presentInstaller",
                             "cancelAndDeleteForRemoteWipe", "cancelDownload", "publicCancelDownload"}) {
    // Each listed method needs at least one line ending in the unavailable answer. fetchManifest
    // must also have a line refused as invalid, checked below.
    EXPECT_TRUE(HasLineLike(transcript, call + method + " ", unavailable)) << method;
  }
  EXPECT_TRUE(HasLine(transcript, call + "readHighWater {} => error \"invalid_arguments\" "
                                         "\"Windows update request rejected.\" null"));
  EXPECT_TRUE(HasLineLike(transcript, call + "fetchManifest {",
                          "=> error \"invalid_arguments\" "
                          "\"Windows update request rejected.\" null"));
  EXPECT_TRUE(HasLineLike(transcript, call + "checkForUpdates ", "=> not_implemented"));
}

}  // namespace

namespace {

TEST(HostProcess, TheRevokeChannelRefusesEveryCallAsDisabledAndCreatesNothing) {
  TempFolder temp;
  constexpr char kChannel[] = "app.zolmen.dizozuzazez/windows_closed_chat_revoke_v2";
  const std::string acquire =
      "{\"schema_version\": 1, \"account\": \"@alice:example.org\", \"device\": \"DEVICEONE\", "
      "\"binding_incarnation\": 7L, \"native_revision\": 1L, \"authorization_handle\": u8[" +
      [] {
        std::string bytes;
        // Builds "1, 2, …, 32", a 32-byte list for the handle field.
        for (int i = 0; i < 32; ++i) bytes += (i == 0 ? "" : ", ") + std::to_string(i + 1);
        return bytes;
      }() +
      "]}";
  // One well-formed acquire, the same method with no argument, and renew with no argument.
  const std::string calls[] = {
      std::string("call ") + kChannel + " authenticateAndAcquireDurableLockV1 " + acquire,
      std::string("call ") + kChannel + " authenticateAndAcquireDurableLockV1",
      std::string("call ") + kChannel + " renewV1",
  };
  WriteText(temp.File(L"script.txt"), calls[0] + "\n" + calls[1] + "\n" + calls[2] + "\nclose\n");
  const std::wstring transcript = temp.File(L"transcript.txt");
  // A snapshot of the local application data folder, compared after the run to show that nothing
  // was created.
  const std::vector<std::wstring> before = zolmen::test_support::LocalAppDataEntries();

  HostProcess host(ZolmenExe(), L"", temp.File(L"script.txt"), transcript);
  ASSERT_TRUE(host.started());
  const std::optional<DWORD> exit_code = host.WaitExit();
  ASSERT_TRUE(exit_code.has_value());
  EXPECT_EQ(*exit_code, 0u);

  // The transcript writes each call with its value re-formatted, then the
  // answer.
  const std::string disabled = " => error \"disabled\" \"Running revoke authority is disabled.\" null";
  std::vector<std::string> answered;
  for (const std::string& line : ReadLines(transcript)) {
    if (line.rfind(std::string("call ") + kChannel, 0) != 0) continue;
    answered.push_back(line);
    // Each line must be longer than the disabled suffix and end with it; that holds for the
    // well-formed call too.
    EXPECT_TRUE(line.size() > disabled.size() &&
                line.compare(line.size() - disabled.size(), disabled.size(), disabled) == 0)
        << line;
  }
  ASSERT_EQ(answered.size(), 3u);
  EXPECT_NE(answered[0].find("authorization_handle"), std::string::npos);
  // A call with no argument is transcribed with null as its value.
  EXPECT_NE(answered[1].find("authenticateAndAcquireDurableLockV1 null"), std::string::npos);
  EXPECT_NE(answered[2].find("renewV1 null"), std::string::npos);
  EXPECT_EQ(zolmen::test_support::LocalAppDataEntries(), before);
}

}  // namespace
