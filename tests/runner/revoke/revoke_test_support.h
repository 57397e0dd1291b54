#pragma once
// Shared by the revoke tests: a fresh state directory per test, the one
// binding they provision, authorisations to register, and raw access to the
// state file (its protected bytes and its plaintext record).
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "revoke/revoke_authority_core.h"
#include "revoke/revoke_state_record.h"

namespace zolmen::revoke::testing {

inline constexpr char kAccount[] = "@alice:example.org";
inline constexpr char kDevice[] = "DEVICEONE";
inline constexpr std::uint64_t kIncarnation = 7;

// A folder under the temporary folder that does not exist yet (the core
// creates it), removed with its files at the end.
class StateDirectory {
 public:
  StateDirectory();
  ~StateDirectory();
  StateDirectory(const StateDirectory&) = delete;
  StateDirectory& operator=(const StateDirectory&) = delete;

  const std::wstring& path() const { return path_; }
  std::wstring File(const wchar_t* name) const { return path_ + L"\\" + name; }
  std::wstring StateFile() const { return File(L"state.v1.dpapi"); }
  // Names of the files in the directory, sorted.
  std::vector<std::wstring> Files() const;

 private:
  std::wstring path_;
};

// Whether a directory made with the owner-only access list can hold files
// here. Wine turns that list into Unix mode 000, which only root can use.
bool StateDirectoriesUsable();
inline constexpr char kUnusableStateDirectory[] =
    "the owner-only access list makes the directory unusable for this user here (Wine maps it to mode 000)";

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
