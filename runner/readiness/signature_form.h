#pragma once
// The form of a P-256 receipt signature: r and s, 32 big-endian bytes each,
// no DER. Only the low form of s is accepted, so of the two signatures that
// are valid for one message and key exactly one can pass. Free of Windows
// headers; the release tool uses the same rules to write the low form.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace zolmen::readiness {

inline constexpr std::size_t kSignatureSize = 64;
inline constexpr std::size_t kScalarSize = 32;
using Scalar = std::array<std::uint8_t, kScalarSize>;

// The group order n of P-256.
inline constexpr Scalar kP256Order = {0xff, 0xff, 0xff, 0xff, 0x00, 0x00, 0x00, 0x00, 0xff, 0xff, 0xff,
                                      0xff, 0xff, 0xff, 0xff, 0xff, 0xbc, 0xe6, 0xfa, 0xad, 0xa7, 0x17,
                                      0x9e, 0x84, 0xf3, 0xb9, 0xca, 0xc2, 0xfc, 0x63, 0x25, 0x51};
// (n - 1) / 2, the largest s of the low form.
inline constexpr Scalar kP256HalfOrder = {0x7f, 0xff, 0xff, 0xff, 0x80, 0x00, 0x00, 0x00, 0x7f, 0xff, 0xff,
                                          0xff, 0xff, 0xff, 0xff, 0xff, 0xde, 0x73, 0x7d, 0x56, 0xd3, 0x8b,
                                          0xcf, 0x42, 0x79, 0xdc, 0xe5, 0x61, 0x7e, 0x31, 0x92, 0xa8};

// 64 bytes; r and s both non-zero; r < n; s <= (n - 1) / 2.
[[nodiscard]] bool SignatureHasLowForm(const std::vector<std::uint8_t>& signature) noexcept;

// n - s for 0 < s < n: turns one form of a valid signature into the other.
[[nodiscard]] Scalar OrderMinus(const std::uint8_t* s) noexcept;

}  // namespace zolmen::readiness
