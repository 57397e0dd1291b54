// The readiness channel of the delivered composition, through the real main
// window in process: the build's pins (the empty set here) and the real
// install probes.
#include <gtest/gtest.h>
#include <standin_channel_client.h>

#include <memory>
#include <optional>
#include <string>

#include "flutter_window.h"
#include "readiness/build_pins.h"
#include "readiness/windows_matrix_readiness_channel.h"
#include "window_test_support.h"

namespace zolmen::readiness {
namespace {

using flutter::EncodableList;
using flutter::EncodableMap;
using flutter::EncodableValue;
using flutter_standin::ReplyKind;

constexpr char kChannel[] = "app.zolmen.dizozuzazez/windows_matrix_readiness";

// Each test builds its own main window in SetUp and destroys it in TearDown.
class ReadinessChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window_ = std::make_unique<FlutterWindow>(flutter::DartProject(L"data"), std::nullopt);
    // An ASSERT in SetUp stops the test before its body runs when the window cannot be created.
    ASSERT_TRUE(window_->Create(L"readiness test", {10, 10}, {640, 480}));
  }
  void TearDown() override { window_.reset(); }

  std::unique_ptr<FlutterWindow> window_;
};

TEST_F(ReadinessChannelTest, TheDefaultBuildAnswersNullEveryTime) {
  // The build's pins are disabled here, so the channel has nothing to report.
  EXPECT_EQ(BuildReadinessPins().enabled, false);
  // Three calls in a row show that the answer stays null on every call.
  for (int i = 0; i < 3; ++i) {
    const auto reply = flutter_standin::CallMethod(kChannel, "getReadinessV2");
    EXPECT_EQ(reply.kind, ReplyKind::success);
    EXPECT_EQ(reply.value, EncodableValue());
  }
}

// Only a null argument is accepted: even empty or false values get the same fixed error code and
// message, with null details.
TEST_F(ReadinessChannelTest, AnyArgumentButNullIsRejected) {
  struct Case {
    const char* what;
    EncodableValue argument;
  };
  const Case cases[] = {
      {"empty map", EncodableValue(EncodableMap{})},
      {"empty list", EncodableValue(EncodableList{})},
      {"empty string", EncodableValue(std::string())},
      {"false", EncodableValue(false)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto reply = flutter_standin::CallMethod(kChannel, "getReadinessV2", c.argument);
    EXPECT_EQ(reply.kind, ReplyKind::error);
    EXPECT_EQ(reply.code, "invalid_arguments");
    EXPECT_EQ(reply.message, "Readiness request rejected.");
    EXPECT_EQ(reply.details, EncodableValue());
  }
}

TEST_F(ReadinessChannelTest, OtherNamesAreNotImplemented) {
  // Exact matching: a newer version, a truncated name, a change of case and the empty name all go
  // unanswered.
  for (const char* method : {"getReadinessV3", "getReadinessV", "getreadinessV2", ""}) {
    EXPECT_EQ(flutter_standin::CallMethod(kChannel, method).kind, ReplyKind::not_implemented) << method;
  }
}

// Converts a report directly, without any channel or window.
TEST(ReadinessReply, HoldsTheEighteenFieldsOfTheReport) {
  ReadinessReport report;
  // The only field given a value, so the test can check that one value is carried into the map
  // unchanged.
  report.receipt_sha256 = std::string(64, 'a');
  const EncodableValue value = ReadinessReportValue(report);
  const EncodableMap& map = std::get<EncodableMap>(value);
  // The map has 18 entries even when the report is a default one.
  EXPECT_EQ(map.size(), 18u);
  EXPECT_EQ(map.at(EncodableValue("schema_version")), EncodableValue(std::int32_t{2}));
  EXPECT_EQ(map.at(EncodableValue("receipt_sha256")), EncodableValue(std::string(64, 'a')));
}

}  // namespace
}  // namespace zolmen::readiness
