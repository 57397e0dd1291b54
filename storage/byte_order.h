/*
 * Converts between integers and their little-endian bytes one byte at a time with shifts, so the
 * stored layout is the same on any host.
 */
#pragma once
// Little-endian integer fields of the on-disk records, independent of the
// host's byte order.
#include <cstddef>
#include <cstdint>

namespace zolmen::matrix_rust_platform {

inline void store_u32_le(std::uint8_t* out, std::uint32_t value) noexcept {
  // Byte i holds bits 8i to 8i+7, so storing 0x11223344 writes 44 33 22 11.
  for (std::size_t i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

inline void store_u64_le(std::uint8_t* out, std::uint64_t value) noexcept {
  for (std::size_t i = 0; i < 8; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

[[nodiscard]] inline std::uint32_t load_u32_le(const std::uint8_t* in) noexcept {
  std::uint32_t value = 0;
  // Each byte is widened to the result type before shifting, so a shift by 24 does not overflow
  // the int a byte would otherwise promote to.
  for (std::size_t i = 0; i < 4; ++i) value |= static_cast<std::uint32_t>(in[i]) << (8 * i);
  return value;
}

[[nodiscard]] inline std::uint64_t load_u64_le(const std::uint8_t* in) noexcept {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < 8; ++i) value |= static_cast<std::uint64_t>(in[i]) << (8 * i);
  return value;
}

}  // namespace zolmen::matrix_rust_platform
