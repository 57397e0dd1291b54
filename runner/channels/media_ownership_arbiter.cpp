#include "media_ownership_arbiter.h"

namespace zolmen::channels {
namespace {

bool WasReleased(const MediaOwnershipState& state, std::string_view run_id) {
  return state.released_run_ids.count(std::string(run_id)) != 0;
}

}  // namespace

OwnershipSnapshot SnapshotOf(const MediaOwnershipState& state) noexcept {
  return OwnershipSnapshot{!state.audio_owner_run_id.empty()};
}

bool ApplyAcquire(MediaOwnershipState& state, std::string_view run_id) noexcept {
  // Repeating an acquire is harmless.
  if (state.audio_owner_run_id == run_id) return true;
  if (!state.audio_owner_run_id.empty()) return false;
  // A run that gave audio back never gets it again, and once the record of
  // released runs is full nobody can take audio until the process restarts.
  if (WasReleased(state, run_id) || state.released_run_ids.size() >= kReleasedRunLimit) return false;
  state.audio_owner_run_id.assign(run_id.data(), run_id.size());
  return true;
}

bool ApplyRelease(MediaOwnershipState& state, std::string_view run_id) noexcept {
  if (state.audio_owner_run_id.empty()) {
    // Repeating a release is harmless; releasing what was never held is not.
    return WasReleased(state, run_id);
  }
  if (state.audio_owner_run_id != run_id) return false;
  // The owner keeps audio when its release could not be recorded: forgetting
  // it would let the run acquire again.
  if (state.released_run_ids.size() >= kReleasedRunLimit) return false;
  state.released_run_ids.emplace(run_id);
  state.audio_owner_run_id.clear();
  return true;
}

MediaOwnershipArbiter& MediaOwnershipArbiter::Instance() noexcept {
  static MediaOwnershipArbiter arbiter;
  return arbiter;
}

OwnershipOutcome MediaOwnershipArbiter::Acquire(std::string_view run_id) noexcept {
  OwnershipOutcome outcome;
  Acquire(run_id, [&outcome](const OwnershipOutcome& result) noexcept { outcome = result; });
  return outcome;
}

OwnershipOutcome MediaOwnershipArbiter::Release(std::string_view run_id) noexcept {
  OwnershipOutcome outcome;
  Release(run_id, [&outcome](const OwnershipOutcome& result) noexcept { outcome = result; });
  return outcome;
}

}  // namespace zolmen::channels
