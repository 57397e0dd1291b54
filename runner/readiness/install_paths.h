#pragma once
// Text rules for the paths of the installation: splitting, joining and the
// extended-length prefixes. A separator is "\" or "/" when a path is split,
// "\" when one is built. Free of Windows headers.
#include <optional>
#include <string>
#include <string_view>

namespace zolmen::readiness {

// Each UTF-16 unit as one byte; absent when any unit is above 127.
[[nodiscard]] std::optional<std::string> AsciiNarrow(std::wstring_view text);

// The text after the last separator; absent without a separator.
[[nodiscard]] std::optional<std::wstring> FileNameOf(std::wstring_view path);

// The text before the last separator, which must stand at position 3 or
// later (a file directly in a drive's root has no usable install folder).
[[nodiscard]] std::optional<std::wstring> InstallFolderOf(std::wstring_view executable_path);

// base + "\" (unless base ends with one) + name; an empty base gives "".
[[nodiscard]] std::wstring JoinPath(std::wstring_view base, std::wstring_view name);

// "\\?\UNC\server\share" -> "\\server\share"; "\\?\C:\x" -> "C:\x"; other
// paths unchanged. Matched at the start only, with exact case.
[[nodiscard]] std::wstring StripExtendedPrefix(std::wstring_view path);

}  // namespace zolmen::readiness
