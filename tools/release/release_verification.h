#pragma once
// What an installation of a release holds for the readiness check, checked
// as the host checks it: the readiness folder holds exactly the three files,
// their digests, the keyring, the canonical receipt and its signature match
// the pins, and so does the digest of the installed "sqlite3.dll".
#include <string>

#include "readiness_pins.h"

namespace zolmen::release {

// Where the host looks for the library: the install folder, two folders up
// from the readiness folder ("readiness\windows-matrix-v2"). Empty when the
// folder has no two folders above it.
[[nodiscard]] std::wstring LibraryBesideReadinessFolder(const std::wstring& readiness_folder);

// Empty when every check holds; otherwise what failed first.
[[nodiscard]] std::string VerifyRelease(const readiness::ReadinessPinSet& pins, const std::wstring& readiness_folder,
                                        const std::wstring& library);

}  // namespace zolmen::release
