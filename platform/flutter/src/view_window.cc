/*
 * Paints each view window as a solid background with one line of bold white text centred in it,
 * and creates such windows as visible children of one hidden popup window per process.
 * CreateViewWindow registers the class first and then takes the parking window as the parent. The
 * registration result and the parking handle are both computed once and cached in function-local
 * statics, so a failure is never retried.
 */
#include "view_window.h"

namespace standin {

namespace {

constexpr wchar_t kViewClassName[] = L"FLUTTER_STANDIN_VIEW";

LRESULT CALLBACK ViewProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_ERASEBKGND:
      return 1;  // WM_PAINT covers everything.
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(window, &paint);
      RECT client;
      GetClientRect(window, &client);
      // The brush and the font are made afresh on each paint and deleted before returning.
      HBRUSH background = CreateSolidBrush(RGB(0x12, 0x4e, 0x5c));
      FillRect(dc, &client, background);
      DeleteObject(background);
      SetBkMode(dc, TRANSPARENT);
      SetTextColor(dc, RGB(0xff, 0xff, 0xff));
      HFONT font = CreateFontW(-48, 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                               CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS, L"Arial");
      // The previous font is put back before the new one is deleted, because a GDI object should
      // not be deleted while it is selected into a DC.
      HGDIOBJ previous = font ? SelectObject(dc, font) : nullptr;
      DrawTextW(dc, L"ZOLMEN", -1, &client, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
      if (previous) SelectObject(dc, previous);
      if (font) DeleteObject(font);
      EndPaint(window, &paint);
      return 0;
    }
    default:
      return DefWindowProcW(window, message, wparam, lparam);
  }
}

bool RegisterViewClass() {
  static const bool registered = [] {
    WNDCLASSW window_class = {};
    window_class.style = CS_HREDRAW | CS_VREDRAW;
    window_class.lpfnWndProc = ViewProcedure;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    window_class.lpszClassName = kViewClassName;
    // A class that is already registered in this process counts as success.
    return RegisterClassW(&window_class) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
  }();
  return registered;
}

}  // namespace

// A hidden top-level window that holds views until their host parents them,
// so that a view is a child window from its creation on.
HWND ParkingWindow() {
  static HWND parking = [] {
    return CreateWindowExW(0, kViewClassName, L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, GetModuleHandleW(nullptr),
                           nullptr);
  }();
  return parking;
}

HWND CreateViewWindow(int width, int height) {
  if (!RegisterViewClass()) return nullptr;
  HWND parent = ParkingWindow();
  if (parent == nullptr) return nullptr;
  // Sizes of zero or less become one pixel, so CreateViewWindow(0, -5) gives a 1 by 1 window.
  return CreateWindowExW(0, kViewClassName, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0, width > 0 ? width : 1,
                         height > 0 ? height : 1, parent, nullptr, GetModuleHandleW(nullptr), nullptr);
}

}  // namespace standin
