#pragma once
// One thread with a first-in-first-out job queue, on which the update
// service runs operations that may take minutes (a package download).
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>

namespace zolmen::windows_updater {

class UpdateWorker {
 public:
  using Job = std::function<void()>;

  // Starts the thread (default stack size).
  UpdateWorker();
  // Stops; a thread that is still joinable afterwards (the worker destroyed
  // from its own thread) ends the process.
  ~UpdateWorker();
  UpdateWorker(const UpdateWorker&) = delete;
  UpdateWorker& operator=(const UpdateWorker&) = delete;

  // Queues job behind the others. False once stop began (the job is then
  // released unrun) or when the queue cannot grow.
  [[nodiscard]] bool Post(Job job) noexcept;

  // Refuses further jobs, releases the queued ones unrun, lets a running job
  // finish and joins the thread. Called on the worker's own thread it cannot
  // join itself: it then reports resource_deadlock_would_occur, and a later
  // stop (or the destructor) on another thread joins.
  [[nodiscard]] std::error_code Stop() noexcept;

 private:
  void Run() noexcept;

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> queue_;
  bool stopping_ = false;
  std::mutex join_mutex_;  // one joiner at a time
  std::thread thread_;
  std::thread::id thread_id_;
};

}  // namespace zolmen::windows_updater
