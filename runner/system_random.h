#pragma once
// Random bytes from the operating system's preferred generator.
#include <cstddef>
#include <cstdint>

namespace zolmen {

// False when the system could not supply them.
[[nodiscard]] bool DrawSystemRandom(std::uint8_t* data, std::size_t size) noexcept;

}  // namespace zolmen
