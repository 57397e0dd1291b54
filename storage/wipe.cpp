// Wiping a store: its key, its state and cache trees and its files go; the
// wipe marker stays for good, so the identifier can never be reused.
//
// The order makes a wipe that dies half-way impossible to mistake for an
// absent store: the marker's pending file is written and flushed before
// anything is destroyed, and every other request reads it as wiped. Only
// when everything else is gone does it become the marker. A repeated wipe
// finds it and completes the work.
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

void delete_key(const StorePaths& paths, unique_ncrypt key) {
  if (!key) return;
  delete_store_key(std::move(key));
  if (open_store_key(paths, KeyOpen::non_strict)) fail(ErrorKind::io_failure);
}

// Writes the marker's content to its pending file, creating it or, when an
// earlier wipe died while writing it, overwriting it in place: the file
// never disappears once a wipe has begun.
void write_wipe_intent(const StorePaths& paths, const std::string& content) {
  if (path_exists(paths.wipe_pending) && !is_plain_file(paths.wipe_pending)) fail(ErrorKind::integrity);
  unique_file file(::CreateFileW(paths.wipe_pending.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                                 FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_WRITE_THROUGH | FILE_FLAG_OPEN_REPARSE_POINT,
                                 nullptr));
  if (!file) fail(ErrorKind::io_failure);
  check_owner(paths.wipe_pending, PrivateAcl::apply);

  DWORD written = 0;
  if (!::WriteFile(file.get(), content.data(), static_cast<DWORD>(content.size()), &written, nullptr) ||
      written != content.size() || !::SetEndOfFile(file.get()) || !::FlushFileBuffers(file.get())) {
    fail(ErrorKind::io_failure);
  }
  if (!::CloseHandle(file.release())) fail(ErrorKind::io_failure);
}

}  // namespace

std::string wipe_marker_content(const std::string& store_id) { return std::string(kWipeMarkerLine) + store_id + "\n"; }

void wipe_store(const StorePaths& paths) {
  ensure_store_directories(paths);
  const StoreLock lock = acquire_store_lock(paths, LockMode::create);

  const bool marker_existed = path_exists(paths.wipe_marker);
  if (marker_existed && !is_plain_file(paths.wipe_marker)) fail(ErrorKind::integrity);

  // Opened first: an exportable key stops the wipe before anything changed.
  unique_ncrypt key = open_store_key(paths, KeyOpen::non_strict);
  if (!marker_existed) write_wipe_intent(paths, wipe_marker_content(paths.store_id));

  delete_key(paths, std::move(key));
  remove_tree(paths.state_dir);
  remove_tree(paths.cache_dir);
  delete_plain_file_if_present(paths.state_file);
  delete_plain_file_if_present(paths.state_pending);

  if (marker_existed) {
    delete_plain_file_if_present(paths.wipe_pending);
    return;
  }
  move_pending_into_place(paths.wipe_marker, paths.wipe_pending);
  check_owner(paths.wipe_marker, PrivateAcl::apply);
}

}  // namespace zolmen::matrix_rust_platform
