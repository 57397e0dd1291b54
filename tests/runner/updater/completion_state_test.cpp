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

using test_support::CompletionWindow;
using test_support::ReleaseWatch;

// Peeks without removing, for any window of this thread, so a later pump still sees the message.
bool CompletionMessageWaiting() {
  MSG msg;
  return ::PeekMessageW(&msg, nullptr, kUpdateCompletionMessage, kUpdateCompletionMessage, PM_NOREMOVE) != FALSE;
}

class CompletionStateTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(window_.handle(), nullptr);
    state_ = std::make_shared<CompletionState>(window_.handle());
    // Drains as the main window does, noting how many jobs each drain ran.
    window_.on_completion = [this] {
      const std::size_t before = ran_.size();
      if (state_) state_->Drain();
      // Counts the jobs this drain ran; a drain that finds nothing still records 0.
      jobs_per_drain_.push_back(static_cast<int>(ran_.size() - before));
    };
  }

  // A job that records its position and the thread it ran on.
  CompletionState::Job Recording(int id) {
    return [this, id] {
      ran_.push_back(id);
      ran_on_.push_back(::GetCurrentThreadId());
    };
  }

  CompletionWindow window_;
  std::shared_ptr<CompletionState> state_;
  std::vector<int> jobs_per_drain_;
  std::vector<int> ran_;
  std::vector<DWORD> ran_on_;
};

TEST_F(CompletionStateTest, FirstDrainRunsEveryQueuedJobInOrderOnThePlatformThread) {
  std::weak_ptr<CompletionState> weak = state_;
  std::thread worker([&] {
    // Every Post comes from the worker thread, so none of the jobs may run before this thread
    // pumps.
    for (int id = 1; id <= 3; ++id) CompletionState::Post(weak, Recording(id));
  });
  worker.join();
  EXPECT_TRUE(ran_.empty());

  CompletionWindow::PumpPending();
  // One entry per completion message delivered: the first drain runs all three jobs, and the two
  // later messages find the queue empty.
  EXPECT_EQ(jobs_per_drain_, (std::vector<int>{3, 0, 0}));
  EXPECT_EQ(ran_, (std::vector<int>{1, 2, 3}));
  // Jobs run on the thread that pumps, not on the worker that posted them.
  for (const DWORD thread : ran_on_) EXPECT_EQ(thread, ::GetCurrentThreadId());
}

TEST_F(CompletionStateTest, DrainOnAnotherThreadLeavesTheQueueAlone) {
  CompletionState::Post(state_, Recording(1));
  // A Drain on a thread other than the platform thread runs nothing, so the job is still there for
  // the pumped drain below.
  std::thread other([this] { state_->Drain(); });
  other.join();
  EXPECT_TRUE(ran_.empty());

  CompletionWindow::PumpPending();
  EXPECT_EQ(ran_, (std::vector<int>{1}));
}

TEST_F(CompletionStateTest, AfterCloseJobsAreReleasedUnrunAndNoMessageIsSent) {
  ReleaseWatch queued;
  CompletionState::Post(state_, [token = queued.token] {});
  // Drops the test's own token so that only the queued job holds it.
  queued.token.reset();
  // Close releases the queued job without running it.
  state_->Close();
  EXPECT_TRUE(queued.Released());

  // Clears any message sent before Close, so the check at the end sees only what the late Post
  // sends.
  CompletionWindow::PumpPending();
  ReleaseWatch late;
  std::thread worker(
      [&, weak = std::weak_ptr<CompletionState>(state_)] { CompletionState::Post(weak, [token = late.token] {}); });
  worker.join();
  late.token.reset();
  EXPECT_TRUE(late.Released());
  EXPECT_FALSE(CompletionMessageWaiting());
}

TEST_F(CompletionStateTest, AJobWhoseStateIsGoneIsReleased) {
  std::weak_ptr<CompletionState> weak = state_;
  // With the state gone the weak pointer has expired, so Post can only drop the job.
  state_.reset();
  ReleaseWatch watch;
  CompletionState::Post(weak, [token = watch.token] {});
  watch.token.reset();
  EXPECT_TRUE(watch.Released());
  EXPECT_FALSE(CompletionMessageWaiting());
}

TEST_F(CompletionStateTest, AJobForADestroyedWindowWaitsForClose) {
  window_.Destroy();
  ReleaseWatch watch;
  CompletionState::Post(state_, [token = watch.token] {});
  watch.token.reset();
  // A destroyed window does not release the job; it stays queued until Close.
  EXPECT_FALSE(watch.Released());
  state_->Close();
  EXPECT_TRUE(watch.Released());
}

}  // namespace
}  // namespace zolmen::windows_updater
