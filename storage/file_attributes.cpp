/*
 * Builds file checks on GetFileAttributesW: only a missing file or parent counts as absent, any
 * other failure throws io_failure, and a plain file is neither a directory nor a reparse point.
 */
#include "file_attributes.h"

#include "storage_error.h"
#include "store_layout.h"

namespace zolmen::matrix_rust_platform {

DWORD attributes_or_absent(const std::filesystem::path& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES && !is_absent_error(::GetLastError())) fail(ErrorKind::io_failure);
  return attributes;
}

bool is_plain_file(const std::filesystem::path& path) {
  const DWORD attributes = attributes_or_absent(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  return (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
}

bool path_exists(const std::filesystem::path& path) { return attributes_or_absent(path) != INVALID_FILE_ATTRIBUTES; }

}  // namespace zolmen::matrix_rust_platform
