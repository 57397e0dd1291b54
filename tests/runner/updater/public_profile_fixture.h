#pragma once
// The public profile's test configuration and the names that go with it.
// Free of Windows headers, so the native fuzz targets share it with the tests.
#include <string>

#include "updater/release_statement.h"

namespace zolmen::windows_updater::test_support {

inline const std::wstring kPackageSha256(64, L'b');
inline constexpr wchar_t kPublisherId[] = L"8wekyb3d8bbwe";

inline PublicProfileConfiguration TestConfiguration() {
  PublicProfileConfiguration configuration;
  configuration.seed_sha256 = std::wstring(64, L'5');
  configuration.certificate_sha256 = std::wstring(64, L'c');
  configuration.publisher = L"CN=Zolmen Test Publisher";
  configuration.package_family_name = std::wstring(L"Zolmen.DorivevAvazoduzi_") + kPublisherId;
  return configuration;
}

inline std::wstring FullNameFor(const std::wstring& version) {
  return L"Zolmen.DorivevAvazoduzi_" + version + L"_x64__" + kPublisherId;
}

}  // namespace zolmen::windows_updater::test_support
