#pragma once
// The two argument maps of the revoke channel, decoded from the call's value.
// Plain functions over values with no system header, so they are fuzzed as
// shipped. A map must hold exactly its keys, each with its type and rule;
// integers come as either width.
#include <flutter/encodable_value.h>
#include <zolmen/secret_text.h>

#include <cstdint>
#include <optional>

#include "revoke_types.h"

namespace zolmen::revoke {

// Keys of the argument maps; the grant reply uses the lease request's keys.
inline constexpr char kSchemaVersionKey[] = "schema_version";
inline constexpr char kAccountKey[] = "account";
inline constexpr char kDeviceKey[] = "device";
inline constexpr char kBindingIncarnationKey[] = "binding_incarnation";
inline constexpr char kNativeRevisionKey[] = "native_revision";
inline constexpr char kAuthorizationHandleKey[] = "authorization_handle";
inline constexpr char kFencingTokenKey[] = "fencing_token";
inline constexpr char kLeaseHandleKey[] = "lease_handle";

// The only schema version of both requests and of every reply.
inline constexpr std::int32_t kRevokeSchemaVersion = 1;

struct AcquireRequest {
  SecretText account;  // any text here; the core checks length and characters
  SecretText device;
  std::uint64_t binding_incarnation = 0;
  std::uint64_t native_revision = 0;
  SecretBlock authorization_handle;
};

[[nodiscard]] std::optional<AcquireRequest> DecodeAcquireRequest(const flutter::EncodableValue* argument);

[[nodiscard]] std::optional<LeaseValues> DecodeLeaseRequest(const flutter::EncodableValue* argument);

}  // namespace zolmen::revoke
