// The update worker: one job at a time in posting order, and how stop treats
// running, queued and later jobs.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "update_test_support.h"
#include "updater/update_worker.h"

namespace zolmen::windows_updater {
namespace {

using namespace std::chrono_literals;
using test_support::Gate;
using test_support::ReleaseWatch;

// Each of the forty jobs sleeps 1 ms while counting how many jobs are running; a count above zero
// on entry marks an overlap.
TEST(UpdateWorker, RunsJobsInPostingOrderOneAtATime) {
  std::mutex order_mutex;
  std::vector<int> order;
  std::atomic<int> running{0};
  std::atomic<bool> overlapped{false};
  Gate last_done;
  {
    // The worker lives in an inner scope, so it is destroyed before order is read outside it.
    UpdateWorker worker;
    constexpr int kJobs = 40;
    for (int i = 0; i < kJobs; ++i) {
      ASSERT_TRUE(worker.Post([&, i] {
        if (running.fetch_add(1) != 0) overlapped = true;
        std::this_thread::sleep_for(1ms);
        {
          std::lock_guard<std::mutex> lock(order_mutex);
          order.push_back(i);
        }
        running.fetch_sub(1);
        if (i == kJobs - 1) last_done.Open();
      }));
    }
    ASSERT_TRUE(last_done.WaitFor(10s));
    // Stop returns a std::error_code; EXPECT_FALSE checks that it holds no error.
    EXPECT_FALSE(worker.Stop());
  }
  EXPECT_FALSE(overlapped.load());
  ASSERT_EQ(order.size(), 40u);
  for (int i = 0; i < 40; ++i) EXPECT_EQ(order[i], i);
}

TEST(UpdateWorker, StopLetsTheRunningJobFinishAndReleasesTheQueuedOnesUnrun) {
  UpdateWorker worker;
  Gate started;
  Gate proceed;
  std::atomic<bool> first_finished{false};
  std::atomic<int> queued_runs{0};
  ReleaseWatch queued_watch;
  ASSERT_TRUE(worker.Post([&] {
    started.Open();
    proceed.Wait();
    first_finished = true;
  }));
  for (int i = 0; i < 2; ++i) {
    // Each queued job holds a copy of the token; once the test resets its own copy, the watch
    // expires only when the worker drops both jobs.
    ASSERT_TRUE(worker.Post([&, token = queued_watch.token] { queued_runs.fetch_add(1); }));
  }
  queued_watch.token.reset();
  ASSERT_TRUE(started.WaitFor(5s));

  // Stop runs on another thread because it blocks until the running job, held at proceed, returns.
  std::future<std::error_code> stopped = std::async(std::launch::async, [&] { return worker.Stop(); });
  // The queued jobs go before the join; stop waits for the running one.
  for (int i = 0; i < 500 && !queued_watch.Released(); ++i) std::this_thread::sleep_for(2ms);
  EXPECT_TRUE(queued_watch.Released());
  // A stop still pending after 50 ms shows it is waiting on the running job rather than returning.
  EXPECT_EQ(stopped.wait_for(50ms), std::future_status::timeout);
  EXPECT_FALSE(first_finished.load());

  proceed.Open();
  ASSERT_EQ(stopped.wait_for(5s), std::future_status::ready);
  EXPECT_FALSE(stopped.get());
  EXPECT_TRUE(first_finished.load());
  // Zero runs confirms that the queued jobs were released without being called.
  EXPECT_EQ(queued_runs.load(), 0);

  ReleaseWatch late;
  // After stop, Post returns false and keeps nothing, so the token expires as soon as the test
  // resets its copy.
  EXPECT_FALSE(worker.Post([token = late.token] {}));
  late.token.reset();
  EXPECT_TRUE(late.Released());
  EXPECT_FALSE(worker.Stop());  // a second stop does nothing
}

// A worker thread cannot join itself, so Stop called from inside a job returns
// resource_deadlock_would_occur instead of blocking.
TEST(UpdateWorker, StopFromTheWorkerItselfReportsADeadlockInsteadOfJoining) {
  auto worker = std::make_unique<UpdateWorker>();
  std::promise<std::error_code> from_inside;
  // The job captures the unique_ptr by reference, so it calls Stop on the same worker the test
  // owns.
  ASSERT_TRUE(worker->Post([&] { from_inside.set_value(worker->Stop()); }));
  std::future<std::error_code> reported = from_inside.get_future();
  ASSERT_EQ(reported.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(reported.get(), std::make_error_code(std::errc::resource_deadlock_would_occur));
  // The stop still took effect, and the owner's stop joins the thread.
  EXPECT_FALSE(worker->Post([] {}));
  EXPECT_FALSE(worker->Stop());
  worker.reset();
}

}  // namespace
}  // namespace zolmen::windows_updater
