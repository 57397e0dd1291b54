#pragma once
// EME-OAEP encoding and decoding (PKCS #1 v2.2) with MGF1 over the same hash
// as the label hash, as the platform's provider uses it.
#include <windows.h>
#include <ncrypt.h>

#include <cstddef>
#include <cstdint>

#include "secure_bytes.h"

namespace zolmen::ncrypt_standin {

struct OaepParameters {
  const wchar_t* hash_algorithm = nullptr;  // BCrypt name, e.g. L"SHA256"
  const std::uint8_t* label = nullptr;
  std::size_t label_size = 0;
};

// Encodes `message` into `em` of `k` bytes (the modulus length) with a fresh
// random seed. NTE_INVALID_PARAMETER when the message does not fit,
// NTE_NOT_SUPPORTED for an unknown hash.
[[nodiscard]] SECURITY_STATUS oaep_encode(const OaepParameters& parameters, const std::uint8_t* message,
                                          std::size_t message_size, std::uint8_t* em, std::size_t k) noexcept;

// Recovers the message from `em`. Every malformation gives the same
// NTE_BAD_DATA, decided only after the whole block has been examined, so
// the failure reveals nothing about where the block went wrong.
[[nodiscard]] SECURITY_STATUS oaep_decode(const OaepParameters& parameters, const std::uint8_t* em, std::size_t k,
                                          SecureBytes& message) noexcept;

}  // namespace zolmen::ncrypt_standin
