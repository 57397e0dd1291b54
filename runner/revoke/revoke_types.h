#pragma once
// Values shared by the revoke authority core and its channel: result codes
// and the four values that name a lease.
#include <cstdint>

#include "secret_block.h"

namespace zolmen::revoke {

// The core's failures; the channel maps each to its error code. 0 is
// "unavailable" (I/O, randomness, exhausted counters).
enum class RevokeCode : int {
  unavailable = 0,
  invalid_native_proof = 1,
  stale_revision = 2,
  fence_lost = 3,
  binding_mismatch = 4,
  corrupt_state = 5,
  conflict = 6,
};

// A granted lease, and what every later request about it must present.
struct LeaseValues {
  std::uint64_t binding_incarnation = 0;
  std::uint64_t native_revision = 0;
  std::uint64_t fencing_token = 0;
  SecretBlock lease_handle;
};

// Success, or the code of the first check that failed.
struct RevokeStatus {
  bool succeeded = false;
  RevokeCode code = RevokeCode::unavailable;

  [[nodiscard]] static RevokeStatus Success() noexcept { return RevokeStatus{true, RevokeCode::unavailable}; }
  [[nodiscard]] static RevokeStatus Failure(RevokeCode code) noexcept { return RevokeStatus{false, code}; }
};

struct AcquireResult {
  RevokeStatus status;
  LeaseValues lease;  // set only on success
};

}  // namespace zolmen::revoke
