#include "media_ownership_arbiter.h"

namespace zolmen::channels {
namespace {

constexpr std::size_t kRunIdLength = 36;

bool IsLowerHexDigit(char c) noexcept {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

bool WasReleased(const MediaOwnershipState& state, std::string_view run_id) {
  return state.released_run_ids.count(std::string(run_id)) != 0;
}

}  // namespace

bool IsValidRunId(std::string_view text) noexcept {
  if (text.size() != kRunIdLength) return false;
  for (std::size_t i = 0; i < kRunIdLength; ++i) {
    const char c = text[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (i == 14) {
      if (c != '4') return false;
    } else if (i == 19) {
      if (c != '8' && c != '9' && c != 'a' && c != 'b') return false;
    } else if (!IsLowerHexDigit(c)) {
      return false;
    }
  }
  return true;
}

OwnershipSnapshot SnapshotOf(const MediaOwnershipState& state) noexcept {
  return OwnershipSnapshot{!state.audio_owner_run_id.empty()};
}

bool ApplyAcquire(MediaOwnershipState& state, std::string_view run_id) noexcept {
  // Repeating an acquire is harmless.
  if (state.audio_owner_run_id == run_id) return true;
  if (!state.audio_owner_run_id.empty()) return false;
  // A run that gave audio back never gets it again, and once the record of
  // released runs is full nobody can take audio until the process restarts.
  if (WasReleased(state, run_id) || state.released_run_ids.size() >= ReleasedRunLimit) return false;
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
  if (state.released_run_ids.size() >= ReleasedRunLimit) return false;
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
