#include "utf8.h"

#include <windows.h>

#include <wchar.h>
#include <climits>
#include <new>

namespace zolmen {

std::string Utf16ToUtf8(const wchar_t* text) noexcept {
  if (text == nullptr) return {};
  std::string utf8;
  (void)Utf16ToUtf8(std::wstring_view(text, ::wcsnlen(text, kMaxConvertedLength)), utf8);
  return utf8;
}

bool Utf16ToUtf8(std::wstring_view text, std::string& out) noexcept {
  out.clear();
  if (text.empty()) return true;
  if (text.size() > static_cast<std::size_t>(INT_MAX)) return false;
  const int length = static_cast<int>(text.size());
  // Both calls refuse invalid input, so a bad sequence never turns into U+FFFD.
  const int size =
      ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), length, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return false;
  try {
    out.resize(static_cast<std::size_t>(size));
  } catch (const std::bad_alloc&) {
    out.clear();
    return false;
  }
  const int written =
      ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), length, out.data(), size, nullptr, nullptr);
  if (written != size) {
    out.clear();
    return false;
  }
  return true;
}

bool Utf8ToUtf16(std::string_view text, std::wstring& out) noexcept {
  out.clear();
  if (text.empty()) return true;
  if (text.size() > static_cast<std::size_t>(INT_MAX)) return false;
  const int length = static_cast<int>(text.size());
  // Both passes refuse invalid input, so a bad sequence never turns into
  // U+FFFD; the second must produce exactly what the first measured.
  const int size = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, nullptr, 0);
  if (size <= 0) return false;
  try {
    out.resize(static_cast<std::size_t>(size));
  } catch (const std::bad_alloc&) {
    out.clear();
    return false;
  }
  const int written = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, out.data(), size);
  if (written != size) {
    out.clear();
    return false;
  }
  return true;
}

}  // namespace zolmen
