/*
 * Grants and tracks revoke leases over one state store. A caller first registers a one-time
 * authorization entry. Acquire consumes that entry, checks the request against it, takes the
 * store's execution lock, loads the provisioned record and checks the binding tags and the
 * revision. It then writes a running record with a fresh fencing token and keeps the lock in a
 * lease entry keyed by a fresh random handle. IsCurrent, MarkCompleted and Release find that entry
 * by its exact values; the first two also reload the record to confirm it still belongs to the
 * lease. Every public operation takes mutex_.
 */
#include "revoke_authority_core.h"

#include <zolmen/lower_hex.h>
#include <zolmen/secure_wipe.h>

#include <exception>
#include <utility>

#include "constant_time.h"
#include "revoke_crypto.h"

namespace zolmen::revoke {
namespace {

constexpr std::size_t kMaxAccountSize = 512;
constexpr std::size_t kMaxDeviceSize = 255;

// Accepts 1 through kMaxRecordValue. Zero always fails, so a request carrying a zero incarnation
// or revision never reaches the store.
bool InRange(std::uint64_t value) noexcept { return value >= 1 && value <= kMaxRecordValue; }

// 1 to max_size bytes, each printable ASCII (0x20 to 0x7E).
bool IsPrintableName(std::string_view text, std::size_t max_size) noexcept {
  // Example: an empty name or a 256-byte device name fails, "laptop one" passes, and a tab or any
  // byte above 0x7E fails.
  if (text.empty() || text.size() > max_size) return false;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte > 0x7E) return false;
  }
  return true;
}

// The tables are keyed by the handle's hexadecimal text, itself a secret.
SecretText HandleKey(const SecretBlock& handle) { return SecretText(LowerHex(handle.data(), handle.size())); }

// Removes an entry and wipes its key; the entry's own fields wipe themselves.
template <typename Table>
void EraseWiped(Table& table, typename Table::iterator position) noexcept {
  // extract hands over the node, so its key can be wiped before the node's memory is freed.
  auto node = table.extract(position);
  SecureWipe(node.key());
}

// Erases from the front until the table is empty, so every key gets wiped.
template <typename Table>
void EraseAllWiped(Table& table) noexcept {
  while (!table.empty()) EraseWiped(table, table.begin());
}

AcquireResult AcquireFailure(RevokeCode code) noexcept { return AcquireResult{RevokeStatus::Failure(code), {}}; }

// Every operation answers with a code: memory that cannot be had for a table
// key or node is one more "unavailable", never an exception through the
// noexcept boundary. What the operation held (the execution lock, the copies
// of secrets) is released and wiped on the way out.
template <typename Result, typename Operation>
Result AnswerFailures(Result unavailable, Operation&& operation) noexcept {
  // Only std::exception is caught. The fallback value is built by the caller before the operation
  // runs, so returning it cannot itself allocate.
  try {
    return operation();
  } catch (const std::exception&) {
    return unavailable;
  }
}

// Which native revision may take a lease over the stored record. A running
// lease is taken again only with its own revision and authorisation (after a
// restart of the host); a completed one never.
RevokeStatus RevisionAllows(const StateRecord& record, std::uint64_t native_revision,
                            const SecretBlock& authorization_value) noexcept {
  // Example with a stored lease_revision of 5. With no lease, 6 or more is accepted. With a
  // running lease, only 5 is accepted, and only with the stored authorization value; a wrong value
  // gives invalid_native_proof. A revision of 4 is stale in every state, and a completed lease
  // refuses all.
  const RevokeStatus stale = RevokeStatus::Failure(RevokeCode::stale_revision);
  if (record.lease_state == LeaseState::completed) return stale;
  if (native_revision < record.lease_revision) return stale;
  if (record.lease_state == LeaseState::none) {
    return native_revision > record.lease_revision ? RevokeStatus::Success() : stale;
  }
  if (native_revision != record.lease_revision) return stale;
  if (!authorization_value.Equals(record.authorization_value)) {
    return RevokeStatus::Failure(RevokeCode::invalid_native_proof);
  }
  return RevokeStatus::Success();
}

}  // namespace

RevokeAuthorityCore::RevokeAuthorityCore(std::wstring state_directory, std::uint64_t instance_value)
    : store_(std::move(state_directory)), instance_value_(instance_value) {}

// Holds the mutex, so no operation is part-way through while both tables are wiped and emptied.
RevokeAuthorityCore::~RevokeAuthorityCore() {
  const std::lock_guard<std::mutex> guard(mutex_);
  EraseAllWiped(leases_);
  EraseAllWiped(authorizations_);
}

bool RevokeAuthorityCore::RegisterAuthorization(AuthorizationEntry entry) {
  // The hex key is built before the lock is taken. On a duplicate, the by-value entry is simply
  // dropped when the function returns.
  SecretText key = HandleKey(entry.authorization_handle);
  const std::lock_guard<std::mutex> guard(mutex_);
  if (authorizations_.find(key.str()) != authorizations_.end()) return false;
  // The table key is a plain string copy of the secret text; EraseWiped wipes it when the entry
  // goes.
  authorizations_.emplace(std::string(key.str()), std::move(entry));
  return true;
}

AcquireResult RevokeAuthorityCore::Acquire(std::string_view account, std::string_view device,
                                           std::uint64_t binding_incarnation, std::uint64_t native_revision,
                                           const SecretBlock& authorization_handle) noexcept {
  return AnswerFailures(AcquireFailure(RevokeCode::unavailable), [&]() -> AcquireResult {
    // All malformed input is reported as invalid_native_proof, before any disk or table work.
    if (!IsPrintableName(account, kMaxAccountSize) || !IsPrintableName(device, kMaxDeviceSize) ||
        !InRange(binding_incarnation) || !InRange(native_revision) || authorization_handle.IsZero()) {
      return AcquireFailure(RevokeCode::invalid_native_proof);
    }
    // The instance value goes into the record, whose rule is 1 .. 2^63 - 1: a
    // larger one would write a record that every later load calls corrupt.
    if (!InRange(instance_value_)) return AcquireFailure(RevokeCode::unavailable);
    // A directory that cannot be prepared is reported as corrupt_state, not unavailable.
    if (!store_.PrepareDirectory()) return AcquireFailure(RevokeCode::corrupt_state);

    const std::lock_guard<std::mutex> guard(mutex_);
    const SecretText key = HandleKey(authorization_handle);
    const auto found = authorizations_.find(key.str());
    // An unknown handle and an already-used handle look the same to the caller.
    if (found == authorizations_.end()) return AcquireFailure(RevokeCode::invalid_native_proof);
    // Used up here, whatever follows.
    const AuthorizationEntry entry = std::move(found->second);
    EraseWiped(authorizations_, found);

    // AllHold evaluates all five comparisons, and EqualText looks at every byte. The consumed
    // entry is not put back on binding_mismatch, so a wrong request uses up the authorization.
    const bool same_request =
        AllHold(EqualText(entry.account.view(), account), EqualText(entry.device.view(), device),
                entry.binding_incarnation == binding_incarnation, entry.native_revision == native_revision,
                entry.authorization_handle.Equals(authorization_handle));
    if (!same_request) return AcquireFailure(RevokeCode::binding_mismatch);

    // Every failure from here on releases the lock as the wrapper goes.
    unique_execution_lock lock = store_.LockExecution();
    if (!lock) return AcquireFailure(RevokeCode::fence_lost);
    // Runs only after the execution lock is held.
    store_.RemoveLeftOverTemporaries();

    StateRecord record;
    // absent maps to unavailable because the core never creates a binding, so an unprovisioned
    // directory cannot grant.
    switch (store_.LoadState(record)) {
      case LoadStatus::corrupt:
        return AcquireFailure(RevokeCode::corrupt_state);
      case LoadStatus::absent:
      case LoadStatus::unavailable:
        return AcquireFailure(RevokeCode::unavailable);
      case LoadStatus::loaded:
        break;
    }
    // A record with incarnation 0 could never match a request, since requests with 0 were refused
    // above.
    if (record.binding_incarnation == 0) return AcquireFailure(RevokeCode::unavailable);

    BindingTagPair tags;
    // The tags are recomputed from the stored key and the request's names, then compared with the
    // stored tags. This checks account and device without keeping either one in the record.
    if (!BindingTags(record.binding_key, account, device, tags)) return AcquireFailure(RevokeCode::unavailable);
    const bool same_binding =
        AllHold(tags.account_tag.Equals(record.account_tag), tags.device_tag.Equals(record.device_tag),
                record.binding_incarnation == binding_incarnation);
    if (!same_binding) return AcquireFailure(RevokeCode::binding_mismatch);

    const RevokeStatus revision = RevisionAllows(record, native_revision, entry.authorization_value);
    // The stale_revision or invalid_native_proof code from RevisionAllows is passed through
    // unchanged.
    if (!revision.succeeded) return AcquireFailure(revision.code);

    const std::optional<std::uint64_t> token = NewFencingToken();
    if (!token.has_value()) return AcquireFailure(RevokeCode::unavailable);
    LeaseValues granted;
    if (!NewRandomBlock(granted.lease_handle)) return AcquireFailure(RevokeCode::unavailable);
    // Checked before the increment below, so the new counter never exceeds kMaxRecordValue. A
    // counter already at the limit grants nothing.
    if (record.write_counter >= kMaxRecordValue) return AcquireFailure(RevokeCode::unavailable);
    granted.binding_incarnation = binding_incarnation;
    granted.native_revision = native_revision;
    granted.fencing_token = *token;

    // The copy keeps the binding key, tags and incarnation; only the lease fields and the counter
    // change.
    StateRecord next = record;
    next.lease_state = LeaseState::running;
    next.lease_revision = native_revision;
    next.write_counter = record.write_counter + 1;
    next.fencing_token = *token;
    next.lease_instance = instance_value_;
    next.authorization_value = entry.authorization_value;
    // The record is stored before the lease enters the table, so a failed write leaves no table
    // entry behind.
    if (!store_.StoreState(next)) return AcquireFailure(RevokeCode::unavailable);

    // The lease keeps the execution lock until it is released.
    const auto inserted = leases_.emplace(std::string(HandleKey(granted.lease_handle).str()),
                                          LeaseEntry{std::move(lock), granted, instance_value_});
    // A lease handle whose key is already in the table answers unavailable.
    if (!inserted.second) return AcquireFailure(RevokeCode::unavailable);
    return AcquireResult{RevokeStatus::Success(), granted};
  });
}

// The caller holds mutex_. A known handle paired with a different incarnation, revision or token
// yields the end of the table, exactly as an unknown handle does. All four comparisons are always
// evaluated.
RevokeAuthorityCore::LeaseTable::iterator RevokeAuthorityCore::FindLease(const LeaseValues& lease) {
  const SecretText key = HandleKey(lease.lease_handle);
  const auto found = leases_.find(key.str());
  if (found == leases_.end()) return found;
  const LeaseValues& held = found->second.values;
  const bool same =
      AllHold(held.binding_incarnation == lease.binding_incarnation, held.native_revision == lease.native_revision,
              held.fencing_token == lease.fencing_token, held.lease_handle.Equals(lease.lease_handle));
  return same ? found : leases_.end();
}

// Example: if a core with another instance value, or a later grant with a new token, has rewritten
// the record, the fields differ and the answer is fence_lost. A record with no lease fails the
// same way.
RevokeStatus RevokeAuthorityCore::LoadCurrentRecord(const LeaseEntry& entry, StateRecord& record) const noexcept {
  const LoadStatus loaded = store_.LoadState(record);
  if (loaded == LoadStatus::corrupt) return RevokeStatus::Failure(RevokeCode::corrupt_state);
  if (loaded == LoadStatus::unavailable) return RevokeStatus::Failure(RevokeCode::unavailable);
  const bool current =
      record.lease_state != LeaseState::none && record.binding_incarnation == entry.values.binding_incarnation &&
      record.lease_revision == entry.values.native_revision && record.fencing_token == entry.values.fencing_token &&
      record.lease_instance == entry.instance_value;
  return current ? RevokeStatus::Success() : RevokeStatus::Failure(RevokeCode::fence_lost);
}

// Reads only: neither the table nor the record is changed.
RevokeStatus RevokeAuthorityCore::IsCurrent(const LeaseValues& lease) noexcept {
  return AnswerFailures(RevokeStatus::Failure(RevokeCode::unavailable), [&]() -> RevokeStatus {
    const std::lock_guard<std::mutex> guard(mutex_);
    const auto found = FindLease(lease);
    if (found == leases_.end()) return RevokeStatus::Failure(RevokeCode::fence_lost);
    StateRecord record;
    return LoadCurrentRecord(found->second, record);
  });
}

RevokeStatus RevokeAuthorityCore::MarkCompleted(const LeaseValues& lease) noexcept {
  return AnswerFailures(RevokeStatus::Failure(RevokeCode::unavailable), [&]() -> RevokeStatus {
    const std::lock_guard<std::mutex> guard(mutex_);
    const auto found = FindLease(lease);
    if (found == leases_.end()) return RevokeStatus::Failure(RevokeCode::fence_lost);
    StateRecord record;
    const RevokeStatus current = LoadCurrentRecord(found->second, record);
    if (!current.succeeded) return current;
    // Marking a lease a second time succeeds without writing again.
    if (record.lease_state == LeaseState::completed) return RevokeStatus::Success();
    // A counter at the limit cannot step past kMaxRecordValue, so it is reported as corrupt_state
    // rather than written.
    if (record.write_counter >= kMaxRecordValue) return RevokeStatus::Failure(RevokeCode::corrupt_state);
    record.lease_state = LeaseState::completed;
    record.write_counter += 1;
    return store_.StoreState(record) ? RevokeStatus::Success() : RevokeStatus::Failure(RevokeCode::unavailable);
  });
}

RevokeStatus RevokeAuthorityCore::Release(const LeaseValues& lease) noexcept {
  return AnswerFailures(RevokeStatus::Failure(RevokeCode::unavailable), [&]() -> RevokeStatus {
    const std::lock_guard<std::mutex> guard(mutex_);
    const auto found = FindLease(lease);
    if (found == leases_.end()) return RevokeStatus::Failure(RevokeCode::fence_lost);
    // The execution lock is given up before the entry and its key are wiped and erased, so a later
    // Acquire can take it.
    RevokeStateStore::UnlockExecution(found->second.lock);
    found->second.values.lease_handle.Wipe();
    EraseWiped(leases_, found);
    // The record keeps its running or completed state: a released lease is
    // not a finished revoke.
    return RevokeStatus::Success();
  });
}

}  // namespace zolmen::revoke
