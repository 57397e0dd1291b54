#pragma once
// SHA-256 through the system's CNG provider. Every digest comparison of the
// readiness attestation compares Sha256Hex texts, so a failed hash (the
// empty text) never matches a pin.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zolmen::readiness {

inline constexpr std::size_t kSha256Size = 32;

// Fills digest (32 bytes); false when any CNG call fails or the input is
// longer than a 32-bit length.
[[nodiscard]] bool Sha256(const std::uint8_t* data, std::size_t size, std::uint8_t* digest) noexcept;

// 64 lower-case hex characters, or empty when hashing failed.
[[nodiscard]] std::string Sha256Hex(const std::vector<std::uint8_t>& data);

}  // namespace zolmen::readiness
