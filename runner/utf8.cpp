#include "utf8.h"

#include <windows.h>

#include <wchar.h>
#include <new>

namespace zolmen {

std::string Utf16ToUtf8(const wchar_t* text) noexcept {
  if (text == nullptr) return {};
  const int length = static_cast<int>(::wcsnlen(text, kMaxConvertedLength));
  // Both calls refuse invalid input, so a bad sequence never turns into U+FFFD.
  const int size = ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, length, nullptr, 0,
                                         nullptr, nullptr);
  if (size == 0) return {};
  std::string utf8;
  try {
    utf8.resize(static_cast<std::size_t>(size));
  } catch (const std::bad_alloc&) {
    return {};
  }
  const int written = ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, length,
                                            utf8.data(), size, nullptr, nullptr);
  if (written == 0) return {};
  return utf8;
}

}  // namespace zolmen
