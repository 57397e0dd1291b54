// Once 4096 runs have given audio back, nobody can take it again. Its own
// program: the arbiter is process-wide and never reset.
#include <flutter/flutter_engine.h>

#include "channels/media_ownership_arbiter.h"
#include "channels/media_ownership_channel.h"
#include "media_channel_support.h"

namespace zolmen::channels {
namespace {

using namespace zolmen::testing;

TEST(MediaOwnershipLimitTest, AfterTheLimitOfReleasesEveryAcquireIsRejected) {
  flutter::FlutterEngine engine(flutter::DartProject(L"data"));
  MediaOwnershipChannel channel(engine.messenger());

  // All but the last cycle straight on the arbiter; the channel path is the
  // same lock and the same transitions.
  auto& arbiter = MediaOwnershipArbiter::Instance();
  std::string last_released;
  for (std::size_t i = 0; i + 1 < kReleasedRunLimit; ++i) {
    last_released = FreshRunId();
    ASSERT_TRUE(arbiter.Acquire(last_released).accepted) << i;
    ASSERT_TRUE(arbiter.Release(last_released).accepted) << i;
  }
  const std::string final_run = FreshRunId();
  ASSERT_TRUE(IsSnapshot(Acquire(final_run), true)) << "one place is left";
  ASSERT_TRUE(IsSnapshot(Release(final_run), false)) << "the last place is taken";

  for (int i = 0; i < 3; ++i) EXPECT_TRUE(IsRejected(Acquire(FreshRunId()))) << "new run " << i;
  EXPECT_TRUE(IsRejected(Acquire(final_run))) << "released run";
  EXPECT_TRUE(IsSnapshot(Release(last_released), false)) << "repeated releases stay harmless";
  EXPECT_TRUE(IsRejected(Release(FreshRunId()))) << "a release of a stranger";
}

}  // namespace
}  // namespace zolmen::channels
