#pragma once
// The contract of the component that performs the private update profile:
// the manifest fetch with the caller's authorization, the durable
// anti-rollback high water, download and verification of the candidate, the
// hand-over to the system's installer, cancel and the remote-wipe deletion.
// Every failure is a Result code; nothing is thrown.
#include <atomic>

#include "update_records.h"

namespace zolmen::windows_updater {

class UpdateEngine {
 public:
  virtual ~UpdateEngine() = default;

  virtual Result FetchManifest(const UpdateAuthorization& authorization, ManifestResponse& response) noexcept = 0;
  virtual Result ReadHighWater(HighWater& high_water) noexcept = 0;
  // Whether expected must match exactly is the engine's rule.
  virtual Result CompareAndAdvanceHighWater(const HighWater& expected, const HighWater& next) noexcept = 0;
  virtual Result Recover(DurableState& state) noexcept = 0;
  // cancelled is a read-only signal: it turns true when the download is to
  // stop.
  virtual Result DownloadAndVerify(const ReleaseRecord& release, const UpdateAuthorization& authorization,
                                   const std::atomic<bool>& cancelled, VerifiedMsix& verified) noexcept = 0;
  virtual Result PresentInstaller(const ReleaseRecord& release, const VerifiedMsix& verified) noexcept = 0;
  // Both are called on another thread while a download may run.
  virtual Result CancelDownload() noexcept = 0;
  virtual Result CancelAndDeleteForRemoteWipe() noexcept = 0;
};

}  // namespace zolmen::windows_updater
