#pragma once
// Lexical rules for the root path, written out by hand because the
// standard library's idea of a root name differs between implementations
// (network shares in particular).
#include <cstddef>
#include <string>

namespace zolmen::matrix_rust_platform {

[[nodiscard]] inline bool is_path_separator(wchar_t c) noexcept { return c == L'\\' || c == L'/'; }

// Length of the root name and root separator ("C:\", "\\server\"), or 0
// when the path is not absolute in that sense.
[[nodiscard]] inline std::size_t root_prefix_length(const std::wstring& path) noexcept {
  if (path.size() >= 3 && ((path[0] >= L'A' && path[0] <= L'Z') || (path[0] >= L'a' && path[0] <= L'z')) &&
      path[1] == L':' && is_path_separator(path[2])) {
    return 3;
  }
  if (path.size() >= 4 && is_path_separator(path[0]) && is_path_separator(path[1]) && !is_path_separator(path[2])) {
    for (std::size_t i = 3; i < path.size(); ++i) {
      if (is_path_separator(path[i])) return i + 1;
    }
  }
  return 0;
}

}  // namespace zolmen::matrix_rust_platform
