#include "revoke_state_store.h"

#include <sddl.h>
#include <zolmen/lower_hex.h>
#include <zolmen/secure_bytes.h>
#include <zolmen/secure_wipe.h>

#include <new>
#include <utility>

#include "revoke_crypto.h"
#include "revoke_state_protection.h"

namespace zolmen::revoke {
namespace {

constexpr wchar_t kStateFileName[] = L"\\state.v1.dpapi";
constexpr wchar_t kLockFileName[] = L"\\execution.v1.lock";
constexpr wchar_t kTemporaryPrefix[] = L"\\state.";
constexpr wchar_t kTemporarySuffix[] = L".tmp";
// Protected (nothing inherited from the parent); SYSTEM and the owner only.
constexpr wchar_t kDirectorySecurity[] = L"D:P(A;;FA;;;SY)(A;;FA;;;OW)";

constexpr std::size_t kMaxDirectoryLength = 1024;
constexpr DWORD kMaxStateFileSize = 4096;
constexpr std::size_t kMaxPlaintextSize = 1024;
constexpr std::size_t kTemporaryNameBytes = 16;

bool IsReparsePoint(DWORD attributes) noexcept { return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0; }

bool IsPlainFile(const std::wstring& path) noexcept {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !IsReparsePoint(attributes) &&
         (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// A file that exists and is a reparse point, or whose attributes cannot be
// read for another reason than its absence, is not replaced.
bool MayReplaceStateFile(const std::wstring& path) noexcept {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return ::GetLastError() == ERROR_FILE_NOT_FOUND;
  return !IsReparsePoint(attributes);
}

bool WriteAll(HANDLE file, const std::uint8_t* data, std::size_t size) noexcept {
  std::size_t done = 0;
  while (done < size) {
    DWORD written = 0;
    if (!::WriteFile(file, data + done, static_cast<DWORD>(size - done), &written, nullptr) || written == 0) {
      return false;
    }
    done += written;
  }
  return true;
}

bool ReadAll(HANDLE file, std::uint8_t* data, std::size_t size) noexcept {
  std::size_t done = 0;
  while (done < size) {
    DWORD read = 0;
    if (!::ReadFile(file, data + done, static_cast<DWORD>(size - done), &read, nullptr) || read == 0) return false;
    done += read;
  }
  return true;
}

// Writes the whole blob into the new temporary file, flushes and closes it;
// the file is closed on every path, so a failed one can be deleted.
bool FinishTemporary(unique_file file, const SecureBytes& blob) noexcept {
  if (!WriteAll(file.get(), blob.data(), blob.size())) return false;
  if (!::FlushFileBuffers(file.get())) return false;
  return ::CloseHandle(file.release()) != FALSE;
}

}  // namespace

RevokeStateStore::RevokeStateStore(std::wstring directory)
    : directory_(std::move(directory)),
      state_path_(directory_ + kStateFileName),
      lock_path_(directory_ + kLockFileName) {}

bool RevokeStateStore::PrepareDirectory() const noexcept {
  if (directory_.empty() || directory_.size() > kMaxDirectoryLength) return false;
  if (directory_.find(L"..") != std::wstring::npos) return false;

  unique_local descriptor;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(
          kDirectorySecurity, SDDL_REVISION_1, reinterpret_cast<PSECURITY_DESCRIPTOR*>(descriptor.put()), nullptr)) {
    return false;
  }
  SECURITY_ATTRIBUTES security{sizeof(SECURITY_ATTRIBUTES), descriptor.get(), FALSE};
  if (!::CreateDirectoryW(directory_.c_str(), &security) && ::GetLastError() != ERROR_ALREADY_EXISTS) return false;

  const DWORD attributes = ::GetFileAttributesW(directory_.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
         !IsReparsePoint(attributes);
}

unique_execution_lock RevokeStateStore::LockExecution() const noexcept {
  unique_execution_lock none;
  unique_file file(::CreateFileW(lock_path_.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, OPEN_ALWAYS, FILE_FLAG_OPEN_REPARSE_POINT | FILE_ATTRIBUTE_HIDDEN, nullptr));
  if (!file) return none;
  BY_HANDLE_FILE_INFORMATION information{};
  if (!::GetFileInformationByHandle(file.get(), &information) || IsReparsePoint(information.dwFileAttributes)) {
    return none;
  }
  OVERLAPPED first_byte{};
  if (!::LockFileEx(file.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &first_byte)) {
    return none;
  }
  return unique_execution_lock(file.release());
}

LoadStatus RevokeStateStore::LoadState(StateRecord& out) const noexcept {
  out = StateRecord{};
  unique_file file(::CreateFileW(state_path_.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file) return ::GetLastError() == ERROR_FILE_NOT_FOUND ? LoadStatus::absent : LoadStatus::corrupt;

  BY_HANDLE_FILE_INFORMATION information{};
  if (!::GetFileInformationByHandle(file.get(), &information) || IsReparsePoint(information.dwFileAttributes)) {
    return LoadStatus::corrupt;
  }
  const DWORD size = information.nFileSizeLow;
  if (information.nFileSizeHigh != 0 || size == 0 || size > kMaxStateFileSize) return LoadStatus::corrupt;

  // Room for the largest plaintext first, so that running out of memory is
  // told apart from a file that does not open.
  SecureBytes plain;
  try {
    plain.reserve(kMaxPlaintextSize);
  } catch (const std::bad_alloc&) {
    return LoadStatus::unavailable;
  }
  std::uint8_t blob[kMaxStateFileSize];
  const bool read = ReadAll(file.get(), blob, size);
  const bool opened = read && UnprotectState(blob, size, plain);
  SecureWipe(blob, sizeof blob);
  if (!opened || plain.empty() || plain.size() > kMaxPlaintextSize) return LoadStatus::corrupt;
  return DecodeStateRecord(plain.data(), plain.size(), out) ? LoadStatus::loaded : LoadStatus::corrupt;
}

bool RevokeStateStore::StoreState(const StateRecord& record) const noexcept {
  std::uint8_t plain[kStateRecordSize];
  const bool encoded = EncodeStateRecord(record, plain);
  SecureBytes blob;
  const bool protected_ok = encoded && ProtectState(plain, sizeof plain, blob);
  SecureWipe(plain, sizeof plain);
  if (!protected_ok || blob.empty() || blob.size() > kMaxStateFileSize) return false;

  std::uint8_t name_bytes[kTemporaryNameBytes];
  if (!FillRandom(name_bytes, sizeof name_bytes) || IsAllZero(name_bytes, sizeof name_bytes)) return false;
  std::wstring temporary;
  try {
    const std::string hex = LowerHex(name_bytes, sizeof name_bytes);
    temporary = directory_ + kTemporaryPrefix + std::wstring(hex.begin(), hex.end()) + kTemporarySuffix;
  } catch (const std::bad_alloc&) {
    return false;
  }

  if (!MayReplaceStateFile(state_path_)) return false;

  // A rename over the old file either happens whole or not at all, so the
  // state file is never missing: no step here removes it first. (A
  // replace-with-backup call can remove the target and then fail to move
  // the new file in.)
  unique_file file(::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                 FILE_FLAG_WRITE_THROUGH | FILE_FLAG_OPEN_REPARSE_POINT | FILE_ATTRIBUTE_NORMAL,
                                 nullptr));
  if (!file) return false;
  const bool stored = FinishTemporary(std::move(file), blob) &&
                      ::MoveFileExW(temporary.c_str(), state_path_.c_str(),
                                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != FALSE &&
                      IsPlainFile(state_path_);
  if (!stored) ::DeleteFileW(temporary.c_str());
  return stored;
}

}  // namespace zolmen::revoke
