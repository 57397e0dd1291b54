#pragma once
// DPAPI in the current user's scope for the durable stores: never any user
// interface, and a fixed description and entropy label per store compiled
// in, so a blob made for another purpose does not open.
#include <zolmen/secure_bytes.h>

#include <cstddef>
#include <cstdint>

namespace zolmen::files {

struct ProtectionLabels {
  const wchar_t* description;   // stored in the blob in clear
  const std::uint8_t* entropy;  // required again to open the blob
  std::size_t entropy_size;
};

// False on any failure (then `out` is empty).
[[nodiscard]] bool ProtectForUser(const std::uint8_t* plain, std::size_t size, const ProtectionLabels& labels,
                                  SecureBytes& out) noexcept;

// False on any failure, wrong entropy, another user or a damaged blob (then
// `out` is empty).
[[nodiscard]] bool UnprotectForUser(const std::uint8_t* blob, std::size_t size, const ProtectionLabels& labels,
                                    SecureBytes& out) noexcept;

}  // namespace zolmen::files
