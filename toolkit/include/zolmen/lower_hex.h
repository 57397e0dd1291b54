#pragma once
// Lower-case hexadecimal text: the only hexadecimal form the system writes
// or accepts.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zolmen {

[[nodiscard]] constexpr bool IsLowerHexDigit(char c) noexcept {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

// True when text is exactly `length` lower-case hexadecimal digits.
[[nodiscard]] constexpr bool IsLowerHexText(std::string_view text, std::size_t length) noexcept {
  if (text.size() != length) return false;
  for (const char c : text) {
    if (!IsLowerHexDigit(c)) return false;
  }
  return true;
}

// The same rule for UTF-16 text (digests in the update records).
[[nodiscard]] constexpr bool IsLowerHexText(std::wstring_view text, std::size_t length) noexcept {
  if (text.size() != length) return false;
  for (const wchar_t c : text) {
    if (!((c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f'))) return false;
  }
  return true;
}

[[nodiscard]] inline std::string LowerHex(const std::uint8_t* data, std::size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(size * 2);
  for (std::size_t i = 0; i < size; ++i) {
    text.push_back(kDigits[data[i] >> 4]);
    text.push_back(kDigits[data[i] & 0x0F]);
  }
  return text;
}

}  // namespace zolmen
