#pragma once
// Lower-case version-4 UUID text: the form of call run ids and of access-link
// grant ids.
#include <cstddef>
#include <string_view>

namespace zolmen::channels {

inline constexpr std::size_t kUuidTextLength = 36;

// 36 characters: lower-case hexadecimal digits, "-" at offsets 8, 13, 18 and
// 23, the version "4" at 14 and a variant of "8", "9", "a" or "b" at 19.
[[nodiscard]] bool IsLowerCaseUuidV4(std::string_view text) noexcept;

}  // namespace zolmen::channels
