#pragma once
// Where a store lives, how its directories and files are secured, locked,
// written atomically, wiped and probed.
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>

#include "zolmen/secure_bytes.h"
#include "zolmen/unique_handle.h"

namespace zolmen::matrix_rust_platform {

struct StorePaths {
  std::filesystem::path root;
  std::filesystem::path store_dir;
  std::filesystem::path state_file;
  std::filesystem::path state_pending;
  std::filesystem::path wipe_marker;
  std::filesystem::path wipe_pending;
  std::filesystem::path fence_file;
  std::filesystem::path state_dir;
  std::filesystem::path cache_dir;
  std::wstring key_name;
  std::wstring mutex_name;
  std::string store_id;
};

// True for exactly 64 lower-case hexadecimal characters.
[[nodiscard]] bool is_valid_store_id(const std::string& store_id) noexcept;

// The library's root: local application data \ ZOLMEN \ RizuduRovoPlatform \ v3,
// lexically normal. io_failure when the known folder cannot be had or is not absolute.
[[nodiscard]] std::filesystem::path determine_root();

[[nodiscard]] StorePaths derive_paths(const std::filesystem::path& root, const std::string& store_id);

// Plain file: exists, neither a directory nor a reparse point.
[[nodiscard]] bool is_plain_file(const std::filesystem::path& path);
// Exists in any form (file, directory, link; a dangling link counts).
[[nodiscard]] bool path_exists(const std::filesystem::path& path);

// Whether check_owner also gives the path the private access list (owner
// only, inheritance cut off) or only checks who owns it.
enum class PrivateAcl { keep, apply };

void check_owner(const std::filesystem::path& path, PrivateAcl acl);
void ensure_private_directory(const std::filesystem::path& path);
void verify_private_directory(const std::filesystem::path& path);
void ensure_store_directories(const StorePaths& paths);

enum class LockMode { create, open_existing };

class StoreLock {
 public:
  StoreLock() = default;
  StoreLock(const StoreLock&) = delete;
  StoreLock& operator=(const StoreLock&) = delete;
  StoreLock(StoreLock&& other) noexcept;
  StoreLock& operator=(StoreLock&&) = delete;
  ~StoreLock();

 private:
  friend StoreLock acquire_store_lock(const StorePaths& paths, LockMode mode);
  void release() noexcept;

  std::unique_lock<std::timed_mutex> process_lock_;
  unique_kernel_handle mutex_;
  unique_file fence_;
  bool mutex_owned_ = false;
  bool range_locked_ = false;
};

[[nodiscard]] StoreLock acquire_store_lock(const StorePaths& paths, LockMode mode);

enum class WriteMode { create, replace };

// The system's file-replacement call; tests put a failing one in its place to
// reach the recovery path.
using ReplaceFileCall = BOOL(WINAPI*)(LPCWSTR, LPCWSTR, LPCWSTR, DWORD, LPVOID, LPVOID);
extern ReplaceFileCall replace_file_call;

void atomic_write_file(const std::filesystem::path& target, const std::filesystem::path& pending,
                       const std::uint8_t* bytes, std::size_t size, WriteMode mode);

void remove_tree(const std::filesystem::path& path);
void wipe_store(const StorePaths& paths);
// The marker's content: a fixed line, the identifier and a line feed.
[[nodiscard]] std::string wipe_marker_content(const std::string& store_id);

// True when some component of the root path does not exist.
[[nodiscard]] bool probe_root_absent();
// The same walk over a given root, which must be absolute and lexically normal.
[[nodiscard]] bool probe_root_absent(const std::filesystem::path& root);

}  // namespace zolmen::matrix_rust_platform
