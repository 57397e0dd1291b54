/*
 * Writes the first state record of a directory. It refuses unless the store reports no state at
 * all, which means a corrupt or unreadable file refuses too. It then derives the account and
 * device tags from the binding key and stores a record with no lease, for the authority core to
 * load later.
 */
#include "revoke_provisioning.h"

#include "revoke/revoke_crypto.h"
#include "revoke/revoke_state_store.h"

namespace zolmen::revoke {

bool ProvisionBinding(const std::wstring& state_directory, std::uint64_t binding_incarnation,
                      const SecretBlock& binding_key, std::string_view account, std::string_view device) noexcept {
  const RevokeStateStore store(state_directory);
  if (!store.PrepareDirectory()) return false;
  StateRecord existing;
  if (store.LoadState(existing) != LoadStatus::absent) return false;

  BindingTagPair tags;
  if (!BindingTags(binding_key, account, device, tags)) return false;
  StateRecord record;
  record.lease_state = LeaseState::none;
  record.binding_incarnation = binding_incarnation;
  record.write_counter = 1;
  record.binding_key = binding_key;
  record.account_tag = tags.account_tag;
  record.device_tag = tags.device_tag;
  return store.StoreState(record);
}

}  // namespace zolmen::revoke
