#pragma once
// Hands a verified package to the operating system's installer through the
// "ms-appinstaller:" protocol.
#include <string>

#include "updater/update_records.h"

namespace zolmen::windows_updater::engine {

// "ms-appinstaller:?source=file:///C:/..." for the package at an absolute
// Windows path, every character outside the unreserved set and "/:" written
// as a UTF-8 percent escape. Empty for a path that is not absolute with a
// drive letter, or that does not convert.
[[nodiscard]] std::wstring InstallerUri(const std::wstring& package_path);

// 0 once the shell accepted the URI; 15 ("installer") otherwise.
[[nodiscard]] Result OpenInstaller(const std::wstring& package_path) noexcept;

}  // namespace zolmen::windows_updater::engine
