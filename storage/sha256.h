#pragma once
// SHA-256 through the system's CNG provider.
#include <cstddef>
#include <cstdint>

#include "record_types.h"

namespace zolmen::matrix_rust_platform {

// False when the provider fails; `out` is then unspecified.
[[nodiscard]] bool sha256(const std::uint8_t* data, std::size_t size, Digest& out) noexcept;

}  // namespace zolmen::matrix_rust_platform
