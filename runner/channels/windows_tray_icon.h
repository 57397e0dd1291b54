#pragma once
// The notification-area icon: hide-on-close, new-message signalling and
// restoring the main window.
#include <windows.h>

#include <cstdint>

#include "ui_handles.h"

namespace zolmen::channels {

inline constexpr UINT TrayCallbackMessage = WM_APP + 0x51;

enum class TrayAction { none = 0, restore = 1, exit = 2 };

class WindowsTrayIcon {
 public:
  explicit WindowsTrayIcon(HWND window);
  ~WindowsTrayIcon();
  WindowsTrayIcon(const WindowsTrayIcon&) = delete;
  WindowsTrayIcon& operator=(const WindowsTrayIcon&) = delete;

  bool SetEnabled(bool enabled);
  bool NotifyNewMessage();
  bool EnsureIcon();
  void RemoveIcon();
  void ReAddIcon();
  TrayAction InterpretIconEvent(WPARAM wparam, LPARAM lparam);
  bool HideToTray();
  void RestoreWindow();
  void RequestExit();

 private:
  HWND window_;
  bool enabled_ = false;
  bool icon_added_ = false;
  bool hide_notice_shown_ = false;
  std::uint64_t last_balloon_tick_ = 0;
  unique_icon icon_;  // loaded from the executable; shared system icons are not held
};

}  // namespace zolmen::channels
