#pragma once
// What the public profile needs from the operating system: the installed
// package's identity and version, and fetching, verifying, presenting and
// discarding a staged candidate package.
#include <atomic>
#include <cstdint>

#include "update_records.h"

namespace zolmen::windows_updater {

// The package the running application is installed from.
struct InstalledPackageInfo {
  UpdateText family_name;
  UpdateText application_user_model_id;
  UpdateText publisher;
  UpdateText package_name;
  std::uint64_t version = 0;  // packed: a << 48 | b << 32 | c << 16 | d
};

class PublicPackagePlatform {
 public:
  virtual ~PublicPackagePlatform() = default;

  virtual Result QueryInstalled(InstalledPackageInfo& installed) noexcept = 0;
  // Obtains and stages the candidate the request describes; stops when
  // cancelled turns true.
  virtual Result Download(const PublicReleaseRequest& request, const std::atomic<bool>& cancelled) noexcept = 0;
  // Verifies the staged candidate against the request.
  virtual Result Verify(const PublicReleaseRequest& request) noexcept = 0;
  // Opens the system's installer on the staged candidate.
  virtual Result PresentInstaller() noexcept = 0;
  // Stops a running download; called on another thread than the download.
  virtual Result Cancel() noexcept = 0;
  // Deletes whatever candidate is staged.
  virtual Result DiscardStaged() noexcept = 0;
};

}  // namespace zolmen::windows_updater
