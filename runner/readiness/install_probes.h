#pragma once
// Probes of the running installation: which executable and package this is,
// whether the readiness folder and its files are plain files that nothing
// can swap while they are examined, whether the process is elevated, and
// whether "sqlite3.dll" beside the executable is the pinned one and loads
// from there. Every probe fails closed, changes nothing on disk and releases
// every handle and module on every path.
#include <windows.h>

#include <zolmen/unique_handle.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "install_identity.h"
#include "install_system.h"
#include "readiness_pins.h"

namespace zolmen::readiness {

inline constexpr wchar_t kReceiptFileName[] = L"receipt.json";
inline constexpr wchar_t kSignatureFileName[] = L"receipt.sig";
inline constexpr wchar_t kKeyringFileName[] = L"keyring.bin";
inline constexpr std::uint64_t kMaxModuleSize = 64ull * 1024 * 1024;

// An open file that other processes may read but not write, rename or
// delete, with its whole content.
struct PinnedFile {
  unique_file handle;
  std::vector<std::uint8_t> content;
};

// The executable's path, name, package names and file version; absent when
// any of them cannot be read (a process without package identity fails).
[[nodiscard]] std::optional<InstallIdentity> ReadInstallIdentity(const InstallSystem& system);

// The executable path resolves to itself, and the fields match the pins.
[[nodiscard]] bool IdentityMatchesPins(const InstallIdentity& identity, const ReadinessPinSet& pins);

// GetFullPathNameW with the size checks; absent on failure.
[[nodiscard]] std::optional<std::wstring> FullPathOf(const std::wstring& path);

// GetFinalPathNameByHandleW (normalised, drive-letter volume), "\\?\" kept.
[[nodiscard]] std::optional<std::wstring> FinalPathOf(HANDLE handle);

// Both paths, without extended prefixes and made full, are equal with ASCII
// letters folded to one case. A requested path and the final path of its
// handle are the same only when no component of it is redirected.
[[nodiscard]] bool SamePath(const std::wstring& first, const std::wstring& second);

// The file's only data stream is the unnamed default one.
[[nodiscard]] bool HasOnlyDefaultDataStream(const std::wstring& path, const InstallSystem& system);

// The folder holds exactly "receipt.json", "receipt.sig" and "keyring.bin"
// (exact case), and nothing else: no other file, folder or reparse point.
[[nodiscard]] bool ListsExactlyReadinessFiles(const std::wstring& folder);

// The readiness folder of an install folder: "readiness\windows-matrix-v2".
[[nodiscard]] std::wstring ReadinessFolderOf(const std::wstring& install_folder);

// The folder opens as a real directory (no reparse point) whose final path
// is its own path, and it lists exactly the three readiness files.
[[nodiscard]] bool ProbeReadinessFolder(const std::wstring& folder);

// Opens a plain file with one link and only its default stream, whose final
// path is its own path, and reads it whole: 1 to max_size bytes, and exactly
// exact_size when that is not 0. The handle stays open in the result.
[[nodiscard]] std::optional<PinnedFile> ReadPinnedFile(const std::wstring& path, std::uint64_t max_size,
                                                       std::uint64_t exact_size, const InstallSystem& system);

// True only when the token proves that the process is not elevated.
[[nodiscard]] bool ProcessIsNotElevated(const InstallSystem& system) noexcept;

// "sqlite3.dll" in the install folder is at most 64 MiB, has the pinned
// digest, loads from exactly that path while the hashed file stays open,
// and exports "sqlite3_open_v2" and "sqlite3_libversion" (never called).
[[nodiscard]] bool ProbeSqlcipherModule(const InstallIdentity& identity, const ReadinessPinSet& pins,
                                        const InstallSystem& system);

}  // namespace zolmen::readiness
