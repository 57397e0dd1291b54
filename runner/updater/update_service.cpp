/*
 * Runs the update engine and the public profile off the calling thread and sends each result back
 * through a callback. Each request wraps its callback in a shared pointer and posts a job to a
 * worker. If the job cannot be queued, the request answers "unavailable" at once. service_mutex_
 * guards accepting_ and the component pointers. slot_mutex_ guards the single download slot, whose
 * atomic flag tells the download holding it to stop. Shutdown stops accepting, cancels, stops the
 * workers and only then releases the components; the destructor calls it.
 */
#include "update_service.h"

#include <utility>

namespace zolmen::windows_updater {

// flags_ is copied, while both components move in and leave the composition empty.
UpdateService::UpdateService(ServiceComposition composition)
    : flags_(composition.flags),
      engine_(std::move(composition.engine)),
      public_updater_(std::move(composition.public_updater)) {
  // Without a component nothing could ever run on a worker: no thread.
  if (engine_ || public_updater_) {
    worker_a_ = std::make_unique<UpdateWorker>();
    worker_b_ = std::make_unique<UpdateWorker>();
  }
}

UpdateService::~UpdateService() { Shutdown(); }

template <typename Callback, typename... Payload>
void UpdateService::Complete(std::shared_ptr<Callback>& callback, Result result, Payload&&... payload) noexcept {
  // accepting_ is read under the lock, but the callback runs outside it, so a callback that
  // re-enters the service does not deadlock on the non-recursive service_mutex_.
  bool accepting = false;
  {
    std::lock_guard<std::mutex> lock(service_mutex_);
    accepting = accepting_;
  }
  // Once shutdown began, results are dropped: their replies would have no
  // channel to go to.
  if (accepting && callback && *callback) {
    try {
      (*callback)(result, std::forward<Payload>(payload)...);
    } catch (...) {
      // The callback only queues a completion; without memory for it the
      // call stays unanswered, as after shutdown.
    }
  }
  // This reference is dropped whether or not the callback ran; a second Complete through the same
  // pointer finds it empty and does nothing.
  callback.reset();
}

template <typename Callback, typename... Payload>
void UpdateService::CompleteUnavailable(std::shared_ptr<Callback>& callback) noexcept {
  // Payload{}... sends default-constructed values with the unavailable code, for example an empty
  // ManifestResponse.
  Complete(callback, Result{result_code::kUnavailable}, Payload{}...);
}

bool UpdateService::Queue(Worker worker, Component component, UpdateWorker::Job job) noexcept {
  std::lock_guard<std::mutex> lock(service_mutex_);
  if (!accepting_) return false;
  // A job for a component that was not composed is refused here, which keeps a job from ever
  // calling through a null engine_ or public_updater_.
  if (component == Component::engine ? !engine_ : !public_updater_) return false;
  UpdateWorker* chosen = worker == Worker::a ? worker_a_.get() : worker_b_.get();
  // A worker is null when the constructor made none, and Post can also refuse; in either case the
  // caller answers unavailable.
  return chosen != nullptr && chosen->Post(std::move(job));
}

bool UpdateService::TakeSlot(const Flag& flag) noexcept {
  std::lock_guard<std::mutex> lock(slot_mutex_);
  // The private and public downloads share this single reservation; a second request fails while
  // the first one holds it.
  if (slot_) return false;
  slot_ = flag;
  return true;
}

void UpdateService::LeaveSlot(const Flag& flag) noexcept {
  std::lock_guard<std::mutex> lock(slot_mutex_);
  // Pointers are compared, so a finishing job clears only its own reservation and never one a
  // later download took.
  if (slot_ == flag) slot_.reset();
}

void UpdateService::RaiseSlotFlag() noexcept {
  Flag flag;
  {
    std::lock_guard<std::mutex> lock(slot_mutex_);
    // The shared pointer is copied under the lock, so the flag outlives a LeaveSlot that may run
    // before the store.
    flag = slot_;
  }
  if (flag) flag->store(true);
}

void UpdateService::FetchManifest(UpdateAuthorization authorization, PayloadCallback<ManifestResponse> callback) {
  auto done = std::make_shared<PayloadCallback<ManifestResponse>>(std::move(callback));
  const bool queued = Queue(Worker::a, Component::engine, [this, authorization, done]() mutable {
    ManifestResponse response;
    const Result result = engine_->FetchManifest(authorization, response);
    Complete(done, result, std::move(response));
  });
  if (!queued) CompleteUnavailable<PayloadCallback<ManifestResponse>, ManifestResponse>(done);
}

void UpdateService::ReadHighWater(PayloadCallback<HighWater> callback) {
  auto done = std::make_shared<PayloadCallback<HighWater>>(std::move(callback));
  const bool queued = Queue(Worker::a, Component::engine, [this, done]() mutable {
    HighWater high_water;
    const Result result = engine_->ReadHighWater(high_water);
    Complete(done, result, std::move(high_water));
  });
  if (!queued) CompleteUnavailable<PayloadCallback<HighWater>, HighWater>(done);
}

void UpdateService::CompareAndAdvanceHighWater(HighWater expected, HighWater next, ResultCallback callback) {
  auto done = std::make_shared<ResultCallback>(std::move(callback));
  const bool queued = Queue(Worker::a, Component::engine, [this, expected, next, done]() mutable {
    Complete(done, engine_->CompareAndAdvanceHighWater(expected, next));
  });
  if (!queued) CompleteUnavailable(done);
}

void UpdateService::Recover(PayloadCallback<DurableState> callback) {
  auto done = std::make_shared<PayloadCallback<DurableState>>(std::move(callback));
  const bool queued = Queue(Worker::a, Component::engine, [this, done]() mutable {
    DurableState state;
    const Result result = engine_->Recover(state);
    Complete(done, result, std::move(state));
  });
  if (!queued) CompleteUnavailable<PayloadCallback<DurableState>, DurableState>(done);
}

void UpdateService::DownloadAndVerify(ReleaseRecord release, UpdateAuthorization authorization,
                                      PayloadCallback<VerifiedMsix> callback) {
  auto done = std::make_shared<PayloadCallback<VerifiedMsix>>(std::move(callback));
  // One download, private or public, at a time.
  const Flag flag = std::make_shared<std::atomic<bool>>(false);
  if (!TakeSlot(flag)) {
    CompleteUnavailable<PayloadCallback<VerifiedMsix>, VerifiedMsix>(done);
    return;
  }
  const bool queued = Queue(Worker::a, Component::engine, [this, release, authorization, flag, done]() mutable {
    VerifiedMsix verified;
    const Result result = engine_->DownloadAndVerify(release, authorization, *flag, verified);
    // The slot is left before Complete, so a callback that starts the next download finds the slot
    // free.
    LeaveSlot(flag);
    Complete(done, result, std::move(verified));
  });
  if (!queued) {
    // The job never ran, so its flag is raised and the reservation given up before answering
    // unavailable.
    flag->store(true);
    LeaveSlot(flag);
    CompleteUnavailable<PayloadCallback<VerifiedMsix>, VerifiedMsix>(done);
  }
}

void UpdateService::PresentInstaller(ReleaseRecord release, VerifiedMsix verified, ResultCallback callback) {
  auto done = std::make_shared<ResultCallback>(std::move(callback));
  const bool queued = Queue(Worker::a, Component::engine, [this, release, verified, done]() mutable {
    Complete(done, engine_->PresentInstaller(release, verified));
  });
  if (!queued) CompleteUnavailable(done);
}

Result UpdateService::CancelDownload() noexcept {
  std::lock_guard<std::mutex> lock(service_mutex_);
  // Holding service_mutex_ stops Shutdown from clearing accepting_ and releasing engine_ during
  // this call; RaiseSlotFlag nests slot_mutex_ inside it.
  if (!accepting_ || !engine_) return {result_code::kUnavailable};
  RaiseSlotFlag();
  return engine_->CancelDownload();
}

void UpdateService::CancelAndDeleteForRemoteWipe(ResultCallback callback) {
  auto done = std::make_shared<ResultCallback>(std::move(callback));
  // The running download hears of the wipe before the wipe job is queued.
  RaiseSlotFlag();
  // Only this job goes to worker b; every other job shares worker a.
  const bool queued = Queue(Worker::b, Component::engine,
                            [this, done]() mutable { Complete(done, engine_->CancelAndDeleteForRemoteWipe()); });
  if (!queued) CompleteUnavailable(done);
}

void UpdateService::PublicDownloadAndVerify(PublicReleaseRequest request, PayloadCallback<UpdateText> callback) {
  auto done = std::make_shared<PayloadCallback<UpdateText>>(std::move(callback));
  const Flag flag = std::make_shared<std::atomic<bool>>(false);
  if (!TakeSlot(flag)) {
    CompleteUnavailable<PayloadCallback<UpdateText>, UpdateText>(done);
    return;
  }
  const bool queued = Queue(Worker::a, Component::public_updater, [this, request, flag, done]() mutable {
    UpdateText ticket;
    const Result result = public_updater_->DownloadAndVerify(request, *flag, ticket);
    LeaveSlot(flag);
    Complete(done, result, std::move(ticket));
  });
  if (!queued) {
    flag->store(true);
    LeaveSlot(flag);
    CompleteUnavailable<PayloadCallback<UpdateText>, UpdateText>(done);
  }
}

void UpdateService::PublicPresentInstaller(UpdateText ticket, ResultCallback callback) {
  auto done = std::make_shared<ResultCallback>(std::move(callback));
  const bool queued = Queue(Worker::a, Component::public_updater, [this, ticket, done]() mutable {
    Complete(done, public_updater_->PresentInstaller(ticket));
  });
  if (!queued) CompleteUnavailable(done);
}

Result UpdateService::PublicCancelDownload() noexcept {
  std::lock_guard<std::mutex> lock(service_mutex_);
  if (!accepting_ || !public_updater_) return {result_code::kUnavailable};
  RaiseSlotFlag();
  return public_updater_->Cancel();
}

void UpdateService::Shutdown() noexcept {
  UpdateEngine* engine = nullptr;
  {
    std::lock_guard<std::mutex> lock(service_mutex_);
    // A second call, such as the destructor's after an explicit Shutdown, returns here.
    if (!accepting_) return;
    accepting_ = false;
    engine = engine_.get();
  }
  // The flag is raised and the components cancelled before Stop, so the running download that Stop
  // waits for has already been told to end.
  RaiseSlotFlag();
  if (engine != nullptr) (void)engine->CancelDownload();
  if (public_updater_) (void)public_updater_->Cancel();
  // Queued jobs go unrun; a running one is awaited.
  if (worker_a_) (void)worker_a_->Stop();
  if (worker_b_) (void)worker_b_->Stop();
  {
    std::lock_guard<std::mutex> lock(slot_mutex_);
    // The slot is cleared only after both workers have stopped, so no job can still leave or use
    // it.
    slot_.reset();
  }
  // The components are released last, once no job that reaches them through this can still run.
  engine_.reset();
  public_updater_.reset();
}

}  // namespace zolmen::windows_updater
