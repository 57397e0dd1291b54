#pragma once
// DPAPI in the current user's scope, with the record secret as additional
// entropy and no user interface ever.
#include <cstddef>
#include <cstdint>

#include "zolmen/secure_bytes.h"

namespace zolmen::matrix_rust_platform {

// Protects `plain`; false on any failure (then `out` is empty).
[[nodiscard]] bool dpapi_protect(const SecureBytes& plain, const SecureBytes& entropy, SecureBytes& out) noexcept;

// Unprotects a blob; false on any failure, including wrong entropy, another
// user or another machine (then `out` is empty).
[[nodiscard]] bool dpapi_unprotect(const std::uint8_t* data, std::size_t size, const SecureBytes& entropy,
                                   SecureBytes& out) noexcept;

}  // namespace zolmen::matrix_rust_platform
