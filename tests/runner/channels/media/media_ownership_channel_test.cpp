// The media ownership channel as the application calls it. Every test leaves
// audio free, so the process-wide arbiter lets the tests run in any order.
#include <flutter/flutter_engine.h>
#include <flutter/standard_method_codec.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "channels/media_ownership_arbiter.h"
#include "channels/media_ownership_channel.h"
#include "media_channel_support.h"

namespace zolmen::channels {
namespace {

using flutter::EncodableList;
using namespace zolmen::testing;

// Each test builds an engine and registers a new MediaOwnershipChannel on its messenger. Ownership
// lives in the process-wide arbiter rather than in the fixture, so each test must end with audio
// released.
class MediaOwnershipChannelTest : public ::testing::Test {
 protected:
  MediaOwnershipChannelTest()
      : engine_(flutter::DartProject(L"data")),
        channel_(std::make_unique<MediaOwnershipChannel>(engine_.messenger())) {}

  // Unlike Acquire and Release, this sends any method name and any argument; the malformed and
  // unknown-name tests use it.
  static ChannelReply Call(const std::string& method, const EncodableValue& argument) {
    return flutter_standin::CallMethod(kMediaChannel, method, argument);
  }

  flutter::FlutterEngine engine_;
  std::unique_ptr<MediaOwnershipChannel> channel_;
};

TEST_F(MediaOwnershipChannelTest, MalformedRequestsAreRefusedAndChangeNothing) {
  const std::string owner = FreshRunId();
  const std::string other = FreshRunId();
  // Holding audio first lets the closing checks show that none of the malformed releases for owner
  // freed it.
  ASSERT_TRUE(IsSnapshot(Acquire(owner), true));

  // Right length and dash layout, but in upper-case hex, which the grammar refuses.
  const std::string upper = "ABCDEF01-2345-4678-9ABC-DEF012345678";
  // Index 14 is the version digit: other's '4' becomes '1'.
  const std::string v1 = other.substr(0, 14) + "1" + other.substr(15);
  // Index 19 is the variant digit: '9' becomes 'c', outside the accepted 8 to b.
  const std::string variant_c = other.substr(0, 19) + "c" + other.substr(20);
  const EncodableValue run_id_int(EncodableMap{{Str("runId"), EncodableValue(int64_t{7})}});
  const EncodableValue extra(EncodableMap{{Str("runId"), Str(other)}, {Str("extra"), EncodableValue(int32_t{1})}});
  const EncodableValue release_false(
      EncodableMap{{Str("runId"), Str(owner)}, {Str("roomDisconnected"), EncodableValue(false)}});
  const EncodableValue release_int(
      EncodableMap{{Str("runId"), Str(owner)}, {Str("roomDisconnected"), EncodableValue(1)}});
  // Two keys, as a release needs, but with roomDisconnected absent.
  const EncodableValue release_missing(EncodableMap{{Str("runId"), Str(owner)}, {Str("other"), EncodableValue(true)}});
  const EncodableValue release_three(EncodableMap{{Str("runId"), Str(owner)},
                                                  {Str("roomDisconnected"), EncodableValue(true)},
                                                  {Str("extra"), EncodableValue(true)}});

  struct Case {
    const char* name;
    const char* method;
    EncodableValue argument;
  };
  // Each argument differs from a valid request in one respect: type, key set, length, case, or the
  // version or variant digit.
  const std::vector<Case> cases = {
      {"acquire: null", "acquireLiveKitAudio", EncodableValue()},
      {"acquire: bare string", "acquireLiveKitAudio", Str(other)},
      {"acquire: list", "acquireLiveKitAudio", EncodableValue(EncodableList{Str(other)})},
      {"acquire: empty map", "acquireLiveKitAudio", EncodableValue(EncodableMap{})},
      {"acquire: integer run id", "acquireLiveKitAudio", run_id_int},
      {"acquire: upper case", "acquireLiveKitAudio", AcquireArgs(upper)},
      {"acquire: 35 characters", "acquireLiveKitAudio", AcquireArgs(other.substr(0, 35))},
      {"acquire: 37 characters", "acquireLiveKitAudio", AcquireArgs(other + "0")},
      {"acquire: version 1", "acquireLiveKitAudio", AcquireArgs(v1)},
      {"acquire: variant c", "acquireLiveKitAudio", AcquireArgs(variant_c)},
      {"acquire: extra key", "acquireLiveKitAudio", extra},
      {"acquire: release-shaped map", "acquireLiveKitAudio", ReleaseArgs(other)},
      {"release: roomDisconnected false", "releaseLiveKitAudio", release_false},
      {"release: roomDisconnected integer", "releaseLiveKitAudio", release_int},
      {"release: roomDisconnected missing", "releaseLiveKitAudio", release_missing},
      {"release: only runId", "releaseLiveKitAudio", AcquireArgs(owner)},
      {"release: third key", "releaseLiveKitAudio", release_three},
      {"release: upper case", "releaseLiveKitAudio", ReleaseArgs(upper)},
      {"release: null", "releaseLiveKitAudio", EncodableValue()},
  };
  for (const auto& c : cases) {
    // Every case must answer invalid_arguments, and none of them may change the arbiter.
    EXPECT_TRUE(IsMalformed(Call(c.method, c.argument))) << c.name;
  }

  // The owner is still the owner, and the other run never got anywhere.
  EXPECT_TRUE(IsRejected(Acquire(other)));
  EXPECT_TRUE(IsSnapshot(Release(owner), false));
}

// Steps run in order against the same arbiter, so each one depends on those before it. An owner's
// repeated acquire is accepted; a released run cannot take audio again, but it may repeat its
// release while nobody else owns audio. Only the owner can release.
TEST_F(MediaOwnershipChannelTest, RunsTakeAndGiveBackAudioOnce) {
  const std::string a = FreshRunId();
  const std::string b = FreshRunId();
  const std::string never = FreshRunId();
  struct Step {
    const char* name;
    bool acquire;
    // A reference to the local strings a, b and never, which outlive the steps array.
    const std::string& run;
    bool accepted;
    bool owned_after;
  };
  // a, b and never are fresh ids, so none of them is in the arbiter's released set when the steps
  // start.
  const Step steps[] = {
      {"nobody owns: release of a stranger", false, never, false, false},
      {"A takes audio", true, a, true, true},
      {"B is refused while A owns", true, b, false, true},
      {"A repeats its acquire", true, a, true, true},
      {"B cannot release A's audio", false, b, false, true},
      {"A gives audio back", false, a, true, false},
      {"A may not take it again", true, a, false, false},
      {"A repeats its release", false, a, true, false},
      {"a stranger still cannot release", false, never, false, false},
      {"B takes audio", true, b, true, true},
      {"A's repeated release is refused while B owns", false, a, false, true},
      {"B gives audio back", false, b, true, false},
  };
  for (const auto& step : steps) {
    const ChannelReply reply = step.acquire ? Acquire(step.run) : Release(step.run);
    if (step.accepted) {
      EXPECT_TRUE(IsSnapshot(reply, step.owned_after)) << step.name;
    } else {
      EXPECT_TRUE(IsRejected(reply)) << step.name;
    }
  }
}

TEST_F(MediaOwnershipChannelTest, ProjectionIsUnavailableWhateverTheArgument) {
  const std::vector<EncodableValue> arguments = {EncodableValue(), EncodableValue(true), EncodableValue(EncodableMap{}),
                                                 EncodableValue(EncodableList{EncodableValue(1)})};
  // Both projection methods must answer "unavailable" for every argument, including null, a bool,
  // an empty map and a list.
  for (const char* method : {"startMediaProjectionForeground", "stopMediaProjectionForeground"}) {
    for (const auto& argument : arguments) {
      EXPECT_TRUE(IsError(Call(method, argument), "unavailable", "Android projection is unavailable on Windows."))
          << method;
    }
  }
}

TEST_F(MediaOwnershipChannelTest, OtherNamesAreNotImplemented) {
  const std::string run = FreshRunId();
  // A case change, a trailing space, a suffix, another name and the empty name: each one must get
  // not_implemented.
  for (const char* method : {"AcquireLiveKitAudio", "acquireLivekitAudio", "acquireLiveKitAudio ",
                             "releaseLiveKitAudioV2", "startMediaProjection", ""}) {
    EXPECT_EQ(Call(method, AcquireArgs(run)).kind, ReplyKind::not_implemented) << method;
  }
  EXPECT_TRUE(IsSnapshot(Acquire(run), true)) << "none of them touched the arbiter";
  // Releasing leaves audio free for the tests that follow.
  EXPECT_TRUE(IsSnapshot(Release(run), false));
}

TEST_F(MediaOwnershipChannelTest, OwnershipOutlivesTheChannelObject) {
  const std::string owner = FreshRunId();
  ASSERT_TRUE(IsSnapshot(Acquire(owner), true));
  // After destruction the test expects no handler on the channel name, while ownership stays in
  // the arbiter.
  channel_.reset();
  EXPECT_EQ(Acquire(owner).kind, ReplyKind::not_implemented) << "no handler after destruction";
  // The new channel reaches the same arbiter, so a fresh run is refused until the old owner
  // releases.
  channel_ = std::make_unique<MediaOwnershipChannel>(engine_.messenger());
  EXPECT_TRUE(IsRejected(Acquire(FreshRunId())));
  EXPECT_TRUE(IsSnapshot(Release(owner), false));
}

// Filled while the channel hands an answer over: another thread then asks the
// arbiter for a transition (a stranger's release, which changes nothing) and
// must still be waiting when the answer has been delivered.
struct ReplyWatch {
  std::string stranger;
  // The contender thread writes this and the reply callback reads it, so it is atomic.
  std::atomic<bool> contender_finished{false};
  // Starts true, so the check fails unless the callback records the contender as still unfinished.
  bool finished_during_reply = true;
  bool done = false;
  // A copy of the reply, decoded after the send has returned.
  std::vector<uint8_t> bytes;
  // The test joins this thread, not the callback: the contender can finish only once the arbiter
  // is free.
  std::thread contender;
};

// Used as the reply callback. It copies the reply, then starts a thread that asks the arbiter to
// release a stranger's run, sleeps 200 ms, and records whether that call has returned. If the
// channel holds the arbiter while it delivers the answer, the contender is blocked, so
// finished_during_reply is false.
void WatchArbiterDuringReply(const uint8_t* data, size_t size, void* user_data) {
  auto* watch = static_cast<ReplyWatch*>(user_data);
  // A null data pointer leaves bytes empty.
  if (data != nullptr) watch->bytes.assign(data, data + size);
  watch->contender = std::thread([watch] {
    (void)MediaOwnershipArbiter::Instance().Release(watch->stranger);
    watch->contender_finished = true;
  });
  ::Sleep(200);
  watch->finished_during_reply = watch->contender_finished;
  watch->done = true;
}

TEST_F(MediaOwnershipChannelTest, TheAnswerIsSentWhileTheArbiterIsHeld) {
  const std::string run = FreshRunId();
  const struct {
    const char* method;
    EncodableValue argument;
    bool owned_after;
  } steps[] = {{"acquireLiveKitAudio", AcquireArgs(run), true}, {"releaseLiveKitAudio", ReleaseArgs(run), false}};
  // Acquire and then release the same run, so audio is free again when the test ends.
  for (const auto& step : steps) {
    flutter::MethodCall<EncodableValue> call(step.method, std::make_unique<EncodableValue>(step.argument));
    const auto message = flutter::StandardMethodCodec::GetInstance().EncodeMethodCall(call);
    ReplyWatch watch;
    watch.stranger = FreshRunId();
    // The encoded call goes straight to the platform side, with WatchArbiterDuringReply as the
    // reply callback and &watch as its user data.
    ASSERT_TRUE(FlutterStandinSendToPlatform(FlutterStandinCurrentEngine(), kMediaChannel, message->data(),
                                             message->size(), WatchArbiterDuringReply, &watch));
    // Without this, the checks below would read a watch that the callback never filled.
    ASSERT_TRUE(watch.done) << step.method << ": the stand-in answers before the send returns";
    // Join before checking: the contender can return only after the channel has let go of the
    // arbiter.
    watch.contender.join();
    EXPECT_FALSE(watch.finished_during_reply) << step.method << ": a transition ran while the answer was sent";
    // Once joined, the stranger's release has returned, so it was only waiting and did not fail
    // outright.
    EXPECT_TRUE(watch.contender_finished) << step.method;
    EXPECT_TRUE(IsSnapshot(flutter_standin::DecodeReply(watch.bytes), step.owned_after)) << step.method;
  }
}

}  // namespace
}  // namespace zolmen::channels
