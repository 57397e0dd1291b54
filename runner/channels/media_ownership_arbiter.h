#pragma once
// Process-wide authority on which call run owns LiveKit audio. The state is a
// plain value with plain transition functions; the arbiter wraps one such
// value in static storage behind its own lock.
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>

namespace zolmen::channels {

inline constexpr std::size_t kReleasedRunLimit = 4096;

struct MediaOwnershipState {
  std::string audio_owner_run_id;  // empty: nobody owns audio
  std::unordered_set<std::string> released_run_ids;
};

// What every successful answer reports. Projection is never running or
// reserved on this platform, and the LiveKit default is always off.
struct OwnershipSnapshot {
  bool live_kit_owns_audio = false;
};

[[nodiscard]] OwnershipSnapshot SnapshotOf(const MediaOwnershipState& state) noexcept;

// Both return false when the transition is rejected; the state is then
// unchanged. The run id must already have passed IsLowerCaseUuidV4.
[[nodiscard]] bool ApplyAcquire(MediaOwnershipState& state, std::string_view run_id) noexcept;
[[nodiscard]] bool ApplyRelease(MediaOwnershipState& state, std::string_view run_id) noexcept;

struct OwnershipOutcome {
  bool accepted = false;
  OwnershipSnapshot snapshot;  // meaningful only when accepted
};

// One per process; starts empty and is never reset, so it outlives any
// channel object. The lock is held for the whole of each acquire and release:
// the transition, the snapshot of the state it left, and the reply built from
// that snapshot, so no other transition can come between a snapshot and its
// answer.
class MediaOwnershipArbiter {
 public:
  [[nodiscard]] static MediaOwnershipArbiter& Instance() noexcept;

  // Apply the transition and call reply(outcome) before the lock is let go.
  // reply must not call back into the arbiter.
  template <typename ReplyAction>
  void Acquire(std::string_view run_id, ReplyAction&& reply) {
    std::lock_guard<std::mutex> hold(lock_);
    const bool accepted = ApplyAcquire(state_, run_id);
    std::forward<ReplyAction>(reply)(OwnershipOutcome{accepted, SnapshotOf(state_)});
  }
  template <typename ReplyAction>
  void Release(std::string_view run_id, ReplyAction&& reply) {
    std::lock_guard<std::mutex> hold(lock_);
    const bool accepted = ApplyRelease(state_, run_id);
    std::forward<ReplyAction>(reply)(OwnershipOutcome{accepted, SnapshotOf(state_)});
  }

  // The outcome alone, for callers that answer nobody.
  [[nodiscard]] OwnershipOutcome Acquire(std::string_view run_id) noexcept;
  [[nodiscard]] OwnershipOutcome Release(std::string_view run_id) noexcept;

  MediaOwnershipArbiter(const MediaOwnershipArbiter&) = delete;
  MediaOwnershipArbiter& operator=(const MediaOwnershipArbiter&) = delete;

 private:
  MediaOwnershipArbiter() = default;

  std::mutex lock_;
  MediaOwnershipState state_;
};

}  // namespace zolmen::channels
