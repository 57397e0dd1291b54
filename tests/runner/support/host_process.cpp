#include "host_process.h"

#include "window_test_support.h"

namespace zolmen::test_support {
namespace {

// Everything before the last slash or backslash; a path with neither is returned whole.
std::wstring Folder(const std::wstring& path) { return path.substr(0, path.find_last_of(L"\\/")); }

}  // namespace

HostProcess::HostProcess(const std::wstring& exe, const std::wstring& arguments, const std::wstring& script,
                         const std::wstring& transcript) {
  ::SetEnvironmentVariableW(L"ZOLMEN_STANDIN_SCRIPT", script.c_str());
  ::SetEnvironmentVariableW(L"ZOLMEN_STANDIN_TRANSCRIPT", transcript.c_str());
  // The exe is quoted so that a path with spaces stays one argument; CreateProcessW needs this
  // buffer to be writable.
  std::wstring command_line = L"\"" + exe + L"\"" + (arguments.empty() ? L"" : L" " + arguments);
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  // Runs in the exe's folder. The child inherits this process's environment, which is why the
  // variables are set just before the call and cleared just after it.
  started_ = ::CreateProcessW(exe.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                              Folder(exe).c_str(), &startup, &info_) != FALSE;
  ::SetEnvironmentVariableW(L"ZOLMEN_STANDIN_SCRIPT", nullptr);
  ::SetEnvironmentVariableW(L"ZOLMEN_STANDIN_TRANSCRIPT", nullptr);
}

HostProcess::~HostProcess() {
  if (!started_) return;
  // If it is still running, it is ended with code 99, then waited for up to five seconds.
  if (::WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT) {
    ::TerminateProcess(info_.hProcess, 99);
    ::WaitForSingleObject(info_.hProcess, 5000);
  }
  ::CloseHandle(info_.hThread);
  ::CloseHandle(info_.hProcess);
}

std::optional<DWORD> HostProcess::WaitExit(DWORD timeout_ms) const {
  // A timeout or a failed wait gives nullopt.
  if (::WaitForSingleObject(info_.hProcess, timeout_ms) != WAIT_OBJECT_0) return std::nullopt;
  DWORD code = 0;
  ::GetExitCodeProcess(info_.hProcess, &code);
  return code;
}

HWND HostProcess::MainWindow() const { return MainWindowOf(info_.dwProcessId); }

}  // namespace zolmen::test_support
