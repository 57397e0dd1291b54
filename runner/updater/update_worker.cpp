#include "update_worker.h"

#include <exception>
#include <utility>

namespace zolmen::windows_updater {

UpdateWorker::UpdateWorker() : thread_([this] { Run(); }) { thread_id_ = thread_.get_id(); }

UpdateWorker::~UpdateWorker() {
  (void)Stop();
  if (thread_.joinable()) std::terminate();
}

bool UpdateWorker::Post(Job job) noexcept {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!stopping_) {
      try {
        queue_.push_back(std::move(job));
      } catch (...) {
        return false;
      }
      wake_.notify_one();
      return true;
    }
  }
  // Refused: the job goes here, outside the lock, whatever its captures do
  // when they are released.
  job = nullptr;
  return false;
}

std::error_code UpdateWorker::Stop() noexcept {
  std::deque<Job> discarded;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!stopping_) {
      stopping_ = true;
      discarded.swap(queue_);
    }
  }
  discarded.clear();
  wake_.notify_all();
  // The id was recorded before any job could run, so this read races with
  // no join.
  if (std::this_thread::get_id() == thread_id_) {
    return std::make_error_code(std::errc::resource_deadlock_would_occur);
  }
  std::lock_guard<std::mutex> join_lock(join_mutex_);
  if (thread_.joinable()) {
    try {
      thread_.join();
    } catch (const std::system_error& error) {
      return error.code();
    }
  }
  return {};
}

void UpdateWorker::Run() noexcept {
  for (;;) {
    Job job;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;  // stopping, nothing left
      job = std::move(queue_.front());
      queue_.pop_front();
    }
    // Jobs run outside the lock, so posting never waits for a running job.
    job();
    job = nullptr;
  }
}

}  // namespace zolmen::windows_updater
