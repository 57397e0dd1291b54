#pragma once
// The update engine of the private profile: the manifest over HTTPS from the
// configured release origin with the caller's authorization, and the
// engine's durable store (the anti-rollback high water, the phase of the
// update cycle, the remote wipe). Every operation answers a Result code;
// nothing is thrown.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "updater/update_engine.h"
#include "updater/engine/control_store.h"
#include "updater/engine/engine_configuration.h"
#include <zolmen/secret_text.h>

namespace zolmen::windows_updater::engine {

class WebsiteUpdateEngine final : public UpdateEngine {
 public:
  explicit WebsiteUpdateEngine(EngineConfiguration configuration);
  ~WebsiteUpdateEngine() override = default;
  WebsiteUpdateEngine(const WebsiteUpdateEngine&) = delete;
  WebsiteUpdateEngine& operator=(const WebsiteUpdateEngine&) = delete;

  Result FetchManifest(const UpdateAuthorization& authorization, ManifestResponse& response) noexcept override;
  Result ReadHighWater(HighWater& high_water) noexcept override;
  // Advances only from exactly the stored value to a strictly higher
  // sequence. The very first advance, with nothing stored yet, sets the
  // floor to `next`: there is no stored value the caller could name.
  Result CompareAndAdvanceHighWater(const HighWater& expected, const HighWater& next) noexcept override;
  Result Recover(DurableState& state) noexcept override;
  Result DownloadAndVerify(const ReleaseRecord& release, const UpdateAuthorization& authorization,
                           const std::atomic<bool>& cancelled, VerifiedMsix& verified) noexcept override;
  Result PresentInstaller(const ReleaseRecord& release, const VerifiedMsix& verified) noexcept override;
  Result CancelDownload() noexcept override;
  // Stops a running download, deletes every file of the engine and leaves
  // the phase "revoked". The high water stays: a floor that a wipe could
  // lower would let a wipe open the way to an older release.
  Result CancelAndDeleteForRemoteWipe() noexcept override;

 private:
  enum class PendingWipe { finish_first, leave };

  // Prepares the folder, takes the store's lock and clears what a dead
  // writer left.
  [[nodiscard]] Result TakeStore(unique_store_lock& lock) noexcept;
  // A missing record is the fresh one; one that does not open is refused.
  [[nodiscard]] Result LoadRecord(ControlRecord& record) noexcept;
  // Takes the store's lock, loads the record (a missing one is the fresh
  // record), finishes a pending wipe unless told not to, runs `change`, and
  // stores the record when `change` marked it changed.
  template <typename Change>
  Result UnderLock(PendingWipe pending, Change&& change) noexcept;
  [[nodiscard]] bool PrepareStore() noexcept;
  // Deletes the manifest copy, the candidate and its partial file; true when
  // none of them is left.
  [[nodiscard]] bool DeleteEngineFiles() const noexcept;
  // Deletes the partial and the checking file; true when neither is left.
  [[nodiscard]] bool DeleteUnverifiedFiles() const noexcept;
  // The download proper and the checks, between the two locked steps.
  [[nodiscard]] Result FetchAndCheck(const ReleaseRecord& release, const std::wstring& path,
                                     const SecretWideText& header, const std::atomic<bool>& cancelled) noexcept;
  [[nodiscard]] bool Stopped(const std::atomic<bool>& cancelled) const noexcept;
  // The remote wipe's work once no download runs.
  [[nodiscard]] Result Wipe() noexcept;

  const EngineConfiguration configuration_;
  std::mutex prepare_mutex_;
  ControlStore store_;
  bool temporaries_checked_ = false;  // under the store's lock

  // A remote wipe stops a running download and waits for it to end before
  // it deletes anything.
  std::mutex download_mutex_;
  std::condition_variable download_ended_;
  bool downloading_ = false;
  std::atomic<bool> stop_download_{false};
};

}  // namespace zolmen::windows_updater::engine
