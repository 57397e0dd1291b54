#pragma once
// Conversions between system (UTF-16) text and the UTF-8 the Flutter
// application sends and receives.
#include <cstddef>
#include <string>
#include <string_view>

namespace zolmen {

// Longest input converted, in UTF-16 code units; the rest is ignored.
inline constexpr std::size_t kMaxConvertedLength = 32767;

// Converts at most kMaxConvertedLength code units up to the first zero.
// Null and invalid UTF-16 (an unpaired surrogate) give an empty string,
// never replacement characters.
[[nodiscard]] std::string Utf16ToUtf8(const wchar_t* text) noexcept;

// Converts all of text (zeros included) to UTF-8. False, with out left
// empty, when text holds an unpaired surrogate or is too long for the
// system's conversion. Empty text converts to empty text.
[[nodiscard]] bool Utf16ToUtf8(std::wstring_view text, std::string& out) noexcept;

// Converts all of text (zeros included) to UTF-16. False, with out left
// empty, when text is not valid UTF-8 (an encoded surrogate included), when
// it is too long for the system's conversion, or when the second pass does
// not produce the count the first one measured. Empty text converts to
// empty text.
[[nodiscard]] bool Utf8ToUtf16(std::string_view text, std::wstring& out) noexcept;

}  // namespace zolmen
