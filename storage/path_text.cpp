/*
 * Converts a path's native wide text to UTF-8 with two WideCharToMultiByte calls, one to size the
 * output and one to fill it. Any invalid character fails with integrity instead of being replaced.
 */
#include "path_text.h"

#include <windows.h>

#include <limits>

#include "storage_error.h"

namespace zolmen::matrix_rust_platform {

std::string path_utf8(const std::filesystem::path& path) {
  const std::wstring& wide = path.native();
  if (wide.empty()) return std::string();
  // The API takes an int length, so longer text is refused before the cast.
  if (wide.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) fail(ErrorKind::integrity);
  const int wide_len = static_cast<int>(wide.size());
  const int size =
      ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), wide_len, nullptr, 0, nullptr, nullptr);
  if (size <= 0) fail(ErrorKind::integrity);
  std::string narrow(static_cast<std::size_t>(size), '\0');
  if (::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), wide_len, narrow.data(), size, nullptr,
                            nullptr) != size) {
    fail(ErrorKind::integrity);
  }
  return narrow;
}

}  // namespace zolmen::matrix_rust_platform
