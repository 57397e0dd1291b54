#pragma once
// The three facts about the process that only a real Windows installation
// can give: its package identity, its token's elevation and a file's data
// streams. The probes reach them through this table so that tests can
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
};

[[nodiscard]] const InstallSystem& RealInstallSystem() noexcept;

}  // namespace zolmen::readiness
