#pragma once
// Attribute queries that never follow a link: the attributes of a reparse
// point are those of the link itself.
#include <windows.h>

#include <filesystem>

namespace zolmen::matrix_rust_platform {

// The system's way of saying "no such file" for a path or one of its parents.
[[nodiscard]] inline bool is_absent_error(DWORD error) noexcept {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// A directory that is not a junction or other reparse point.
[[nodiscard]] inline bool is_plain_directory_attributes(DWORD attributes) noexcept {
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
         (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

// INVALID_FILE_ATTRIBUTES when the path does not exist; any other failed
// query is io_failure rather than a guess either way.
[[nodiscard]] DWORD attributes_or_absent(const std::filesystem::path& path);

}  // namespace zolmen::matrix_rust_platform
