/*
 * Reads the current user's AppsUseLightTheme registry value and sets the window's immersive
 * dark-mode attribute to match; when the value cannot be read, nothing is changed.
 */
#include "window_theme.h"

#include <dwmapi.h>

namespace zolmen {
namespace {

// DWMWA_USE_IMMERSIVE_DARK_MODE; older SDK headers do not name it.
constexpr DWORD kUseImmersiveDarkMode = 20;

constexpr wchar_t kPersonalizeKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
constexpr wchar_t kLightThemeValue[] = L"AppsUseLightTheme";

}  // namespace

void ApplySystemTheme(HWND window) noexcept {
  DWORD light = 0;
  DWORD size = sizeof(light);
  if (::RegGetValueW(HKEY_CURRENT_USER, kPersonalizeKey, kLightThemeValue, RRF_RT_REG_DWORD, nullptr, &light, &size) !=
      ERROR_SUCCESS) {
    return;
  }
  // A stored 0 selects a dark title bar; any other value, such as 1, selects a light one.
  const BOOL dark = light == 0 ? TRUE : FALSE;
  (void)::DwmSetWindowAttribute(window, kUseImmersiveDarkMode, &dark, sizeof(dark));
}

}  // namespace zolmen
