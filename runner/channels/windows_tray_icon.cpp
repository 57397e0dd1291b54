/*
 * Keeps a notification-area icon for one window and uses it to hide the window to the tray,
 * restore it, and signal new messages. enabled_ records what the application asked for, and
 * icon_added_ records what the shell currently shows. EnsureIcon and RemoveIcon change
 * icon_added_, and ReAddIcon clears it once the shell that held the icon is gone. All shell calls
 * go through CurrentTraySystem. A window is hidden only while an icon exists, and disabling the
 * tray brings a hidden window back.
 */
#include "windows_tray_icon.h"

#include "windows_tray_menu.h"
#include "windows_tray_records.h"
#include "windows_tray_system.h"

namespace zolmen::channels {
namespace {

bool IsLiveWindow(HWND window) noexcept { return window != nullptr && ::IsWindow(window) != FALSE; }

HICON LoadSmallIcon() noexcept {
  return static_cast<HICON>(::LoadImageW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kTrayIconResourceId), IMAGE_ICON,
                                         ::GetSystemMetrics(SM_CXSMICON), ::GetSystemMetrics(SM_CYSMICON),
                                         LR_DEFAULTCOLOR));
}

void ShowBalloon(HWND window, const wchar_t* title, const wchar_t* text) noexcept {
  NOTIFYICONDATAW record = MakeBalloonRecord(window, title, text);
  // A balloon the shell refuses is not worth failing the caller for.
  static_cast<void>(CurrentTraySystem().notify_icon(NIM_MODIFY, &record));
}

}  // namespace

WindowsTrayIcon::WindowsTrayIcon(HWND window) noexcept : window_(window) {}

WindowsTrayIcon::~WindowsTrayIcon() {
  RemoveIcon();
  icon_.reset();
}

bool WindowsTrayIcon::EnsureIcon() noexcept {
  if (icon_added_) return true;
  if (!IsLiveWindow(window_)) return false;
  if (!icon_) icon_.reset(LoadSmallIcon());
  // A null icon_ after loading means the resource failed to load; the shared system icon is then
  // shown but never stored, so the owning wrapper never destroys it.
  HICON shown = icon_ ? icon_.get() : ::LoadIconW(nullptr, IDI_APPLICATION);

  NOTIFYICONDATAW add = MakeAddRecord(window_, shown);
  const TraySystem& system = CurrentTraySystem();
  if (!system.notify_icon(NIM_ADD, &add)) return false;
  NOTIFYICONDATAW version = MakeVersionRecord(window_);
  // Without version 4 the shell still delivers events, in the old encoding;
  // there is nothing better to do than carry on.
  static_cast<void>(system.notify_icon(NIM_SETVERSION, &version));
  icon_added_ = true;
  return true;
}

void WindowsTrayIcon::RemoveIcon() noexcept {
  if (!icon_added_) return;
  NOTIFYICONDATAW record = MakeDeleteRecord(window_);
  static_cast<void>(CurrentTraySystem().notify_icon(NIM_DELETE, &record));
  icon_added_ = false;
}

void WindowsTrayIcon::ReAddIcon() noexcept {
  // The shell that held the icon is gone; whatever we recorded is stale.
  icon_added_ = false;
  // The icon is re-added only while enabled; a disabled tray stays without one.
  if (enabled_) static_cast<void>(EnsureIcon());
}

bool WindowsTrayIcon::SetEnabled(bool enabled) noexcept {
  if (enabled != enabled_) {
    enabled_ = enabled;
    if (enabled) return EnsureIcon();
    // Never leave a hidden window without an icon to bring it back.
    if (IsLiveWindow(window_) && !::IsWindowVisible(window_)) RestoreWindow();
    RemoveIcon();
    // Disabling always replies false, which reports that no icon is shown.
    return false;
  }
  if (!enabled_) return false;
  // Repeating setEnabled(true) retries adding the icon if an earlier attempt failed.
  return icon_added_ || EnsureIcon();
}

bool WindowsTrayIcon::HideToTray() noexcept {
  if (!enabled_ || !IsLiveWindow(window_)) return false;
  // A hidden window with no icon could never be brought back: close instead.
  if (!icon_added_ && !EnsureIcon()) return false;
  ::ShowWindow(window_, SW_HIDE);
  // The first-hide balloon is shown at most once per object.
  if (hide_notice_shown_) return true;
  hide_notice_shown_ = true;
  ShowBalloon(window_, kFirstHideTitle, kFirstHideText);
  return true;
}

bool WindowsTrayIcon::NotifyNewMessage() noexcept {
  if (!IsLiveWindow(window_)) return false;
  const TraySystem& system = CurrentTraySystem();
  if (::IsWindowVisible(window_)) {
    // A visible window that is already in the foreground is neither flashed nor given a balloon.
    if (::GetForegroundWindow() != window_) {
      FLASHWINFO flash = MakeFlashRecord(window_);
      static_cast<void>(system.flash_window(&flash));
    }
    return true;
  }
  // A hidden window without an icon has nowhere to be signalled, so the result is false.
  if (!icon_added_) return false;
  const std::uint64_t now = system.tick_count();
  // A balloon suppressed by IsMessageBalloonDue still counts as handled; the tick moves only when
  // a balloon is shown.
  if (!IsMessageBalloonDue(last_balloon_tick_, now)) return true;
  last_balloon_tick_ = now;
  ShowBalloon(window_, kNewMessageTitle, kNewMessageText);
  return true;
}

TrayAction WindowsTrayIcon::InterpretIconEvent(WPARAM /*wparam*/, LPARAM lparam) noexcept {
  switch (ClassifyIconEvent(lparam)) {
    case IconEvent::context_menu:
      return ShowTrayMenu(window_);
    case IconEvent::restore:
      return TrayAction::restore;
    case IconEvent::ignore:
    default:
      return TrayAction::none;
  }
}

void WindowsTrayIcon::RestoreWindow() noexcept {
  if (!IsLiveWindow(window_)) return;
  if (!::IsWindowVisible(window_)) ::ShowWindow(window_, SW_SHOW);
  if (::IsIconic(window_)) ::ShowWindow(window_, SW_RESTORE);
  ::SetForegroundWindow(window_);
}

void WindowsTrayIcon::RequestExit() noexcept {
  // This is cleared first, so a later HideToTray or ReAddIcon cannot hide the closing window or
  // bring the icon back.
  enabled_ = false;
  RemoveIcon();
  if (IsLiveWindow(window_)) ::PostMessageW(window_, WM_CLOSE, 0, 0);
}

}  // namespace zolmen::channels
