/*
 * Implements the state directory's file operations: preparing the private directory, taking a
 * non-blocking byte lock on the lock file, and reading and writing the state file. Loading reads
 * the whole file under a size cap, unprotects it and decodes the record. Storing runs the reverse,
 * encode, protect, then replace the whole file, and wipes the stack plaintext on every path.
 */
#include "revoke_state_store.h"

#include <zolmen/secure_bytes.h>

#include <new>
#include <utility>

#include "files/private_directory.h"
#include "files/whole_file.h"
#include "revoke_state_protection.h"

namespace zolmen::revoke {
namespace {

constexpr wchar_t kStateFileName[] = L"\\state.v1.dpapi";
constexpr wchar_t kLockFileName[] = L"\\execution.v1.lock";
// Replacements are written as "state.<hex>.tmp" beside the state file.
constexpr wchar_t kTemporaryStem[] = L"state";
// Protected (nothing inherited from the parent); SYSTEM and the owner only.
constexpr wchar_t kDirectorySecurity[] = L"D:P(A;;FA;;;SY)(A;;FA;;;OW)";

// StoreState refuses a blob above the file cap, so anything it writes stays within what LoadState
// will read.
constexpr std::size_t kMaxStateFileSize = 4096;
constexpr std::size_t kMaxPlaintextSize = 1024;

bool IsReparsePoint(DWORD attributes) noexcept { return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0; }

}  // namespace

// The paths are built from directory_, which works only because directory_ is declared, and so
// initialised, before them.
RevokeStateStore::RevokeStateStore(std::wstring directory)
    : directory_(std::move(directory)),
      state_path_(directory_ + kStateFileName),
      lock_path_(directory_ + kLockFileName) {}

bool RevokeStateStore::PrepareDirectory() const noexcept {
  return files::PreparePrivateDirectory(directory_, kDirectorySecurity);
}

unique_execution_lock RevokeStateStore::LockExecution() const noexcept {
  unique_execution_lock none;
  // OPEN_ALWAYS creates the lock file on first use; opening a reparse point itself rather than
  // following it lets the attribute check below refuse a link.
  unique_file file(::CreateFileW(lock_path_.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, OPEN_ALWAYS, FILE_FLAG_OPEN_REPARSE_POINT | FILE_ATTRIBUTE_HIDDEN, nullptr));
  if (!file) return none;
  BY_HANDLE_FILE_INFORMATION information{};
  if (!::GetFileInformationByHandle(file.get(), &information) || IsReparsePoint(information.dwFileAttributes)) {
    return none;
  }
  OVERLAPPED first_byte{};
  // An exclusive lock on byte 0, length 1, that fails at once instead of waiting when another
  // holder has it.
  if (!::LockFileEx(file.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &first_byte)) {
    return none;
  }
  // Ownership passes to the lock wrapper, whose release unlocks the byte before closing.
  return unique_execution_lock(file.release());
}

LoadStatus RevokeStateStore::LoadState(StateRecord& out) const noexcept {
  out = StateRecord{};
  // Room for the largest plaintext first, so that running out of memory is
  // told apart from a file that does not open.
  SecureBytes plain;
  try {
    plain.reserve(kMaxPlaintextSize);
  } catch (const std::bad_alloc&) {
    return LoadStatus::unavailable;
  }
  SecureBytes blob;
  switch (files::ReadWholeFile(state_path_, kMaxStateFileSize, blob)) {
    case files::ReadStatus::absent:
      return LoadStatus::absent;
    case files::ReadStatus::unavailable:
      return LoadStatus::unavailable;
    case files::ReadStatus::refused:
      return LoadStatus::corrupt;
    case files::ReadStatus::read:
      break;
  }
  const bool opened = UnprotectState(blob.data(), blob.size(), plain);
  // A blob that opens but holds nothing, or more than the cap, is corrupt; the decoder then
  // demands exactly 184 bytes.
  if (!opened || plain.empty() || plain.size() > kMaxPlaintextSize) return LoadStatus::corrupt;
  return DecodeStateRecord(plain.data(), plain.size(), out) ? LoadStatus::loaded : LoadStatus::corrupt;
}

bool RevokeStateStore::StoreState(const StateRecord& record) const noexcept {
  std::uint8_t plain[kStateRecordSize];
  const bool encoded = EncodeStateRecord(record, plain);
  SecureBytes blob;
  // Protection is skipped when encoding failed, and the plaintext is wiped either way before the
  // result is checked.
  const bool protected_ok = encoded && ProtectState(plain, sizeof plain, blob);
  SecureWipe(plain, sizeof plain);
  if (!protected_ok || blob.empty() || blob.size() > kMaxStateFileSize) return false;
  return files::ReplaceWholeFile(directory_, kTemporaryStem, state_path_, blob.data(), blob.size());
}

void RevokeStateStore::RemoveLeftOverTemporaries() const noexcept {
  files::RemoveLeftOverTemporaries(directory_, kTemporaryStem);
}

}  // namespace zolmen::revoke
