#pragma once
// The engine's durable store: a private folder under the user's local
// application data holding the DPAPI-protected control record and the
// engine's files, and the named mutex that every read-modify-write of the
// record holds, across threads and processes.
#include <windows.h>
#include <zolmen/unique_handle.h>

#include <string>

#include "updater/engine/control_record.h"

namespace zolmen::windows_updater::engine {

inline constexpr wchar_t kStoreMutexName[] = L"Local\\ZOLMEN.WindowsWebsiteUpdater.v2";
inline constexpr wchar_t kControlFileName[] = L"control-v2.dpapi";
inline constexpr wchar_t kManifestFileName[] = L"manifest-v2.json";
inline constexpr wchar_t kPartialFileName[] = L"candidate-v2.msix.part";
inline constexpr wchar_t kCandidateFileName[] = L"candidate-v2.msix";
// A downloaded package while its identity and signature are checked: the
// system recognises a package by its name's ending, and the candidate's own
// name is only ever given to a package that passed every check.
inline constexpr wchar_t kCheckingFileName[] = L"candidate-v2.checking.msix";

// Ownership of the store's mutex (the handle itself stays with the store).
inline void ReleaseStoreMutex(HANDLE mutex) noexcept { ::ReleaseMutex(mutex); }
using unique_store_lock = unique_any<handle_traits<HANDLE, decltype(&ReleaseStoreMutex), ReleaseStoreMutex>>;

enum class ControlLoad { absent, loaded, corrupt, unavailable };

class ControlStore {
 public:
  // `directory` empty: "ZOLMEN\WindowsWebsiteUpdater" under the user's local
  // application data.
  explicit ControlStore(std::wstring directory);

  // The folder, created private to the user when missing; empty when it
  // cannot be had.
  [[nodiscard]] bool Prepare() noexcept;
  [[nodiscard]] const std::wstring& directory() const noexcept { return directory_; }
  [[nodiscard]] std::wstring File(const wchar_t* name) const;

  // Waits up to `timeout_ms` for the store mutex; an empty wrapper when the
  // wait ran out or failed. A mutex its last holder abandoned is taken over:
  // every write is whole, so the record is as that holder left it.
  [[nodiscard]] unique_store_lock Lock(DWORD timeout_ms) const noexcept;

  // Under the lock only (which also keeps two threads of one process apart).
  // A file whose bytes are the ones this store last read or wrote is not
  // opened through DPAPI again: the same bytes hold the same record.
  [[nodiscard]] ControlLoad Load(ControlRecord& record) noexcept;
  [[nodiscard]] bool Store(const ControlRecord& record) noexcept;
  // Replaces one of the engine's plain files whole.
  [[nodiscard]] bool StoreFile(const wchar_t* name, const std::uint8_t* data, std::size_t size) const noexcept;
  // Deletes temporary files that a dead writer left.
  void RemoveLeftOverTemporaries() const noexcept;

 private:
  void Remember(SecureBytes&& blob, const ControlRecord& record) noexcept;

  std::wstring directory_;
  bool prepared_ = false;
  // Opened once: every lock waits on the same handle.
  const unique_kernel_handle mutex_;
  // The protected bytes last read or written, and their record.
  SecureBytes known_blob_;
  ControlRecord known_record_;
};

}  // namespace zolmen::windows_updater::engine
