#pragma once
// Stands between the update channel and the components that do the work:
// decides where each request runs, keeps at most one download in flight,
// routes cancellation, answers "unavailable" (code 1) whenever the needed
// component or worker is missing, and shuts everything down in a fixed
// order. Callbacks may be called on a worker or on the calling thread; they
// only queue a completion.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include "public_floor_updater.h"
#include "update_engine.h"
#include "update_records.h"
#include "update_worker.h"

namespace zolmen::windows_updater {

// Fixed at composition and only reported; no behaviour depends on them.
struct ServiceFlags {
  bool runtime_configured = false;
  bool native_harness_passed = false;
  bool win10_harness_passed = false;
  bool win11_harness_passed = false;
  bool wipe_hook_composed = false;
  bool external_anti_rollback_composed = false;
  bool public_configured = false;
};

// The default composition has no component and every flag false.
struct ServiceComposition {
  ServiceFlags flags;
  std::unique_ptr<UpdateEngine> engine;
  std::unique_ptr<PublicFloorUpdater> public_updater;
};

template <typename Payload>
using PayloadCallback = std::function<void(Result, Payload)>;
using ResultCallback = std::function<void(Result)>;

class UpdateService {
 public:
  // Starts worker A and then worker B when a component is present.
  explicit UpdateService(ServiceComposition composition);
  ~UpdateService();
  UpdateService(const UpdateService&) = delete;
  UpdateService& operator=(const UpdateService&) = delete;

  [[nodiscard]] ServiceFlags Flags() const noexcept { return flags_; }
  [[nodiscard]] bool HasWorkers() const noexcept { return worker_a_ != nullptr; }

  void FetchManifest(UpdateAuthorization authorization, PayloadCallback<ManifestResponse> callback);
  void ReadHighWater(PayloadCallback<HighWater> callback);
  void CompareAndAdvanceHighWater(HighWater expected, HighWater next, ResultCallback callback);
  void Recover(PayloadCallback<DurableState> callback);
  void DownloadAndVerify(ReleaseRecord release, UpdateAuthorization authorization,
                         PayloadCallback<VerifiedMsix> callback);
  void PresentInstaller(ReleaseRecord release, VerifiedMsix verified, ResultCallback callback);
  // Synchronous: raises the running download's flag and asks the engine.
  [[nodiscard]] Result CancelDownload() noexcept;
  // Raises the running download's flag first, then runs on worker B, so a
  // wipe never waits behind a download.
  void CancelAndDeleteForRemoteWipe(ResultCallback callback);
  void PublicDownloadAndVerify(PublicReleaseRequest request, PayloadCallback<UpdateText> callback);
  void PublicPresentInstaller(UpdateText ticket, ResultCallback callback);
  [[nodiscard]] Result PublicCancelDownload() noexcept;

  // Drops every later result, cancels what runs, stops and joins both
  // workers and releases the components. A second call does nothing.
  void Shutdown() noexcept;

 private:
  using Flag = std::shared_ptr<std::atomic<bool>>;
  enum class Component { engine, public_updater };
  enum class Worker { a, b };

  // Calls the callback with the outcome unless shutdown began; the callback
  // is released either way.
  template <typename Callback, typename... Payload>
  void Complete(std::shared_ptr<Callback>& callback, Result result, Payload&&... payload) noexcept;
  template <typename Callback, typename... Payload>
  void CompleteUnavailable(std::shared_ptr<Callback>& callback) noexcept;

  // Posts job to the worker when accepting and the component is present;
  // false otherwise (or when the worker refused it).
  [[nodiscard]] bool Queue(Worker worker, Component component, UpdateWorker::Job job) noexcept;
  // The download slot: empty, or the flag of the download in flight.
  [[nodiscard]] bool TakeSlot(const Flag& flag) noexcept;
  void LeaveSlot(const Flag& flag) noexcept;
  void RaiseSlotFlag() noexcept;

  const ServiceFlags flags_;
  std::unique_ptr<UpdateEngine> engine_;
  std::unique_ptr<PublicFloorUpdater> public_updater_;
  std::unique_ptr<UpdateWorker> worker_a_;
  std::unique_ptr<UpdateWorker> worker_b_;

  // Lock order: service_mutex_ may be held while slot_mutex_ is taken, never
  // the reverse.
  mutable std::mutex service_mutex_;
  bool accepting_ = true;
  std::mutex slot_mutex_;
  Flag slot_;
};

}  // namespace zolmen::windows_updater
