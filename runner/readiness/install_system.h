#pragma once
// The three facts about the process that only a real Windows installation
// can give: its package identity, its token's elevation and a file's data
// streams. The updater's public profile reads the package identity through
// the same table. The probes reach them through this table so that tests can
// supply a packaged, non-elevated process with plain files where the
// platform under test has none of these. The host builds with the real
// table only (RealInstallSystem); the channel's composition offers no way
// to install another.
#include <windows.h>

namespace zolmen::readiness {

struct InstallSystem {
  // GetCurrentPackageFullName and GetCurrentApplicationUserModelId.
  LONG (*current_package_full_name)(UINT32* length, PWSTR name) noexcept;
  LONG (*current_application_user_model_id)(UINT32* length, PWSTR id) noexcept;
  // GetTokenInformation on the process token the probe opened.
  // (Left as written: the formatter splits this pointer's name from its parameters.)
  // clang-format off
  BOOL (*token_information)(HANDLE token, TOKEN_INFORMATION_CLASS kind, void* buffer, DWORD size,
                            DWORD* returned) noexcept;
  // clang-format on
  // FindFirstStreamW and FindNextStreamW; the handle is closed with FindClose.
  HANDLE (*find_first_stream)(const wchar_t* path, STREAM_INFO_LEVELS level, void* data, DWORD flags) noexcept;
  BOOL (*find_next_stream)(HANDLE find, void* data) noexcept;
  // GetCurrentPackageFamilyName, and GetCurrentPackageId (a PACKAGE_ID at
  // the start of `buffer`, its texts pointing into the same buffer).
  LONG (*current_package_family_name)(UINT32* length, PWSTR name) noexcept;
  LONG (*current_package_id)(UINT32* length, BYTE* buffer) noexcept;
};

// The layout of PACKAGE_ID (appmodel.h), which MinGW's headers lack.
struct PackageIdLayout {
  UINT32 reserved;
  UINT32 processor_architecture;
  UINT64 version;  // major << 48 | minor << 32 | build << 16 | revision
  PWSTR name;
  PWSTR publisher;
  PWSTR resource_id;
  PWSTR publisher_id;
};

[[nodiscard]] const InstallSystem& RealInstallSystem() noexcept;

}  // namespace zolmen::readiness
