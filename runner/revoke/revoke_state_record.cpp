/*
 * Converts a StateRecord to and from its fixed 184-byte layout and enforces the record's rules on
 * both paths. Encoding validates first, then writes each field at its fixed offset with the
 * little-endian helpers. Decoding checks the length, the magic, the version and the lease state
 * before it reads any field, then runs the same validation. So a record that encodes always
 * decodes back, and a decoded record always passes IsValidStateRecord.
 */
#include "revoke_state_record.h"

#include <cstring>

namespace zolmen::revoke {
namespace {

constexpr std::uint8_t kMagic[8] = {'Z', 'L', 'R', 'V', 'K', '2', 0x00, 0x01};
constexpr std::uint32_t kFormatVersion = 1;

// Layout: 8 magic bytes, a 32-bit version at 8 and the lease state at 12, five 64-bit values at
// 16, 24, 32, 40 and 48, then four 32-byte blocks at 56, 88, 120 and 152, ending at 152 + 32 =
// 184.
constexpr std::size_t kMagicOffset = 0;
constexpr std::size_t kVersionOffset = 8;
constexpr std::size_t kLeaseStateOffset = 12;
constexpr std::size_t kIncarnationOffset = 16;
constexpr std::size_t kRevisionOffset = 24;
constexpr std::size_t kCounterOffset = 32;
constexpr std::size_t kTokenOffset = 40;
constexpr std::size_t kInstanceOffset = 48;
constexpr std::size_t kBindingKeyOffset = 56;
constexpr std::size_t kAccountTagOffset = 88;
constexpr std::size_t kDeviceTagOffset = 120;
constexpr std::size_t kAuthorizationOffset = 152;
static_assert(kAuthorizationOffset + SecretBlock::kSize == kStateRecordSize);

// Least significant byte first: 0x01020304 is stored as 04 03 02 01.
void Put32(std::uint8_t* out, std::uint32_t value) noexcept {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void Put64(std::uint8_t* out, std::uint64_t value) noexcept {
  for (int i = 0; i < 8; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Reads from the last byte down, shifting left at each step, so the bytes 04 03 02 01 give back
// 0x01020304.
std::uint32_t Get32(const std::uint8_t* in) noexcept {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | in[i];
  return value;
}

std::uint64_t Get64(const std::uint8_t* in) noexcept {
  std::uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = (value << 8) | in[i];
  return value;
}

// Zero is excluded so that a zero lease field can mean no lease, and the top bit is never set.
bool InRange(std::uint64_t value) noexcept { return value >= 1 && value <= kMaxRecordValue; }

// A lease field is set exactly when a lease exists: in range then, 0 otherwise.
bool LeaseFieldValid(std::uint64_t value, bool has_lease) noexcept { return has_lease ? InRange(value) : value == 0; }

}  // namespace

bool IsValidStateRecord(const StateRecord& record) noexcept {
  const auto state = static_cast<std::uint32_t>(record.lease_state);
  // The state is checked as a raw integer, since a value outside the enumerators would otherwise
  // slip past the comparisons below.
  if (state > static_cast<std::uint32_t>(LeaseState::completed)) return false;
  const bool has_lease = record.lease_state != LeaseState::none;
  // The incarnation and the write counter must be in range whatever the lease state.
  if (!InRange(record.binding_incarnation) || !InRange(record.write_counter)) return false;
  if (!LeaseFieldValid(record.lease_revision, has_lease) || !LeaseFieldValid(record.fencing_token, has_lease) ||
      !LeaseFieldValid(record.lease_instance, has_lease)) {
    return false;
  }
  if (record.binding_key.IsZero() || record.account_tag.IsZero() || record.device_tag.IsZero()) return false;
  // The authorization value must be non-zero while a lease is running or completed and all zero
  // with no lease; a none record with a non-zero value fails here.
  return record.authorization_value.IsZero() != has_lease;
}

bool EncodeStateRecord(const StateRecord& record, std::uint8_t (&out)[kStateRecordSize]) noexcept {
  // Cleared first, so a rejected record leaves zeros rather than stale bytes in the caller's
  // buffer.
  std::memset(out, 0, kStateRecordSize);
  if (!IsValidStateRecord(record)) return false;
  std::memcpy(out + kMagicOffset, kMagic, sizeof kMagic);
  Put32(out + kVersionOffset, kFormatVersion);
  Put32(out + kLeaseStateOffset, static_cast<std::uint32_t>(record.lease_state));
  Put64(out + kIncarnationOffset, record.binding_incarnation);
  Put64(out + kRevisionOffset, record.lease_revision);
  Put64(out + kCounterOffset, record.write_counter);
  Put64(out + kTokenOffset, record.fencing_token);
  Put64(out + kInstanceOffset, record.lease_instance);
  std::memcpy(out + kBindingKeyOffset, record.binding_key.data(), SecretBlock::kSize);
  std::memcpy(out + kAccountTagOffset, record.account_tag.data(), SecretBlock::kSize);
  std::memcpy(out + kDeviceTagOffset, record.device_tag.data(), SecretBlock::kSize);
  std::memcpy(out + kAuthorizationOffset, record.authorization_value.data(), SecretBlock::kSize);
  return true;
}

bool DecodeStateRecord(const std::uint8_t* data, std::size_t size, StateRecord& out) noexcept {
  out = StateRecord{};
  // Any length other than exactly 184 is refused, even a longer buffer with a valid prefix.
  if (data == nullptr || size != kStateRecordSize) return false;
  if (!EqualBytes(data + kMagicOffset, kMagic, sizeof kMagic)) return false;
  if (Get32(data + kVersionOffset) != kFormatVersion) return false;
  const std::uint32_t state = Get32(data + kLeaseStateOffset);
  // Rejected before the cast, so the enum never holds a value outside its enumerators.
  if (state > static_cast<std::uint32_t>(LeaseState::completed)) return false;

  // Built in a local record and copied to out only after validation, so a failed decode leaves out
  // at its zeroed default.
  StateRecord record;
  record.lease_state = static_cast<LeaseState>(state);
  record.binding_incarnation = Get64(data + kIncarnationOffset);
  record.lease_revision = Get64(data + kRevisionOffset);
  record.write_counter = Get64(data + kCounterOffset);
  record.fencing_token = Get64(data + kTokenOffset);
  record.lease_instance = Get64(data + kInstanceOffset);
  std::memcpy(record.binding_key.data(), data + kBindingKeyOffset, SecretBlock::kSize);
  std::memcpy(record.account_tag.data(), data + kAccountTagOffset, SecretBlock::kSize);
  std::memcpy(record.device_tag.data(), data + kDeviceTagOffset, SecretBlock::kSize);
  std::memcpy(record.authorization_value.data(), data + kAuthorizationOffset, SecretBlock::kSize);
  if (!IsValidStateRecord(record)) return false;
  out = record;
  return true;
}

}  // namespace zolmen::revoke
