/*
 * Splits, joins and rewrites installation paths as plain text. Splitting accepts either slash,
 * while building always inserts a backslash.
 */
#include "install_paths.h"

namespace zolmen::readiness {
namespace {

// With this minimum, "C:\x.exe" (separator at index 2) gives no folder, while "C:\a\x.exe" (index
// 4) gives "C:\a".
constexpr std::size_t kMinFolderSeparatorPosition = 3;
constexpr std::wstring_view kExtendedUncPrefix = L"\\\\?\\UNC\\";
constexpr std::wstring_view kExtendedPrefix = L"\\\\?\\";

std::optional<std::size_t> LastSeparator(std::wstring_view path) noexcept {
  // The last separator of either kind decides the split, so "C:\a/b.exe" splits before "b.exe".
  const std::size_t at = path.find_last_of(L"\\/");
  if (at == std::wstring_view::npos) return std::nullopt;
  return at;
}

}  // namespace

std::optional<std::string> AsciiNarrow(std::wstring_view text) {
  std::string narrow;
  narrow.reserve(text.size());
  for (const wchar_t unit : text) {
    // The cast to unsigned makes any unit above 127 fail, and nothing is returned partially
    // converted.
    if (static_cast<unsigned>(unit) > 127) return std::nullopt;
    narrow.push_back(static_cast<char>(unit));
  }
  return narrow;
}

std::optional<std::wstring> FileNameOf(std::wstring_view path) {
  const std::optional<std::size_t> at = LastSeparator(path);
  if (!at) return std::nullopt;
  return std::wstring(path.substr(*at + 1));
}

std::optional<std::wstring> InstallFolderOf(std::wstring_view executable_path) {
  const std::optional<std::size_t> at = LastSeparator(executable_path);
  if (!at || *at < kMinFolderSeparatorPosition) return std::nullopt;
  return std::wstring(executable_path.substr(0, *at));
}

std::wstring JoinPath(std::wstring_view base, std::wstring_view name) {
  if (base.empty()) return {};
  std::wstring path(base);
  // "C:\" joined with "b" gives "C:\b" rather than "C:\\b".
  if (path.back() != L'\\') path.push_back(L'\\');
  path.append(name);
  return path;
}

std::wstring StripExtendedPrefix(std::wstring_view path) {
  // The UNC form is tested first because the plain prefix is also its start. Otherwise
  // "\\?\UNC\s\x" would become "UNC\s\x".
  if (path.substr(0, kExtendedUncPrefix.size()) == kExtendedUncPrefix) {
    return L"\\\\" + std::wstring(path.substr(kExtendedUncPrefix.size()));
  }
  if (path.substr(0, kExtendedPrefix.size()) == kExtendedPrefix) {
    return std::wstring(path.substr(kExtendedPrefix.size()));
  }
  return std::wstring(path);
}

}  // namespace zolmen::readiness
