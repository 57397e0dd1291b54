// Creation and verification of the root and the per-store directories.
#include <system_error>

#include "file_attributes.h"
#include "storage_error.h"
#include "store_layout.h"

namespace zolmen::matrix_rust_platform {
namespace {

void require_plain_directory(DWORD attributes) {
  if (!is_plain_directory_attributes(attributes)) fail(ErrorKind::integrity);
}

}  // namespace

void ensure_private_directory(const std::filesystem::path& path) {
  // A failed create is fine when something already exists at the path; only a path that is still
  // absent afterwards is io_failure.
  if (!::CreateDirectoryW(path.c_str(), nullptr) && attributes_or_absent(path) == INVALID_FILE_ATTRIBUTES) {
    fail(ErrorKind::io_failure);
  }
  const DWORD attributes = attributes_or_absent(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) fail(ErrorKind::io_failure);
  // An existing file or reparse point at the path fails integrity instead of being used as the
  // directory.
  require_plain_directory(attributes);
  // apply sets the owner-only access list, while verify_private_directory below only checks the
  // owner.
  check_owner(path, PrivateAcl::apply);
}

void verify_private_directory(const std::filesystem::path& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    // Absence maps to not_found so callers can tell a missing store from an I/O fault.
    fail(is_absent_error(::GetLastError()) ? ErrorKind::not_found : ErrorKind::io_failure);
  }
  require_plain_directory(attributes);
  check_owner(path, PrivateAcl::keep);
}

void ensure_store_directories(const StorePaths& given) {
  // Re-derived so that a hand-built set of paths cannot point elsewhere.
  const StorePaths paths = derive_paths(given.root, given.store_id);

  if (attributes_or_absent(paths.root) == INVALID_FILE_ATTRIBUTES) {
    // The ancestors above the root keep the security they inherit.
    std::error_code error;
    // Creates every missing ancestor down to the root.
    std::filesystem::create_directories(paths.root, error);
    if (error) fail(ErrorKind::io_failure);
  }
  const DWORD attributes = attributes_or_absent(paths.root);
  if (attributes == INVALID_FILE_ATTRIBUTES) fail(ErrorKind::io_failure);
  require_plain_directory(attributes);
  // The root gets the private access list even when it already existed, before the store directory
  // is made inside it.
  check_owner(paths.root, PrivateAcl::apply);
  ensure_private_directory(paths.store_dir);
}

}  // namespace zolmen::matrix_rust_platform
