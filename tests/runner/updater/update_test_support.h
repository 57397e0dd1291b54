#pragma once
// Small helpers for the updater's threaded tests.
#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "updater/update_completion_message.h"

namespace zolmen::windows_updater::test_support {

// A gate that threads wait at until the test opens it; opened once, it stays
// open.
class Gate {
 public:
  void Open() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      open_ = true;
    }
    changed_.notify_all();
  }
  void Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return open_; });
  }
  // False when the gate stayed shut for the whole time.
  bool WaitFor(std::chrono::milliseconds time) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, time, [this] { return open_; });
  }
  bool IsOpen() {
    std::lock_guard<std::mutex> lock(mutex_);
    return open_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
};

// The calls a test component saw, in order, from any thread.
class CallLog {
 public:
  void Record(const char* call) {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.emplace_back(call);
  }
  std::vector<std::string> Calls() {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.clear();
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> calls_;
};

// A token for a job to capture: the watch expires when the job (and with it
// the token) is released.
struct ReleaseWatch {
  std::shared_ptr<int> token = std::make_shared<int>(0);
  std::weak_ptr<int> watch = token;
  bool Released() const { return watch.expired(); }
};

// A message-only window that calls on_completion for every completion
// message, the way the main window hands it to the update channel.
class CompletionWindow {
 public:
  CompletionWindow() {
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = &CompletionWindow::Procedure;
    window_class.hInstance = ::GetModuleHandleW(nullptr);
    window_class.lpszClassName = kClassName;
    ::RegisterClassW(&window_class);
    handle_ = ::CreateWindowExW(0, kClassName, L"completions", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                ::GetModuleHandleW(nullptr), this);
  }
  ~CompletionWindow() {
    Destroy();
    ::UnregisterClassW(kClassName, ::GetModuleHandleW(nullptr));
  }
  CompletionWindow(const CompletionWindow&) = delete;
  CompletionWindow& operator=(const CompletionWindow&) = delete;

  HWND handle() const { return handle_; }
  void Destroy() {
    if (handle_ != nullptr) ::DestroyWindow(handle_);
    handle_ = nullptr;
  }
  // Dispatches every message already waiting for this thread.
  static void PumpPending() {
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&msg);
  }

  std::function<void()> on_completion;

 private:
  static constexpr wchar_t kClassName[] = L"ZolmenUpdaterTestWindow";

  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
      const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
      ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<CompletionWindow*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self != nullptr && message == kUpdateCompletionMessage) {
      if (self->on_completion) self->on_completion();
      return 0;
    }
    return ::DefWindowProcW(window, message, wparam, lparam);
  }

  HWND handle_ = nullptr;
};

}  // namespace zolmen::windows_updater::test_support
