#pragma once
// What the revoke channel asks of the authority behind it: the four lease
// operations, each answered with a status and never an exception. The
// channel serves whatever authority it was composed with; the fenced core
// (RevokeAuthorityCore) is the one the host has.
#include <cstdint>
#include <string_view>

#include "revoke_types.h"

namespace zolmen::revoke {

class RevokeAuthority {
 public:
  virtual ~RevokeAuthority() = default;

  [[nodiscard]] virtual AcquireResult Acquire(std::string_view account, std::string_view device,
                                              std::uint64_t binding_incarnation, std::uint64_t native_revision,
                                              const SecretBlock& authorization_handle) noexcept = 0;
  [[nodiscard]] virtual RevokeStatus IsCurrent(const LeaseValues& lease) noexcept = 0;
  [[nodiscard]] virtual RevokeStatus MarkCompleted(const LeaseValues& lease) noexcept = 0;
  [[nodiscard]] virtual RevokeStatus Release(const LeaseValues& lease) noexcept = 0;
};

}  // namespace zolmen::revoke
