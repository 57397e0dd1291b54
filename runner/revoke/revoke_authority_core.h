#pragma once
// The closed-chat revoke authority: grants at most one running-revoke lease
// per state directory, fences it with a random token and records it in the
// protected state file, so a started revoke survives a restart and cannot
// be started twice. Every operation holds the core's mutex throughout.
#include <zolmen/secret_text.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "revoke_authority.h"
#include "revoke_state_store.h"
#include "revoke_types.h"

namespace zolmen::revoke {

// What the component that authenticated a native proof authorises: one
// acquire by this account and device, at this binding and revision.
struct AuthorizationEntry {
  SecretText account;
  SecretText device;
  std::uint64_t binding_incarnation = 0;
  std::uint64_t native_revision = 0;
  SecretBlock authorization_handle;
  SecretBlock authorization_value;
};

class RevokeAuthorityCore final : public RevokeAuthority {
 public:
  // The instance value names this core in the records it writes; a core with
  // 0 (or a value past 2^63 - 1) grants nothing.
  RevokeAuthorityCore(std::wstring state_directory, std::uint64_t instance_value);
  ~RevokeAuthorityCore() override;
  RevokeAuthorityCore(const RevokeAuthorityCore&) = delete;
  RevokeAuthorityCore& operator=(const RevokeAuthorityCore&) = delete;

  // Adds a one-time entry under its handle; false when that handle is
  // already registered (the entry is then wiped, not kept).
  [[nodiscard]] bool RegisterAuthorization(AuthorizationEntry entry);

  [[nodiscard]] AcquireResult Acquire(std::string_view account, std::string_view device,
                                      std::uint64_t binding_incarnation, std::uint64_t native_revision,
                                      const SecretBlock& authorization_handle) noexcept override;
  [[nodiscard]] RevokeStatus IsCurrent(const LeaseValues& lease) noexcept override;
  [[nodiscard]] RevokeStatus MarkCompleted(const LeaseValues& lease) noexcept override;
  [[nodiscard]] RevokeStatus Release(const LeaseValues& lease) noexcept override;

 private:
  struct LeaseEntry {
    unique_execution_lock lock;  // held while the lease lives
    LeaseValues values;
    std::uint64_t instance_value = 0;
  };
  using LeaseTable = std::map<std::string, LeaseEntry>;

  // The live lease that the request names exactly, or the end of the table.
  LeaseTable::iterator FindLease(const LeaseValues& lease);
  // The stored record when it still belongs to that lease.
  [[nodiscard]] RevokeStatus LoadCurrentRecord(const LeaseEntry& entry, StateRecord& record) const noexcept;

  RevokeStateStore store_;
  std::mutex mutex_;
  std::map<std::string, AuthorizationEntry> authorizations_;
  LeaseTable leases_;
  std::uint64_t instance_value_;
};

}  // namespace zolmen::revoke
