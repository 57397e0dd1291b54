// The access-link channel with a link held (as start-up would hand it over if
// it accepted links) and without one.
#include <flutter/flutter_engine.h>
#include <gtest/gtest.h>
#include <standin_channel_client.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "channels/access_link.h"
#include "channels/access_link_hosts.h"
#include "channels/private_room_access_link_channel.h"
#include "freed_memory_check.h"

namespace zolmen::channels {
namespace {

using flutter::EncodableList;
using flutter::EncodableMap;
using flutter::EncodableValue;
using flutter_standin::ChannelReply;
using flutter_standin::ReplyKind;

// Every call in this file is sent to this channel name.
constexpr char kChannel[] = "app.zolmen.dizozuzazez/private_room_access_links";
const std::string kGrant = "5b1e7c3d-2a4f-4e6d-a8b9-0c1d2e3f4a5b";
// A link in the form the grammar tests accept: the prefix, a 36-character grant id with '4' at
// index 14 and 'a' at index 19, '#', then a 43-character key.
const std::string kLink = std::string(kAccessLinkPrefix) + kGrant + "#" + "Zy0_-9xWvUtSrQpOnMlKjIhGfEdCbA0123456789abc";

EncodableValue Str(const std::string& text) { return EncodableValue(text); }
// Wraps a grant in the {"grantId": grant} map that acknowledgeLink reads. The grant may be any
// value, so wrong types can be sent in the same shape.
EncodableValue GrantArgs(const EncodableValue& grant) { return EncodableValue(EncodableMap{{Str("grantId"), grant}}); }

// With no argument given, the call carries a null value.
ChannelReply Call(const std::string& method, const EncodableValue& argument = EncodableValue()) {
  return flutter_standin::CallMethod(kChannel, method, argument);
}

// `what` labels the failure, so a loop over many arguments shows which one broke.
void ExpectAnswer(const ChannelReply& reply, const EncodableValue& value, const char* what) {
  EXPECT_EQ(reply.kind, ReplyKind::success) << what;
  EXPECT_EQ(reply.value, value) << what;
}

class AccessLinkChannelTest : public ::testing::Test {
 protected:
  AccessLinkChannelTest() : engine_(flutter::DartProject(L"data")) {}

  // As start-up does, but accepting: the link comes out of the arguments.
  void HoldLinkFromCommandLine() {
    // The link sits between two plain arguments, so the next check shows it is taken out and the
    // others keep their order.
    std::vector<std::string> arguments = {"--verbose", kLink, "chat"};
    std::optional<SecretText> link = ExtractInitialAccessLink(arguments, LinkScreening::kAcceptOne);
    ASSERT_TRUE(link.has_value());
    ASSERT_EQ(arguments, (std::vector<std::string>{"--verbose", "chat"}));
    channel_ = std::make_unique<PrivateRoomAccessLinkChannel>(engine_.messenger(), std::move(link));
    // Moving out of an optional leaves it engaged, so link-> reaches the moved-from SecretText,
    // which the channel must leave empty.
    EXPECT_TRUE(link->empty()) << "the start-up copy is handed over and wiped";
  }

  // With nullopt the channel has nothing to return and nothing to acknowledge.
  void HoldNothing() { channel_ = std::make_unique<PrivateRoomAccessLinkChannel>(engine_.messenger(), std::nullopt); }

  // Members are destroyed in reverse order, so channel_ goes before engine_ and never outlives the
  // messenger it was built on.
  flutter::FlutterEngine engine_;
  std::unique_ptr<PrivateRoomAccessLinkChannel> channel_;
};

// Each value is shaped like an acknowledgement but must be refused, whether or not a link is held.
std::vector<std::pair<const char*, EncodableValue>> WrongAcknowledgements() {
  std::string upper = kGrant;
  // Only 'a' to 'f' move to upper case by subtracting 32, e.g. 'b' (98) becomes 'B' (66); digits
  // and dashes stay, so only the case differs.
  std::transform(upper.begin(), upper.end(), upper.begin(),
                 [](char c) { return static_cast<char>(c >= 'a' && c <= 'f' ? c - 32 : c); });
  // The near misses show the grant is compared exactly: no case folding, no trimming, no prefix
  // match on 35 of 36 characters, and the whole link is not taken for its grant.
  return {
      {"null", EncodableValue()},
      {"bare grant id", Str(kGrant)},
      {"list", EncodableValue(EncodableList{Str(kGrant)})},
      {"map without grantId", EncodableValue(EncodableMap{{Str("grant"), Str(kGrant)}})},
      {"grantId is a number", GrantArgs(EncodableValue(int64_t{5}))},
      {"grantId in upper case", GrantArgs(Str(upper))},
      {"grantId with a trailing space", GrantArgs(Str(kGrant + " "))},
      {"grantId cut short", GrantArgs(Str(kGrant.substr(0, 35)))},
      {"the whole link", GrantArgs(Str(kLink))},
  };
}

// Even the correct grant is refused when nothing is held.
TEST_F(AccessLinkChannelTest, WithoutALinkTheAnswersAreNullAndFalse) {
  HoldNothing();
  ExpectAnswer(Call("getInitialLink"), EncodableValue(), "get");
  ExpectAnswer(Call("getInitialLink", Str("ignored")), EncodableValue(), "get with an argument");
  for (const auto& [name, argument] : WrongAcknowledgements()) {
    ExpectAnswer(Call("acknowledgeLink", argument), EncodableValue(false), name);
  }
  ExpectAnswer(Call("acknowledgeLink", GrantArgs(Str(kGrant))), EncodableValue(false), "any grant");
}

// Reads do not consume the link and refused acknowledgements leave it in place. Only the matching
// grant drops it; here the map also carries an extra key, which is ignored. After that, reads give
// null and a repeat acknowledgement gives false.
TEST_F(AccessLinkChannelTest, TheHeldLinkStaysUntilItsGrantIsAcknowledged) {
  HoldLinkFromCommandLine();
  ExpectAnswer(Call("getInitialLink"), Str(kLink), "first get");
  ExpectAnswer(Call("getInitialLink", EncodableValue(EncodableMap{})), Str(kLink), "second get, argument ignored");
  for (const auto& [name, argument] : WrongAcknowledgements()) {
    ExpectAnswer(Call("acknowledgeLink", argument), EncodableValue(false), name);
  }
  ExpectAnswer(Call("getInitialLink"), Str(kLink), "still held after wrong acknowledgements");

  const EncodableValue extra_keys(EncodableMap{{Str("grantId"), Str(kGrant)}, {Str("other"), EncodableValue(1)}});
  ExpectAnswer(Call("acknowledgeLink", extra_keys), EncodableValue(true), "matching grant");
  ExpectAnswer(Call("getInitialLink"), EncodableValue(), "gone after acknowledgement");
  ExpectAnswer(Call("acknowledgeLink", GrantArgs(Str(kGrant))), EncodableValue(false), "second acknowledgement");
}

// Method names match exactly, including case and the empty name, and none of these touches the
// held link.
TEST_F(AccessLinkChannelTest, OtherNamesAreNotImplementedAndNeverErrors) {
  HoldLinkFromCommandLine();
  for (const char* method :
       {"getInitialLinks", "GetInitialLink", "getinitiallink", "acknowledgelink", "acknowledgeLinK", ""}) {
    EXPECT_EQ(Call(method, GrantArgs(Str(kGrant))).kind, ReplyKind::not_implemented) << method;
  }
  ExpectAnswer(Call("getInitialLink"), Str(kLink), "untouched by unknown methods");
}

TEST_F(AccessLinkChannelTest, StartUpThatRefusesLinksHandsNothingOver) {
  std::vector<std::string> arguments = {kLink};
  // kRemoveAll strips the link from the arguments yet returns nothing, so the channel starts
  // empty.
  std::optional<SecretText> link = ExtractInitialAccessLink(arguments, LinkScreening::kRemoveAll);
  EXPECT_FALSE(link.has_value());
  channel_ = std::make_unique<PrivateRoomAccessLinkChannel>(engine_.messenger(), std::move(link));
  EXPECT_TRUE(arguments.empty());
  ExpectAnswer(Call("getInitialLink"), EncodableValue(), "get");
}

TEST_F(AccessLinkChannelTest, TextThatIsNotAValidLinkIsNeverHeld) {
  // The key is one character short, 42 instead of 43, so the text is not a valid link.
  std::optional<SecretText> not_a_link(SecretText(kLink.substr(0, kLink.size() - 1)));
  channel_ = std::make_unique<PrivateRoomAccessLinkChannel>(engine_.messenger(), std::move(not_a_link));
  // The channel wipes the text it was given even though it refuses to hold it.
  EXPECT_TRUE(not_a_link->empty());
  ExpectAnswer(Call("getInitialLink"), EncodableValue(), "get");
}

// The link key never leaves the channel without "getInitialLink", so no
// released block may hold it: not the start-up copy, not the held link once
// acknowledged, not the link a destroyed channel still held.
TEST_F(AccessLinkChannelTest, HeldAndAcknowledgedLinksLeaveNoCopyInReleasedMemory) {
  // The last 30 characters all fall inside the 43-character key, so a match in freed memory can
  // only come from the link's secret part.
  const std::string key_part = kLink.substr(kLink.size() - 30);
  // One pass ends by acknowledgement, the other by destroying the channel while the link is still
  // held.
  for (const bool acknowledged : {true, false}) {
    SCOPED_TRACE(acknowledged ? "acknowledged" : "destroyed while held");
    // The test's own copies are made before the watch begins.
    std::vector<std::string> arguments;
    // Reserving first keeps the vector from reallocating while both strings are added.
    arguments.reserve(2);
    arguments.push_back(kLink);
    // Too long for a string's inline storage, so it is a separate heap block, like the link.
    arguments.emplace_back("--a-plain-argument-that-is-not-inline");
    // Same length as the grant, differing only in its last character.
    const EncodableValue wrong = GrantArgs(Str(kGrant.substr(0, 35) + "0"));
    const EncodableValue right = GrantArgs(Str(kGrant));

    // Declared after the test's own copies, the watch is destroyed before them at the end of each
    // pass, so their release is not watched.
    test_support::FreedMemoryWatch watch;
    watch.WatchText(key_part);
    std::optional<SecretText> link = ExtractInitialAccessLink(arguments, LinkScreening::kAcceptOne);
    ASSERT_TRUE(link.has_value());
    // Extraction has already taken the link out of this vector, so releasing the rest now puts
    // every block it held under the watch.
    arguments.clear();  // released while watched, like every other copy
    arguments.shrink_to_fit();
    channel_ = std::make_unique<PrivateRoomAccessLinkChannel>(engine_.messenger(), std::move(link));
    // Releases the moved-from start-up copy while the watch is running.
    link.reset();
    // A refused acknowledgement must neither release nor copy the key.
    ExpectAnswer(Call("acknowledgeLink", wrong), EncodableValue(false), "wrong grant");
    if (acknowledged) ExpectAnswer(Call("acknowledgeLink", right), EncodableValue(true), "matching grant");
    // In the unacknowledged pass, this frees the channel while it still holds the link.
    channel_.reset();
  }
}

TEST_F(AccessLinkChannelTest, ADestroyedChannelAnswersNothing) {
  HoldLinkFromCommandLine();
  channel_.reset();
  // Once the channel is gone, the same name gets not_implemented, as an unknown method would.
  EXPECT_EQ(Call("getInitialLink").kind, ReplyKind::not_implemented);
}

}  // namespace
}  // namespace zolmen::channels
