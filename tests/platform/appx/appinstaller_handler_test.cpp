// The "ms-appinstaller:" handler stand-in: once registered in the test
// prefix, the shell starts it with the whole URI, as Windows starts the
// system's app installer.
#include <gtest/gtest.h>
#include <windows.h>
#include <shellapi.h>

#include <zolmen/unique_handle.h>

#include <string>

#include "packaging_test_support.h"

namespace {

TEST(AppInstallerHandlerTest, ShellStartsTheHandlerWithTheWholeUri) {
  ASSERT_TRUE(zolmen::test_support::RegisterAppInstallerHandler());
  zolmen::test_support::AppInstallerLog log;
  ASSERT_TRUE(log.ready());
  const std::wstring uri = L"ms-appinstaller:?source=https://localhost/zolmen-closed/windows/blobs/sha256/" +
                           std::wstring(64, L'a') + L".msix";

  SHELLEXECUTEINFOW execute{};
  execute.cbSize = sizeof execute;
  execute.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
  execute.lpVerb = L"open";
  execute.lpFile = uri.c_str();
  execute.nShow = SW_SHOWNORMAL;
  ASSERT_TRUE(ShellExecuteExW(&execute)) << GetLastError();
  zolmen::unique_kernel_handle process(execute.hProcess);
  ASSERT_TRUE(process);
  ASSERT_EQ(WaitForSingleObject(process.get(), 10000), WAIT_OBJECT_0);
  DWORD exit_code = 1;
  ASSERT_TRUE(GetExitCodeProcess(process.get(), &exit_code));
  EXPECT_EQ(exit_code, 0u);

  const std::string narrow(uri.begin(), uri.end());
  const auto uris = log.Uris();
  ASSERT_EQ(uris.size(), 1u);
  EXPECT_EQ(uris[0], narrow);
}

}  // namespace
