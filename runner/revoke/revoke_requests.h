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
