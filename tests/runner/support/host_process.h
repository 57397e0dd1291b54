#pragma once
// A started ZOLMEN.exe (the delivered build or a configured one) whose
// stand-in engine plays a script and writes a transcript; terminated if a
// test leaves it running.
#include <windows.h>

#include <optional>
#include <string>

namespace zolmen::test_support {

inline constexpr DWORD kStartTimeoutMs = 20000;

class HostProcess {
 public:
  // Starts `exe` from its own folder with the script and transcript files
  // the stand-in engine reads from the environment.
  HostProcess(const std::wstring& exe, const std::wstring& arguments, const std::wstring& script,
              const std::wstring& transcript);
  ~HostProcess();
  HostProcess(const HostProcess&) = delete;
  HostProcess& operator=(const HostProcess&) = delete;

  bool started() const { return started_; }
  // The exit code, or nothing when it did not end in time.
  std::optional<DWORD> WaitExit(DWORD timeout_ms = kStartTimeoutMs) const;
  // The program's main window, or null.
  HWND MainWindow() const;

 private:
  bool started_ = false;
  PROCESS_INFORMATION info_{};
};

}  // namespace zolmen::test_support
