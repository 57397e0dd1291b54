#pragma once
// Bytes from the system's preferred random generator.
#include <cstddef>
#include <cstdint>

namespace zolmen::matrix_rust_platform {

[[nodiscard]] bool fill_random(std::uint8_t* data, std::size_t size) noexcept;

}  // namespace zolmen::matrix_rust_platform
