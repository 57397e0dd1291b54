/*
 * Turns the channel's argument maps into an AcquireRequest or a LeaseValues. A map is accepted
 * only when it has exactly the expected number of entries, the current schema version and every
 * named key with the right type; any miss yields an empty optional. Names are only checked for
 * type here and handles for size, leaving content checks to the authority's Acquire.
 */
#include "revoke_requests.h"

#include <cstring>
#include <string>
#include <vector>

#include "channels/method_channel_args.h"

namespace zolmen::revoke {
namespace {

using channels::EncodableMap;
using channels::EncodableValue;
using channels::FindKey;
using channels::ReadBytes;
using channels::ReadInteger;
using channels::ReadMap;
using channels::ReadString;

// An acquire reads six keys: schema version, account, device, incarnation, revision and handle.
// With the map size fixed to that count, an extra key means one of these is missing.
constexpr std::size_t kAcquireKeyCount = 6;
// A lease request reads schema version, incarnation, revision, token and handle.
constexpr std::size_t kLeaseKeyCount = 5;

// A positive integer: every counter the channel carries starts at 1.
std::optional<std::uint64_t> Positive(const EncodableMap& map, const char* key) {
  const std::optional<std::int64_t> value = ReadInteger(FindKey(map, key));
  // Zero and negative values, such as -1, are refused. A positive int64 always fits the uint64
  // result.
  if (!value.has_value() || *value <= 0) return std::nullopt;
  return static_cast<std::uint64_t>(*value);
}

bool SchemaMatches(const EncodableMap& map) {
  const std::optional<std::int64_t> version = ReadInteger(FindKey(map, kSchemaVersionKey));
  return version.has_value() && *version == kRevokeSchemaVersion;
}

bool ReadHandle(const EncodableMap& map, const char* key, SecretBlock& out) {
  const std::vector<std::uint8_t>* bytes = ReadBytes(FindKey(map, key));
  // A handle must be exactly SecretBlock::kSize bytes; shorter or longer byte lists are refused,
  // never padded or cut.
  if (bytes == nullptr || bytes->size() != SecretBlock::kSize) return false;
  std::memcpy(out.data(), bytes->data(), SecretBlock::kSize);
  return true;
}

}  // namespace

std::optional<AcquireRequest> DecodeAcquireRequest(const EncodableValue* argument) {
  const EncodableMap* map = ReadMap(argument);
  if (map == nullptr || map->size() != kAcquireKeyCount || !SchemaMatches(*map)) return std::nullopt;
  const std::string* account = ReadString(FindKey(*map, kAccountKey));
  const std::string* device = ReadString(FindKey(*map, kDeviceKey));
  const std::optional<std::uint64_t> incarnation = Positive(*map, kBindingIncarnationKey);
  const std::optional<std::uint64_t> revision = Positive(*map, kNativeRevisionKey);
  if (account == nullptr || device == nullptr || !incarnation || !revision) return std::nullopt;

  AcquireRequest request;
  // The strings are copied into SecretText only once the handle has also passed.
  if (!ReadHandle(*map, kAuthorizationHandleKey, request.authorization_handle)) return std::nullopt;
  request.account = SecretText(std::string(*account));
  request.device = SecretText(std::string(*device));
  request.binding_incarnation = *incarnation;
  request.native_revision = *revision;
  return request;
}

std::optional<LeaseValues> DecodeLeaseRequest(const EncodableValue* argument) {
  const EncodableMap* map = ReadMap(argument);
  if (map == nullptr || map->size() != kLeaseKeyCount || !SchemaMatches(*map)) return std::nullopt;
  const std::optional<std::uint64_t> incarnation = Positive(*map, kBindingIncarnationKey);
  const std::optional<std::uint64_t> revision = Positive(*map, kNativeRevisionKey);
  const std::optional<std::uint64_t> token = Positive(*map, kFencingTokenKey);
  if (!incarnation || !revision || !token) return std::nullopt;

  LeaseValues lease;
  if (!ReadHandle(*map, kLeaseHandleKey, lease.lease_handle)) return std::nullopt;
  lease.binding_incarnation = *incarnation;
  lease.native_revision = *revision;
  lease.fencing_token = *token;
  return lease;
}

}  // namespace zolmen::revoke
