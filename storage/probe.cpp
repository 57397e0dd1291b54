// Whether the library's root exists, walked one component at a time from
// the drive or share down; nothing is created, changed or locked.
#include "file_attributes.h"
#include "storage_error.h"
#include "store_layout.h"

namespace zolmen::matrix_rust_platform {

bool probe_root_absent(const std::filesystem::path& root) {
  if (!root.is_absolute() || !root.has_root_name() || !root.has_root_directory() ||
      root.native() != root.lexically_normal().native()) {
    fail(ErrorKind::invalid_argument);
  }

  std::filesystem::path walked = root.root_path();
  const DWORD prefix = ::GetFileAttributesW(walked.c_str());
  if (prefix == INVALID_FILE_ATTRIBUTES) fail(ErrorKind::io_failure);
  if (!is_plain_directory_attributes(prefix)) fail(ErrorKind::integrity);

  for (const std::filesystem::path& component : root.relative_path()) {
    if (component.empty()) continue;  // the empty name after a trailing separator
    walked /= component;
    const DWORD attributes = attributes_or_absent(walked);
    if (attributes == INVALID_FILE_ATTRIBUTES) return true;
    if (!is_plain_directory_attributes(attributes)) fail(ErrorKind::integrity);
  }
  return false;
}

bool probe_root_absent() { return probe_root_absent(determine_root()); }

}  // namespace zolmen::matrix_rust_platform
