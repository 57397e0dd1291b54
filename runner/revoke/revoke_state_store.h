#pragma once
// The revoke core's files in its state directory: the directory itself with
// an access list of its own, the execution lock file whose first byte is held
// while a lease lives, and the DPAPI-protected state file that is only ever
// replaced whole by a rename.
#include <windows.h>
#include <zolmen/unique_handle.h>

#include <string>

#include "revoke_state_record.h"

namespace zolmen::revoke {

// Gives an execution lock back: unlocks the first byte and closes the file.
inline void UnlockAndCloseExecutionLock(HANDLE file) noexcept {
  OVERLAPPED first_byte{};
  ::UnlockFileEx(file, 0, 1, 0, &first_byte);
  ::CloseHandle(file);
}

// An open execution lock file with its first byte locked.
using unique_execution_lock = unique_any<
    handle_traits<HANDLE, decltype(&UnlockAndCloseExecutionLock), UnlockAndCloseExecutionLock, kInvalidHandleValue>>;

// What reading the state file found. `unavailable`: memory for the
// plaintext could not be had, so nothing is known about the file.
enum class LoadStatus : int { absent = 0, loaded = 1, unavailable = 2, corrupt = 5 };

class RevokeStateStore {
 public:
  explicit RevokeStateStore(std::wstring directory);

  [[nodiscard]] const std::wstring& directory() const noexcept { return directory_; }
  [[nodiscard]] const std::wstring& state_path() const noexcept { return state_path_; }
  [[nodiscard]] const std::wstring& lock_path() const noexcept { return lock_path_; }

  // Creates the directory (SYSTEM and the owner only, nothing inherited) or
  // accepts an existing one; false for a bad path, a failure, or something
  // that is not a plain directory.
  [[nodiscard]] bool PrepareDirectory() const noexcept;

  // Never waits: an empty wrapper when another holder has the byte.
  [[nodiscard]] unique_execution_lock LockExecution() const noexcept;
  static void UnlockExecution(unique_execution_lock& lock) noexcept { lock.reset(); }

  // absent (no state file, `out` all zero), loaded, or corrupt (`out` all zero).
  [[nodiscard]] LoadStatus LoadState(StateRecord& out) const noexcept;

  // Replaces the state file by the protected record. The file always holds
  // either the previous record or the new one: the new blob is written and
  // flushed under a temporary name and renamed over the old file in one step.
  [[nodiscard]] bool StoreState(const StateRecord& record) const noexcept;

  // Deletes the temporary files of replacements that a dead process left
  // behind. Only while holding the execution lock: no other writer is then
  // at work.
  void RemoveLeftOverTemporaries() const noexcept;

 private:
  std::wstring directory_;
  std::wstring state_path_;
  std::wstring lock_path_;
};

}  // namespace zolmen::revoke
