// Wiping a store: its key, its state and cache trees and its files go; the
// wipe marker stays for good, so the identifier can never be reused.
#include <cstring>

#include "storage_error.h"
#include "store_key.h"
#include "store_layout.h"

namespace zolmen::matrix_rust_platform {
namespace {

constexpr char kWipeMarkerLine[] = "ZOLMEN-MATRIX-RUST-WIPED-V2\n";

void delete_plain_file_if_present(const std::filesystem::path& path) {
  if (!path_exists(path)) return;
  if (!is_plain_file(path)) fail(ErrorKind::integrity);
  if (!::DeleteFileW(path.c_str())) fail(ErrorKind::io_failure);
}

void delete_key_if_present(const StorePaths& paths) {
  unique_ncrypt key = open_store_key(paths, KeyOpen::non_strict);
  if (!key) return;
  delete_store_key(std::move(key));
  if (open_store_key(paths, KeyOpen::non_strict)) fail(ErrorKind::io_failure);
}

}  // namespace

std::string wipe_marker_content(const std::string& store_id) {
  return std::string(kWipeMarkerLine) + store_id + "\n";
}

void wipe_store(const StorePaths& paths) {
  ensure_store_directories(paths);
  const StoreLock lock = acquire_store_lock(paths, LockMode::create);

  const bool marker_existed = path_exists(paths.wipe_marker);
  if (marker_existed && !is_plain_file(paths.wipe_marker)) fail(ErrorKind::integrity);

  delete_key_if_present(paths);

  remove_tree(paths.state_dir);
  remove_tree(paths.cache_dir);

  delete_plain_file_if_present(paths.state_file);
  delete_plain_file_if_present(paths.state_pending);
  delete_plain_file_if_present(paths.wipe_pending);

  if (!marker_existed) {
    const std::string marker = wipe_marker_content(paths.store_id);
    atomic_write_file(paths.wipe_marker, paths.wipe_pending, reinterpret_cast<const std::uint8_t*>(marker.data()),
                      marker.size(), WriteMode::create);
  }
}

}  // namespace zolmen::matrix_rust_platform
