/*
 * Wraps a top-level Win32 window. Its class is registered on first creation and unregistered when
 * the last Win32Window object is destroyed. Create scales the logical position and size by the DPI
 * of the monitor nearest the origin, and passes the object to CreateWindowExW. At WM_NCCREATE the
 * window procedure stores that pointer in the window's user data, and later messages reach
 * HandleMessage through it until WM_NCDESTROY clears it. One child content window is kept filling
 * the client area and gets focus on activation. A minimum size is enforced in physical pixels at
 * the window's current DPI.
 */
#include "win32_window.h"

#include <flutter_windows.h>

#include "resources/resource.h"
#include "zolmen/unique_handle.h"
#include "window_theme.h"

namespace zolmen {
namespace {

// Every Win32Window shares this single class name.
constexpr wchar_t kWindowClassName[] = L"FLUTTER_RUNNER_WIN32_WINDOW";

// Windows in existence; the class is unregistered when the last one goes.
int live_window_count = 0;

// Registers the window class on first use and forgets it when asked.
class WindowClassRegistrar {
 public:
  // The static local is built once, on the first call.
  static WindowClassRegistrar& Instance() noexcept {
    static WindowClassRegistrar registrar;
    return registrar;
  }

  // The procedure is used only by the call that registers the class; later calls ignore it.
  const wchar_t* ClassName(WNDPROC procedure) noexcept {
    if (!class_registered_) {
      WNDCLASSW window_class{};
      window_class.style = CS_HREDRAW | CS_VREDRAW;
      window_class.lpfnWndProc = procedure;
      window_class.hInstance = ::GetModuleHandleW(nullptr);
      window_class.hIcon = ::LoadIconW(window_class.hInstance, MAKEINTRESOURCEW(IDI_APP_ICON));
      window_class.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
      window_class.lpszClassName = kWindowClassName;
      // A failure shows up in CreateWindowExW, which names the class.
      (void)::RegisterClassW(&window_class);
      // Set even when registration failed, so the class is not retried until Unregister clears the
      // flag.
      class_registered_ = true;
    }
    return kWindowClassName;
  }

  void Unregister() noexcept {
    ::UnregisterClassW(kWindowClassName, ::GetModuleHandleW(nullptr));
    // The flag is cleared regardless of the outcome, so the next Create registers the class again.
    class_registered_ = false;
  }

 private:
  WindowClassRegistrar() = default;
  bool class_registered_ = false;
};

// Non-client DPI scaling exists only on some Windows 10 builds; it is looked
// up rather than imported so the program starts everywhere.
void EnableNonClientScalingIfOffered(HWND window) noexcept {
  // The function pointer is used only while this module handle is in scope.
  const unique_module user32(::LoadLibraryA("User32.dll"));
  if (!user32) return;
  using EnableFunction = BOOL(WINAPI*)(HWND);
  const auto enable = reinterpret_cast<EnableFunction>(
      reinterpret_cast<void*>(::GetProcAddress(user32.get(), "EnableNonClientDpiScaling")));
  if (enable != nullptr) enable(window);
}

// Truncates toward zero, so 1001 logical pixels at scale 1.25 give 1251.25, stored as 1251.
int Scale(int logical, double scale) noexcept { return static_cast<int>(static_cast<double>(logical) * scale); }

}  // namespace

Win32Window::Win32Window() noexcept { ++live_window_count; }

Win32Window::~Win32Window() {
  // The count drops before Destroy, so the Destroy of the last object sees zero and unregisters
  // the class.
  --live_window_count;
  Destroy();
}

bool Win32Window::Create(const std::wstring& title, const Point& origin, const Size& size) {
  // Destroying an earlier window here keeps the class registered, because this object still counts
  // as live.
  Destroy();

  const wchar_t* class_name = WindowClassRegistrar::Instance().ClassName(WindowProcedure);

  const POINT target{static_cast<LONG>(origin.x), static_cast<LONG>(origin.y)};
  const HMONITOR monitor = ::MonitorFromPoint(target, MONITOR_DEFAULTTONEAREST);
  // 96 DPI gives a scale of 1.0; at 144 DPI the scale is 1.5 and an 800 by 600 window becomes 1200
  // by 900.
  const double scale = static_cast<double>(FlutterDesktopGetDpiForMonitor(monitor)) / 96.0;

  const HWND window = ::CreateWindowExW(0, class_name, title.c_str(), WS_OVERLAPPEDWINDOW, Scale(origin.x, scale),
                                        Scale(origin.y, scale), Scale(size.width, scale), Scale(size.height, scale),
                                        nullptr, nullptr, ::GetModuleHandleW(nullptr), this);
  if (window == nullptr) return false;

  ApplySystemTheme(window);
  return OnCreate();
}

bool Win32Window::Show() noexcept { return ::ShowWindow(window_, SW_SHOWNORMAL) != FALSE; }

void Win32Window::Destroy() noexcept {
  // OnDestroy runs before the window is destroyed, and again on every later Destroy call.
  OnDestroy();
  if (window_ != nullptr) {
    ::DestroyWindow(window_);
    window_ = nullptr;
  }
  // Only true after the destructor's decrement, never during WM_DESTROY, when this object still
  // counts as live.
  if (live_window_count == 0) WindowClassRegistrar::Instance().Unregister();
}

// Sizes the child to the current client area once; WM_SIZE keeps it matched after that.
void Win32Window::SetContent(HWND child) noexcept {
  child_content_ = child;
  ::SetParent(child, window_);
  RECT frame{};
  ::GetClientRect(window_, &frame);
  ::MoveWindow(child, frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top, TRUE);
}

void Win32Window::SetMinimumSize(int width, int height) noexcept {
  minimum_width_ = width;
  minimum_height_ = height;
}

bool Win32Window::OnCreate() { return true; }

void Win32Window::OnDestroy() {}

Win32Window* Win32Window::FromWindow(HWND window) noexcept {
  return reinterpret_cast<Win32Window*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
}

LRESULT CALLBACK Win32Window::WindowProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept {
  // Messages that arrive before this one find no stored pointer and fall through to DefWindowProcW
  // below.
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    auto* self = static_cast<Win32Window*>(create->lpCreateParams);
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    EnableNonClientScalingIfOffered(window);
    // The handle is known here, before CreateWindowExW returns, so handlers can use window_ during
    // creation.
    self->window_ = window;
    return ::DefWindowProcW(window, message, wparam, lparam);
  }
  if (Win32Window* self = FromWindow(window)) {
    const LRESULT result = self->HandleMessage(window, message, wparam, lparam);
    // The last message the window gets: no later message may reach the
    // object through a stale pointer.
    if (message == WM_NCDESTROY) ::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    return result;
  }
  return ::DefWindowProcW(window, message, wparam, lparam);
}

void Win32Window::ApplyMinimumSize(HWND window, MINMAXINFO& info) const noexcept {
  const UINT dpi = FlutterDesktopGetDpiForHWND(window);
  const double scale = static_cast<double>(dpi) / 96.0;
  RECT frame{0, 0, Scale(minimum_width_, scale), Scale(minimum_height_, scale)};
  const auto style = static_cast<DWORD>(::GetWindowLongPtrW(window, GWL_STYLE));
  const auto ex_style = static_cast<DWORD>(::GetWindowLongPtrW(window, GWL_EXSTYLE));
  // If the frame cannot be computed, info is left as the system filled it.
  if (!::AdjustWindowRectExForDpi(&frame, style, FALSE, ex_style, dpi)) return;
  const LONG width = frame.right - frame.left;
  const LONG height = frame.bottom - frame.top;
  // Only raises the limits the system proposed and never lowers them.
  if (width > info.ptMinTrackSize.x) info.ptMinTrackSize.x = width;
  if (height > info.ptMinTrackSize.y) info.ptMinTrackSize.y = height;
}

LRESULT Win32Window::HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept {
  switch (message) {
    case WM_DESTROY:
      // Clearing the handle first makes the Destroy call skip DestroyWindow on a window that is
      // already being destroyed.
      window_ = nullptr;
      Destroy();
      if (quit_on_destroy_) ::PostQuitMessage(0);
      return 0;

    case WM_DPICHANGED: {
      // lparam carries the rectangle the system suggests for the new DPI; it is applied as it is.
      const auto* suggested = reinterpret_cast<const RECT*>(lparam);
      ::SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                     suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }

    case WM_SIZE: {
      RECT frame{};
      ::GetClientRect(window, &frame);
      if (child_content_ != nullptr) {
        ::MoveWindow(child_content_, frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top, TRUE);
      }
      return 0;
    }

    case WM_ACTIVATE:
      if (LOWORD(wparam) != WA_INACTIVE && child_content_ != nullptr) ::SetFocus(child_content_);
      return 0;

    case WM_DWMCOLORIZATIONCOLORCHANGED:
      ApplySystemTheme(window);
      return 0;

    case WM_GETMINMAXINFO:
      // Both minimums must be non-zero; otherwise the default handling sets the limits.
      if (minimum_width_ != 0 && minimum_height_ != 0) {
        ApplyMinimumSize(window, *reinterpret_cast<MINMAXINFO*>(lparam));
        return 0;
      }
      break;

    default:
      break;
  }
  // The window the message is for, not the stored handle: that one is
  // already cleared when WM_NCDESTROY arrives after WM_DESTROY.
  return ::DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace zolmen
