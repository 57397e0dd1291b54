#pragma once
// Records what the tray asks of the shell and of the taskbar, forwards it to
// the real calls (so the icon really exists under test), and replaces the
// clock with one the test moves by hand.
#include <windows.h>
#include <shellapi.h>

#include <cstdint>
#include <vector>

#include "channels/windows_tray_system.h"

namespace zolmen::testing {

struct ShellRequest {
  DWORD message;
  NOTIFYICONDATAW record;
};

class TrayRecorder {
 public:
  // Installs itself for the lifetime of the object.
  TrayRecorder();
  ~TrayRecorder();
  TrayRecorder(const TrayRecorder&) = delete;
  TrayRecorder& operator=(const TrayRecorder&) = delete;

  std::vector<ShellRequest> shell;
  std::vector<FLASHWINFO> flashes;
  std::uint64_t now = 1000;
  bool refuse_add = false;  // makes the shell refuse NIM_ADD

  [[nodiscard]] std::vector<ShellRequest> Requests(DWORD message) const;
  [[nodiscard]] std::vector<ShellRequest> Balloons() const;
  void Clear();
};

}  // namespace zolmen::testing
