/*
 * Builds the notification-area and flash records, classifies icon callbacks, paces new-message
 * balloons and picks menu flags, all as plain values for the tray icon to hand to the system.
 * Every notification record starts from BaseRecord, so add, version, balloon and delete requests
 * name the same window and identifier pair.
 */
#include "windows_tray_records.h"

#include "windows_tray_icon.h"

#include <cstddef>

namespace zolmen::channels {
namespace {

#ifdef _WIN64
// Checked only in 64-bit builds; the build stops if the headers' record has another size.
static_assert(sizeof(NOTIFYICONDATAW) == 976, "the shell expects the full record");
#endif

// Copies at most capacity - 1 characters and always terminates.
template <std::size_t capacity>
void CopyCut(wchar_t (&target)[capacity], std::wstring_view source) noexcept {
  // Example: a 100-character title into the 64-slot szInfoTitle copies 63 characters and
  // terminates at index 63; an empty source writes only the terminator.
  const std::size_t count = source.size() < capacity - 1 ? source.size() : capacity - 1;
  for (std::size_t i = 0; i < count; ++i) target[i] = source[i];
  target[count] = L'\0';
}

NOTIFYICONDATAW BaseRecord(HWND window) noexcept {
  NOTIFYICONDATAW record{};
  record.cbSize = sizeof(record);
  record.hWnd = window;
  record.uID = kTrayIconId;
  return record;
}

}  // namespace

NOTIFYICONDATAW MakeAddRecord(HWND window, HICON icon) noexcept {
  NOTIFYICONDATAW record = BaseRecord(window);
  record.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP;
  record.uCallbackMessage = kTrayCallbackMessage;
  record.hIcon = icon;
  CopyCut(record.szTip, kTrayTooltip);
  return record;
}

NOTIFYICONDATAW MakeVersionRecord(HWND window) noexcept {
  NOTIFYICONDATAW record = BaseRecord(window);
  record.uVersion = NOTIFYICON_VERSION_4;
  return record;
}

NOTIFYICONDATAW MakeBalloonRecord(HWND window, std::wstring_view title, std::wstring_view text) noexcept {
  NOTIFYICONDATAW record = BaseRecord(window);
  record.uFlags = NIF_INFO;
  record.dwInfoFlags = NIIF_INFO | NIIF_RESPECT_QUIET_TIME;
  CopyCut(record.szInfoTitle, title);
  CopyCut(record.szInfo, text);
  return record;
}

NOTIFYICONDATAW MakeDeleteRecord(HWND window) noexcept { return BaseRecord(window); }

FLASHWINFO MakeFlashRecord(HWND window) noexcept {
  FLASHWINFO record{};
  record.cbSize = sizeof(record);
  record.hwnd = window;
  record.dwFlags = FLASHW_ALL | FLASHW_TIMERNOFG;
  // A count of zero with FLASHW_TIMERNOFG keeps flashing until the window reaches the foreground;
  // a zero timeout uses the cursor blink rate.
  record.uCount = 0;
  record.dwTimeout = 0;
  return record;
}

IconEvent ClassifyIconEvent(LPARAM lparam) noexcept {
  // Version 4: the low word is the event, the high word the icon identifier.
  if (HIWORD(lparam) != kTrayIconId) return IconEvent::ignore;
  switch (LOWORD(lparam)) {
    case WM_CONTEXTMENU:
      return IconEvent::context_menu;
    case WM_LBUTTONDBLCLK:
    case NIN_SELECT:
    case NIN_KEYSELECT:
    case NIN_BALLOONUSERCLICK:
      return IconEvent::restore;
    default:
      return IconEvent::ignore;
  }
}

bool IsMessageBalloonDue(std::uint64_t last_balloon_tick, std::uint64_t now) noexcept {
  if (last_balloon_tick == 0) return true;
  // Example: last shown at 5000, now 14999 gives 9999, not due; at 15000 it is due. A clock behind
  // the last tick wraps the unsigned difference and counts as due.
  return now - last_balloon_tick >= BalloonInterval;
}

UINT TrayMenuFlags(bool menus_drop_right_aligned) noexcept {
  // TPM_RETURNCMD makes the tracking call return the chosen command instead of posting it, and
  // TPM_NONOTIFY suppresses menu notifications.
  UINT flags = TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON;
  if (menus_drop_right_aligned) flags |= TPM_RIGHTALIGN;
  return flags;
}

}  // namespace zolmen::channels
