/*
 * Turns an absolute drive-letter path into an "ms-appinstaller:" URI and asks the shell to open
 * it. InstallerUri swaps backslashes for slashes, converts the path to UTF-8 and percent-escapes
 * each byte outside a small kept set. OpenInstaller builds that URI, holds a COM apartment for the
 * call, and reports only whether the shell accepted the URI.
 */
#include "updater/engine/installer_handover.h"

#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

#include <new>

#include "utf8.h"

namespace zolmen::windows_updater::engine {
namespace {

// The kept set is ASCII letters, digits, "-._~", "/" and ":", so the drive colon and path slashes
// stay literal. It is tested one UTF-8 byte at a time, so every byte of a multi-byte character
// (each at or above 0x80) is escaped.
bool IsUriUnit(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~' || c == '/' || c == ':';
}

// Initialises COM for this thread for the shell call when the thread has no
// apartment yet, and undoes only what it did.
class ShellApartment {
 public:
  // When the thread already sits in a multithreaded apartment, CoInitializeEx fails with
  // RPC_E_CHANGED_MODE and the destructor leaves COM alone. When the thread is already in the same
  // mode, the call returns S_FALSE, which counts as success and is balanced by one CoUninitialize.
  ShellApartment() noexcept : result_(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)) {}
  ~ShellApartment() {
    if (SUCCEEDED(result_)) ::CoUninitialize();
  }
  ShellApartment(const ShellApartment&) = delete;
  ShellApartment& operator=(const ShellApartment&) = delete;

 private:
  HRESULT result_;
};

}  // namespace

std::wstring InstallerUri(const std::wstring& package_path) {
  // A path must have more than three characters, so "C:\" alone is rejected, and so are relative
  // and UNC paths.
  const bool absolute =
      package_path.size() > 3 && package_path[1] == L':' && package_path[2] == L'\\' &&
      ((package_path[0] >= L'A' && package_path[0] <= L'Z') || (package_path[0] >= L'a' && package_path[0] <= L'z'));
  if (!absolute) return {};
  std::wstring slashed = package_path;
  for (wchar_t& c : slashed) {
    if (c == L'\\') c = L'/';
  }
  std::string utf8;
  if (!Utf16ToUtf8(slashed, utf8)) return {};
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::wstring uri = L"ms-appinstaller:?source=file:///";
  for (const char c : utf8) {
    if (IsUriUnit(c)) {
      uri.push_back(static_cast<wchar_t>(c));
    } else {
      const auto byte = static_cast<unsigned char>(c);
      uri.push_back(L'%');
      // Each escaped byte becomes two uppercase hex digits, taken from its high and low nibble: a
      // space (0x20) becomes "%20".
      uri.push_back(static_cast<wchar_t>(kDigits[byte >> 4]));
      uri.push_back(static_cast<wchar_t>(kDigits[byte & 0x0F]));
    }
  }
  return uri;
}

Result OpenInstaller(const std::wstring& package_path) noexcept {
  try {
    const std::wstring uri = InstallerUri(package_path);
    if (uri.empty()) return Result{result_code::kInstaller};
    // SEE_MASK_NOASYNC makes ShellExecuteExW finish before it returns, so the apartment can end
    // when this scope ends.
    const ShellApartment apartment;
    SHELLEXECUTEINFOW execute{};
    execute.cbSize = sizeof execute;
    execute.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    execute.lpVerb = L"open";
    execute.lpFile = uri.c_str();
    execute.nShow = SW_SHOWNORMAL;
    return ::ShellExecuteExW(&execute) ? Result{result_code::kOk} : Result{result_code::kInstaller};
  } catch (const std::bad_alloc&) {
    return Result{result_code::kUnavailable};
  }
}

}  // namespace zolmen::windows_updater::engine
