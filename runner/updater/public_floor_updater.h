#pragma once
// The public update profile ("public-signed-os-installed-floor-v1"): no
// server authorization and no high water of its own. The floor is the
// version the system has installed; a candidate must be this application's
// package with a strictly higher version, described by a short-lived,
// seed-bound release statement. A one-time ticket ties the verified download
// to the installer request.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

#include "public_package_platform.h"
#include "release_statement.h"
#include "system_random.h"
#include "update_records.h"

namespace zolmen::windows_updater {

class PublicFloorUpdater {
 public:
  // Where a ticket's random bytes come from: false when none can be had.
  using RandomSource = bool (*)(std::uint8_t* data, std::size_t size) noexcept;

  // random: the system's preferred generator unless a test supplies another
  // (one that fails, which no real system lets a test bring about).
  PublicFloorUpdater(PublicProfileConfiguration configuration, std::unique_ptr<PublicPackagePlatform> platform,
                     RandomSource random = DrawSystemRandom);
  PublicFloorUpdater(const PublicFloorUpdater&) = delete;
  PublicFloorUpdater& operator=(const PublicFloorUpdater&) = delete;

  // Checks the statement and the installed floor, has the platform download
  // and verify the candidate, and on success issues a new ticket for it.
  // cancelled is the caller's flag for this download.
  [[nodiscard]] Result DownloadAndVerify(const PublicReleaseRequest& request, const std::atomic<bool>& cancelled,
                                         UpdateText& ticket) noexcept;

  // Consumes the ticket, checks everything again and opens the installer.
  [[nodiscard]] Result PresentInstaller(const UpdateText& ticket) noexcept;

  // From another thread than the operations; never waits for one.
  [[nodiscard]] Result Cancel() noexcept;

 private:
  [[nodiscard]] bool StatementHolds(const PublicReleaseRequest& request) const noexcept;
  [[nodiscard]] Result CheckInstalledPackage(const PublicReleaseRequest& request) noexcept;
  [[nodiscard]] Result Discarding(Result result) noexcept;

  const PublicProfileConfiguration configuration_;
  const std::unique_ptr<PublicPackagePlatform> platform_;
  const RandomSource random_;
  // Every operation only tries it: a second operation is refused, and
  // cancel never waits for a download.
  std::mutex operation_mutex_;
  PublicReleaseRequest stored_request_;  // guarded by operation_mutex_
  UpdateText stored_ticket_;             // guarded by operation_mutex_; empty when none waits
  // A candidate handed to the installer belongs to the installer: a cancel
  // leaves it alone; the next download discards it. Guarded by
  // operation_mutex_.
  bool presented_ = false;
  std::atomic<bool> cancelled_{false};
};

}  // namespace zolmen::windows_updater
