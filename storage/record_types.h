#pragma once
// Fixed-size byte values shared by the sealed record formats.
#include <array>
#include <cstdint>
#include <string>

namespace zolmen::matrix_rust_platform {

// A SHA-256 digest.
using Digest = std::array<std::uint8_t, 32>;

// The 32 bytes a 64-character store identifier decodes to.
using StoreIdBytes = std::array<std::uint8_t, 32>;

// Decodes 64 lower-case hexadecimal characters, first pair first. False for
// anything else (other length, upper case, non-hex).
[[nodiscard]] bool decode_store_id(const std::string& store_id, StoreIdBytes& out) noexcept;

}  // namespace zolmen::matrix_rust_platform
