#pragma once
// Finished update results on their way back to the platform thread. Any
// thread may queue a completion job; each one posts kUpdateCompletionMessage
// to the main window, whose procedure drains the queue on the platform
// thread, where the replies are built and sent.
#include <windows.h>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace zolmen::windows_updater {

class CompletionState {
 public:
  using Job = std::function<void()>;

  // Records window as the target of completion messages and the calling
  // thread as the platform thread.
  explicit CompletionState(HWND window) noexcept;
  CompletionState(const CompletionState&) = delete;
  CompletionState& operator=(const CompletionState&) = delete;

  // From any thread. Callers hold the state only weakly: when it is gone, or
  // closed, the job is released unrun and no message is sent. Otherwise the
  // job is queued and the window told; a message that cannot be posted
  // leaves the job for the next drain or for close.
  static void Post(const std::weak_ptr<CompletionState>& state, Job job) noexcept;

  // On the platform thread, when kUpdateCompletionMessage arrives: runs every
  // queued job in posting order, outside the lock. Elsewhere it does nothing.
  void Drain() noexcept;

  // From the channel's teardown: accepts nothing more and releases every
  // queued job unrun.
  void Close() noexcept;

 private:
  std::mutex mutex_;
  std::deque<Job> queue_;
  const HWND window_;
  const DWORD platform_thread_id_;
  bool accepting_ = true;
};

}  // namespace zolmen::windows_updater
