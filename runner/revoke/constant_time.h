#pragma once
// Comparisons of secrets that look at every byte whatever they find, so the
// time taken says nothing about where two values first differ.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zolmen::revoke {

[[nodiscard]] inline bool EqualBytes(const std::uint8_t* left, const std::uint8_t* right, std::size_t size) noexcept {
  unsigned difference = 0;
  for (std::size_t i = 0; i < size; ++i) difference |= static_cast<unsigned>(left[i] ^ right[i]);
  return difference == 0;
}

// Texts of different lengths are compared over the longer one; a byte past
// the end of the shorter text counts as a difference.
[[nodiscard]] inline bool EqualText(std::string_view left, std::string_view right) noexcept {
  const std::size_t longest = left.size() > right.size() ? left.size() : right.size();
  unsigned difference = left.size() == right.size() ? 0u : 1u;
  for (std::size_t i = 0; i < longest; ++i) {
    const unsigned a = i < left.size() ? static_cast<unsigned char>(left[i]) : 0x100u;
    const unsigned b = i < right.size() ? static_cast<unsigned char>(right[i]) : 0x200u;
    difference |= a ^ b;
  }
  return difference == 0;
}

[[nodiscard]] inline bool IsAllZero(const std::uint8_t* data, std::size_t size) noexcept {
  unsigned bits = 0;
  for (std::size_t i = 0; i < size; ++i) bits |= data[i];
  return bits == 0;
}

// True when every check holds. The checks are arguments, so all of them are
// evaluated before any is looked at: no failed check cuts the others short.
template <typename... Checks>
[[nodiscard]] constexpr bool AllHold(Checks... checks) noexcept {
  return (static_cast<unsigned>(checks) & ...) == 1u;
}

}  // namespace zolmen::revoke
