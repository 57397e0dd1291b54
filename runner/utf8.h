#pragma once
// Conversion of system (UTF-16) text to the UTF-8 the Flutter application
// receives.
#include <cstddef>
#include <string>

namespace zolmen {

// Longest input converted, in UTF-16 code units; the rest is ignored.
inline constexpr std::size_t kMaxConvertedLength = 32767;

// Converts at most kMaxConvertedLength code units up to the first zero.
// Null and invalid UTF-16 (an unpaired surrogate) give an empty string,
// never replacement characters.
[[nodiscard]] std::string Utf16ToUtf8(const wchar_t* text) noexcept;

}  // namespace zolmen
