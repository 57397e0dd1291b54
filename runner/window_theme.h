#pragma once
// Title-bar theming from the user's app mode setting.
#include <windows.h>

namespace zolmen {

// Dark title bar exactly when "AppsUseLightTheme" is 0. When the value cannot
// be read the title bar is left as it is.
void ApplySystemTheme(HWND window) noexcept;

}  // namespace zolmen
