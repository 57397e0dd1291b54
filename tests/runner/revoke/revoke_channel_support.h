#pragma once
// Calls on "app.zolmen.dizozuzazez/windows_closed_chat_revoke_v2" from a
// test, the argument maps the application sends, and checks of the replies.
#include <flutter/encodable_value.h>
#include <gtest/gtest.h>
#include <standin_channel_client.h>
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "revoke/secret_block.h"
#include "revoke_test_support.h"

namespace zolmen::revoke::testing {

// Every call made through CallRevoke goes to this name, so it has to match the name the channel
// under test registers on the messenger.
inline constexpr char kRevokeChannel[] = "app.zolmen.dizozuzazez/windows_closed_chat_revoke_v2";
inline constexpr char kAcquireMethod[] = "authenticateAndAcquireDurableLockV1";

inline flutter::EncodableValue Str(const std::string& text) { return flutter::EncodableValue(text); }

enum class IntegerWidth { bits32, bits64 };

// The bits32 choice narrows with static_cast, so a value above INT32_MAX does not keep its value;
// callers that ask for 32 bits must keep their numbers in range, as the lease test does before
// sending a token in that width.
inline flutter::EncodableValue Integer(std::int64_t value, IntegerWidth width) {
  if (width == IntegerWidth::bits32) return flutter::EncodableValue(static_cast<std::int32_t>(value));
  return flutter::EncodableValue(value);
}

// Six keys make the request the channel grants. The malformed-request test starts from this map
// and changes one key at a time. The handle is copied out of the SecretBlock into a plain byte
// vector, which is the form the channel reads.
inline flutter::EncodableValue AcquireArguments(const SecretBlock& handle, std::int64_t revision, IntegerWidth width) {
  return flutter::EncodableValue(flutter::EncodableMap{
      {Str("schema_version"), Integer(1, width)},
      {Str("account"), Str(kAccount)},
      {Str("device"), Str(kDevice)},
      {Str("binding_incarnation"), Integer(static_cast<std::int64_t>(kIncarnation), width)},
      {Str("native_revision"), Integer(revision, width)},
      {Str("authorization_handle"),
       flutter::EncodableValue(std::vector<std::uint8_t>(handle.data(), handle.data() + handle.size()))},
  });
}

// Five keys; the same map serves isCurrentV1, markCompletedV1 and releaseV1, with the token and
// handle normally taken from an acquire's reply.
inline flutter::EncodableValue LeaseArguments(std::int64_t revision, std::int64_t token,
                                              const std::vector<std::uint8_t>& handle, IntegerWidth width) {
  return flutter::EncodableValue(flutter::EncodableMap{
      {Str("schema_version"), Integer(1, width)},
      {Str("binding_incarnation"), Integer(static_cast<std::int64_t>(kIncarnation), width)},
      {Str("native_revision"), Integer(revision, width)},
      {Str("fencing_token"), Integer(token, width)},
      {Str("lease_handle"), flutter::EncodableValue(handle)},
  });
}

// The reply comes back as a value, so a test can check it straight after the call.
inline flutter_standin::ChannelReply CallRevoke(const std::string& method, const flutter::EncodableValue& argument) {
  return flutter_standin::CallMethod(kRevokeChannel, method, argument);
}

inline ::testing::AssertionResult IsError(const flutter_standin::ChannelReply& reply, const std::string& code,
                                          const std::string& message) {
  // The code and the message must both match exactly, and details must be null, so an error with
  // the right code but extra details still fails.
  if (reply.kind != flutter_standin::ReplyKind::error) return ::testing::AssertionFailure() << "not an error";
  if (reply.code != code || reply.message != message) {
    return ::testing::AssertionFailure() << reply.code << " / " << reply.message;
  }
  if (!reply.details.IsNull()) return ::testing::AssertionFailure() << "details present";
  return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult IsRejected(const flutter_standin::ChannelReply& reply, const std::string& code) {
  // Every rejection carries this one message; only the code tells them apart.
  return IsError(reply, code, "Running revoke request rejected.");
}

inline ::testing::AssertionResult IsDisabled(const flutter_standin::ChannelReply& reply) {
  return IsError(reply, "disabled", "Running revoke authority is disabled.");
}

// {"schema_version": 1, <key>: true}, exactly.
inline ::testing::AssertionResult IsFlag(const flutter_standin::ChannelReply& reply, const char* key) {
  if (reply.kind != flutter_standin::ReplyKind::success) {
    return ::testing::AssertionFailure() << "not a success: " << reply.code;
  }
  // Schema version is expected as int32 because EncodableValue equality compares the held type as
  // well as the number, so a reply that sent 1 as int64 would not match.
  const flutter::EncodableValue expected(flutter::EncodableMap{
      {Str("schema_version"), flutter::EncodableValue(std::int32_t{1})},
      {Str(key), flutter::EncodableValue(true)},
  });
  if (!(reply.value == expected)) return ::testing::AssertionFailure() << "another reply map";
  return ::testing::AssertionSuccess();
}

// What the default composition is asked in process: a well-formed acquire,
// a null argument, and a method the channel does not serve.
struct DefaultCall {
  const char* name;
  const char* method;
  flutter::EncodableValue argument;
};

inline std::vector<DefaultCall> DefaultCompositionCalls() {
  // Thirty-two bytes, the only handle length the channel test shows being accepted; 31 and 33 are
  // refused there.
  const std::vector<std::uint8_t> handle(32, 0x11);
  // The list covers an acquire, a known lease method and an unknown method name, each with and
  // without a usable argument. Every one must be refused as disabled, whatever its form.
  return {
      {"well-formed acquire", kAcquireMethod, AcquireArguments(Block(0x11), 1, IntegerWidth::bits64)},
      {"acquire with null", kAcquireMethod, flutter::EncodableValue()},
      {"well-formed is-current", "isCurrentV1", LeaseArguments(1, 5, handle, IntegerWidth::bits64)},
      {"unknown method", "renewV1", LeaseArguments(1, 5, handle, IntegerWidth::bits64)},
      {"unknown method with null", "renewV1", flutter::EncodableValue()},
  };
}

}  // namespace zolmen::revoke::testing
