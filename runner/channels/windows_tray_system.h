#pragma once
// The system calls of the tray icon whose effects a test cannot read back
// from the window: notification-area requests, taskbar flashing and the
// clock. Production uses the real calls; a test may install its own table to
// record the requests and to move the clock without waiting.
#include <windows.h>
#include <shellapi.h>

namespace zolmen::channels {

struct TraySystem {
  BOOL (*notify_icon)(DWORD message, NOTIFYICONDATAW* data) noexcept;
  BOOL (*flash_window)(FLASHWINFO* info) noexcept;
  ULONGLONG (*tick_count)() noexcept;
};

// The table in force: the installed one, or the real calls.
[[nodiscard]] const TraySystem& CurrentTraySystem() noexcept;

// Installs a table for the rest of the process (null restores the real
// calls). The table must outlive every use; tests pass a static one.
void SetTraySystemForTesting(const TraySystem* system) noexcept;

// The real calls, for a test table that records and then forwards.
[[nodiscard]] const TraySystem& RealTraySystem() noexcept;

}  // namespace zolmen::channels
