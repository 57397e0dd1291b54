#pragma once
// Shared by the revoke tests: a fresh state directory per test, the one
// binding they provision, authorisations to register, and raw access to the
// state file (its protected bytes and its plaintext record).
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "revoke/revoke_authority_core.h"
#include "scratch_folder.h"
#include "revoke/revoke_state_record.h"

namespace zolmen::revoke::testing {

inline constexpr char kAccount[] = "@alice:example.org";
inline constexpr char kDevice[] = "DEVICEONE";
inline constexpr std::uint64_t kIncarnation = 7;

// How a test's state directory comes to exist.
enum class Creation {
  // The core makes it with its own owner-only access list.
  by_the_core,
  // The same, except where that list leaves this user a directory it cannot
  // use (Wine, not root): there the test makes the directory first, private
  // to this user, and the core accepts it as existing. Everything after the
  // creation is then the core's own work; such a test records the fact as
  // its "adapted" property.
  usable_here,
};

// A folder under the temporary folder, removed with its files at the end.
class StateDirectory : public test_support::ScratchFolder {
 public:
  explicit StateDirectory(Creation creation = Creation::usable_here);

  std::wstring StateFile() const { return File(L"state.v1.dpapi"); }
};

// Whether a directory that the core makes with its owner-only access list
// can hold files for this user. Wine turns that list into Unix mode 000,
// which only root can use.
bool OwnerOnlyDirectoriesUsable();
inline constexpr char kOwnerOnlyDirectoryUnusable[] =
    "the owner-only access list makes the directory unusable for this user here (Wine maps it to mode 000)";
inline constexpr char kTestMadeDirectory[] =
    "state directory made by the test for this user: the core's owner-only access list is unusable here";

// Whether a StateDirectory (Creation::usable_here) can hold files here.
bool StateDirectoriesUsable();
inline constexpr char kUnusableStateDirectory[] =
    "no state directory this user can use can be made here, not even by the test";

// Holds a file open for reading without sharing deletion, as a scanner or
// backup reader might: renaming another file over it then fails.
class RenameBlocker {
 public:
  explicit RenameBlocker(const std::wstring& path)
      : handle_(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr)) {}
  ~RenameBlocker() { Release(); }
  RenameBlocker(const RenameBlocker&) = delete;
  RenameBlocker& operator=(const RenameBlocker&) = delete;

  bool held() const { return handle_ != INVALID_HANDLE_VALUE; }
  void Release() {
    if (held()) ::CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE handle_;
};

SecretBlock BindingKey();
SecretBlock Block(std::uint8_t fill);

// Writes the first record (no lease, counter 1) for kAccount and kDevice.
bool Provision(const StateDirectory& directory);

// A one-time authorisation of kAccount and kDevice at the revision.
AuthorizationEntry Authorization(std::uint64_t revision, const SecretBlock& handle, const SecretBlock& value);

// Registers an authorisation with a fresh handle and acquires with it.
AcquireResult AcquireWith(RevokeAuthorityCore& core, std::uint64_t revision, const SecretBlock& value);

std::vector<std::uint8_t> ReadFileBytes(const std::wstring& path);
bool WriteFileBytes(const std::wstring& path, const std::vector<std::uint8_t>& bytes);

// The plaintext record of the state file, decoded; false when it does not load.
bool ReadRecord(const StateDirectory& directory, StateRecord& out);
// Protects arbitrary plaintext as the state file, bypassing every rule.
bool WriteProtectedPlaintext(const StateDirectory& directory, const std::vector<std::uint8_t>& plain);
// The 184 bytes of a valid record, for tests that then break a field.
std::vector<std::uint8_t> EncodedRecord(const StateRecord& record);

}  // namespace zolmen::revoke::testing
