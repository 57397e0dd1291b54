// The revoke channel's two argument maps. The input is a standard-codec
// method call (first byte even) or a bare standard-codec value (odd); its
// value goes to both decoders. Each must accept exactly a map holding its
// keys and no others, schema_version 1, positive counters of either integer
// width, strings where text is expected and 32-byte handles, and must hand
// back those values unchanged.
#include <flutter/encodable_value.h>
#include <flutter/standard_message_codec.h>
#include <flutter/standard_method_codec.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "revoke_requests.h"
#include "value_rules.h"

using namespace zolmen::revoke;
using flutter::EncodableMap;
using flutter::EncodableValue;
using zolmen::fuzz::ExactMap;
using zolmen::fuzz::Find;
using zolmen::fuzz::Integer;

namespace {

// Integer yields an empty optional for a missing or non-integer value, so those fail here just as
// zero and negative numbers do.
bool IsPositive(const EncodableValue* value) {
  const auto number = Integer(value);
  return number && *number > 0;
}

// std::get_if gives nullptr for a null pointer as well as for another alternative, so an absent
// key is not a handle; a byte vector of any length other than SecretBlock::kSize is refused too.
bool IsHandle(const EncodableValue* value) {
  const auto* bytes = std::get_if<std::vector<std::uint8_t>>(value);
  return bytes != nullptr && bytes->size() == SecretBlock::kSize;
}

// Needs value to hold a byte vector of exactly kSize bytes; it is only reached after a decode that
// the expectation agreed with, where IsHandle has held.
bool SameHandle(const SecretBlock& block, const EncodableValue* value) {
  const auto& bytes = std::get<std::vector<std::uint8_t>>(*value);
  return std::memcmp(block.data(), bytes.data(), SecretBlock::kSize) == 0;
}

void CheckAcquire(const EncodableValue* argument) {
  const std::optional<AcquireRequest> request = DecodeAcquireRequest(argument);
  // Each Find below is dereferenced only after map proved non-null, relying on the short-circuit
  // of the conjunction.
  const EncodableMap* map = ExactMap(argument, {kSchemaVersionKey, kAccountKey, kDeviceKey, kBindingIncarnationKey,
                                                kNativeRevisionKey, kAuthorizationHandleKey});
  const bool expected = map != nullptr && Integer(Find(*map, kSchemaVersionKey)) == std::int64_t{1} &&
                        std::holds_alternative<std::string>(*Find(*map, kAccountKey)) &&
                        std::holds_alternative<std::string>(*Find(*map, kDeviceKey)) &&
                        IsPositive(Find(*map, kBindingIncarnationKey)) && IsPositive(Find(*map, kNativeRevisionKey)) &&
                        IsHandle(Find(*map, kAuthorizationHandleKey));
  // The decoder and the independent reading must agree both ways: no accepted map that breaks a
  // rule, no refused map that keeps them all.
  FUZZ_CHECK(request.has_value() == expected);
  // Past this point the request exists, so expected was true: map is non-null and every looked-up
  // value has the type the checks below read.
  if (!request) return;
  FUZZ_CHECK(request->account.view() == std::get<std::string>(*Find(*map, kAccountKey)));
  FUZZ_CHECK(request->device.view() == std::get<std::string>(*Find(*map, kDeviceKey)));
  // The decoded counter is widened to std::int64_t so it compares with the map's integer whatever
  // width that integer was encoded in.
  FUZZ_CHECK(static_cast<std::int64_t>(request->binding_incarnation) == *Integer(Find(*map, kBindingIncarnationKey)));
  FUZZ_CHECK(static_cast<std::int64_t>(request->native_revision) == *Integer(Find(*map, kNativeRevisionKey)));
  FUZZ_CHECK(SameHandle(request->authorization_handle, Find(*map, kAuthorizationHandleKey)));
}

void CheckLease(const EncodableValue* argument) {
  const std::optional<LeaseValues> lease = DecodeLeaseRequest(argument);
  // Five keys here against six for acquire, with fencing_token in place of account, device and
  // authorization handle.
  const EncodableMap* map = ExactMap(
      argument, {kSchemaVersionKey, kBindingIncarnationKey, kNativeRevisionKey, kFencingTokenKey, kLeaseHandleKey});
  const bool expected = map != nullptr && Integer(Find(*map, kSchemaVersionKey)) == std::int64_t{1} &&
                        IsPositive(Find(*map, kBindingIncarnationKey)) && IsPositive(Find(*map, kNativeRevisionKey)) &&
                        IsPositive(Find(*map, kFencingTokenKey)) && IsHandle(Find(*map, kLeaseHandleKey));
  FUZZ_CHECK(lease.has_value() == expected);
  if (!lease) return;
  FUZZ_CHECK(static_cast<std::int64_t>(lease->binding_incarnation) == *Integer(Find(*map, kBindingIncarnationKey)));
  FUZZ_CHECK(static_cast<std::int64_t>(lease->native_revision) == *Integer(Find(*map, kNativeRevisionKey)));
  FUZZ_CHECK(static_cast<std::int64_t>(lease->fencing_token) == *Integer(Find(*map, kFencingTokenKey)));
  FUZZ_CHECK(SameHandle(lease->lease_handle, Find(*map, kLeaseHandleKey)));
}

void CheckBoth(const EncodableValue* value) {
  CheckAcquire(value);
  CheckLease(value);
  // One map never serves as both requests: their key counts differ.
  FUZZ_CHECK(!(DecodeAcquireRequest(value).has_value() && DecodeLeaseRequest(value).has_value()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // An empty input has no selector byte, so data[0] must not be read.
  if (size == 0) return 0;
  // A null argument must be refused by both decoders, checked on every input.
  FUZZ_CHECK(!DecodeAcquireRequest(nullptr).has_value() && !DecodeLeaseRequest(nullptr).has_value());
  // The low bit of the first byte picks the decoder; the remaining size - 1 bytes are what gets
  // decoded.
  if ((data[0] & 1) == 0) {
    const auto call = flutter::StandardMethodCodec::GetInstance().DecodeMethodCall(data + 1, size - 1);
    // Bytes that do not form a method call leave nothing to check.
    if (call == nullptr) return 0;
    CheckBoth(call->arguments());
    // Each entry's value as if it were the whole argument.
    if (const auto* map = std::get_if<EncodableMap>(call->arguments())) {
      for (const auto& entry : *map) CheckBoth(&entry.second);
    }
  } else {
    const std::unique_ptr<EncodableValue> value =
        flutter::StandardMessageCodec::GetInstance().DecodeMessage(data + 1, size - 1);
    // A bare value that fails to decode is skipped; otherwise it stands as the whole argument.
    if (value != nullptr) CheckBoth(value.get());
  }
  return 0;
}
