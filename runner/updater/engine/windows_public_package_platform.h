#pragma once
// The public profile's view of the operating system: the running package's
// identity, a candidate downloaded from the release origin into a staged
// file of its own with the engine's HTTPS client, checked with the engine's
// package checks and handed to the installer the same way.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "install_system.h"
#include "updater/engine/https_client.h"
#include "updater/public_package_platform.h"

namespace zolmen::windows_updater::engine {

struct PublicPlatformConfiguration {
  // Where to connect for the blob location's host (tests: a loopback port).
  OriginEndpoint origin;
  WaitLimits download_waits{10000, 10000, 10000, 1000};
  std::uint32_t download_stall_ms = 30000;
  // The staging folder; empty: "ZOLMEN\WindowsPublicUpdater" under the
  // user's local application data.
  std::wstring staging_directory;
};

class WindowsPublicPackagePlatform final : public PublicPackagePlatform {
 public:
  // `system` answers the package identity: the real table in the host.
  WindowsPublicPackagePlatform(PublicPlatformConfiguration configuration, const readiness::InstallSystem& system);

  Result QueryInstalled(InstalledPackageInfo& installed) noexcept override;
  Result Download(const PublicReleaseRequest& request, const std::atomic<bool>& cancelled) noexcept override;
  Result Verify(const PublicReleaseRequest& request) noexcept override;
  Result PresentInstaller() noexcept override;
  Result Cancel() noexcept override;
  Result DiscardStaged() noexcept override;

  // The staged files' names in the staging folder.
  static constexpr wchar_t kPartialName[] = L"public-candidate.msix.part";
  static constexpr wchar_t kStagedName[] = L"public-candidate.msix";

 private:
  [[nodiscard]] bool PrepareStaging() noexcept;
  [[nodiscard]] std::wstring File(const wchar_t* name) const;

  const PublicPlatformConfiguration configuration_;
  const readiness::InstallSystem& system_;
  std::mutex staging_mutex_;
  std::wstring staging_;
};

}  // namespace zolmen::windows_updater::engine
