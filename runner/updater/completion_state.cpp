#include "completion_state.h"

#include <utility>

#include "update_completion_message.h"

namespace zolmen::windows_updater {

CompletionState::CompletionState(HWND window) noexcept : window_(window), platform_thread_id_(::GetCurrentThreadId()) {}

void CompletionState::Post(const std::weak_ptr<CompletionState>& state, Job job) noexcept {
  const std::shared_ptr<CompletionState> strong = state.lock();
  if (!strong) return;  // the job is released on return
  HWND window = nullptr;
  {
    std::lock_guard<std::mutex> lock(strong->mutex_);
    if (!strong->accepting_) return;
    try {
      strong->queue_.push_back(std::move(job));
    } catch (...) {
      return;
    }
    window = strong->window_;
  }
  // Each queued job sends one message; a drain may find the queue already
  // emptied by an earlier one, which is harmless.
  if (window != nullptr) ::PostMessageW(window, kUpdateCompletionMessage, 0, 0);
}

void CompletionState::Drain() noexcept {
  if (::GetCurrentThreadId() != platform_thread_id_) return;
  std::deque<Job> taken;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    taken.swap(queue_);
  }
  for (Job& job : taken) {
    // One job's failure must not cost the jobs behind it their replies.
    try {
      job();
    } catch (...) {
    }
  }
}

void CompletionState::Close() noexcept {
  std::deque<Job> discarded;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    accepting_ = false;
    discarded.swap(queue_);
  }
  // Released outside the lock: a job's captures may do anything on release.
}

}  // namespace zolmen::windows_updater
