#include "windows_tray_menu.h"

#include "ui_handles.h"
#include "windows_tray_records.h"

namespace zolmen::channels {

TrayAction ShowTrayMenu(HWND window) noexcept {
  unique_menu menu(::CreatePopupMenu());
  if (!menu) return TrayAction::none;
  ::AppendMenuW(menu.get(), MF_STRING, kMenuCommandOpen, kMenuOpenText);
  ::AppendMenuW(menu.get(), MF_SEPARATOR, 0, nullptr);
  ::AppendMenuW(menu.get(), MF_STRING, kMenuCommandExit, kMenuExitText);
  ::SetMenuDefaultItem(menu.get(), kMenuCommandOpen, FALSE);

  POINT cursor{};
  ::GetCursorPos(&cursor);
  // Without the foreground the menu would not close when the user clicks
  // elsewhere.
  ::SetForegroundWindow(window);
  const UINT flags = TrayMenuFlags(::GetSystemMetrics(SM_MENUDROPALIGNMENT) != 0);
  const BOOL command = ::TrackPopupMenuEx(menu.get(), flags, cursor.x, cursor.y, window, nullptr);
  // Lets the menu's modal loop finish cleanly before the menu goes.
  ::PostMessageW(window, WM_NULL, 0, 0);
  menu.reset();

  switch (command) {
    case kMenuCommandOpen:
      return TrayAction::restore;
    case kMenuCommandExit:
      return TrayAction::exit;
    default:
      return TrayAction::none;
  }
}

}  // namespace zolmen::channels
