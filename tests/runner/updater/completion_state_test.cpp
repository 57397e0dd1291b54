// Completion delivery through a real window: jobs queued from any thread run
// on the platform thread when the window receives the completion message.
#include <gtest/gtest.h>

#include <windows.h>

#include <memory>
#include <thread>
#include <vector>

#include "update_test_support.h"
#include "updater/completion_state.h"
#include "updater/update_completion_message.h"

namespace zolmen::windows_updater {
namespace {

using test_support::ReleaseWatch;

// A message-only window that drains the state on each completion message,
// as the main window does, and records how many jobs each drain ran.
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
    if (handle_ != nullptr) ::DestroyWindow(handle_);
    ::UnregisterClassW(kClassName, ::GetModuleHandleW(nullptr));
  }
  HWND handle() const { return handle_; }
  void Destroy() {
    ::DestroyWindow(handle_);
    handle_ = nullptr;
  }

  std::shared_ptr<CompletionState> state;
  std::vector<int> jobs_per_drain;
  int jobs_run_in_drain = 0;

  // Dispatches every message already waiting for this thread.
  void PumpPending() {
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&msg);
  }

 private:
  static constexpr wchar_t kClassName[] = L"ZolmenCompletionTestWindow";

  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
      const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
      ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<CompletionWindow*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self != nullptr && message == kUpdateCompletionMessage) {
      self->jobs_run_in_drain = 0;
      if (self->state) self->state->Drain();
      self->jobs_per_drain.push_back(self->jobs_run_in_drain);
      return 0;
    }
    return ::DefWindowProcW(window, message, wparam, lparam);
  }

  HWND handle_ = nullptr;
};

bool CompletionMessageWaiting() {
  MSG msg;
  return ::PeekMessageW(&msg, nullptr, kUpdateCompletionMessage, kUpdateCompletionMessage, PM_NOREMOVE) != FALSE;
}

class CompletionStateTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(window_.handle(), nullptr);
    window_.state = std::make_shared<CompletionState>(window_.handle());
  }

  // A job that records its position and the thread it ran on.
  CompletionState::Job Recording(int id) {
    return [this, id] {
      ++window_.jobs_run_in_drain;
      ran_.push_back(id);
      ran_on_.push_back(::GetCurrentThreadId());
    };
  }

  CompletionWindow window_;
  std::vector<int> ran_;
  std::vector<DWORD> ran_on_;
};

TEST_F(CompletionStateTest, FirstDrainRunsEveryQueuedJobInOrderOnThePlatformThread) {
  std::weak_ptr<CompletionState> weak = window_.state;
  std::thread worker([&] {
    for (int id = 1; id <= 3; ++id) CompletionState::Post(weak, Recording(id));
  });
  worker.join();
  EXPECT_TRUE(ran_.empty());

  window_.PumpPending();
  EXPECT_EQ(window_.jobs_per_drain, (std::vector<int>{3, 0, 0}));
  EXPECT_EQ(ran_, (std::vector<int>{1, 2, 3}));
  for (const DWORD thread : ran_on_) EXPECT_EQ(thread, ::GetCurrentThreadId());
}

TEST_F(CompletionStateTest, DrainOnAnotherThreadLeavesTheQueueAlone) {
  CompletionState::Post(window_.state, Recording(1));
  std::thread other([this] { window_.state->Drain(); });
  other.join();
  EXPECT_TRUE(ran_.empty());

  window_.PumpPending();
  EXPECT_EQ(ran_, (std::vector<int>{1}));
}

TEST_F(CompletionStateTest, AfterCloseJobsAreReleasedUnrunAndNoMessageIsSent) {
  ReleaseWatch queued;
  CompletionState::Post(window_.state, [token = queued.token] {});
  queued.token.reset();
  window_.state->Close();
  EXPECT_TRUE(queued.Released());

  window_.PumpPending();
  ReleaseWatch late;
  std::thread worker([&, weak = std::weak_ptr<CompletionState>(window_.state)] {
    CompletionState::Post(weak, [token = late.token] {});
  });
  worker.join();
  late.token.reset();
  EXPECT_TRUE(late.Released());
  EXPECT_FALSE(CompletionMessageWaiting());
}

TEST_F(CompletionStateTest, AJobWhoseStateIsGoneIsReleased) {
  std::weak_ptr<CompletionState> weak = window_.state;
  window_.state.reset();
  ReleaseWatch watch;
  CompletionState::Post(weak, [token = watch.token] {});
  watch.token.reset();
  EXPECT_TRUE(watch.Released());
  EXPECT_FALSE(CompletionMessageWaiting());
}

TEST_F(CompletionStateTest, AJobForADestroyedWindowWaitsForClose) {
  window_.Destroy();
  ReleaseWatch watch;
  CompletionState::Post(window_.state, [token = watch.token] {});
  watch.token.reset();
  EXPECT_FALSE(watch.Released());
  window_.state->Close();
  EXPECT_TRUE(watch.Released());
}

}  // namespace
}  // namespace zolmen::windows_updater
