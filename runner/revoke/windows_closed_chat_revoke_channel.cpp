/*
 * Serves the revoke method channel by decoding each call's arguments, passing them to the
 * authority core and turning its status into a reply. Every call is first gated on enabled mode
 * with a core present. Acquire decodes its own request map and answers with a grant map. The other
 * three methods share the lease request and answer with the schema version plus one true flag.
 * Core failures become the rejected error, with a code taken from ErrorCode.
 */
#include "windows_closed_chat_revoke_channel.h"

#include <zolmen/secure_wipe.h>

#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "revoke_authority.h"
#include "revoke_requests.h"

namespace zolmen::revoke {
namespace {

using channels::EncodableMap;
using channels::EncodableValue;
using channels::ReplyError;

constexpr char kChannelName[] = "app.zolmen.dizozuzazez/windows_closed_chat_revoke_v2";

constexpr char kAcquire[] = "authenticateAndAcquireDurableLockV1";
constexpr char kIsCurrent[] = "isCurrentV1";
constexpr char kMarkCompleted[] = "markCompletedV1";
constexpr char kRelease[] = "releaseV1";

constexpr char kDisabledCode[] = "disabled";
constexpr char kDisabledMessage[] = "Running revoke authority is disabled.";
constexpr char kRejectedMessage[] = "Running revoke request rejected.";
constexpr char kInvalidNativeProof[] = "invalid_native_proof";

// Maps each core code to its wire string; unavailable, and any value outside the listed
// enumerators, falls through to the shared channels unavailable code.
const char* ErrorCode(RevokeCode code) noexcept {
  switch (code) {
    case RevokeCode::invalid_native_proof:
      return kInvalidNativeProof;
    case RevokeCode::stale_revision:
      return "stale_revision";
    case RevokeCode::fence_lost:
      return "fence_lost";
    case RevokeCode::binding_mismatch:
      return "binding_mismatch";
    case RevokeCode::corrupt_state:
      return "corrupt_state";
    case RevokeCode::conflict:
      return "conflict";
    case RevokeCode::unavailable:
      break;
  }
  return channels::kUnavailable;
}

void Reject(flutter::MethodResult<EncodableValue>& result, const char* code) {
  ReplyError(result, code, kRejectedMessage);
}

EncodableValue Key(const char* key) { return EncodableValue(std::string(key)); }

// Builds the reply to a successful acquire: the schema version, the three lease integers sent as
// signed 64-bit values, and the 32 handle bytes as a byte list.
EncodableValue GrantValue(const LeaseValues& lease) {
  return EncodableValue(EncodableMap{
      {Key(kSchemaVersionKey), EncodableValue(kRevokeSchemaVersion)},
      {Key(kBindingIncarnationKey), EncodableValue(static_cast<std::int64_t>(lease.binding_incarnation))},
      {Key(kNativeRevisionKey), EncodableValue(static_cast<std::int64_t>(lease.native_revision))},
      {Key(kFencingTokenKey), EncodableValue(static_cast<std::int64_t>(lease.fencing_token))},
      {Key(kLeaseHandleKey), EncodableValue(std::vector<std::uint8_t>(
                                 lease.lease_handle.data(), lease.lease_handle.data() + lease.lease_handle.size()))},
  });
}

// The reply's copy of the lease handle, once the reply has been encoded.
void WipeLeaseHandle(EncodableValue& grant) noexcept {
  // Anything other than a map holding a byte-list handle is left alone; otherwise the bytes are
  // overwritten in place before grant goes out of scope.
  auto* map = std::get_if<EncodableMap>(&grant);
  if (map == nullptr) return;
  const auto found = map->find(Key(kLeaseHandleKey));
  if (found == map->end()) return;
  if (auto* bytes = std::get_if<std::vector<std::uint8_t>>(&found->second)) SecureWipe(bytes->data(), bytes->size());
}

}  // namespace

// Delegates with no core and disabled mode, so every call gets the disabled error.
WindowsClosedChatRevokeChannel::WindowsClosedChatRevokeChannel(flutter::BinaryMessenger* messenger)
    : WindowsClosedChatRevokeChannel(messenger, nullptr, RevokeAuthorityMode::disabled) {}

// binding_ is declared after authority_ and mode_, so the handler it registers, which captures
// this, never runs before the state it reads is initialised.
WindowsClosedChatRevokeChannel::WindowsClosedChatRevokeChannel(flutter::BinaryMessenger* messenger,
                                                               std::shared_ptr<RevokeAuthority> authority,
                                                               RevokeAuthorityMode mode)
    : authority_(std::move(authority)),
      mode_(mode),
      binding_(messenger, kChannelName,
               [this](const flutter::MethodCall<EncodableValue>& call, channels::MethodResultPtr result) {
                 HandleMethodCall(call, std::move(result));
               }) {}

WindowsClosedChatRevokeChannel::~WindowsClosedChatRevokeChannel() {
  // No call may reach a core that is going away.
  binding_.Unbind();
  authority_.reset();
}

void WindowsClosedChatRevokeChannel::HandleMethodCall(const flutter::MethodCall<EncodableValue>& call,
                                                      channels::MethodResultPtr result) {
  // Before the method name is even looked at.
  if (mode_ != RevokeAuthorityMode::enabled || !authority_) {
    ReplyError(*result, kDisabledCode, kDisabledMessage);
    return;
  }
  const std::string& method = call.method_name();
  if (method == kAcquire) {
    HandleAcquire(call.arguments(), *result);
    return;
  }

  // Every other name, served or not, must carry a lease request first.
  const std::optional<LeaseValues> lease = DecodeLeaseRequest(call.arguments());
  // Decoding comes before the method name is checked. An unknown method with malformed arguments
  // is therefore rejected as invalid_native_proof, and only one with a well-formed lease request
  // gets NotImplemented.
  if (!lease.has_value()) {
    Reject(*result, kInvalidNativeProof);
    return;
  }
  RevokeStatus status;
  const char* reply_key = nullptr;
  if (method == kIsCurrent) {
    status = authority_->IsCurrent(*lease);
    reply_key = "current";
  } else if (method == kMarkCompleted) {
    status = authority_->MarkCompleted(*lease);
    reply_key = "completed";
  } else if (method == kRelease) {
    status = authority_->Release(*lease);
    reply_key = "released";
  } else {
    result->NotImplemented();
    return;
  }
  if (!status.succeeded) {
    Reject(*result, ErrorCode(status.code));
    return;
  }
  // For example, a successful isCurrentV1 replies with schema_version 1 and current true.
  result->Success(EncodableValue(EncodableMap{
      {Key(kSchemaVersionKey), EncodableValue(kRevokeSchemaVersion)},
      {Key(reply_key), EncodableValue(true)},
  }));
}

void WindowsClosedChatRevokeChannel::HandleAcquire(const EncodableValue* argument,
                                                   flutter::MethodResult<EncodableValue>& result) {
  std::optional<AcquireRequest> request = DecodeAcquireRequest(argument);
  if (!request.has_value()) {
    Reject(result, kInvalidNativeProof);
    return;
  }
  // The core reads account and device through views into the request, which stay valid until the
  // reset below.
  const AcquireResult acquired =
      authority_->Acquire(request->account.view(), request->device.view(), request->binding_incarnation,
                          request->native_revision, request->authorization_handle);
  // The handler's copies of account and device go as soon as the core is done.
  request.reset();
  if (!acquired.status.succeeded) {
    Reject(result, ErrorCode(acquired.status.code));
    return;
  }
  EncodableValue grant = GrantValue(acquired.lease);
  // The handle bytes in the local grant are wiped only after Success has been given the reply.
  result.Success(grant);
  WipeLeaseHandle(grant);
}

}  // namespace zolmen::revoke
