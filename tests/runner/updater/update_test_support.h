#pragma once
// Small helpers for the updater's threaded tests.
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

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

// A token for a job to capture: the watch expires when the job (and with it
// the token) is released.
struct ReleaseWatch {
  std::shared_ptr<int> token = std::make_shared<int>(0);
  std::weak_ptr<int> watch = token;
  bool Released() const { return watch.expired(); }
};

}  // namespace zolmen::windows_updater::test_support
