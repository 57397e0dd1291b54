// Free functions of the C API that do not need an engine.

#include <flutter_windows.h>
#include <shellscalingapi.h>

extern "C" {

FLUTTER_EXPORT UINT FlutterDesktopGetDpiForMonitor(HMONITOR monitor) {
  if (monitor == nullptr) monitor = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
  UINT dpi_x = 0;
  UINT dpi_y = 0;
  if (monitor == nullptr || FAILED(GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dpi_x, &dpi_y)) || dpi_x == 0) {
    return USER_DEFAULT_SCREEN_DPI;
  }
  return dpi_x;
}

FLUTTER_EXPORT UINT FlutterDesktopGetDpiForHWND(HWND hwnd) {
  if (hwnd == nullptr) return FlutterDesktopGetDpiForMonitor(nullptr);
  const UINT dpi = GetDpiForWindow(hwnd);
  if (dpi != 0) return dpi;
  return FlutterDesktopGetDpiForMonitor(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST));
}

FLUTTER_EXPORT void FlutterDesktopResyncOutputStreams() {
  // The engine writes through the process's standard handles, which follow
  // the host's redirections by themselves.
}

}  // extern "C"
