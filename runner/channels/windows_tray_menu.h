#pragma once
// The icon's context menu: "Открыть" (default) and "Выйти".
#include <windows.h>

#include "windows_tray_icon.h"

namespace zolmen::channels {

// Shows the menu at the cursor, owned by the window, and waits for a choice.
[[nodiscard]] TrayAction ShowTrayMenu(HWND window) noexcept;

}  // namespace zolmen::channels
