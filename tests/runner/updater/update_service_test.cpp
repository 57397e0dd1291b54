// The update service's own rules, without a channel in front of it: results
// that finish after shutdown began are dropped, and the remote wipe raises
// the running download's flag before its job can run.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>

#include "update_channel_support.h"
#include "update_test_support.h"
#include "updater/update_service.h"

namespace zolmen::windows_updater {
namespace {

using namespace std::chrono_literals;
using test_support::EngineScript;
using test_support::Gate;
using test_support::ReleaseWatch;
using test_support::TestEngine;

// A service with the test engine, whose download waits until its flag is
// raised (or the gate opens).
std::unique_ptr<UpdateService> ServiceWithBlockingDownloads(const std::shared_ptr<EngineScript>& script) {
  script->download_gate = std::make_shared<Gate>();
  script->download_stops_on_flag = true;
  ServiceComposition composition;
  composition.engine = std::make_unique<TestEngine>(script);
  return std::make_unique<UpdateService>(std::move(composition));
}

// The channel closes its completion queue before it shuts the service
// down, which would hide a result the service let through; here the
// service alone must drop it.
TEST(UpdateService, AResultThatArrivesAfterShutdownBeganIsDropped) {
  const auto script = std::make_shared<EngineScript>();
  const std::unique_ptr<UpdateService> service = ServiceWithBlockingDownloads(script);
  std::atomic<int> answers{0};
  ReleaseWatch callback;
  service->DownloadAndVerify(ReleaseRecord{}, UpdateAuthorization{},
                             [&answers, token = callback.token](Result, VerifiedMsix) { ++answers; });
  callback.token.reset();
  ASSERT_TRUE(script->download_started.WaitFor(5s));

  // Shutdown raises the download's flag; the download then returns while
  // the service is already shutting down.
  service->Shutdown();
  EXPECT_TRUE(script->download_returned.load());
  EXPECT_TRUE(script->flag_seen_raised.load());
  EXPECT_EQ(answers.load(), 0);
  EXPECT_TRUE(callback.Released());
}

// Keeps the whole process on one processor while it lives.
class OneProcessor {
 public:
  OneProcessor() {
    DWORD_PTR system_mask = 0;
    if (!::GetProcessAffinityMask(::GetCurrentProcess(), &previous_, &system_mask) || previous_ == 0) return;
    pinned_ = ::SetProcessAffinityMask(::GetCurrentProcess(), previous_ & (~previous_ + 1)) != FALSE;
  }
  ~OneProcessor() {
    if (pinned_) ::SetProcessAffinityMask(::GetCurrentProcess(), previous_);
  }
  OneProcessor(const OneProcessor&) = delete;
  OneProcessor& operator=(const OneProcessor&) = delete;

 private:
  DWORD_PTR previous_ = 0;
  bool pinned_ = false;
};

// Whether the flag is raised before or after the wipe job is queued makes
// no difference in most single runs: the calling thread usually raises it
// before worker B is awake. With the process on one processor the woken
// worker often runs first, so a wrong order shows in a third to a half of
// the rounds here (a fifth without the pinning); a hundred rounds leave it
// no chance to pass.
TEST(UpdateService, TheRemoteWipeRaisesTheDownloadFlagBeforeItsJobCanRun) {
  constexpr int kRounds = 100;
  const OneProcessor pinned;
  int raised_late = 0;
  for (int round = 0; round < kRounds; ++round) {
    const auto script = std::make_shared<EngineScript>();
    const std::unique_ptr<UpdateService> service = ServiceWithBlockingDownloads(script);
    Gate download_answered;
    service->DownloadAndVerify(ReleaseRecord{}, UpdateAuthorization{},
                               [&download_answered](Result, VerifiedMsix) { download_answered.Open(); });
    ASSERT_TRUE(script->download_started.WaitFor(5s));
    Gate wiped;
    service->CancelAndDeleteForRemoteWipe([&wiped](Result) { wiped.Open(); });
    ASSERT_TRUE(wiped.WaitFor(5s));
    ASSERT_TRUE(download_answered.WaitFor(5s));
    if (!script->flag_raised_before_wipe.load()) ++raised_late;
  }
  EXPECT_EQ(raised_late, 0) << "of " << kRounds << " rounds";
}

}  // namespace
}  // namespace zolmen::windows_updater
