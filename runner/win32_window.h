#pragma once
// A reusable top-level window: DPI-aware creation, a minimum client size,
// a title bar that follows the system's light or dark app mode, and one
// child window laid over the whole client area.
#include <windows.h>

#include <string>

namespace zolmen {

class Win32Window {
 public:
  struct Point {
    int x = 0;
    int y = 0;
  };
  struct Size {
    int width = 0;
    int height = 0;
  };

  Win32Window() noexcept;
  virtual ~Win32Window();
  Win32Window(const Win32Window&) = delete;
  Win32Window& operator=(const Win32Window&) = delete;

  // Creates the window hidden, with origin and size in logical pixels scaled
  // to the DPI of the monitor nearest the origin. False when the window or
  // its content could not be created.
  [[nodiscard]] bool Create(const std::wstring& title, const Point& origin, const Size& size);

  // Shows the window; true when it was visible before.
  bool Show() noexcept;

  // Tears the content down and destroys the window.
  void Destroy() noexcept;

  // Makes child the content window, sized to the client area.
  void SetContent(HWND child) noexcept;

  [[nodiscard]] HWND GetHandle() const noexcept { return window_; }

  // Whether destroying the window ends the message loop (exit code 0).
  void SetQuitOnDestroy(bool quit_on_destroy) noexcept { quit_on_destroy_ = quit_on_destroy; }

  // Minimum client size in logical pixels; 0 in either leaves the system's
  // minimum. Set it before Create to govern the first sizing.
  void SetMinimumSize(int width, int height) noexcept;

 protected:
  virtual LRESULT HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept;
  // Called once the window exists (hidden); false makes Create fail.
  virtual bool OnCreate();
  // Called when the window is being destroyed, before it goes.
  virtual void OnDestroy();

 private:
  static LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept;
  static Win32Window* FromWindow(HWND window) noexcept;

  void ApplyMinimumSize(HWND window, MINMAXINFO& info) const noexcept;

  bool quit_on_destroy_ = false;
  HWND window_ = nullptr;
  HWND child_content_ = nullptr;
  int minimum_width_ = 0;
  int minimum_height_ = 0;
};

}  // namespace zolmen
