/*
 * Supplies the production InstallSystem table. Each entry is a small wrapper that forwards to the
 * Windows call of the same purpose, and RealInstallSystem hands out one constant table built from
 * those wrappers, which stays valid for the whole program.
 */
#include "install_system.h"

// MinGW's headers lack appmodel.h; the functions live in kernel32.
extern "C" {
// These are declared by hand with C linkage so that the calls bind to the undecorated exports, and
// their signatures must match the real ones.
WINBASEAPI LONG WINAPI GetCurrentPackageFullName(UINT32* packageFullNameLength, PWSTR packageFullName);
WINBASEAPI LONG WINAPI GetCurrentApplicationUserModelId(UINT32* applicationUserModelIdLength,
                                                        PWSTR applicationUserModelId);
WINBASEAPI LONG WINAPI GetCurrentPackageFamilyName(UINT32* packageFamilyNameLength, PWSTR packageFamilyName);
WINBASEAPI LONG WINAPI GetCurrentPackageId(UINT32* bufferLength, BYTE* buffer);
}

namespace zolmen::readiness {
namespace {

// The Windows functions are not declared noexcept, so they cannot be stored in the table's
// noexcept pointers directly. Each wrapper adds that type and only forwards its arguments and
// result.
LONG RealPackageFullName(UINT32* length, PWSTR name) noexcept { return ::GetCurrentPackageFullName(length, name); }

LONG RealApplicationUserModelId(UINT32* length, PWSTR id) noexcept {
  return ::GetCurrentApplicationUserModelId(length, id);
}

BOOL RealTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS kind, void* buffer, DWORD size,
                          DWORD* returned) noexcept {
  return ::GetTokenInformation(token, kind, buffer, size, returned);
}

HANDLE RealFindFirstStream(const wchar_t* path, STREAM_INFO_LEVELS level, void* data, DWORD flags) noexcept {
  return ::FindFirstStreamW(path, level, data, flags);
}

BOOL RealFindNextStream(HANDLE find, void* data) noexcept { return ::FindNextStreamW(find, data); }

LONG RealPackageFamilyName(UINT32* length, PWSTR name) noexcept { return ::GetCurrentPackageFamilyName(length, name); }

LONG RealPackageId(UINT32* length, BYTE* buffer) noexcept { return ::GetCurrentPackageId(length, buffer); }

// The table is filled by position, so this order must follow the field order of InstallSystem.
// Full name and family name share one signature, so a swap would still compile but put each call
// in the wrong field.
constexpr InstallSystem kRealInstallSystem = {RealPackageFullName, RealApplicationUserModelId, RealTokenInformation,
                                              RealFindFirstStream, RealFindNextStream,         RealPackageFamilyName,
                                              RealPackageId};

}  // namespace

const InstallSystem& RealInstallSystem() noexcept { return kRealInstallSystem; }

}  // namespace zolmen::readiness
