// The delivered composition through the real main window in process: no
// engine, no public component, no worker thread; every operation that needs
// one answers "unavailable", the queued ones through the completion message.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "flutter_window.h"
#include "update_channel_support.h"
#include "update_values_support.h"
#include "window_test_support.h"

namespace zolmen::windows_updater {
namespace {

using flutter::EncodableMap;
using flutter::EncodableValue;
using flutter_standin::ReplyKind;
using test_support::AuthorizationMap;
using test_support::Call;
using test_support::HighWaterMap;
using test_support::kManifestUri;
using test_support::PublicRequestMap;
using test_support::StartCall;
using test_support::Text;
using test_support::ValidReleaseMap;

// Each test gets a fresh FlutterWindow built with std::nullopt as its second argument and an empty
// ServiceFlags composition. The channel helpers Call and StartCall take no window, so these tests
// depend on the window made here being up and shown before they run.
class DeliveredUpdateChannelTest : public testing::Test {
 protected:
  void SetUp() override {
    window_ = std::make_unique<FlutterWindow>(flutter::DartProject(L"data"), std::nullopt);
    // A fatal assertion in SetUp stops the test body from running, so no test sends channel calls
    // to a window that failed to be created.
    ASSERT_TRUE(window_->Create(L"update test", {10, 10}, {640, 480}));
    // Messages are pumped until the window is visible, so every test starts against a window that
    // is already shown.
    zolmen::test_support::PumpUntil([this] { return ::IsWindowVisible(window_->GetHandle()) != FALSE; });
  }
  // The window is destroyed after each test, before the next SetUp creates another one.
  void TearDown() override { window_.reset(); }

  std::unique_ptr<FlutterWindow> window_;
};

// With ServiceFlags{} nothing is composed, so both capability replies must be the empty forms
// built by the support helpers.
TEST_F(DeliveredUpdateChannelTest, CapabilitiesSayNothingIsComposed) {
  const auto capabilities = Call("capabilities");
  ASSERT_EQ(capabilities.kind, ReplyKind::success);
  EXPECT_EQ(capabilities.value, test_support::ExpectedCapabilities(ServiceFlags{}));
  const auto public_capabilities = Call("publicCapabilities");
  ASSERT_EQ(public_capabilities.kind, ReplyKind::success);
  EXPECT_EQ(public_capabilities.value, test_support::ExpectedPublicCapabilities(false));
}

// Each argument here is well formed, so a rejection can only come from the missing service and not
// from the argument check. The ticket is "public_msix_" plus 32 characters, which is the 44-unit
// form that ReadPublicTicket accepts.
TEST_F(DeliveredUpdateChannelTest, QueuedMethodsAnswerUnavailableThroughTheCompletionMessage) {
  const std::string ticket = "public_msix_" + std::string(32, '0');
  const std::vector<std::pair<const char*, EncodableValue>> calls = {
      {"publicDownloadAndVerify", EncodableValue(PublicRequestMap())},
      {"publicPresentInstaller", EncodableValue(EncodableMap{{Text("ticket"), Text(ticket)}})},
      {"fetchManifest", EncodableValue(EncodableMap{{Text("manifest_uri"), Text(kManifestUri)},
                                                    {Text("authorization"), EncodableValue(AuthorizationMap())}})},
      {"readHighWater", EncodableValue()},
      {"compareAndAdvanceHighWater", EncodableValue(EncodableMap{{Text("expected"), EncodableValue(HighWaterMap())},
                                                                 {Text("next"), EncodableValue(HighWaterMap(6))}})},
      {"recover", EncodableValue()},
      {"downloadAndVerify", EncodableValue(EncodableMap{{Text("release"), EncodableValue(ValidReleaseMap())},
                                                        {Text("authorization"), EncodableValue(AuthorizationMap())}})},
      {"presentInstaller", EncodableValue(EncodableMap{{Text("release"), EncodableValue(ValidReleaseMap())},
                                                       {Text("verification_id"), Text("ver-1")}})},
      {"cancelAndDeleteForRemoteWipe", EncodableValue()},
  };
  for (const auto& [method, arguments] : calls) {
    SCOPED_TRACE(method);
    auto call = StartCall(method, arguments);
    // Right after StartCall the call is still open. This shows the answer is queued, not given
    // inside the call.
    EXPECT_FALSE(call->done);  // only the window's message brings the answer
    // If the pump gives up before the call finishes, ASSERT ends the test here rather than reading
    // a reply that was never sent.
    ASSERT_TRUE(flutter_standin::PumpMessagesUntil([&] { return call->done; }));
    const auto reply = call->Reply();
    EXPECT_EQ(reply.kind, ReplyKind::error);
    EXPECT_EQ(reply.code, "unavailable");
    // Every queued method gives the same code and message, so the reply does not show which
    // operation was refused.
    EXPECT_EQ(reply.message, "Windows update operation rejected.");
  }
}

// The two cancels are not queued. Their reply is already there when StartCall returns, so no
// messages are pumped.
TEST_F(DeliveredUpdateChannelTest, CancelsAnswerUnavailableAtOnce) {
  for (const char* method : {"cancelDownload", "publicCancelDownload"}) {
    SCOPED_TRACE(method);
    auto call = StartCall(method);
    ASSERT_TRUE(call->done);
    EXPECT_EQ(call->Reply().code, "unavailable");
  }
}

// readHighWater accepts only a null argument. An empty map fails as invalid_arguments, and the
// same call with no argument gets as far as the missing service. Method names are matched by case,
// so "readhighwater" is unknown. An unknown name such as "install" is not_implemented even when
// its map would fail the argument check.
TEST_F(DeliveredUpdateChannelTest, ArgumentsAreCheckedBeforeAnythingElse) {
  const auto empty_map = Call("readHighWater", EncodableValue(EncodableMap{}));
  EXPECT_EQ(empty_map.code, "invalid_arguments");
  EXPECT_EQ(empty_map.message, "Windows update request rejected.");
  EXPECT_EQ(Call("readHighWater").code, "unavailable");
  EXPECT_EQ(Call("readhighwater").kind, ReplyKind::not_implemented);
  EXPECT_EQ(Call("install", EncodableValue(EncodableMap{})).kind, ReplyKind::not_implemented);
}

// A service built from a default ServiceComposition has no workers. This matches the channel tests
// above, which answer without any worker thread.
TEST(DefaultUpdateService, StartsNoThread) {
  const UpdateService service{ServiceComposition{}};
  EXPECT_FALSE(service.HasWorkers());
}

}  // namespace
}  // namespace zolmen::windows_updater
