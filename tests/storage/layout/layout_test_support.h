#pragma once
// Shared pieces of the storage layout tests: the library loaded by name as
// its callers load it, fresh store identifiers, temporary roots, listings.
#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sealvault.h"

namespace layout_test {

// sealvault.dll from beside the test, loaded once with LoadLibraryW.
struct Sealvault {
  svlt_abi_version_fn abi_version = nullptr;
  svlt_execute_fn execute = nullptr;
  svlt_buffer_free_fn buffer_free = nullptr;
  svlt_probe_root_absent_fn probe_root_absent = nullptr;
};
const Sealvault& sealvault();

// The library's code for what fn throws: 0, or the error kind + 1.
int code_of(const std::function<void()>& fn);

// A new random 64-character lower-case hex identifier.
std::string random_store_id();
std::wstring random_suffix();

// The library's real root under this profile.
std::filesystem::path real_root();

// Runs a request through the DLL (no payload when it is empty).
std::int32_t request(std::uint32_t op, const std::string& id, std::int64_t p1, std::int64_t p2, std::int64_t p3,
                     svlt_buffer* out, const std::string& payload = {});
std::int32_t wipe(const std::string& id);

// Names directly inside a directory, sorted; empty when it is absent.
std::vector<std::wstring> list_names(const std::filesystem::path& dir);
// Every path below a directory with the size of each file, sorted.
std::vector<std::wstring> snapshot_tree(const std::filesystem::path& dir);

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& content);

// A fresh absolute directory under the temporary folder, removed at the end.
class TempRoot {
 public:
  TempRoot();
  ~TempRoot();
  TempRoot(const TempRoot&) = delete;
  TempRoot& operator=(const TempRoot&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Wipes a store of the real root through the DLL at the end (removing its
// key) and deletes what the wipe leaves.
class ScopedStore {
 public:
  ScopedStore() : id_(random_store_id()) {}
  ~ScopedStore();
  ScopedStore(const ScopedStore&) = delete;
  ScopedStore& operator=(const ScopedStore&) = delete;
  const std::string& id() const { return id_; }
  std::filesystem::path dir() const;

 private:
  std::string id_;
};

// Moves a folder of the real profile aside for one test and puts it back
// afterwards, removing whatever the test left in its place.
class MovedAside {
 public:
  explicit MovedAside(std::filesystem::path path);
  ~MovedAside();
  MovedAside(const MovedAside&) = delete;
  MovedAside& operator=(const MovedAside&) = delete;

 private:
  std::filesystem::path path_;
  std::filesystem::path aside_;
  bool moved_ = false;
};

// Creates a directory symbolic link; false where the platform cannot.
bool make_directory_link(const std::filesystem::path& link, const std::filesystem::path& target);

// Whether this platform keeps a protected access list (Wine rebuilds it).
bool keeps_protected_acl(const std::filesystem::path& path);

// The access list is protected and holds exactly: the token user, then
// local system, each with all file rights, inherited by files and folders.
::testing::AssertionResult has_private_acl(const std::filesystem::path& path);

}  // namespace layout_test
