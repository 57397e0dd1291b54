#pragma once
// Fixed-size byte values shared by the sealed record formats.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace zolmen::matrix_rust_platform {

// Sizes shared by the request arguments, the records and the result.
inline constexpr std::size_t kStoreIdLength = 64;
inline constexpr std::size_t kSecretSize = 32;
inline constexpr std::size_t kMaxStatePayload = 16384;
inline constexpr std::size_t kMaxCachePayload = 65536;

// A SHA-256 digest.
using Digest = std::array<std::uint8_t, 32>;

// The 32 bytes a 64-character store identifier decodes to.
using StoreIdBytes = std::array<std::uint8_t, 32>;

// True for exactly 64 characters, each "0" to "9" or "a" to "f".
[[nodiscard]] bool is_store_id_text(const std::uint8_t* text, std::uint64_t length) noexcept;

// Decodes 64 lower-case hexadecimal characters, first pair first. False for
// anything else (other length, upper case, non-hex).
[[nodiscard]] bool decode_store_id(const std::string& store_id, StoreIdBytes& out) noexcept;

}  // namespace zolmen::matrix_rust_platform
