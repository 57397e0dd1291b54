/*
 * Checks keyring.bin bytes against the fixed layout and the pins. When every check passes, it
 * copies out the public key with its pinned slot and the key's digest.
 */
#include "keyring.h"

#include <cstring>

#include "sha256.h"

namespace zolmen::readiness {
namespace {

// Only the first eight magic bytes are compared, not the terminating NUL of kKeyringMagic.
constexpr std::size_t kMagicSize = 8;
constexpr std::size_t kVersionOffset = 8;
constexpr std::size_t kKindOffset = 12;
constexpr std::size_t kSlotOffset = 16;
constexpr std::size_t kKeyOffset = 20;

std::uint32_t ReadLittleEndian32(const std::uint8_t* at) noexcept {
  return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
         static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}

}  // namespace

std::optional<KeyringRecord> ParseKeyring(const std::vector<std::uint8_t>& bytes, const ReadinessPinSet& pins) {
  if (bytes.size() != kKeyringSize || std::memcmp(bytes.data(), kKeyringMagic, kMagicSize) != 0) {
    return std::nullopt;
  }
  // The slot pin is checked to be positive before the cast, so a pin of -1 cannot match a stored
  // 0xFFFFFFFF.
  if (ReadLittleEndian32(&bytes[kVersionOffset]) != kKeyringVersion ||
      ReadLittleEndian32(&bytes[kKindOffset]) != kKeyKindP256 || pins.key_slot <= 0 ||
      ReadLittleEndian32(&bytes[kSlotOffset]) != static_cast<std::uint32_t>(pins.key_slot)) {
    return std::nullopt;
  }
  KeyringRecord record;
  record.key_slot = static_cast<std::uint32_t>(pins.key_slot);
  std::memcpy(record.public_key.data(), &bytes[kKeyOffset], kPublicKeySize);
  // Hashes only the 64 key bytes, X then Y, not the whole file. A failed hash gives empty text,
  // which the next line refuses.
  record.signer_key_sha256 = Sha256Hex(std::vector<std::uint8_t>(record.public_key.begin(), record.public_key.end()));
  if (record.signer_key_sha256.empty() || record.signer_key_sha256 != pins.signer_key_sha256) return std::nullopt;
  return record;
}

}  // namespace zolmen::readiness
