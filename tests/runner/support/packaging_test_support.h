#pragma once
// What tests of package checks need from the test machine (a Wine prefix):
// the packaging stand-ins and the test root registered, the fixture files,
// and the stand-in "ms-appinstaller:" handler with the log it writes. None
// of it is product code; the product never registers anything. Link
// zolmen_packaging_test_support.
#include <windows.h>

#include <string>
#include <vector>

namespace zolmen::test_support {

// bin\fixtures\<relative> beside the test program (tests/fixtures/README.md).
[[nodiscard]] std::wstring FixturePath(const std::wstring& relative);

// Registers the package reader COM server and the app package subject
// interface package (platform/appx) in the machine's registry through their
// DllRegisterServer. Idempotent; false when either DLL failed.
[[nodiscard]] bool RegisterPackagingStandIns();

// Adds "ZOLMEN Test Root" to the machine's Root store. Idempotent. (Under
// Wine a deleted root stays in the registry: never add a root that some
// test expects to be untrusted.)
[[nodiscard]] bool TrustTestRoot();

// Registers bin\appinstaller_standin.exe as the handler of the
// "ms-appinstaller:" scheme under HKLM\Software\Classes (Wine does not read
// HKCU for it). Idempotent.
[[nodiscard]] bool RegisterAppInstallerHandler();

// While it lives, the handler started from this process (which inherits
// its environment) appends the URIs it receives to a fresh file of its own.
class AppInstallerLog {
 public:
  AppInstallerLog();
  AppInstallerLog(const AppInstallerLog&) = delete;
  AppInstallerLog& operator=(const AppInstallerLog&) = delete;
  ~AppInstallerLog();

  [[nodiscard]] bool ready() const noexcept { return !path_.empty(); }
  // The URIs recorded so far, one per start of the handler.
  [[nodiscard]] std::vector<std::string> Uris() const;

 private:
  std::wstring path_;
};

}  // namespace zolmen::test_support
