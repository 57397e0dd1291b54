#pragma once
// The notification-area icon: hide-on-close, new-message signalling and
// restoring the main window.
#include <windows.h>

#include <cstdint>

#include "ui_handles.h"

namespace zolmen::channels {

inline constexpr UINT kTrayCallbackMessage = WM_APP + 0x51;

enum class TrayAction { none = 0, restore = 1, exit = 2 };

class WindowsTrayIcon {
 public:
  explicit WindowsTrayIcon(HWND window) noexcept;
  ~WindowsTrayIcon();
  WindowsTrayIcon(const WindowsTrayIcon&) = delete;
  WindowsTrayIcon& operator=(const WindowsTrayIcon&) = delete;

  // True when the icon exists after the call.
  bool SetEnabled(bool enabled) noexcept;
  bool NotifyNewMessage() noexcept;
  bool EnsureIcon() noexcept;
  void RemoveIcon() noexcept;
  // The taskbar was re-created: the old icon is gone with it.
  void ReAddIcon() noexcept;
  TrayAction InterpretIconEvent(WPARAM wparam, LPARAM lparam) noexcept;
  // True when the window was hidden instead of closed.
  bool HideToTray() noexcept;
  void RestoreWindow() noexcept;
  void RequestExit() noexcept;

 private:
  HWND window_;
  bool enabled_ = false;
  bool icon_added_ = false;
  bool hide_notice_shown_ = false;
  std::uint64_t last_balloon_tick_ = 0;
  unique_icon icon_;  // loaded from the executable; shared system icons are not held
};

}  // namespace zolmen::channels
