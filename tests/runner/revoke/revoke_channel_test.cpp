// The revoke channel as the application calls it: with an enabled core on a
// stand-in engine (decoding, replies, error codes), and in the composition
// the main window makes (every call refused as disabled).
#include <gtest/gtest.h>

#include <flutter/flutter_engine.h>
#include <standin_channel_client.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "flutter_window.h"
#include "revoke/revoke_authority.h"
#include "revoke/revoke_authority_core.h"
#include "revoke/windows_closed_chat_revoke_channel.h"
#include "revoke_channel_support.h"
#include "revoke_test_support.h"
#include "window_test_support.h"

namespace zolmen::revoke {
namespace {

using namespace zolmen::revoke::testing;
using flutter::EncodableMap;
using flutter::EncodableValue;
using flutter_standin::ChannelReply;
using flutter_standin::ReplyKind;

class RevokeChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The skip comes before Provision, so a machine without usable state directories reports a
    // skip rather than a failure.
    if (!StateDirectoriesUsable()) GTEST_SKIP() << kUnusableStateDirectory;
    ASSERT_TRUE(Provision(directory_));
    core_ = std::make_shared<RevokeAuthorityCore>(directory_.path(), 11);
    // The channel shares core_ with the fixture, so a test can register authorisations on the core
    // directly and then reach them through channel calls.
    channel_ =
        std::make_unique<WindowsClosedChatRevokeChannel>(engine_.messenger(), core_, RevokeAuthorityMode::enabled);
  }

  // Registers an authorisation for kAccount and kDevice at the revision.
  SecretBlock Authorise(std::uint64_t revision, std::uint8_t fill) {
    const SecretBlock handle = Block(fill);
    EXPECT_TRUE(core_->RegisterAuthorization(Authorization(revision, handle, Block(0xA0))));
    return handle;
  }

  // Members are destroyed in reverse order, so channel_ and core_ go before engine_ and
  // directory_, and the channel is never left pointing at a destroyed messenger.
  StateDirectory directory_;
  flutter::FlutterEngine engine_{flutter::DartProject(L"data")};
  std::shared_ptr<RevokeAuthorityCore> core_;
  std::unique_ptr<WindowsClosedChatRevokeChannel> channel_;
};

TEST_F(RevokeChannelTest, AGrantedLeaseIsCheckedCompletedAndReleasedThroughTheChannel) {
  const SecretBlock handle = Authorise(1, 0x10);
  // The request is sent with 32-bit integers, yet the reply is checked for int64 values. The
  // channel accepts either width but answers with incarnation, revision and token as int64 and
  // with schema_version as int32.
  const ChannelReply granted = CallRevoke(kAcquireMethod, AcquireArguments(handle, 1, IntegerWidth::bits32));
  ASSERT_EQ(granted.kind, ReplyKind::success) << granted.code;
  const EncodableMap* grant = std::get_if<EncodableMap>(&granted.value);
  ASSERT_NE(grant, nullptr);
  // Exactly five keys: schema version, incarnation, revision, fencing token and lease handle. Any
  // extra key fails here.
  ASSERT_EQ(grant->size(), 5u);
  EXPECT_EQ(grant->at(Str("schema_version")), EncodableValue(std::int32_t{1}));
  EXPECT_EQ(grant->at(Str("binding_incarnation")), EncodableValue(static_cast<std::int64_t>(kIncarnation)));
  EXPECT_EQ(grant->at(Str("native_revision")), EncodableValue(std::int64_t{1}));
  const auto* token = std::get_if<std::int64_t>(&grant->at(Str("fencing_token")));
  const auto* lease_handle = std::get_if<std::vector<std::uint8_t>>(&grant->at(Str("lease_handle")));
  ASSERT_NE(token, nullptr);
  ASSERT_NE(lease_handle, nullptr);
  ASSERT_EQ(lease_handle->size(), 32u);
  EXPECT_GT(*token, 0);

  // The lease requested back in either integer width.
  const EncodableValue lease64 = LeaseArguments(1, *token, *lease_handle, IntegerWidth::bits64);
  EXPECT_TRUE(IsFlag(CallRevoke("isCurrentV1", lease64), "current"));
  EXPECT_TRUE(IsFlag(CallRevoke("markCompletedV1", lease64), "completed"));
  // Marking the lease completed a second time still answers completed.
  EXPECT_TRUE(IsFlag(CallRevoke("markCompletedV1", lease64), "completed"));
  // The 32-bit form is only tried when the token fits, because Integer narrows to int32.
  if (*token <= INT32_MAX) {
    EXPECT_TRUE(
        IsFlag(CallRevoke("isCurrentV1", LeaseArguments(1, *token, *lease_handle, IntegerWidth::bits32)), "current"));
  }
  EXPECT_TRUE(IsFlag(CallRevoke("releaseV1", lease64), "released"));
  // Once the lease is released it is no longer current, and a second release is refused as
  // fence_lost rather than answered released.
  EXPECT_TRUE(IsRejected(CallRevoke("isCurrentV1", lease64), "fence_lost"));
  EXPECT_TRUE(IsRejected(CallRevoke("releaseV1", lease64), "fence_lost"));
  // A token one above the granted one, with the same handle, is refused as fence_lost too.
  EXPECT_TRUE(IsRejected(CallRevoke("isCurrentV1", LeaseArguments(1, *token + 1, *lease_handle, IntegerWidth::bits64)),
                         "fence_lost"));
}

TEST_F(RevokeChannelTest, MalformedAcquireRequestsAreInvalidNativeProof) {
  const SecretBlock handle = Authorise(1, 0x20);
  // Each case below is this map with one change, so any refusal comes from that one key.
  const EncodableMap good = std::get<EncodableMap>(AcquireArguments(handle, 1, IntegerWidth::bits64));
  struct Case {
    const char* name;
    EncodableValue argument;
  };
  const auto with = [&good](const char* key, EncodableValue value) {
    EncodableMap map = good;
    map[Str(key)] = std::move(value);
    return EncodableValue(map);
  };
  const auto without = [&good](const char* key) {
    EncodableMap map = good;
    map.erase(Str(key));
    return EncodableValue(map);
  };
  // The renamed helper moves the value to a key that differs only in case, so six keys remain but
  // one name is wrong; key names are matched case-sensitively.
  const auto renamed = [&good](const char* key, const char* other) {
    EncodableMap map = good;
    map[Str(other)] = map.at(Str(key));
    map.erase(Str(key));
    return EncodableValue(map);
  };
  // Wrong shape, wrong length or type, and values out of range (schema other than 1, incarnation
  // or revision not positive) all share invalid_native_proof.
  const std::vector<Case> cases = {
      {"seventh key", with("extra", EncodableValue(true))},
      {"handle of 31 bytes", with("authorization_handle", EncodableValue(std::vector<std::uint8_t>(31, 7)))},
      {"handle of 33 bytes", with("authorization_handle", EncodableValue(std::vector<std::uint8_t>(33, 7)))},
      {"handle as a list of integers",
       with("authorization_handle", EncodableValue(flutter::EncodableList(32, EncodableValue(7))))},
      {"schema version 2", with("schema_version", EncodableValue(2))},
      {"schema version as text", with("schema_version", Str("1"))},
      {"incarnation 0", with("binding_incarnation", EncodableValue(0))},
      {"incarnation negative", with("binding_incarnation", EncodableValue(std::int64_t{-7}))},
      {"revision 0", with("native_revision", EncodableValue(std::int64_t{0}))},
      {"account as bytes", with("account", EncodableValue(std::vector<std::uint8_t>{'a'}))},
      {"device under another key", renamed("device", "Device")},
      {"device missing, five keys", without("device")},
      {"a list", EncodableValue(flutter::EncodableList{})},
      {"null", EncodableValue()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(IsRejected(CallRevoke(kAcquireMethod, c.argument), "invalid_native_proof"));
  }
  // None of them reached the core: the authorisation is still unused.
  ASSERT_EQ(CallRevoke(kAcquireMethod, EncodableValue(good)).kind, ReplyKind::success);
}

// Each of the core's refusals has its own code. An unknown handle gives invalid_native_proof, a
// handle registered for another account gives binding_mismatch, and a second acquire while a lease
// is live gives fence_lost. Each case registers its own handle, so no authorisation is reused.
TEST_F(RevokeChannelTest, CoreResultsBecomeTheirErrorCodes) {
  // Never registered.
  EXPECT_TRUE(IsRejected(CallRevoke(kAcquireMethod, AcquireArguments(Block(0x70), 1, IntegerWidth::bits64)),
                         "invalid_native_proof"));
  // Registered for another account.
  AuthorizationEntry other = Authorization(1, Block(0x71), Block(0xA0));
  other.account = SecretText(std::string("@bob:example.org"));
  ASSERT_TRUE(core_->RegisterAuthorization(std::move(other)));
  EXPECT_TRUE(IsRejected(CallRevoke(kAcquireMethod, AcquireArguments(Block(0x71), 1, IntegerWidth::bits64)),
                         "binding_mismatch"));
  // A live lease fences the next one.
  ASSERT_EQ(CallRevoke(kAcquireMethod, AcquireArguments(Authorise(1, 0x72), 1, IntegerWidth::bits64)).kind,
            ReplyKind::success);
  EXPECT_TRUE(IsRejected(CallRevoke(kAcquireMethod, AcquireArguments(Authorise(1, 0x73), 1, IntegerWidth::bits64)),
                         "fence_lost"));
}

TEST_F(RevokeChannelTest, ACorruptStateFileIsReportedAsSuch) {
  // 4097 bytes of 0x01 make a state file the core does not accept, and the next acquire reports
  // corrupt_state.
  ASSERT_TRUE(WriteFileBytes(directory_.StateFile(), std::vector<std::uint8_t>(4097, 1)));
  EXPECT_TRUE(IsRejected(CallRevoke(kAcquireMethod, AcquireArguments(Authorise(1, 0x30), 1, IntegerWidth::bits64)),
                         "corrupt_state"));
}

// A well-formed lease map sent under an unknown name, including IsCurrentV1 with a capital I, gets
// not_implemented. A null argument under an unknown name gets invalid_native_proof instead, so the
// argument is decoded as a lease request before the name is looked up.
TEST_F(RevokeChannelTest, OtherMethodNamesNeedALeaseRequestBeforeTheyAreLookedAt) {
  const std::vector<std::uint8_t> handle(32, 9);
  const EncodableValue lease = LeaseArguments(1, 5, handle, IntegerWidth::bits32);
  EXPECT_EQ(CallRevoke("renewV1", lease).kind, ReplyKind::not_implemented);
  EXPECT_EQ(CallRevoke("IsCurrentV1", lease).kind, ReplyKind::not_implemented);
  EXPECT_TRUE(IsRejected(CallRevoke("renewV1", EncodableValue()), "invalid_native_proof"));

  // A sixth key is added to an otherwise valid lease map.
  EncodableMap sixth = std::get<EncodableMap>(lease);
  sixth[Str("extra")] = EncodableValue(1);
  const std::vector<std::pair<const char*, EncodableValue>> malformed = {
      {"null", EncodableValue()},
      {"sixth key", EncodableValue(sixth)},
      {"handle of 31 bytes", LeaseArguments(1, 5, std::vector<std::uint8_t>(31, 9), IntegerWidth::bits64)},
      {"handle of 33 bytes", LeaseArguments(1, 5, std::vector<std::uint8_t>(33, 9), IntegerWidth::bits64)},
      {"token 0", LeaseArguments(1, 0, handle, IntegerWidth::bits64)},
      {"revision 0", LeaseArguments(0, 5, handle, IntegerWidth::bits64)},
  };
  for (const auto& [name, argument] : malformed) {
    SCOPED_TRACE(name);
    for (const char* method : {"isCurrentV1", "markCompletedV1", "releaseV1"}) {
      EXPECT_TRUE(IsRejected(CallRevoke(method, argument), "invalid_native_proof")) << method;
    }
  }
  // Well formed but naming no lease.
  EXPECT_TRUE(IsRejected(CallRevoke("isCurrentV1", lease), "fence_lost"));
}

// The channel is rebuilt disabled over the same core. The test shows the disabled reply never
// touched the core: after re-enabling, the same handle is still granted.
TEST_F(RevokeChannelTest, AComposedButDisabledCoreIsNeverCalled) {
  // The old channel is destroyed first, so only one channel object is bound to the messenger at a
  // time.
  channel_.reset();
  channel_ =
      std::make_unique<WindowsClosedChatRevokeChannel>(engine_.messenger(), core_, RevokeAuthorityMode::disabled);
  const SecretBlock handle = Authorise(1, 0x40);
  EXPECT_TRUE(IsDisabled(CallRevoke(kAcquireMethod, AcquireArguments(handle, 1, IntegerWidth::bits64))));
  channel_.reset();
  channel_ = std::make_unique<WindowsClosedChatRevokeChannel>(engine_.messenger(), core_, RevokeAuthorityMode::enabled);
  // The authorisation was not used up by the refused call.
  EXPECT_EQ(CallRevoke(kAcquireMethod, AcquireArguments(handle, 1, IntegerWidth::bits64)).kind, ReplyKind::success);
}

// An authority that answers every operation with one status, so that each
// code the channel knows, and codes it does not, can be sent through it.
class ScriptedAuthority final : public RevokeAuthority {
 public:
  // Each override returns the scripted status; Acquire pairs it with an empty lease.
  AcquireResult Acquire(std::string_view, std::string_view, std::uint64_t, std::uint64_t,
                        const SecretBlock&) noexcept override {
    return AcquireResult{answer, {}};
  }
  RevokeStatus IsCurrent(const LeaseValues&) noexcept override { return answer; }
  RevokeStatus MarkCompleted(const LeaseValues&) noexcept override { return answer; }
  RevokeStatus Release(const LeaseValues&) noexcept override { return answer; }

  // The test sets answer before each round of calls.
  RevokeStatus answer;
};

// This test uses its own engine and a ScriptedAuthority rather than the fixture's core, so every
// RevokeCode, including values with no named code, can be produced on demand for all four methods.
TEST(RevokeChannelCodes, EveryFailureOfTheAuthorityTravelsAsItsErrorCode) {
  flutter::FlutterEngine engine{flutter::DartProject(L"data")};
  const auto authority = std::make_shared<ScriptedAuthority>();
  const WindowsClosedChatRevokeChannel channel(engine.messenger(), authority, RevokeAuthorityMode::enabled);
  struct Case {
    RevokeCode code;
    const char* error;
  };
  const Case cases[] = {
      {RevokeCode::unavailable, "unavailable"},
      {RevokeCode::invalid_native_proof, "invalid_native_proof"},
      {RevokeCode::stale_revision, "stale_revision"},
      {RevokeCode::fence_lost, "fence_lost"},
      {RevokeCode::binding_mismatch, "binding_mismatch"},
      {RevokeCode::corrupt_state, "corrupt_state"},
      {RevokeCode::conflict, "conflict"},
      {static_cast<RevokeCode>(7), "unavailable"},
      {static_cast<RevokeCode>(-1), "unavailable"},
  };
  const std::vector<std::pair<const char*, EncodableValue>> calls = {
      {kAcquireMethod, AcquireArguments(Block(0x11), 1, IntegerWidth::bits64)},
      {"isCurrentV1", LeaseArguments(1, 5, std::vector<std::uint8_t>(32, 9), IntegerWidth::bits64)},
      {"markCompletedV1", LeaseArguments(1, 5, std::vector<std::uint8_t>(32, 9), IntegerWidth::bits64)},
      {"releaseV1", LeaseArguments(1, 5, std::vector<std::uint8_t>(32, 9), IntegerWidth::bits64)},
  };
  for (const Case& c : cases) {
    // One failure status per case; all four methods get the same answer, so each method's code
    // mapping is checked for every code.
    authority->answer = RevokeStatus::Failure(c.code);
    for (const auto& [method, argument] : calls) {
      SCOPED_TRACE(std::string(method) + " answered with " + std::to_string(static_cast<int>(c.code)));
      EXPECT_TRUE(IsRejected(CallRevoke(method, argument), c.error));
    }
  }
}

// The main window's composition, in process.
TEST(RevokeDefaultComposition, EveryCallIsRefusedAsDisabledAndNothingIsCreated) {
  // The directory listing is taken before the window exists and compared after the window's scope
  // ends. Creating and destroying the default composition and refusing all its calls must leave no
  // new entry.
  const std::vector<std::wstring> before = test_support::LocalAppDataEntries();
  {
    FlutterWindow window(flutter::DartProject(L"data"), std::nullopt);
    ASSERT_TRUE(window.Create(L"revoke test", {10, 10}, {640, 480}));
    for (const DefaultCall& call : DefaultCompositionCalls()) {
      SCOPED_TRACE(call.name);
      EXPECT_TRUE(IsDisabled(CallRevoke(call.method, call.argument)));
    }
  }
  EXPECT_EQ(test_support::LocalAppDataEntries(), before);
}

}  // namespace
}  // namespace zolmen::revoke
