#pragma once
// DPAPI for the revoke state file: the current user's scope, never any user
// interface, a fixed description and a fixed entropy label compiled in, so a
// blob made for another purpose does not open here.
#include <zolmen/secure_bytes.h>

#include <cstddef>
#include <cstdint>

namespace zolmen::revoke {

// False on any failure (then `out` is empty).
[[nodiscard]] bool ProtectState(const std::uint8_t* plain, std::size_t size, SecureBytes& out) noexcept;

// False on any failure, wrong entropy, another user or a damaged blob (then
// `out` is empty).
[[nodiscard]] bool UnprotectState(const std::uint8_t* blob, std::size_t size, SecureBytes& out) noexcept;

}  // namespace zolmen::revoke
