#pragma once
// The signing side of the readiness attestation, through CNG: a P-256
// signing key, the keyring that carries its public half, and signatures in
// the low form the host accepts.
//
// A signing key file is the key's CNG private blob (BCRYPT_ECCPRIVATE_BLOB,
// 104 bytes: "ECS2", the length 32, then X, Y and the private scalar d,
// each 32 bytes big-endian). It is a secret: keep it off the build machine.
#include <zolmen/secure_bytes.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "keyring.h"

namespace zolmen::release {

inline constexpr std::size_t kPrivateBlobSize = 104;

// A new P-256 key pair as its private blob; empty on failure.
[[nodiscard]] SecureBytes CreateSigningKey();

// X then Y of a well-formed private blob.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> PublicKeyOf(const SecureBytes& private_blob);

// The 84-byte keyring for a key slot and a public key (X then Y).
[[nodiscard]] std::vector<std::uint8_t> KeyringBytes(std::uint32_t key_slot,
                                                     const std::vector<std::uint8_t>& public_key);

// r then s over the SHA-256 of message, with s in its low form; absent on
// failure.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> SignLowForm(const SecureBytes& private_blob,
                                                                   const std::vector<std::uint8_t>& message);

}  // namespace zolmen::release
