#pragma once
// "keyring.bin": the signer's P-256 public key with its slot, 84 bytes.
//   0  8  magic "ZLMMRK02"
//   8  4  format version 2 (little-endian)
//  12  4  key kind 1, ECDSA P-256 public key
//  16  4  key slot, equal to the pinned slot
//  20 32  X, big-endian
//  52 32  Y, big-endian
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "readiness_pins.h"

namespace zolmen::readiness {

inline constexpr std::size_t kKeyringSize = 84;
inline constexpr std::size_t kPublicKeySize = 64;
inline constexpr char kKeyringMagic[] = "ZLMMRK02";
inline constexpr std::uint32_t kKeyringVersion = 2;
inline constexpr std::uint32_t kKeyKindP256 = 1;

struct KeyringRecord {
  std::uint32_t key_slot = 0;
  std::array<std::uint8_t, kPublicKeySize> public_key{};  // X then Y
  std::string signer_key_sha256;                          // of the 64 key bytes
};

// The record when the bytes are a keyring for the pinned slot whose key
// digest is the pinned signer key digest.
[[nodiscard]] std::optional<KeyringRecord> ParseKeyring(const std::vector<std::uint8_t>& bytes,
                                                        const ReadinessPinSet& pins);

}  // namespace zolmen::readiness
